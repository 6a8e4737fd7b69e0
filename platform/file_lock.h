#pragma once
// Files that several processes update at once: an exclusive whole-file lock
// (flock, released when the file closes) on the file that is at a path now,
// records read and written at an offset, size, truncation and flushing to
// disk. The INI writer locks through this unit as well as the programs, so
// it sits with the platform's services. Descriptors are close-on-exec.

#include <cstddef>

// An open file. descriptor is -1 when none is open; locked tells whether
// this process holds the file's exclusive lock. Close every open one with
// close_shared_file.
struct SharedFile {
    int descriptor = -1;
    bool locked = false;
};

bool is_open(const SharedFile& file);

// Opens path for reading and writing, unlocked (created with mode 0600 when
// create is set). Not open on failure.
SharedFile open_shared_file(const char* path, bool create);
// Opens path for reading only, unlocked. Not open on failure.
SharedFile open_shared_file_for_reading(const char* path);
// Opens path emptied for reading and writing, unlocked, created with mode
// 0600 when missing; a symbolic link at path fails. Not open on failure.
SharedFile open_emptied_file(const char* path);

// Opens path as open_shared_file does and takes the exclusive lock, waiting
// as long as another process holds it. The lock is always on the file at
// path when it was taken: when the file was replaced meanwhile (renamed
// over), the new one is opened and locked instead, up to attempts times.
// Not open when the file cannot be opened or locked, or kept being replaced.
SharedFile lock_file_at(const char* path, bool create, int attempts);
// As lock_file_at, but only when the lock is free now: not open when another
// process holds it, the file was replaced meanwhile, or it cannot be opened.
SharedFile try_lock_file_at(const char* path);
// Takes the exclusive lock on an open file, waiting as long as another
// process holds it; false (file->locked stays false) when it fails.
bool lock_shared_file(SharedFile* file);
// Takes the exclusive lock on an open file, trying again after pauses that
// grow from 0.1 to 10 milliseconds, for at most milliseconds; false
// (file->locked stays false) when it is still held by another process then,
// or the lock fails.
bool lock_shared_file_within(SharedFile* file, int milliseconds);
// Releases the lock when held and keeps the file open.
void unlock_shared_file(SharedFile* file);
// Releases the lock when held and closes the file; *file is then not open.
// Nothing for a file that is not open.
void close_shared_file(SharedFile* file);

// Writes all length bytes at offset; false when any write fails or makes no
// progress.
bool write_shared_file(const SharedFile& file, const void* data, std::size_t length, long long offset);
// Reads up to length bytes from offset into buffer, stopping early only at
// the end of the file; bytes past the end are left as they were. False on a
// read error.
bool read_shared_file(const SharedFile& file, void* buffer, std::size_t length, long long offset);
// Size in bytes; -1 when it cannot be found.
long long shared_file_size(const SharedFile& file);
// Cuts the file to size bytes; false on failure.
bool cut_shared_file(const SharedFile& file, long long size);
// Flushes the file's data to disk; false on failure.
bool sync_shared_file(const SharedFile& file);
// Flushes the directory that holds path to disk, so that a rename or link
// made there survives a power loss; false on failure.
bool sync_directory_of(const char* path);
