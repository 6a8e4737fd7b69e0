#pragma once
// A copy of a built program in a directory of its own, as a web server's
// cgi-bin holds it: the program finds its INI, data and log files beside
// itself.

#include <map>
#include <string>

#include "tests/support/child_process.h"

// An environment value in changes that removes the variable instead.
inline constexpr char kUnsetVariable[] = "\x01unset";

// Copies TEST_BINARY_DIR/<program> to <directory>/<program> (mode 0755) and
// returns the copy's path; empty when the copy fails.
std::string copy_program(const std::string& program, const std::string& directory);

// Runs the program in directory with body on standard input and the
// environment: base, each entry of changes replacing one (kUnsetVariable
// removing it), without waiting (as start_program).
RunningProgram start_with_environment(const std::string& program, std::map<std::string, std::string> base,
                                      const std::map<std::string, std::string>& changes, const std::string& body,
                                      const std::string& directory);
// start_with_environment, waited for.
ChildResult run_with_environment(const std::string& program, std::map<std::string, std::string> base,
                                 const std::map<std::string, std::string>& changes, const std::string& body,
                                 const std::string& directory);
