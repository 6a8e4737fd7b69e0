/*
 * Pairs a platform file descriptor with a flag for its exclusive lock in one SharedFile, so that
 * processes can take turns updating a file. The open functions return it unlocked, while
 * lock_file_at opens and locks in one call. Reads, writes, cuts and syncs go straight to the
 * descriptor without looking at the flag, so the caller must hold the lock around an update.
 * close_shared_file gives up lock and descriptor and resets the value.
 */
#include "toolkit/file_lock.h"

#include "platform/file_lock.h"

namespace {

SharedFile opened(int descriptor) { return SharedFile{descriptor, false}; }

}  // namespace

bool is_open(const SharedFile& file) { return file.descriptor >= 0; }

SharedFile open_shared_file(const char* path, bool create) { return opened(platform_open_for_update(path, create)); }

SharedFile open_shared_file_for_reading(const char* path) { return opened(platform_open_for_reading(path)); }

SharedFile open_emptied_file(const char* path) { return opened(platform_open_truncated(path)); }

SharedFile lock_file_at(const char* path, bool create, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        SharedFile file = open_shared_file(path, create);
        if (!is_open(file)) {
            return file;
        }
        // Kept in a local because close_shared_file below resets file.locked with the rest.
        const bool locked = lock_shared_file(&file);
        // A lock helps only while path still names the file that was opened. If another file took
        // its place between the open and the lock, this one is closed and the path opened again.
        if (locked && platform_is_file_at(file.descriptor, path)) {
            return file;
        }
        close_shared_file(&file);
        if (!locked) {
            return file;
        }
    }
    return SharedFile{};
}

bool lock_shared_file(SharedFile* file)
{
    file->locked = platform_lock_exclusive(file->descriptor);
    return file->locked;
}

void close_shared_file(SharedFile* file)
{
    if (!is_open(*file)) {
        return;
    }
    if (file->locked) {
        platform_unlock(file->descriptor);
    }
    platform_close(file->descriptor);
    *file = SharedFile{};
}

bool write_shared_file(const SharedFile& file, const void* data, std::size_t length, long long offset)
{
    return platform_write_at(file.descriptor, data, length, offset);
}

bool read_shared_file(const SharedFile& file, void* buffer, std::size_t length, long long offset)
{
    // A result of 0 or more counts as success and is not passed on, so true does not say how many
    // bytes were read.
    return platform_read_at(file.descriptor, buffer, length, offset) >= 0;
}

long long shared_file_size(const SharedFile& file) { return platform_open_file_size(file.descriptor); }

bool cut_shared_file(const SharedFile& file, long long size) { return platform_truncate(file.descriptor, size); }

bool sync_shared_file(const SharedFile& file) { return platform_sync(file.descriptor); }
