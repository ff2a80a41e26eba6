#include "platform.h"

#include <io.h>
#include <sys/stat.h>

std::FILE* open_input_file(const std::string& path) {
    return std::fopen(path.c_str(), "r");
}

std::optional<std::uintmax_t> regular_file_size(std::FILE* file) {
    struct _stat64 status;
    const int descriptor = file != nullptr ? _fileno(file) : -1;
    if (descriptor < 0 || _fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFREG) == 0 ||
        status.st_size <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

void advise_large_pages(void* /*begin*/, std::size_t /*bytes*/) {}

void ignore_write_signals() {}
