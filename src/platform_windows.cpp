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

// ---- The output file -------------------------------------------------------

#include <algorithm>
#include <windows.h>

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

} // namespace

bool open_output_file(const std::string& path, output_file& file) {
    // OPEN_ALWAYS tells in the same step whether the file was there.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const HANDLE handle = native_handle(file);
    file.handle = -1;
    return CloseHandle(handle) != 0;
}

void discard_output_file(output_file& file) {
    if (file.created) {
        // A handle of its own that may delete, used only when it reaches the
        // file that was created; the file goes once every handle is closed.
        const HANDLE remover = CreateFileA(file.path.c_str(), DELETE, share_all, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        if (remover != INVALID_HANDLE_VALUE) {
            if (identify(remover, device, inode) && device == file.device && inode == file.inode) {
                FILE_DISPOSITION_INFO disposition;
                disposition.DeleteFile = TRUE;
                SetFileInformationByHandle(remover, FileDispositionInfo, &disposition,
                                           sizeof disposition);
            }
            CloseHandle(remover);
        }
    }
    if (is_open(file)) {
        close_output_file(file);
    }
}
