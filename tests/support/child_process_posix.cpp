// SPDX-License-Identifier: MIT
// The POSIX child runner (child_process_posix.h): the seccomp filter that
// fails or holds the child's system calls, the fork and exec, and the wait.

#include "child_process.h"
#include "program_command.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace {

std::string drain_fd(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Leaves the inherited limit alone unless asked for one.
bool lower_limit(int resource, rlim_t limit) {
    const rlimit both{limit, limit};
    return limit == RLIM_INFINITY || setrlimit(resource, &both) == 0;
}

// The processors whose system calls the runner builds a seccomp filter for:
// HANG2WAV_TEST_HAS_SECCOMP (test_platform.h).

#if HANG2WAV_TEST_HAS_SECCOMP
#if defined(__x86_64__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_ARM;
#else
constexpr std::uint32_t audit_arch = AUDIT_ARCH_S390X;
#endif
using fault_program = std::vector<sock_filter>;

// Where the low half of a call's 64-bit argument `index` lies in seccomp_data.
constexpr std::uint32_t argument_low_half(std::uint32_t index) {
    return offsetof(seccomp_data, args) + index * sizeof(std::uint64_t) +
           (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);
}

// A seccomp filter that fails each faulty call with its error, holds the
// held calls and lets every other call run. The child hands the filter's
// listener over `hold_channel` with a sendmsg that is never held, so that
// even a filter that holds every call is served. Built before the fork:
// building it allocates.
fault_program filter_for(const std::vector<syscall_fault>& faults,
                         const std::optional<held_syscall>& hold, int hold_channel) {
    if (faults.empty() && !hold) {
        return {}; // no filter at all
    }
    const auto load = [](std::uint32_t offset) {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
    };
    const auto jump = [](std::uint16_t test, std::uint32_t value, std::uint8_t if_true,
                         std::uint8_t if_false) {
        return sock_filter BPF_JUMP(BPF_JMP | test | BPF_K, value, if_true, if_false);
    };
    const auto give = [](std::uint32_t action) {
        return sock_filter BPF_STMT(BPF_RET | BPF_K, action);
    };
    fault_program program = {load(offsetof(seccomp_data, arch)), jump(BPF_JEQ, audit_arch, 1, 0),
                             give(SECCOMP_RET_ALLOW)};
    const auto add = [&](const syscall_fault& fault, std::uint32_t action) {
        if (fault.number == every_syscall) {
            program.push_back(give(action));
            return;
        }
        const bool counted = fault.min_byte_count > 0;
        program.push_back(load(offsetof(seccomp_data, nr)));
        program.push_back(
            jump(BPF_JEQ, static_cast<std::uint32_t>(fault.number), 0, counted ? 3 : 1));
        if (counted) {
            program.push_back(load(argument_low_half(2)));
            program.push_back(jump(BPF_JGE, fault.min_byte_count, 0, 1));
        }
        program.push_back(give(action));
    };
    if (hold) {
        program.insert(program.end(),
                       {load(offsetof(seccomp_data, nr)), jump(BPF_JEQ, SYS_sendmsg, 0, 3),
                        load(argument_low_half(0)),
                        jump(BPF_JEQ, static_cast<std::uint32_t>(hold_channel), 0, 1),
                        give(SECCOMP_RET_ALLOW)});
    }
    for (const syscall_fault& fault : faults) {
        add(fault,
            SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA));
    }
    if (hold) {
        add(hold->call, SECCOMP_RET_USER_NOTIF);
    }
    program.push_back(give(SECCOMP_RET_ALLOW));
    return program;
}

// One byte with room for one descriptor, as sendmsg and recvmsg take them.
struct descriptor_message {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};

    descriptor_message() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    descriptor_message(const descriptor_message&) = delete; // it points into itself
    descriptor_message& operator=(const descriptor_message&) = delete;
};

// Hands the descriptor `fd` over the socket `channel`: by the sendmsg system
// call itself, which the filter lets through (glibc may send through
// socketcall on i386).
bool send_descriptor(int channel, int fd) {
    descriptor_message message;
    cmsghdr* const header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return syscall(SYS_sendmsg, channel, &message.header, 0) == 1;
}

// The descriptor sent over `channel`, or -1 when the other end closed first.
int receive_descriptor(int channel) {
    descriptor_message message;
    if (recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* const header = CMSG_FIRSTHDR(&message.header);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// With a held call, the filter's listener goes to the test over `channel`.
bool install_faults(const fault_program& program, bool holds, int channel) {
    if (program.empty()) {
        return true;
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()),
                            const_cast<sock_filter*>(program.data())};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    if (!holds) {
        return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }
    const auto listener = static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    return listener >= 0 && send_descriptor(channel, listener) && close(listener) == 0;
}

// Serves the held calls on `listener` until the child's filter goes away,
// when the child has ended; true when on_hold acted on one of them.
bool serve_held_calls(int listener, const held_syscall& hold, pid_t pid) {
    const bool fails_one = hold.call.error != 0;
    bool acted = false;
    for (;;) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, -1) != 1 || (waiting.revents & POLLIN) == 0) {
            return acted;
        }
        seccomp_notif call{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            continue; // the child was interrupted before the call could be taken
        }
        seccomp_notif_resp answer{};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        if (!(fails_one && acted) && hold.on_hold(pid, {call.data.nr, call.data.args[0]})) {
            acted = true;
            if (fails_one) {
                answer.flags = 0;
                answer.error = -hold.call.error;
            }
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer); // fails if the child was interrupted
    }
}

// Why a child's filter could not be installed, found by installing one that
// lets every call run in a child of its own: the call that failed and why.
std::string seccomp_refusal(bool holds) {
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_fprog filter{1, const_cast<sock_filter*>(&allow)};
    constexpr int listener_failed = 128; // added to the errno of the last step
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
            _exit(errno & 127);
        }
        if (holds && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                             &filter) < 0) {
            _exit(listener_failed + (errno & 127));
        }
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return "the probe could not be run";
    }
    const int code = WEXITSTATUS(status);
    if (code == 0) {
        return "";
    }
    return std::string(code >= listener_failed ? "seccomp(SECCOMP_FILTER_FLAG_NEW_LISTENER)"
                                               : "prctl(PR_SET_SECCOMP)") +
           ": " + std::strerror(code % listener_failed);
}

std::string unavailable_reason(bool holds) {
    const std::string refusal = seccomp_refusal(holds);
    if (program_runs_under_qemu()) {
        return "qemu user mode does not install a program's seccomp filters (" + refusal + ")";
    }
    if (refusal.empty()) {
        return "the child's seccomp filter was refused, although a plain one is installed here";
    }
    if (holds && refusal.starts_with("seccomp(")) {
        return "this kernel has no seccomp user notification, which holds a call for the test "
               "(Linux 5.5 and later): " +
               refusal;
    }
    return "this kernel does not install seccomp filters: " + refusal;
}
#else
using fault_program = std::vector<syscall_fault>;
fault_program filter_for(const std::vector<syscall_fault>& faults,
                         const std::optional<held_syscall>& hold, int /*hold_channel*/) {
    fault_program program = faults;
    if (hold) {
        program.push_back(hold->call);
    }
    return program;
}
bool install_faults(const fault_program& program, bool /*holds*/, int /*channel*/) {
    return program.empty();
}
int receive_descriptor(int /*channel*/) {
    return -1;
}
bool serve_held_calls(int /*listener*/, const held_syscall& /*hold*/, pid_t /*pid*/) {
    return false;
}
std::string unavailable_reason(bool /*holds*/) {
#if defined(__linux__)
    return "the test's seccomp filters are built for the system calls of x86-64, i386, arm64, "
           "32-bit little-endian ARM and s390x only";
#else
    return "system calls are failed or held through seccomp filters, which only Linux has";
#endif
}
#endif

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const child_options& options, const char* path, char* const* argv,
                             char* const* envp, int out_fd, int err_fd, const fault_program& faults,
                             int hold_channel) {
    // The test runner may ignore or block these (under nohup, say); the
    // child must not inherit that, only what the test asks for.
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blocked_signals) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : options.ignored_signals) {
        std::signal(signal, SIG_IGN);
    }
    if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(options.cwd.c_str()) != 0 ||
        !lower_limit(RLIMIT_AS, options.address_space_limit) ||
        !lower_limit(RLIMIT_FSIZE, options.file_size_limit)) {
        _exit(127);
    }
    if (!install_faults(faults, options.hold.has_value(), hold_channel)) {
        _exit(faults_unavailable);
    }
    execve(path, argv, envp);
    _exit(127);
}

long read_peak_rss(const std::string& report) {
    long kib = -1;
    if (std::FILE* file = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(file, "%ld", &kib) != 1) {
            kib = -1;
        }
        std::fclose(file);
    }
    return kib;
}

} // namespace

std::string faults_unavailable_reason(bool holds) {
    return unavailable_reason(holds);
}

child_result run_child(const child_options& options) {
    child_result result;
    program_command command = command_for(HANG2WAV_BINARY, options.argv);
    if (!options.peak_rss_tool.empty()) {
        std::vector<std::string> tool_argv = {options.peak_rss_tool, options.peak_rss_report,
                                              command.path};
        tool_argv.insert(tool_argv.end(), command.argv.begin(), command.argv.end());
        command = command_for(options.peak_rss_tool, tool_argv);
    }
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char* const* entry = environ; *entry != nullptr; ++entry) {
        if (!options.fresh_memory_unperturbed ||
            !std::string_view(*entry).starts_with("GLIBC_TUNABLES=")) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    int hold_channel[2]; // the child's filter listener comes over it
    if (pipe(out) != 0 || pipe(err) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM, 0, hold_channel) != 0 ||
        fcntl(hold_channel[0], F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(hold_channel[1], F_SETFD, FD_CLOEXEC) != 0) {
        return result;
    }
    const fault_program faults = filter_for(options.faults, options.hold, hold_channel[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = options.stdout_fd >= 0 ? options.stdout_fd : out[1];
        const int err_fd = options.stderr_fd >= 0 ? options.stderr_fd
                           : options.merge_output ? out[1]
                                                  : err[1];
        exec_child(options, command.path.c_str(), argv.data(), envp.data(), out_fd, err_fd, faults,
                   hold_channel[1]);
    }
    close(out[1]);
    close(err[1]);
    close(hold_channel[1]);
    if (pid > 0 && options.hold) {
        const int listener = receive_descriptor(hold_channel[0]);
        if (listener >= 0) {
            result.held = serve_held_calls(listener, *options.hold, pid);
            close(listener);
        }
    }
    close(hold_channel[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.out = drain_fd(out[0]);
    result.err = drain_fd(err[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!options.peak_rss_tool.empty()) {
        result.peak_rss_kib = read_peak_rss(options.peak_rss_report);
    }
    return result;
}
