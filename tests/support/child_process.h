#pragma once
// Runs code that ends the process (page writers, finish_request) in a forked
// child and hands back what it wrote and how it ended.

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildResult {
    bool exited = false;  // false when the child died by a signal
    int exit_code = -1;
    std::string out;
    std::string err;
    // The program's largest resident set (programs only); the kernel counts
    // the test process's own resident set at the start as well.
    long peak_kilobytes = 0;
};

// Runs body in a child whose standard input holds stdin_text; a body that
// returns ends the child with exit code 0 after flushing standard output.
ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_text = "");

// Runs a program with the given environment (NAME=value entries, nothing
// inherited) and standard input, in working_directory when it is not empty.
ChildResult run_program(const std::string& path, const std::vector<std::string>& environment,
                        const std::string& stdin_text = "", const std::string& working_directory = "");

// A program started by start_program and not yet waited for; its standard
// input, output and error are temporary files.
struct RunningProgram {
    pid_t pid = -1;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

// Starts a program as run_program does and returns at once (pid -1 when it
// could not be started), so that a test can signal it meanwhile.
RunningProgram start_program(const std::string& path, const std::vector<std::string>& environment,
                             const std::string& stdin_text = "", const std::string& working_directory = "");
// Waits for it and returns what it wrote and how it ended (also when it was
// killed: the output is whatever it wrote until then).
ChildResult finish_program(RunningProgram* program);
