#pragma once
// Wildcard file search over one directory: the stand-in for the search that
// walks every match.

#include <string>
#include <vector>

// The names (without directory) of the entries whose name matches the last
// component of pattern, with '*' and '?' matched without regard to letter
// case; the directory part is taken literally ("." when there is none).
// "." and ".." are never listed. Empty when the directory cannot be read.
std::vector<std::string> platform_find_files(const char* pattern);
