#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

FileStamp stamp_of(const struct stat& info)
{
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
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

// A search path split at its last '/': the directory ("." when there is
// none) and the name pattern after it.
struct SearchPath {
    std::string directory;
    std::string name_pattern;
};

SearchPath split_search_path(const std::string& whole)
{
    const size_t slash = whole.find_last_of('/');
    if (slash == std::string::npos) {
        return SearchPath{".", whole};
    }
    return SearchPath{whole.substr(0, slash + 1), whole.substr(slash + 1)};
}

// Hands visit each entry name of the directory that matches the name
// pattern without regard to case (fnmatch with extra_flags), in directory
// order, until visit returns false. Nothing when the directory cannot be
// read.
template <typename Visit>
void walk_matches(const SearchPath& search, int extra_flags, Visit visit)
{
    DIR* listing = opendir(search.directory.c_str());
    if (listing == nullptr) {
        return;
    }
    for (dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
        if (fnmatch(search.name_pattern.c_str(), entry->d_name, FNM_CASEFOLD | extra_flags) == 0 &&
            !visit(std::string(entry->d_name))) {
            break;
        }
    }
    closedir(listing);
}

mode_t mode_to_keep(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 ? (info.st_mode & 07777) : 0600;
}

}  // namespace

bool platform_find_file_size(const char* path, std::uint64_t* size)
{
    const SearchPath search = split_search_path(path);
    if (search.name_pattern.find_first_of("*?") == std::string::npos) {
        return size_of(path, size);
    }
    bool found = false;
    walk_matches(search, FNM_PERIOD, [&](const std::string& name) {
        found = size_of(search.directory + "/" + name, size);
        return !found;
    });
    return found;
}

std::vector<std::string> platform_find_files(const char* pattern)
{
    std::vector<std::string> names;
    walk_matches(split_search_path(pattern ? pattern : ""), 0, [&](const std::string& name) {
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        return true;
    });
    return names;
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

PathKind platform_path_kind(const char* path)
{
    struct stat info {};
    if (lstat(path, &info) != 0) {
        return PathKind::kMissing;
    }
    if (S_ISLNK(info.st_mode)) {
        return PathKind::kSymbolicLink;
    }
    if (!S_ISREG(info.st_mode)) {
        return PathKind::kOther;
    }
    return (info.st_mode & 0111) != 0 ? PathKind::kExecutableFile : PathKind::kPlainFile;
}

bool platform_make_directory(const char* path)
{
    mkdir(path, 0700);
    return platform_is_directory(path);
}

bool platform_file_stamp(const char* path, FileStamp* stamp)
{
    struct stat info {};
    if (stat(path, &info) != 0) {
        return false;
    }
    *stamp = stamp_of(info);
    return true;
}

bool platform_read_open_file(FILE* file, std::string* content, FileStamp* stamp)
{
    content->clear();
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return false;
    }
    *stamp = stamp_of(info);
    // One read for a file that keeps its size; a growing one is read on.
    content->resize(static_cast<size_t>(info.st_size) + 1);
    size_t used = 0;
    for (;;) {
        used += std::fread(content->data() + used, 1, content->size() - used, file);
        if (used < content->size()) {
            break;
        }
        content->resize(content->size() * 2);
    }
    content->resize(used);
    return std::ferror(file) == 0;
}

int platform_read_file(const char* path, std::string* content)
{
    content->clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    int result = 1;
    char chunk[4096];
    for (ssize_t got = 0; result > 0 && (got = read(fd, chunk, sizeof chunk)) != 0;) {
        if (got > 0) {
            content->append(chunk, static_cast<size_t>(got));
        } else if (errno != EINTR) {
            result = -1;
        }
    }
    close(fd);
    return result;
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

bool platform_replace_file(const char* path, const char* data, size_t length, bool flush, unsigned mode_mask)
{
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, mode_to_keep(path) & mode_mask) == 0 && write_all(fd, data, length) && (!flush || fsync(fd) == 0);
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

FILE* platform_open_for_append(const char* path, unsigned mode)
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "ab");
    if (file == nullptr) {
        close(fd);
    }
    return file;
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

bool platform_real_path(const char* path, std::string* resolved)
{
    char* real = realpath(path, nullptr);
    if (real == nullptr) {
        return false;
    }
    *resolved = real;
    std::free(real);
    return true;
}

bool platform_map_open_file(FILE* file, FileMap* map)
{
    *map = FileMap{};
    struct stat status {};
    if (!file || fflush(file) != 0 || fstat(fileno(file), &status) != 0 || status.st_size <= 0)
        return false;
    const size_t size = static_cast<size_t>(status.st_size);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file), 0);
    if (data == MAP_FAILED)
        return false;
    *map = FileMap{static_cast<char*>(data), size};
    return true;
}

bool platform_map_open_file_for_reading(FILE* file, size_t least_size, FileMap* map, FileStamp* stamp)
{
    *map = FileMap{};
    struct stat status {};
    if (!file || least_size == 0 || fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<size_t>(status.st_size) < least_size)
        return false;
    *stamp = stamp_of(status);
    const size_t size = static_cast<size_t>(status.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (data == MAP_FAILED)
        return false;
    *map = FileMap{static_cast<char*>(data), size};
    return true;
}

void platform_release_mapped_pages(const FileMap& map, const char* start, const char* end)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(map.data);
    const uintptr_t first = (std::max(reinterpret_cast<uintptr_t>(start), base) + page - 1) / page * page;
    const uintptr_t last = std::min(reinterpret_cast<uintptr_t>(end), base + map.size) / page * page;
    if (map.data && first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void platform_unmap_file(FileMap* map)
{
    if (map->data)
        munmap(map->data, map->size);
    *map = FileMap{};
}
