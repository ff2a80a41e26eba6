// SPDX-License-Identifier: MIT
#include "platform.h"
#include "windows_text.h"

#include <algorithm>
#include <atomic>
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

void advise_large_pages(void* /*begin*/, std::size_t /*bytes*/) {}

void ignore_write_signals() {}

// ---- The output file -------------------------------------------------------

namespace {

// WriteFile takes a 32-bit count.
constexpr std::size_t max_write_bytes = std::size_t{1} << 30;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers define.
constexpr DWORD disk_quota_exceeded = 1295;

// output_file keeps the handle as an integer, as it keeps a descriptor elsewhere.
HANDLE native_handle(const output_file& file) {
    return reinterpret_cast<HANDLE>(file.handle); // NOLINT(performance-no-int-to-ptr)
}

bool is_open(const output_file& file) {
    return file.handle != -1;
}

// The volume and the file index, which together name one file.
bool identify(HANDLE handle, std::uint64_t& device, std::uint64_t& inode) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    device = info.dwVolumeSerialNumber;
    inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool for_want_of_space(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
           error == disk_quota_exceeded || error == ERROR_FILE_TOO_LARGE;
}

// Marks the file at `path` for deletion if it is the file `device` and
// `inode` name, through a handle of its own that may delete; the file goes
// once every handle to it is closed.
void delete_if_same_file(const wchar_t* path, std::uint64_t device, std::uint64_t inode) {
    const HANDLE remover = CreateFileW(path, DELETE, share_all, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (remover == INVALID_HANDLE_VALUE) {
        return;
    }
    std::uint64_t found_device = 0;
    std::uint64_t found_inode = 0;
    if (identify(remover, found_device, found_inode) && found_device == device &&
        found_inode == inode) {
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(remover, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(remover);
}

// What an interrupt must remove: the file this run created and is writing.
// The console control handler receives nothing but the event, so this one
// record lives outside the program's data flow, the only such state in the
// program. It is filled in before `armed` is set and read only while it is.
// The handler runs on a thread of its own while the program goes on.
struct created_output_record {
    std::atomic<bool> armed{false};
    wchar_t path[32768] = {}; // the longest path Windows takes
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

constinit created_output_record created_output;

void arm_interrupt_removal(const std::wstring& path, std::uint64_t device, std::uint64_t inode) {
    if (path.size() >= std::size(created_output.path)) {
        return;
    }
    std::copy(path.begin(), path.end(), created_output.path);
    created_output.path[path.size()] = L'\0';
    created_output.device = device;
    created_output.inode = inode;
    created_output.armed.store(true);
}

void disarm_interrupt_removal() {
    created_output.armed.store(false);
}

// Removes the created output; returning FALSE then lets the system's default
// handler end the process as it would have without this one.
BOOL WINAPI end_by_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        remove_interrupted_output();
    }
    return FALSE;
}

} // namespace

void remove_output_on_interrupt() {
    SetConsoleCtrlHandler(end_by_console_event, TRUE);
}

void remove_interrupted_output() {
    if (created_output.armed.exchange(false)) {
        delete_if_same_file(created_output.path, created_output.device, created_output.inode);
    }
}

bool open_output_file(const std::string& path, output_file& file) {
    // OPEN_ALWAYS tells in the same step whether the file was there.
    const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    file.created = GetLastError() != ERROR_ALREADY_EXISTS;
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.path = path;
    file.regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (file.regular && !identify(handle, file.device, file.inode)) {
        file.created = false; // it could not be told apart from another later
    }
    if (file.created) {
        arm_interrupt_removal(widen(path), file.device, file.inode);
    }
    return true;
}

reservation reserve_output_space(output_file& file, std::uint64_t size) {
    LARGE_INTEGER current;
    if (!file.regular || GetFileSizeEx(native_handle(file), &current) == 0) {
        return reservation::unsupported;
    }
    // A smaller allocation than the file's size would cut the file.
    if (static_cast<std::uint64_t>(current.QuadPart) >= size) {
        return reservation::reserved;
    }
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(native_handle(file), FileAllocationInfo, &allocation,
                                   sizeof allocation) != 0) {
        return reservation::reserved;
    }
    return for_want_of_space(GetLastError()) ? reservation::no_space : reservation::unsupported;
}

bool write_output(output_file& file, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD wrote = 0;
        const auto count = static_cast<DWORD>(std::min(size, max_write_bytes));
        if (WriteFile(native_handle(file), next, count, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        next += wrote;
        size -= wrote;
    }
    return true;
}

bool write_output_pair(output_file& file, const void* first, std::size_t first_size,
                       const void* second, std::size_t second_size) {
    // WriteFileGather needs page-aligned, unbuffered writes: two writes here.
    return write_output(file, first, first_size) && write_output(file, second, second_size);
}

bool cut_output_to_size(output_file& file, std::uint64_t size) {
    if (!file.regular) {
        return true;
    }
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(native_handle(file), FileEndOfFileInfo, &end, sizeof end) !=
           0;
}

bool close_output_file(output_file& file) {
    // Closed only once it is complete or about to be discarded: an interrupt
    // from here on leaves it to the discard.
    disarm_interrupt_removal();
    const HANDLE handle = native_handle(file);
    file.handle = -1;
    return CloseHandle(handle) != 0;
}

void discard_output_file(output_file& file) {
    if (file.created) {
        delete_if_same_file(widen(file.path).c_str(), file.device, file.inode);
    }
    disarm_interrupt_removal();
    if (is_open(file)) {
        close_output_file(file);
    }
}
