#pragma once
// Small file and path operations, whole-file reads, temporary paths and
// private files. Path helpers accept both '/' and '\' as separators.
//
// Files that several processes update under a lock (SharedFile) are the
// platform's unit, included here: the INI writer below the toolkit locks
// through it as well.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_system.h"

inline constexpr int kPathPieceCapacity = 256;
inline constexpr int kTempPathCapacity = 260;

// The directory part in a shared 257-byte buffer (replaced by the next call).
// A path ending in a separator comes back unchanged. Otherwise a last
// component (after the last separator or ':') holding a dot is a file name
// and is removed; one without a dot is itself a directory. Trailing
// separators are then removed, except from "/", "\" and a drive root such as
// "c:\". Empty for an empty or null path and for a bare file name.
const char* directory_of(const char* path);

// The text after the last separator, or the whole path; at most 256
// characters, in a shared 257-byte buffer. Empty for null.
const char* file_name_of(const char* path);

// Appends "." (unless the extension starts with one) and the extension to
// the name in its buffer of size bytes; nothing when either is null or
// empty. Returns name; null, with the name unchanged, when the result would
// not fit.
char* append_extension(char* name, std::size_t size, const char* extension);
template <std::size_t N>
char* append_extension(char (&name)[N], const char* extension)
{
    return append_extension(name, N, extension);
}

bool has_wildcards(const char* text);

// The running program's directory, absolute and ending with '/', in a shared
// 261-byte buffer: the directory part of program_path (argv[0]), made
// absolute against the working directory, or, when program_path has no
// directory part (found through PATH), the directory the kernel reports.
// Empty when it cannot be found or would exceed 260 characters.
const char* program_directory_of(const char* program_path);

// A path a setting names for a file of the program's: a bare file name (no
// separator) is taken in directory (which ends with a separator); any other
// path is returned as it is.
std::string path_in_directory(const char* directory, const char* path);

// True when the file at path lies inside directory once ".", ".." and
// symbolic links of both are resolved; for a file that does not exist yet,
// its directory must lie there (or be it). False when either cannot be
// resolved.
bool is_file_in_directory(const char* path, const char* directory);

// True when anything exists at path (null or empty: false).
bool file_exists(const char* path);
// True when path names an existing directory.
bool directory_exists(const char* path);

// Gives an existing file a second name; false when anything is at new_path
// already (the first of two racing writers wins) or the link fails.
bool link_file(const char* existing_path, const char* new_path);
// Deletes a file; false when it was not there or cannot be deleted.
bool delete_file(const char* path);
// Renames a file in one step, replacing any file at new_path (a reader sees
// the old file or the new one); false, with nothing changed, on failure.
bool rename_file(const char* old_path, const char* new_path);

// Reads the whole file at path, byte for byte, into *content (emptied
// first). False when path is null or empty, nothing is there, or it cannot
// be opened or read.
bool read_file_text(const char* path, std::string* content);

// The names (without directory) of the entries in the pattern's directory
// whose name matches its last component: '*' and '?' without regard to
// letter case, a leading '.' matched by a wildcard too; the directory part
// is taken literally ('/' only; "." when there is none). Never "." or "..".
// Empty when the directory cannot be read or pattern is null or empty.
std::vector<std::string> list_matching_files(const char* pattern);

// Size in bytes of the file at path; 0 when the path is null or empty, its
// file name part holds '*' or '?', or nothing is there.
long long file_size(const char* path);

// The byte at offset from the start of the file, or -1 for no file, a
// negative offset, a failed seek or the end of the file.
int read_byte_at(FILE* file, long offset);

// Copies the file, opened with mode ("rb" or "rt"), byte for byte to out.
// Returns 1 when it was copied, 0 for an empty path, no stream, a missing
// file or a failed open.
int copy_file_to_stream(const char* path, FILE* out, const char* mode);

// Writes length bytes of data to path: with replace set the file is replaced
// as a whole through a temporary file and a rename (readers never see half a
// file; the old file stays on failure), otherwise the bytes are appended.
// Returns 1 on success, 0 for an empty path, null data, length < 0 or a
// failed write. Pass strlen(text) to write a whole text.
int write_file(const char* path, const char* data, long length, bool replace);

// Writes the text to the stream; 0 when there is no stream or the write
// fails, else 1.
int write_text(FILE* stream, const char* text);

// A path in a shared 261-byte buffer for a file that does not exist yet, or
// null. The directory is the given one or, when null or empty, the `temp`
// environment variable, then TMPDIR, then /tmp, the first that names an
// existing directory. It must be absolute ('\' counts as '/'); a relative
// one gives null. A missing directory is created (one level, mode 0700) when
// create is set, else null. The name is name_length random characters of
// kind (as random_text, 1-256) plus extension when non-empty; null after 100
// names that all exist, or when the path would exceed 260 characters.
// Reseeds the random generator from the clock. Create the file with
// create_private_file: another local user may take the name meanwhile.
const char* make_temp_path(const char* directory, const char* extension, int name_length, bool create,
                           int kind);

// The whole open file (open for reading and writing) seen in memory without
// a copy, writes going to the file; false (map left empty) when it is empty
// or cannot be mapped. The pages touched count towards the process's memory
// until release_mapped_pages gives them back; the map keeps its content all
// the same (released pages are read from the file again). unmap_file ends
// the map.
bool map_open_file(FILE* file, FileMap* map);
void release_mapped_pages(const FileMap& map, const char* start, const char* end);
void unmap_file(FileMap* map);

// Creates a new file at path, exclusively and with mode 0600, and returns it
// open for reading and writing in binary ("w+b"); the caller closes it. Null
// when anything exists at path already (a symbolic link included) or the
// file cannot be created.
FILE* create_private_file(const char* path);
