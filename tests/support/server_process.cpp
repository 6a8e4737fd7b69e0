#include "tests/support/server_process.h"

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"

namespace {

// How long a server may take to end after SIGTERM before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(2);

[[noreturn]] void exec_server(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& log_path)
{
    // A group of its own, so a stop reaches the server's own children too;
    // and a server outlives no test process that dies before stopping it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!log_path.empty()) {
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// SIGTERM, at most kStopGrace for the server to end, then SIGKILL for
// whatever is left of its process group; the leader is reaped last, so the
// group's id cannot have passed to another process.
void end_process(int pid)
{
    kill(pid, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + kStopGrace;
    while (!has_process_ended(pid) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool start_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& log_path, const std::function<bool(int pid)>& is_listening, int* pid)
{
    *pid = fork();
    if (*pid < 0)
        return false;
    if (*pid == 0)
        exec_server(program, arguments, log_path);
    // Also here: a stop that comes before the child's own call still finds
    // the group.
    setpgid(*pid, *pid);
    if (is_listening(*pid))
        return true;
    end_process(*pid);
    *pid = -1;
    return false;
}

}  // namespace

bool start_server_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& log_path, int port, int* pid)
{
    return start_and_wait(
        program, arguments, log_path, [port](int child) { return wait_until_listening(port, child); }, pid);
}

bool start_server_process_on_socket(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& log_path, const std::string& socket_path, int* pid)
{
    return start_and_wait(
        program, arguments, log_path,
        [&socket_path](int child) { return wait_until_socket_listening(socket_path, child); }, pid);
}

void stop_server_process(int* pid, std::string* dir)
{
    if (*pid > 0)
        end_process(*pid);
    *pid = -1;
    if (dir == nullptr)
        return;
    if (!dir->empty())
        remove_scratch_dir(*dir);
    dir->clear();
}
