#pragma once
// Runs a program as a web server runs a CGI program (its own environment,
// standard input from a file, standard output to a file) and measures the
// run through spawn_measure: wall time and the program's peak resident
// memory from wait4.

#include <string>
#include <vector>

struct Command {
    std::string program;                // absolute path, also argv[0]
    std::vector<std::string> arguments;  // after argv[0]
    std::vector<std::string> environment;  // NAME=value entries, nothing inherited
    std::string directory;              // working directory; empty keeps ours
    std::string stdin_path = "/dev/null";
    std::string stdout_path = "/dev/null";
};

struct RunResult {
    bool ok = false;  // exited with code 0
    double seconds = 0;
    long peak_kib = 0;  // the largest resident set of the program (and what it waited for)
};

RunResult run_measured(const Command& command);

// The first command's standard output piped into the second's standard
// input (the second's stdin_path is not used). ok when both exit with 0;
// seconds until both ended; peak_kib is the sum of both peaks.
RunResult run_pipeline(const Command& first, const Command& second);

// The CGI environment of a request from 127.0.0.1 to localhost, with the
// extra NAME=value entries appended.
std::vector<std::string> cgi_environment(const std::string& method, const std::string& script_name,
                                         const std::string& query, const std::vector<std::string>& extra = {});
