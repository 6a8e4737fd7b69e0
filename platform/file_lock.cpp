#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int platform_open_for_update(const char* path, bool create)
{
    return open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
}

int platform_open_for_reading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

int platform_open_truncated(const char* path)
{
    return open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool platform_lock_exclusive(int descriptor)
{
    int locked = -1;
    do {
        locked = flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

void platform_unlock(int descriptor) { flock(descriptor, LOCK_UN); }

bool platform_is_file_at(int descriptor, const char* path)
{
    struct stat opened {};
    struct stat current {};
    return fstat(descriptor, &opened) == 0 && stat(path, &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

bool platform_write_at(int descriptor, const void* data, size_t length, long long offset)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = pwrite(descriptor, bytes, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

long long platform_read_at(int descriptor, void* buffer, size_t capacity, long long offset)
{
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < capacity) {
        const ssize_t got = pread(descriptor, bytes + done, capacity - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}

long long platform_open_file_size(int descriptor)
{
    struct stat status {};
    return fstat(descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool platform_truncate(int descriptor, long long size) { return ftruncate(descriptor, static_cast<off_t>(size)) == 0; }

bool platform_sync(int descriptor) { return fsync(descriptor) == 0; }

void platform_close(int descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
    }
}
