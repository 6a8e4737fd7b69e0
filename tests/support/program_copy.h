#pragma once
// A copy of a built program in a directory of its own, as a web server's
// cgi-bin holds it: the program finds its INI, data and log files beside
// itself.

#include <string>

// Copies TEST_BINARY_DIR/<program> to <directory>/<program> (mode 0755) and
// returns the copy's path; empty when the copy fails.
std::string copy_program(const std::string& program, const std::string& directory);
