#include "tests/support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string read_all(FILE* file)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(file);
    return text;
}

ChildResult run_forked(const std::function<void()>& child_body, const std::string& stdin_text)
{
    ChildResult result;
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::fwrite(stdin_text.data(), 1, stdin_text.size(), in);
    std::fflush(in);
    std::rewind(in);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(in), STDIN_FILENO);
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        std::clearerr(stdin);
        child_body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    std::fclose(in);
    result.out = read_all(out);
    result.err = read_all(err);
    // A sanitizer build's report (a leak is only seen at exit) fails the
    // test whatever exit code the test expects.
    if (result.err.find("ERROR: LeakSanitizer") != std::string::npos ||
        result.err.find("ERROR: AddressSanitizer") != std::string::npos) {
        ADD_FAILURE() << "sanitizer report of a child process:\n" << result.err;
    }
    return result;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_text)
{
    return run_forked(
        [&body] {
            body();
            std::fflush(stdout);
            std::exit(0);
        },
        stdin_text);
}

ChildResult run_program(const std::string& path, const std::vector<std::string>& environment,
                        const std::string& stdin_text, const std::string& working_directory)
{
    return run_forked(
        [&] {
            if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) {
                std::_Exit(127);
            }
            std::vector<char*> env;
            for (const std::string& entry : environment) {
                env.push_back(const_cast<char*>(entry.c_str()));
            }
            env.push_back(nullptr);
            char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
            execve(path.c_str(), argv, env.data());
            std::_Exit(127);
        },
        stdin_text);
}
