#include "platform.h"

#include <csignal>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

// ---- start-up and console ----

std::vector<std::string> program_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void write_console_line(std::FILE* stream, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        std::fwrite(piece.data(), 1, piece.size(), stream);
    }
    std::fputc('\n', stream);
    std::fflush(stream);
}

// ---- files ----

std::FILE* open_input_file(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

std::optional<std::uintmax_t> regular_file_size(std::FILE* file) {
    struct stat status;
    const int descriptor = file != nullptr ? fileno(file) : -1;
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

std::FILE* open_output_file(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}

void advise_large_pages([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__)
    constexpr std::size_t large_page = std::size_t{2} << 20;
    char* const first = static_cast<char*>(begin);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(first) % large_page;
    const std::size_t head = misalignment == 0 ? 0 : large_page - misalignment;
    if (head < bytes && (bytes - head) >= large_page) {
        madvise(first + head, (bytes - head) / large_page * large_page, MADV_HUGEPAGE);
    }
#endif
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
