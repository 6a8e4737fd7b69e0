#pragma once
// Descriptor-level access to files that several processes share: opening,
// exclusive whole-file locks (flock, released when the descriptor closes),
// positioned reads and writes, size, truncation and flushing to disk.
// Descriptors are close-on-exec; -1 stands for none.

#include <cstddef>

// Opens path for reading and writing; with create a missing file is created
// with mode 0600. -1 on failure.
int platform_open_for_update(const char* path, bool create);
// Opens path for reading only; -1 on failure.
int platform_open_for_reading(const char* path);
// Opens path for reading and writing, emptied, created with mode 0600 when
// missing; a symbolic link at path is not followed and fails. -1 on failure.
int platform_open_truncated(const char* path);

// Takes an exclusive lock on the whole file, waiting as long as another
// process holds it (an interrupted wait is resumed). False when it fails.
bool platform_lock_exclusive(int descriptor);
// Releases the lock; nothing when none is held.
void platform_unlock(int descriptor);
// True when the open file is the one path names now (same device and
// inode, symbolic links followed); false when either cannot be examined.
bool platform_is_file_at(int descriptor, const char* path);

// Writes all length bytes at offset; false when any write fails or makes no
// progress.
bool platform_write_at(int descriptor, const void* data, size_t length, long long offset);
// Reads up to capacity bytes from offset, stopping early only at the end of
// the file. Returns the number read, -1 on a read error.
long long platform_read_at(int descriptor, void* buffer, size_t capacity, long long offset);
// Size of the open file in bytes; -1 when it cannot be examined.
long long platform_open_file_size(int descriptor);
// Cuts the file to size bytes; false on failure.
bool platform_truncate(int descriptor, long long size);
// Flushes the file's data to disk; false on failure.
bool platform_sync(int descriptor);
// Closes the descriptor (nothing for -1).
void platform_close(int descriptor);
