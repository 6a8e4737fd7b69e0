#pragma once
// File-system services: wildcard file searches (one directory walk serves
// both), existence tests, directory creation, whole-file reads, exclusive
// creation of private files, linking, removing and renaming. Paths use '/'.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Looks for the first file matching path, whose last component may hold the
// wildcards '*' and '?' (matched without regard to letter case; the
// directory part is taken literally; a leading '.' is matched only by a '.'
// in the pattern). Stores the match's size in *size and
// returns true; false when the directory cannot be read or nothing matches.
bool platform_find_file_size(const char* path, std::uint64_t* size);

// The names (without directory) of all entries whose name matches the last
// component of pattern, with '*' and '?' matched without regard to letter
// case and a leading '.' matched by a wildcard too; the directory part is
// taken literally ("." when there is none). "." and ".." are never listed.
// Empty when the directory cannot be read or pattern is null.
std::vector<std::string> platform_find_files(const char* pattern);

// True when something (file or directory) exists at path.
bool platform_path_exists(const char* path);
// True when path names an existing directory.
bool platform_is_directory(const char* path);

// What is at path itself, a symbolic link not followed.
enum class PathKind { kMissing, kPlainFile, kExecutableFile, kSymbolicLink, kOther };
PathKind platform_path_kind(const char* path);
// Creates one directory level with mode 0700; true when it exists afterwards.
bool platform_make_directory(const char* path);

// What tells one version of a file from another as far as the file system
// says: a file replaced by rename has another inode, one written in place
// another size or time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path (symbolic links followed); false when
// nothing is there or it cannot be examined.
bool platform_file_stamp(const char* path, FileStamp* stamp);
// Reads an open file from its current position to the end into *content
// (emptied first) and gives its stamp as it was opened; false when it
// cannot be examined or read (*content may then hold part of it).
bool platform_read_open_file(FILE* file, std::string* content, FileStamp* stamp);

// A view of a whole file in memory, shared with the file's pages in the
// cache rather than copied; what is written into it is written to the file.
struct FileMap {
    char* data = nullptr;
    size_t size = 0;
};
// Maps the open file (open for reading and writing) from its start to its
// end; false (map left empty) when it is empty or cannot be mapped.
bool platform_map_open_file(FILE* file, FileMap* map);
// Maps the open file read-only and privately from its start to its end and
// gives its stamp as it was mapped; false (map left empty) when it is not a
// regular file of at least least_size bytes (least_size > 0) or cannot be
// examined or mapped.
bool platform_map_open_file_for_reading(FILE* file, size_t least_size, FileMap* map, FileStamp* stamp);
// Takes the pages lying wholly in [start, end) out of the process's memory;
// reading them again reads them from the file again.
void platform_release_mapped_pages(const FileMap& map, const char* start, const char* end);
// Unmaps and empties the map (an empty one is left alone).
void platform_unmap_file(FileMap* map);

// Reads the whole file at path into *content (emptied first). Returns 1 when
// it was read, 0 when nothing is at path, -1 when it cannot be opened or
// read (*content may then hold part of it).
int platform_read_file(const char* path, std::string* content);

// Replaces the file at path by one holding exactly length bytes of data: they
// go to a temporary file in the same directory that is then renamed over
// path, so a reader sees the old content or the new, never a part. An
// existing file keeps its permission bits; a new one gets 0600. With flush
// the new content is on disk before the rename. The mode is then cut to
// mode_mask. Returns false (and leaves the old file as it was) when anything
// fails.
bool platform_replace_file(const char* path, const char* data, size_t length, bool flush,
                           unsigned mode_mask = 07777);

// Creates path exclusively (fails when anything is there already, symbolic
// links included) with mode 0600 and returns it open for reading and writing
// in binary ("w+b"); the caller closes it. Null on failure.
FILE* platform_create_exclusive(const char* path);

// Opens path for appending in binary ("ab"), creating it with mode (cut by
// the umask) when it does not exist; the caller closes it. Null on failure.
FILE* platform_open_for_append(const char* path, unsigned mode);

// Links a new name to an existing file; false when anything is at new_path
// already or the link fails (so the first of two racing writers wins).
bool platform_link_file(const char* existing_path, const char* new_path);
// Removes a file; false when it was not there or cannot be removed.
bool platform_remove_file(const char* path);
// Renames a file in one step, replacing whatever file is at new_path; false
// when the rename fails (nothing changes then).
bool platform_rename_file(const char* old_path, const char* new_path);

// The absolute path of the running program (from /proc/self/exe) in
// destination (capacity bytes, at least 2); false when it cannot be read or
// does not fit.
bool platform_executable_path(char* destination, size_t capacity);
// The working directory in destination (capacity bytes); false when it
// cannot be read or does not fit.
bool platform_current_directory(char* destination, size_t capacity);

// The absolute path of an existing file or directory with ".", ".." and
// symbolic links resolved (realpath), in *resolved; false when path does not
// exist or cannot be resolved.
bool platform_real_path(const char* path, std::string* resolved);
