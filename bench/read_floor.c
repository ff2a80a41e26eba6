/* The read floor: reads a file once through a 1 MiB buffer and sums every
   byte, so that the bytes are really touched. Nothing can convert the file
   faster than this reads it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 1;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    setvbuf(file, NULL, _IONBF, 0);
    enum { buffer_size = 1 << 20 };
    static unsigned char buffer[buffer_size];
    uint64_t sum = 0;
    size_t got;
    while ((got = fread(buffer, 1, buffer_size, file)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            sum += buffer[i];
        }
    }
    fclose(file);
    printf("%llu\n", (unsigned long long)sum);
    return 0;
}
