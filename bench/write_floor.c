/* The write floor: what storing the samples costs before any text is read.
   Takes fresh memory for BYTES bytes (with large pages where Linux has
   them, as hang2wav does), fills it, and writes it to OUTPUT in one write,
   in place as hang2wav writes its file: opened without truncation, its
   space reserved first where Linux can, cut to its size at the end. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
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
    const int fd = open(argv[1], O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
#if defined(__linux__)
    fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)size); /* a hint: may be unsupported */
#endif
    int ok = 1;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t wrote = write(fd, samples + done, size - done);
        ok = wrote > 0;
        done += ok ? (size_t)wrote : 0;
    }
    ok = ok && ftruncate(fd, (off_t)size) == 0;
    free(samples);
    return close(fd) == 0 && ok ? 0 : 1;
}
