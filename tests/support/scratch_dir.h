#pragma once
// A fresh private directory under /tmp for one test, and small file helpers.

#include <string>

// Creates a new directory in parent and returns its path (ending without
// '/'); empty when it cannot be made.
std::string make_scratch_dir(const std::string& parent = "/tmp");
// /dev/shm when it is a file system in memory that allows running programs,
// else /tmp: for tests whose files need not survive more than a killed
// process, so that flushes to disk cost them nothing.
std::string memory_scratch_parent();
// Removes the directory and everything in it.
void remove_scratch_dir(const std::string& path);

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& content);
