#pragma once
// Where the list settings (IPBlockFile, AddressBlockFile, SpamBlockFile) may
// point: only at files in the program directory, so that the list editors
// never open another file of the web server's user.

#include <string>

namespace wrenly {

// The file a list setting names, a bare file name taken in the program
// directory; empty when value is empty or the file (".." and symbolic links
// resolved; for a new file, its directory) lies outside program_directory.
std::string confined_list_path(const char* value, const char* program_directory);

// Ends the request with the error page naming the refused value.
[[noreturn]] void refuse_list_path(const char* value);

}  // namespace wrenly
