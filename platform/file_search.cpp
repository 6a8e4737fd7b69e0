/*
 * Lists one directory and keeps the entry names that fit the last part of a pattern, in the order
 * the directory yields them.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <fnmatch.h>

std::vector<std::string> platform_find_files(const char* pattern)
{
    std::vector<std::string> names;
    const std::string whole = pattern ? pattern : "";
    const std::size_t slash = whole.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
    const std::string name_pattern = slash == std::string::npos ? whole : whole.substr(slash + 1);
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return names;
    }
    for (dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // Without FNM_PERIOD a '*' also matches names that begin with a dot, so "." and ".." have
        // to be dropped by name.
        if (name != "." && name != ".." && fnmatch(name_pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
            names.push_back(name);
        }
    }
    closedir(listing);
    return names;
}
