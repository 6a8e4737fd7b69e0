/*
 * Runs commands under the launcher spawn_measure and turns its report into a RunResult.
 * start_command prepares the vectors, forks, and has exec_command wire up the child; wait_for
 * reads time, peak and exit status from the report pipe and then reaps the launcher. run_measured
 * does this for one command, run_pipeline for two joined by a pipe. start_command takes over the
 * stream descriptors it is given and closes the parent's copies, without which a pipe's reader
 * would never see the end of its input.
 */
#include "bench/child_run.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Has to be the descriptor spawn_measure writes to, as its arguments do not tell it the number.
constexpr int kReportFd = 3;

// The command's argument and environment vectors under spawn_measure,
// made before the fork: the relay's thread may hold the allocator's lock.
struct ExecVectors {
    std::string launcher = std::string(TEST_BINARY_DIR) + "/spawn_measure";
    std::vector<char*> argv;
    std::vector<char*> env;
};

// The vectors only borrow their pointers from the command and from the launcher string, so both
// must stay in place until the fork. The casts are there because execve takes pointers to
// non-const char; nothing is written through them.
void prepare_vectors(const Command& command, ExecVectors* vectors)
{
    vectors->argv = {vectors->launcher.data(), const_cast<char*>(command.program.c_str())};
    for (const std::string& argument : command.arguments)
        vectors->argv.push_back(const_cast<char*>(argument.c_str()));
    vectors->argv.push_back(nullptr);
    for (const std::string& entry : command.environment)
        vectors->env.push_back(const_cast<char*>(entry.c_str()));
    vectors->env.push_back(nullptr);
}

// In the child: wires the standard streams and the report descriptor and
// execs; never returns.
[[noreturn]] void exec_command(const Command& command, const ExecVectors& vectors, int stdin_fd, int stdout_fd,
                               int report_fd)
{
    dup2(stdin_fd, STDIN_FILENO);
    dup2(stdout_fd, STDOUT_FILENO);
    // The pipe is close-on-exec; dup2 onto itself would keep that flag.
    if (report_fd == kReportFd)
        fcntl(kReportFd, F_SETFD, 0);
    else
        dup2(report_fd, kReportFd);
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0)
        _exit(127);
    execve(vectors.launcher.c_str(), vectors.argv.data(), vectors.env.data());
    _exit(127);
}

struct Started {
    pid_t pid = -1;
    FILE* report = nullptr;  // where spawn_measure writes its figures
};

// Forks the command with the given stream descriptors (closed here after
// the fork; other_fd only in the child).
Started start_command(const Command& command, int stdin_fd, int stdout_fd, int other_fd = -1)
{
    Started started;
    ExecVectors vectors;
    prepare_vectors(command, &vectors);
    int report[2];
    // Close-on-exec keeps the report pipe out of the programs started later. If the pipe or the
    // fork fails, pid stays negative and wait_for returns false.
    if (pipe2(report, O_CLOEXEC) == 0) {
        started.pid = fork();
        if (started.pid == 0) {
            if (other_fd >= 0)
                close(other_fd);
            exec_command(command, vectors, stdin_fd, stdout_fd, report[1]);
        }
        // With the parent's writing end open, wait_for would block forever on a launcher that died
        // without a report.
        close(report[1]);
        started.report = fdopen(report[0], "r");
    }
    close(stdin_fd);
    close(stdout_fd);
    return started;
}

// Waits for the command; true when it exited with 0. Adds its peak to
// *peak_kib and sets *seconds to its run time.
bool wait_for(Started started, long* peak_kib, double* seconds)
{
    int status = 0;
    int child_status = -1;
    long peak = 0;
    // Blocks until the launcher has written its three figures or closed the pipe, so the process
    // is reaped only after its report has been read.
    const bool reported =
        started.report && fscanf(started.report, "%lf %ld %d", seconds, &peak, &child_status) == 3;
    if (started.report)
        fclose(started.report);
    if (started.pid < 0 || waitpid(started.pid, &status, 0) != started.pid)
        return false;
    *peak_kib += peak;
    // Two statuses have to be good: the launcher's own and the one it reports for the program. The
    // latter is a raw wait status, in which an exit code of 3 arrives as 768 on Linux, hence the
    // macros.
    return reported && WIFEXITED(status) && WEXITSTATUS(status) == 0 && WIFEXITED(child_status) &&
           WEXITSTATUS(child_status) == 0;
}

int open_output(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

RunResult run_measured(const Command& command)
{
    RunResult result;
    const int in = open(command.stdin_path.c_str(), O_RDONLY);
    const int out = open_output(command.stdout_path);
    if (in < 0 || out < 0) {
        close(in);
        close(out);
        return result;
    }
    result.ok = wait_for(start_command(command, in, out), &result.peak_kib, &result.seconds);
    return result;
}

RunResult run_pipeline(const Command& first, const Command& second)
{
    RunResult result;
    int pipe_fds[2];
    const int in = open(first.stdin_path.c_str(), O_RDONLY);
    const int out = open_output(second.stdout_path);
    if (in < 0 || out < 0 || pipe(pipe_fds) != 0) {
        close(in);
        close(out);
        return result;
    }
    const auto start = Clock::now();
    // This pipe is not close-on-exec, so the writer's child closes the reading end itself. Holding
    // it, the writer would not be stopped by a broken pipe if the reader ended early. The reader's
    // child needs no such step, because the parent's writing end is already closed by then.
    const Started writer = start_command(first, in, pipe_fds[1], pipe_fds[0]);
    const Started reader = start_command(second, pipe_fds[0], out);
    // Only receives the single run times, which overlap; the result uses the wall time from before
    // the first start until both have ended.
    double seconds = 0;
    const bool writer_ok = wait_for(writer, &result.peak_kib, &seconds);
    const bool reader_ok = wait_for(reader, &result.peak_kib, &seconds);
    result.seconds = seconds_since(start);
    result.ok = writer_ok && reader_ok;
    return result;
}

std::vector<std::string> cgi_environment(const std::string& method, const std::string& script_name,
                                         const std::string& query, const std::vector<std::string>& extra)
{
    std::vector<std::string> env = {
        "REQUEST_METHOD=" + method,     "HTTP_HOST=localhost",          "REMOTE_ADDR=127.0.0.1",
        "SCRIPT_NAME=" + script_name,   "REQUEST_URI=" + script_name,   "QUERY_STRING=" + query,
        "PATH=/usr/bin:/bin",
    };
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}
