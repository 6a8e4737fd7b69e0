#include "platform/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

// A lock held for a few writes is usually free again within a fraction of a
// millisecond, so waiting starts short and doubles up to the longest pause.
constexpr long kFirstLockPauseMicroseconds = 100;
constexpr long kLongestLockPauseMicroseconds = 10000;

SharedFile opened(int descriptor) { return SharedFile{descriptor, false}; }

// The lock call, resumed when a signal interrupts the wait.
bool take_lock(int descriptor, int operation)
{
    int result = -1;
    do {
        result = flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// True when the open file is the one path names now (same device and inode,
// symbolic links followed); false when either cannot be examined.
bool is_file_at(int descriptor, const char* path)
{
    struct stat opened {};
    struct stat current {};
    return fstat(descriptor, &opened) == 0 && stat(path, &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

}  // namespace

bool is_open(const SharedFile& file) { return file.descriptor >= 0; }

SharedFile open_shared_file(const char* path, bool create)
{
    return opened(open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
}

SharedFile open_shared_file_for_reading(const char* path) { return opened(open(path, O_RDONLY | O_CLOEXEC)); }

SharedFile open_emptied_file(const char* path)
{
    return opened(open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
}

SharedFile lock_file_at(const char* path, bool create, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        SharedFile file = open_shared_file(path, create);
        if (!is_open(file)) {
            return file;
        }
        const bool locked = lock_shared_file(&file);
        if (locked && is_file_at(file.descriptor, path)) {
            return file;
        }
        close_shared_file(&file);
        if (!locked) {
            return file;
        }
    }
    return SharedFile{};
}

SharedFile try_lock_file_at(const char* path)
{
    SharedFile file = open_shared_file(path, false);
    if (is_open(file) && (!lock_shared_file_within(&file, 0) || !is_file_at(file.descriptor, path))) {
        close_shared_file(&file);
    }
    return file;
}

bool lock_shared_file(SharedFile* file)
{
    file->locked = take_lock(file->descriptor, LOCK_EX);
    return file->locked;
}

bool lock_shared_file_within(SharedFile* file, int milliseconds)
{
    long pause = kFirstLockPauseMicroseconds;
    for (long waited = 0;; waited += pause, pause = std::min(2 * pause, kLongestLockPauseMicroseconds)) {
        file->locked = take_lock(file->descriptor, LOCK_EX | LOCK_NB);
        if (file->locked || errno != EWOULDBLOCK || waited >= milliseconds * 1000L) {
            return file->locked;
        }
        platform_sleep_microseconds(pause);
    }
}

void unlock_shared_file(SharedFile* file)
{
    if (is_open(*file) && file->locked) {
        flock(file->descriptor, LOCK_UN);
        file->locked = false;
    }
}

void close_shared_file(SharedFile* file)
{
    if (!is_open(*file)) {
        return;
    }
    unlock_shared_file(file);
    close(file->descriptor);
    *file = SharedFile{};
}

bool write_shared_file(const SharedFile& file, const void* data, std::size_t length, long long offset)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = pwrite(file.descriptor, bytes, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

bool read_shared_file(const SharedFile& file, void* buffer, std::size_t length, long long offset)
{
    char* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            pread(file.descriptor, bytes + done, length - done, static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

long long shared_file_size(const SharedFile& file)
{
    struct stat status {};
    return fstat(file.descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool cut_shared_file(const SharedFile& file, long long size)
{
    return ftruncate(file.descriptor, static_cast<off_t>(size)) == 0;
}

bool sync_shared_file(const SharedFile& file) { return fsync(file.descriptor) == 0; }

bool sync_directory_of(const char* path)
{
    std::string directory = path;
    const std::size_t separator = directory.find_last_of('/');
    directory = separator == std::string::npos ? "." : separator == 0 ? "/" : directory.substr(0, separator);
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}
