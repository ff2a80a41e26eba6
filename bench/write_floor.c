/* The write floor: what storing the samples costs before any text is read.
   Takes fresh memory for BYTES bytes (with large pages where Linux has
   them, as hang2wav does), fills it, and writes it to OUTPUT in one write,
   creating or truncating the file, as hang2wav writes its samples. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT BYTES\n", argv[0]);
        return 1;
    }
    const size_t size = (size_t)strtoull(argv[2], NULL, 10);
    unsigned char* samples = malloc(size + 1);
    if (samples == NULL) {
        perror("malloc");
        return 1;
    }
#if defined(__linux__)
    const uintptr_t page = (uintptr_t)2 << 20;
    const uintptr_t first = ((uintptr_t)samples + page - 1) & ~(page - 1);
    const uintptr_t last = ((uintptr_t)samples + size) & ~(page - 1);
    if (first < last) {
        madvise((void*)first, last - first, MADV_HUGEPAGE);
    }
#endif
    memset(samples, 0x5A, size);
    FILE* file = fopen(argv[1], "wb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    setvbuf(file, NULL, _IONBF, 0);
    const int ok = fwrite(samples, 1, size, file) == size;
    free(samples);
    return fclose(file) == 0 && ok ? 0 : 1;
}
