#include "tests/support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/resource.h>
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

// Standard input holding stdin_text, and empty output and error files.
RunningProgram program_files(const std::string& stdin_text)
{
    RunningProgram program;
    program.in = std::tmpfile();
    program.out = std::tmpfile();
    program.err = std::tmpfile();
    std::fwrite(stdin_text.data(), 1, stdin_text.size(), program.in);
    std::fflush(program.in);
    std::rewind(program.in);
    std::fflush(stdout);
    std::fflush(stderr);
    return program;
}

// Forks; the child reads stdin_text and writes to temporary files, then
// runs child_body, which must not return.
RunningProgram start_forked(const std::function<void()>& child_body, const std::string& stdin_text)
{
    RunningProgram program = program_files(stdin_text);
    program.pid = fork();
    if (program.pid == 0) {
        dup2(fileno(program.in), STDIN_FILENO);
        dup2(fileno(program.out), STDOUT_FILENO);
        dup2(fileno(program.err), STDERR_FILENO);
        std::clearerr(stdin);
        child_body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    return program;
}

}  // namespace

ChildResult finish_program(RunningProgram* program)
{
    ChildResult result;
    int status = 0;
    if (program->pid > 0) {
        struct rusage usage {};
        wait4(program->pid, &status, 0, &usage);
        result.peak_kilobytes = usage.ru_maxrss;
        result.exited = WIFEXITED(status);
        result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    }
    std::fclose(program->in);
    result.out = read_all(program->out);
    result.err = read_all(program->err);
    *program = RunningProgram{};
    // A sanitizer build's report (a leak is only seen at exit) fails the
    // test whatever exit code the test expects.
    if (result.err.find("ERROR: LeakSanitizer") != std::string::npos ||
        result.err.find("ERROR: AddressSanitizer") != std::string::npos) {
        ADD_FAILURE() << "sanitizer report of a child process:\n" << result.err;
    }
    return result;
}

ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_text)
{
    RunningProgram child = start_forked(
        [&body] {
            body();
            std::fflush(stdout);
            std::exit(0);
        },
        stdin_text);
    return finish_program(&child);
}

// posix_spawn rather than fork: it copies no page tables (large in a
// sanitizer build) and is safe from a test's many threads.
RunningProgram start_program(const std::string& path, const std::vector<std::string>& environment,
                             const std::string& stdin_text, const std::string& working_directory)
{
    std::vector<char*> env;
    for (const std::string& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    RunningProgram program = program_files(stdin_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(program.in), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(program.out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(program.err), STDERR_FILENO);
    if (!working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    }
    if (posix_spawn(&program.pid, path.c_str(), &actions, nullptr, argv, env.data()) != 0) {
        program.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return program;
}

ChildResult run_program(const std::string& path, const std::vector<std::string>& environment,
                        const std::string& stdin_text, const std::string& working_directory)
{
    RunningProgram program = start_program(path, environment, stdin_text, working_directory);
    return finish_program(&program);
}
