#pragma once
// Settings in INI files: the reader and single-key updates.
//
// Format as read: lines end in LF or CR LF and are read in pieces of at most
// 255 characters (a longer line continues as a new line). A line whose first
// character is '[' opens a section named by the text up to the first ']',
// trimmed of spaces (at least one character between the brackets). A key line
// is key=value after optional leading spaces, with no space before '='. The
// value runs to the end of the line without trailing spaces; from a ';' on it
// is a comment, and a value cut there is trimmed at both ends. Sections and
// keys compare without regard to ASCII case; only the first section of a name
// is searched, and any line starting with '[' ends it.
//
// A file is read once and its lookups answer from that snapshot (parsing a
// section's keys on its first lookup) for as long as the file keeps its
// stamp (inode, size and times); a replaced or rewritten file is read again,
// and so is a file after a write through config_set_string. A large regular
// file is mapped rather than copied (the program's writers replace it by rename,
// so the map keeps the snapshot), and its sections are found through the
// index kept beside it (see ini_section_index.h).

#include <functional>
#include <string>
#include <vector>

inline constexpr int kConfigValueCapacity = 256;

// The key's value in a shared 257-byte buffer that the next call replaces.
// Null when the file does not exist, when an existing file still cannot be
// opened after retrying every 100 ms for about 50 seconds (another process
// may hold it), when the section is missing or the key is not in it.
const char* config_get_string(const char* path, const char* section, const char* key);

// Sets *flag to 0, then reads the key. Returns 0 when it is missing or empty.
// Otherwise returns 1 with *flag 1 for "yes", "true" (any case) or "1" and 0
// for anything else, after trimming ';', space, tab and '"' from both ends.
int config_get_bool(const char* path, const char* section, const char* key, int* flag);

// Drops the snapshot of path, so that the next lookup reads the file. For a
// read inside a lock that orders it after other writers: a stamp can repeat
// when a file is replaced twice within a clock tick.
void config_refresh(const char* path);

// The names of the file's sections, in file order (empty for a file that
// cannot be read).
std::vector<std::string> config_section_names(const char* path);

// Writes one key through the platform's INI writer. An empty or null key
// deletes the whole section; an empty or null value deletes the key. A
// key line longer than the reader's 255-character piece is cut there, so the
// value is stored as it reads back. The next lookup of path reads the file
// again. Returns 0 without writing for an empty path or section, or a key of
// 254 characters or more, otherwise 1 when the writer
// reports success and 0 when it fails (the file then stays as it was).
int config_set_string(const char* path, const char* section, const char* key, const char* value);
// The number in decimal through config_set_string.
int config_set_int(const char* path, const char* section, const char* key, int number);
// Sets key to the number that number_now gives while the writer's lock is
// held (see platform_write_profile_value), leaving the new file to the system
// to write out rather than flushing it first: for a count of something else
// that is mended from it after a crash. 0 when number_now fails or the write
// does.
int config_set_int_when_written(const char* path, const char* section, const char* key,
                                const std::function<bool(int* number)>& number_now);
// "True" or "False" through config_set_string.
int config_set_bool(const char* path, const char* section, const char* key, int flag);
