#include "platform/command_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

// A killed process group still has to be reaped; one that does not go even
// then (a process stuck in the kernel) is left to init when this one ends.
constexpr long long kReapMilliseconds = 2000;
constexpr int kLongestPollMilliseconds = 50;

// Runs in the child after fork: only async-signal-safe calls.
[[noreturn]] void exec_shell(const char* command_line)
{
    setpgid(0, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const int null_input = open("/dev/null", O_RDONLY);
    if (null_input >= 0) {
        dup2(null_input, STDIN_FILENO);
        close(null_input);
    }
    execl("/bin/sh", "sh", "-c", command_line, static_cast<char*>(nullptr));
    _exit(127);
}

// Waits for the child until the deadline (monotonic milliseconds), polling
// at growing intervals. True with *status set when it ended; a child that
// cannot be waited for (reaped already where SIGCHLD is ignored) counts as
// ended with status 0.
bool wait_until(pid_t child, long long deadline, int* status)
{
    int pause = 1;
    for (;;) {
        const pid_t ended = waitpid(child, status, WNOHANG);
        if (ended == child) {
            return true;
        }
        if (ended == -1 && errno != EINTR) {
            *status = 0;
            return true;
        }
        const long long left = deadline - platform_monotonic_milliseconds();
        if (left <= 0) {
            return false;
        }
        platform_sleep_milliseconds(static_cast<int>(left < pause ? left : pause));
        pause = pause * 2 > kLongestPollMilliseconds ? kLongestPollMilliseconds : pause * 2;
    }
}

}  // namespace

int platform_run_command(const char* command_line, long long timeout_milliseconds)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const long long start = platform_monotonic_milliseconds();
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        exec_shell(command_line);
    }
    // Also set here, so the group exists before any kill below, whichever
    // of the two processes runs first.
    setpgid(child, child);
    int status = 0;
    if (wait_until(child, start + timeout_milliseconds, &status)) {
        return status;
    }
    kill(-child, SIGKILL);
    wait_until(child, platform_monotonic_milliseconds() + kReapMilliseconds, &status);
    return kCommandTimedOut;
}
