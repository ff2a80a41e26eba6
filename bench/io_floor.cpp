// SPDX-License-Identifier: MIT
// The I/O floor: what a converter costs that does nothing but read its input
// and write an output of the converted size, in one process, as hang2wav does
// it. Reads INPUT once through 1 MiB reads and sums every byte, so that each
// byte is really touched (the loop is vectorised at -O3); then, given OUTPUT
// and BYTES, takes fresh memory of BYTES bytes (with large pages where Linux
// has them, as hang2wav's sample array), fills it, and writes it to OUTPUT in
// place as hang2wav writes its file: opened without truncation, its space
// reserved first where Linux can, one write, cut to its size at the end.
//
//   io_floor INPUT [OUTPUT BYTES]      (without OUTPUT: the read alone)

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t read_size = std::size_t{1} << 20;
// Reads into memory at this alignment, as hang2wav does: on some processors
// the kernel's copy is much slower into memory that is not.
constexpr std::size_t read_alignment = 64;

bool read_and_touch(const char* path, std::uint64_t& sum) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::unique_ptr<unsigned char[]> memory(new unsigned char[read_size + read_alignment]);
    unsigned char* const buffer =
        memory.get() +
        (read_alignment - reinterpret_cast<std::uintptr_t>(memory.get()) % read_alignment);
    ssize_t got = 0;
    while ((got = read(fd, buffer, read_size)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            sum += buffer[i];
        }
    }
    return close(fd) == 0 && got == 0;
}

void advise_large_pages([[maybe_unused]] unsigned char* begin, [[maybe_unused]] std::size_t size) {
#if defined(__linux__)
    constexpr std::uintptr_t page = std::uintptr_t{2} << 20;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
    if (first < last) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

bool write_in_place(const char* path, std::size_t size) {
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size + 1]);
    advise_large_pages(bytes.get(), size);
    std::memset(bytes.get(), 0x5A, size);
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
#if defined(__linux__)
    fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); // a hint: may be unsupported
#endif
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t wrote = write(fd, bytes.get() + done, size - done);
        ok = wrote > 0 || (wrote < 0 && errno == EINTR);
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    ok = ok && ftruncate(fd, static_cast<off_t>(size)) == 0;
    return close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: io_floor INPUT [OUTPUT BYTES]\n");
        return 2;
    }
    std::uint64_t sum = 0;
    if (!read_and_touch(argv[1], sum)) {
        std::perror(argv[1]);
        return 1;
    }
    if (argc == 4 && !write_in_place(argv[2], std::strtoull(argv[3], nullptr, 10))) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
