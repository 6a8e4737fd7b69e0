#include "tests/support/server_process.h"

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"

namespace {

[[noreturn]] void exec_server(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& log_path)
{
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

bool start_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& log_path, const std::function<bool(int pid)>& is_listening, int* pid)
{
    *pid = fork();
    if (*pid < 0)
        return false;
    if (*pid == 0)
        exec_server(program, arguments, log_path);
    if (is_listening(*pid))
        return true;
    // Still running (not reaped by the wait): end it.
    if (waitpid(*pid, nullptr, WNOHANG) == 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
    }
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
    if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
    if (dir == nullptr)
        return;
    if (!dir->empty())
        remove_scratch_dir(*dir);
    dir->clear();
}
