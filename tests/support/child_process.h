#pragma once
// Runs code that ends the process (page writers, finish_request) in a forked
// child and hands back what it wrote and how it ended.

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    bool exited = false;  // false when the child died by a signal
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs body in a child whose standard input holds stdin_text; a body that
// returns ends the child with exit code 0 after flushing standard output.
ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_text = "");

// Runs a program with the given environment (NAME=value entries, nothing
// inherited) and standard input, in working_directory when it is not empty.
ChildResult run_program(const std::string& path, const std::vector<std::string>& environment,
                        const std::string& stdin_text = "", const std::string& working_directory = "");
