#include "platform.h"
#include "windows_text.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

std::wstring widen(std::string_view utf8) {
    const std::u16string text = utf8_to_utf16(utf8);
    return {text.begin(), text.end()};
}

std::string narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

// Appends every name `pattern` matches but . and .., each behind the
// pattern's folder; false when it matches none.
bool append_matches(const std::string& pattern, std::vector<std::string>& arguments) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string folder(pattern_folder(pattern));
    const std::size_t before = arguments.size();
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            arguments.push_back(folder + narrow(name));
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return arguments.size() != before;
}

// The console behind `stream`, or null when it goes to a file or a pipe.
HANDLE console_of(std::FILE* stream) {
    // The C runtime hands the system handle over as an integer.
    auto* const handle = reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
        _get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// Writes UTF-8 pieces to a console as UTF-16, through a buffer on the stack,
// so that the out-of-memory line needs no memory either.
void write_to_console(HANDLE console, std::initializer_list<std::string_view> pieces) {
    wchar_t units[256];
    DWORD used = 0;
    const auto flush = [&] {
        DWORD written = 0;
        WriteConsoleW(console, units, used, &written, nullptr);
        used = 0;
    };
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const decoded_code_point decoded = decode_utf8(piece);
            char16_t pair[2];
            for (std::size_t i = 0, count = append_utf16(decoded.value, pair); i < count; ++i) {
                units[used++] = static_cast<wchar_t>(pair[i]);
            }
            piece.remove_prefix(decoded.length);
            if (used + 2 > std::size(units)) {
                flush();
            }
        }
    }
    units[used++] = L'\r';
    units[used++] = L'\n';
    flush();
}

} // namespace

// ---- start-up and console ----

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> arguments;
    for (command_line_argument& argument : split_command_line(narrow(GetCommandLineW()))) {
        const bool program_name = arguments.empty();
        if (program_name || !is_wildcard_pattern(argument) ||
            !append_matches(argument.text, arguments)) {
            arguments.push_back(std::move(argument.text));
        }
    }
    return arguments;
}

void write_console_line(std::FILE* stream, std::initializer_list<std::string_view> pieces) {
    if (const HANDLE console = console_of(stream)) {
        write_to_console(console, pieces);
        return;
    }
    for (const std::string_view piece : pieces) {
        std::fwrite(piece.data(), 1, piece.size(), stream);
    }
    std::fputc('\n', stream);
    std::fflush(stream);
}

// ---- files ----

std::FILE* open_input_file(const std::string& path) {
    return _wfopen(widen(path).c_str(), L"rb");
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

std::FILE* open_output_file(const std::string& path) {
    return _wfopen(widen(path).c_str(), L"wb");
}

void advise_large_pages(void* /*begin*/, std::size_t /*bytes*/) {}

void ignore_write_signals() {}
