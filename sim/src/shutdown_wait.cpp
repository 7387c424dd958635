/*
 * Blocks until a watched signal arrives, the parent process ends or standard input closes, then
 * returns the reason as text. One poll loop covers all sources; when several are ready together,
 * the signal is reported first, then the parent, then standard input. Setup and poll failures also
 * return as text, so the caller gets a reason in each case.
 */
#include "shutdown_wait.hpp"

#include "net.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vekta::sim {

namespace {

// Without pidfd support the parent is checked at this interval instead.
constexpr int kParentCheckMs = 500;

// Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but may
// not be signalled by this one.
bool process_alive(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

UniqueFd open_pidfd(int pid) {
#ifdef SYS_pidfd_open
    // On failure the call gives -1, which leaves the descriptor empty and makes the caller fall
    // back to timed checks.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

}  // namespace

std::string wait_for_shutdown(const ShutdownWatch& watch) {
    // The caller must have blocked these signals already; otherwise their normal action runs
    // instead of the descriptor becoming readable.
    UniqueFd sigfd(::signalfd(-1, &watch.signals, SFD_CLOEXEC));
    if (!sigfd) return fmt::format("signalfd failed: {}", std::strerror(errno));

    UniqueFd pidfd;
    if (watch.parent_pid) {
        if (!process_alive(*watch.parent_pid)) return fmt::format("parent {} is gone", *watch.parent_pid);
        pidfd = open_pidfd(*watch.parent_pid);
    }
    const bool poll_parent = watch.parent_pid && !pidfd;

    for (;;) {
        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        fds[n++] = {sigfd.get(), POLLIN, 0};
        // Slots depend on which sources are in use: without a pidfd, standard input takes slot 1.
        // The 0 is a placeholder, and the same condition guards its later use.
        const nfds_t pid_slot = pidfd ? n++ : 0;
        if (pidfd) fds[pid_slot] = {pidfd.get(), POLLIN, 0};
        const nfds_t stdin_slot = watch.stdin_eof ? n++ : 0;
        if (watch.stdin_eof) fds[stdin_slot] = {STDIN_FILENO, POLLIN, 0};

        // Waits without limit unless the parent has to be checked by hand. After an interrupted
        // poll the fresh array has no events set, so the loop simply goes round again.
        const int rc = ::poll(fds.data(), n, poll_parent ? kParentCheckMs : -1);
        if (rc < 0 && errno != EINTR) return fmt::format("poll failed: {}", std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] auto got = ::read(sigfd.get(), &info, sizeof(info));
            return fmt::format("signal {}", ::strsignal(static_cast<int>(info.ssi_signo)));
        }
        if (pidfd && fds[pid_slot].revents) return fmt::format("parent {} ended", *watch.parent_pid);
        if (poll_parent && !process_alive(*watch.parent_pid)) return fmt::format("parent {} ended", *watch.parent_pid);
        // A closed pipe may raise only a hang-up event, so any event leads to a read. Actual input
        // is discarded, and just end of file or a real error ends the wait.
        if (watch.stdin_eof && fds[stdin_slot].revents) {
            std::array<char, 256> sink{};
            const ssize_t got = ::read(STDIN_FILENO, sink.data(), sink.size());
            if (got <= 0 && !(got < 0 && errno == EINTR)) return "standard input closed";
        }
    }
}

}  // namespace vekta::sim
