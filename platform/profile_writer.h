#pragma once

#include <functional>
#include <string>

// The INI writer that stands in for the private-profile writer.
//
// Line rules (the same as the toolkit's reader): a line whose first
// character is '[' and which holds ']' after at least one character is a
// section header named by the text between, trimmed of spaces; a key line is
// optional leading spaces, the key, '=' and the value. Section and key names
// compare without regard to ASCII case; only the first section of a name
// counts, and any line starting with '[' ends a section.
//
// Every other byte of the file is kept: comments, blank lines, unrelated
// keys and the line ending the file already uses (LF for a new file). The
// new content goes to a temporary file in the same directory that is
// renamed over the old one while an exclusive flock is held on "<path>.lock",
// so readers see the old file or the new one and writers of different keys
// lose nothing. A new file gets mode 0600; an existing file keeps its mode.

// - key and value given: sets the key (a present key keeps its place, a new
//   key goes after the last non-blank line of its section, a new section at
//   the end of the file; file and section are created as needed);
// - key given, value null: deletes the key (every line of that key in the
//   section);
// - key null: deletes the section, its header and every line up to the next
//   line starting with '['.
// With flush the new file is on disk before it replaces the old one. A
// change that would leave the file as it is writes nothing.
// Returns true on success, also when a deletion finds nothing to delete.
// False when path or section is null or empty, when section, key or value
// holds CR or LF (they would forge lines), when the section holds ']' or the
// key '=' or starts with '[' or a space, when the lock is not obtained within
// about 50 seconds, or when any read, write or rename fails (the old file
// then stays as it was).
bool platform_write_profile_string(const char* path, const char* section, const char* key,
                                   const char* value, bool flush);

// Makes a value while the writer's lock is held; false when it cannot.
using ProfileValueSource = std::function<bool(std::string* value)>;

// Sets key (not null) as platform_write_profile_string does, to the value
// that value_now makes under the lock: a value that describes something at
// the moment it is written, so that of several writers the last one leaves
// the newest and the others may find it there already. False also when
// value_now fails or makes a value with a line break.
bool platform_write_profile_value(const char* path, const char* section, const char* key,
                                  const ProfileValueSource& value_now, bool flush);
