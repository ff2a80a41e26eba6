// SPDX-License-Identifier: MIT
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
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

// ---- The output file -------------------------------------------------------

namespace {

// What an interrupt must remove: the file this run created and is writing.
// A signal handler receives nothing but the signal's number, so this one
// record lives outside the program's data flow, the only such state in the
// program. It is filled in before `armed` is set and read only while it is,
// and holds the path as a plain array, since the handler may not allocate.
// `armed` is a volatile sig_atomic_t, which a handler may read on every
// processor (std::atomic<bool> is not lock-free on all of them: 32-bit ARMv5
// has no atomic instructions); the program has one thread, so signal fences
// order the record's fields around it.
struct created_output_record {
    volatile std::sig_atomic_t armed = 0;
    char path[PATH_MAX] = {};
    dev_t device = 0;
    ino_t inode = 0;
};

// Constant-initialized, so that a handler never meets it half made.
constinit created_output_record created_output;

// A path as long as PATH_MAX cannot be opened in one piece anyway.
void arm_interrupt_removal(const std::string& path, const struct stat& status) {
    created_output_record& record = created_output;
    if (path.size() >= sizeof record.path) {
        return;
    }
    std::memcpy(record.path, path.c_str(), path.size() + 1);
    record.device = status.st_dev;
    record.inode = status.st_ino;
    std::atomic_signal_fence(std::memory_order_release);
    record.armed = 1;
}

void disarm_interrupt_removal() {
    created_output.armed = 0;
}

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : interrupt_signals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Removes the created output, then dies by `signal` with its default action:
// raised here, it is delivered once the handler returns and unblocks it.
void end_by_interrupt(int signal) {
    remove_interrupted_output();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    raise(signal);
}

// The kernel follows at most this many links in one path, as Linux does.
constexpr int max_links_followed = 40;
// Some systems refuse writes of more than INT_MAX bytes at once.
constexpr std::size_t max_write_bytes = std::size_t{1} << 30;

// Where the link at `link` points, as a path that names it from here; nothing
// when `link` is not a link (any more).
std::optional<std::string> link_target(const std::string& link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = readlink(link.c_str(), target.data(), target.size());
        if (got <= 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            break;
        }
        target.resize(target.size() * 2);
    }
    const std::size_t slash = link.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
        return target;
    }
    return link.substr(0, slash + 1) + target;
}

bool fits_in_offset(std::uint64_t size) {
    return size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

int descriptor(const output_file& file) {
    return static_cast<int>(file.handle);
}

// Keeps the descriptor in `file` with what identifies the file it opened.
bool keep_opened(int fd, const std::string& name, bool created, output_file& file) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        if (created) {
            unlink(name.c_str());
        }
        close(fd);
        return false;
    }
    if (created) {
        arm_interrupt_removal(name, status);
    }
    file.handle = fd;
    file.path = name;
    file.created = created;
    file.regular = S_ISREG(status.st_mode);
    file.device = static_cast<std::uint64_t>(status.st_dev);
    file.inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool within_file_size_limit(std::uint64_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= static_cast<std::uint64_t>(limit.rlim_cur);
}

// Only a file system or kernel that cannot reserve (or cannot take this
// request), or a sandbox that forbids the call (seccomp filters and container
// profiles answer EPERM), leaves it to the writes to find the room. Every
// other failure, a full disk or quota, a file too large for the file system
// or a disk that fails, says that the writes would fail too, after changing
// a file that was there before.
reservation reservation_failure(int error) {
    constexpr int cannot_reserve[] = {EOPNOTSUPP, ENOTSUP, ENOSYS, EINVAL, EPERM};
    return std::find(std::begin(cannot_reserve), std::end(cannot_reserve), error) !=
                   std::end(cannot_reserve)
               ? reservation::unsupported
               : reservation::no_space;
}

// Asks the file system for the blocks of the first `size` bytes, leaving the
// file's size as it is.
reservation reserve_blocks([[maybe_unused]] int fd, [[maybe_unused]] std::uint64_t size) {
#if defined(__linux__)
    int result = 0;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? reservation::reserved : reservation_failure(errno);
#else
    // Elsewhere the writes find the room, until a port adds its system's call here.
    return reservation::unsupported;
#endif
}

// Creates `name` when nothing is there and keeps it in `file`; whether it
// was kept, or nothing (with errno) when it could not be created. Interrupts
// wait until the file is known to them, so that none can leave it behind.
std::optional<bool> create_new(const std::string& name, output_file& file) {
    const sigset_t interrupts = interrupt_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = errno;
    const bool kept = fd >= 0 && keep_opened(fd, name, true, file);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        errno = error;
        return std::nullopt;
    }
    return kept;
}

// Whether `file.path` still names the regular file that was opened.
bool still_at_its_path(const output_file& file) {
    struct stat status;
    return lstat(file.path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_dev) == file.device &&
           static_cast<std::uint64_t>(status.st_ino) == file.inode;
}

} // namespace

bool open_output_file(const std::string& path, output_file& file) {
    std::string name = path;
    for (int links = 0; links <= max_links_followed; ++links) {
        // Exclusive creation is the one way to know that this run made the file.
        if (const std::optional<bool> kept = create_new(name, file)) {
            return *kept;
        }
        if (errno != EEXIST) {
            return false;
        }
        const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            return keep_opened(fd, name, false, file);
        }
        if (errno != ENOENT) {
            return false;
        }
        // `name` is a link to nothing, whose target is created as a plain
        // open would; or the file went away in between, and the next round
        // creates it.
        if (std::optional<std::string> target = link_target(name)) {
            name = std::move(*target);
        }
    }
    return false;
}

reservation reserve_output_space(output_file& file, std::uint64_t size) {
    if (!file.regular) {
        return reservation::unsupported;
    }
    // Beyond the file size limit the writes would fail; the file system
    // itself does not check it when the size stays as it is.
    if (!fits_in_offset(size) || !within_file_size_limit(size)) {
        return reservation::no_space;
    }
    return reserve_blocks(descriptor(file), size);
}

bool write_output(output_file& file, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t wrote = write(descriptor(file), next, std::min(size, max_write_bytes));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        next += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool write_output_pair(output_file& file, const void* first, std::size_t first_size,
                       const void* second, std::size_t second_size) {
    if (first_size >= max_write_bytes) {
        return write_output(file, first, first_size) && write_output(file, second, second_size);
    }
    // As in write_output, no call takes more than max_write_bytes.
    iovec parts[2] = {
        {const_cast<void*>(first), first_size},
        {const_cast<void*>(second), std::min(second_size, max_write_bytes - first_size)}};
    ssize_t wrote = 0;
    do {
        wrote = writev(descriptor(file), parts, 2);
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0 || (wrote == 0 && first_size + second_size != 0)) {
        return false;
    }
    // What a short write left, the plain way.
    const auto done = static_cast<std::size_t>(wrote);
    if (done < first_size) {
        return write_output(file, static_cast<const char*>(first) + done, first_size - done) &&
               write_output(file, second, second_size);
    }
    return write_output(file, static_cast<const char*>(second) + (done - first_size),
                        second_size - (done - first_size));
}

bool cut_output_to_size(output_file& file, std::uint64_t size) {
    if (!file.regular) {
        return true;
    }
    if (!fits_in_offset(size)) {
        return false;
    }
    int result = 0;
    do {
        result = ftruncate(descriptor(file), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool close_output_file(output_file& file) {
    // Closed only once it is complete or about to be discarded: an interrupt
    // from here on leaves it to the discard.
    disarm_interrupt_removal();
    const int fd = descriptor(file);
    file.handle = -1;
    return close(fd) == 0;
}

void discard_output_file(output_file& file) {
    // While the descriptor is open no other file can take its identity, so
    // the check comes before the close. An interrupt during the removal finds
    // the file gone or removes it itself.
    if (file.created && still_at_its_path(file)) {
        unlink(file.path.c_str());
    }
    disarm_interrupt_removal();
    if (file.handle >= 0) {
        close_output_file(file);
    }
}

void remove_output_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = end_by_interrupt;
    // One interrupt at a time: a second one waits until the first has ended the process.
    action.sa_mask = interrupt_set();
    for (const int signal : interrupt_signals) {
        // As with `nohup`, a signal ignored by whoever started the program stays ignored.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

void remove_interrupted_output() {
    created_output_record& record = created_output;
    if (record.armed == 0) {
        return;
    }
    record.armed = 0; // interrupts are blocked while their handler runs
    std::atomic_signal_fence(std::memory_order_acquire);
    struct stat status;
    if (lstat(record.path, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_dev == record.device && status.st_ino == record.inode) {
        unlink(record.path);
    }
}
