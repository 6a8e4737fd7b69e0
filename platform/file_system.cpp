#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool size_of(const std::string& path, std::uint64_t* size)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool write_all(int fd, const char* data, size_t length)
{
    size_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, data + written, length - written);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

mode_t mode_to_keep(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 ? (info.st_mode & 07777) : 0600;
}

}  // namespace

bool platform_find_file_size(const char* path, std::uint64_t* size)
{
    const std::string whole = path;
    const size_t slash = whole.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (pattern.find_first_of("*?") == std::string::npos) {
        return size_of(whole, size);
    }
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool found = false;
    for (dirent* entry = readdir(listing); entry != nullptr && !found; entry = readdir(listing)) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0) {
            found = size_of(directory + "/" + entry->d_name, size);
        }
    }
    closedir(listing);
    return found;
}

bool platform_path_exists(const char* path)
{
    struct stat info {};
    return lstat(path, &info) == 0;
}

bool platform_is_directory(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool platform_make_directory(const char* path)
{
    mkdir(path, 0700);
    return platform_is_directory(path);
}

FILE* platform_create_exclusive(const char* path)
{
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

bool platform_replace_file(const char* path, const char* data, size_t length)
{
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, mode_to_keep(path)) == 0 && write_all(fd, data, length) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool platform_link_file(const char* existing_path, const char* new_path)
{
    return link(existing_path, new_path) == 0;
}

bool platform_remove_file(const char* path) { return unlink(path) == 0; }

bool platform_rename_file(const char* old_path, const char* new_path) { return rename(old_path, new_path) == 0; }

bool platform_executable_path(char* destination, size_t capacity)
{
    const ssize_t length = readlink("/proc/self/exe", destination, capacity - 1);
    if (length <= 0 || static_cast<size_t>(length) >= capacity - 1) {
        return false;
    }
    destination[length] = '\0';
    return true;
}

bool platform_current_directory(char* destination, size_t capacity)
{
    return getcwd(destination, capacity) != nullptr;
}
