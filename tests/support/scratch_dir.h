#pragma once
// A fresh private directory under /tmp for one test, and small file helpers.

#include <string>

// Creates a new directory and returns its path (ending without '/').
std::string make_scratch_dir();
// Removes the directory and everything in it.
void remove_scratch_dir(const std::string& path);

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& content);
