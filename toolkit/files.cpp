/*
 * Works on paths as text and passes file access on to the platform layer or C streams, mostly
 * after refusing null or empty paths here. Several path helpers build their result in a static
 * buffer, so a caller must copy a result it needs past the next call, and two threads must not use
 * the same helper at once. make_temp_path combines many of these pieces: it picks and normalises a
 * directory, then tries random names until one is free, which create_private_file can then claim.
 */
#include "toolkit/files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "toolkit/text.h"
#include "toolkit/tokens.h"

namespace {

constexpr int kTempNameAttempts = 100;

char g_directory[kPathPieceCapacity + 1];
char g_file_name[kPathPieceCapacity + 1];
char g_temp_path[kTempPathCapacity + 1];

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Index just after the last separator (or ':' when with_colon), 0 for none.
size_t last_component_start(const char* path, bool with_colon)
{
    // For "c:notes" the result is 2 with with_colon and 0 without it; a path that ends in a
    // separator gives its full length, an empty last component.
    size_t start = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (is_separator(path[i]) || (with_colon && path[i] == ':')) {
            start = i + 1;
        }
    }
    return start;
}

bool is_kept_root(const char* text)
{
    const size_t length = std::strlen(text);
    // Keeps "/" and "\" as well as two or three characters with a colon in second place, such as
    // "c:" and "c:\", since removing their separator would change which directory they mean.
    return (length == 1 && is_separator(text[0])) || (length <= 3 && length >= 2 && text[1] == ':');
}

const char* first_usable_directory(const char* given)
{
    // A given directory is returned unchecked and never replaced by a fallback; make_temp_path
    // decides whether it can be used or made.
    if (!is_empty(given)) {
        return given;
    }
    const char* const candidates[] = {std::getenv("temp"), std::getenv("TMPDIR"), "/tmp"};
    for (const char* candidate : candidates) {
        if (!is_empty(candidate) && candidate[0] == '/' && directory_exists(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

// '/' for every '\', one leading '/', one trailing '/'; empty when relative.
std::string normalised_directory(const char* directory)
{
    std::string path = "/";
    if (!is_separator(directory[0])) {
        return "";
    }
    for (const char* c = directory; *c != '\0'; ++c) {
        // The result already holds its leading '/', so separators are skipped while it is still
        // that one character. Later repeats are kept: "//a//b" becomes "/a//b/".
        if (!is_separator(*c) || path.back() != '/' || path.size() > 1) {
            path += is_separator(*c) ? '/' : *c;
        }
    }
    if (path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

const char* directory_of(const char* path)
{
    g_directory[0] = '\0';
    if (is_empty(path)) {
        return g_directory;
    }
    copy_bounded(g_directory, path, kPathPieceCapacity);
    if (is_separator(last_char(g_directory))) {
        return g_directory;
    }
    const size_t start = last_component_start(g_directory, true);
    // For "/var/log/app.ini" start is 9 and "app.ini" holds a dot, so "/var/log/" is left and the
    // loop below trims it to "/var/log". The plain path "/var/log" has no dot in its last
    // component and stays whole.
    if (std::strchr(g_directory + start, '.') != nullptr) {
        g_directory[start] = '\0';
    }
    size_t length = std::strlen(g_directory);
    // The root test looks at what is left after each cut, so "//" shrinks to "/" and stops there
    // instead of becoming empty.
    while (length > 0 && is_separator(g_directory[length - 1]) && !is_kept_root(g_directory)) {
        g_directory[--length] = '\0';
    }
    return g_directory;
}

const char* file_name_of(const char* path)
{
    g_file_name[0] = '\0';
    if (path != nullptr) {
        copy_bounded(g_file_name, path + last_component_start(path, false), kPathPieceCapacity);
    }
    return g_file_name;
}

char* append_extension(char* name, std::size_t size, const char* extension)
{
    if (is_empty(name) || is_empty(extension)) {
        return name;
    }
    const size_t used = std::strlen(name);
    // The dot that is put in front of an extension without one needs a byte of its own.
    const size_t added = std::strlen(extension) + (extension[0] != '.' ? 1 : 0);
    // The first test must come first: size - 1 - used is unsigned and would wrap to a huge number
    // for a full buffer. With size 16, "report" and "txt", 4 added bytes are compared with 16 - 1
    // - 6 = 9 and fit, the NUL included.
    if (used >= size || added > size - 1 - used) {
        return nullptr;
    }
    if (extension[0] != '.') {
        append_char(name, '.');
    }
    return append_bounded(name, extension, static_cast<int>(std::strlen(extension)));
}

bool has_wildcards(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

const char* program_directory_of(const char* program_path)
{
    static char directory[kTempPathCapacity + 1];
    char path[kTempPathCapacity + 1] = "";
    directory[0] = '\0';
    // Without a slash the name was found through a search path, so the working directory says
    // nothing about where the program lies and the platform is asked instead.
    const bool has_directory = program_path != nullptr && std::strchr(program_path, '/') != nullptr;
    if (!has_directory) {
        if (!platform_executable_path(path, sizeof path)) {
            return directory;
        }
    } else if (program_path[0] != '/') {
        if (!platform_current_directory(path, sizeof path) ||
            std::strlen(path) + 1 + std::strlen(program_path) > kTempPathCapacity) {
            return directory;
        }
        ensure_trailing_char(path, '/');
        append_bounded(path, program_path, kTempPathCapacity - static_cast<int>(std::strlen(path)));
    } else if (std::strlen(program_path) > kTempPathCapacity) {
        return directory;
    } else {
        copy_bounded(path, program_path, kTempPathCapacity);
    }
    path[find_last_char(path, '/')] = '\0';
    return copy_bounded(directory, path, kTempPathCapacity);
}

std::string path_in_directory(const char* directory, const char* path)
{
    // Either kind of separator makes the path one with a directory of its own, even a leading
    // "./", so directory is not put in front.
    if (path == nullptr || std::strpbrk(path, "/\\") != nullptr) {
        return path ? path : "";
    }
    return std::string(directory) + path;
}

bool is_file_in_directory(const char* path, const char* directory)
{
    std::string root;
    if (path == nullptr || *path == '\0' || !platform_real_path(directory, &root)) {
        return false;
    }
    // The closing slash makes the prefix test stop at a component boundary: with root "/srv/data/"
    // the path "/srv/data2/x" does not match, as it would with "/srv/data". A root of "/" already
    // has its slash.
    if (root.back() != '/') {
        root += '/';
    }
    std::string resolved;
    if (platform_real_path(path, &resolved)) {
        // The size test keeps the directory itself from counting as a file inside it.
        return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
    }
    // A file still to be made: its name must not climb out, and its
    // directory must resolve inside.
    const std::string name = file_name_of(path);
    // Cutting the name off the end leaves the directory with its separator, or an empty string for
    // a bare name, which is then resolved as ".".
    const std::string parent(path, std::strlen(path) - name.size());
    if (name.empty() || name == "." || name == ".." ||
        !platform_real_path(parent.empty() ? "." : parent.c_str(), &resolved)) {
        return false;
    }
    // With the slash added, a parent that is the directory itself equals root and passes, so a new
    // file directly in it is accepted.
    resolved += '/';
    return resolved.compare(0, root.size(), root) == 0;
}

bool file_exists(const char* path) { return !is_empty(path) && platform_path_exists(path); }

bool directory_exists(const char* path) { return !is_empty(path) && platform_is_directory(path); }

bool link_file(const char* existing_path, const char* new_path)
{
    return !is_empty(existing_path) && !is_empty(new_path) && platform_link_file(existing_path, new_path);
}

bool map_open_file(FILE* file, FileMap* map) { return platform_map_open_file(file, map); }

void release_mapped_pages(const FileMap& map, const char* start, const char* end)
{
    platform_release_mapped_pages(map, start, end);
}

void unmap_file(FileMap* map) { platform_unmap_file(map); }

bool delete_file(const char* path) { return !is_empty(path) && platform_remove_file(path); }

bool rename_file(const char* old_path, const char* new_path)
{
    return !is_empty(old_path) && !is_empty(new_path) && platform_rename_file(old_path, new_path);
}

bool read_file_text(const char* path, std::string* content)
{
    content->clear();
    return !is_empty(path) && platform_read_file(path, content) > 0;
}

std::vector<std::string> list_matching_files(const char* pattern)
{
    return is_empty(pattern) ? std::vector<std::string>() : platform_find_files(pattern);
}

long long file_size(const char* path)
{
    std::uint64_t size = 0;
    if (is_empty(path) || has_wildcards(file_name_of(path)) || !platform_find_file_size(path, &size)) {
        return 0;
    }
    return static_cast<long long>(size);
}

int read_byte_at(FILE* file, long offset)
{
    // The stream is left just after the byte read, so a caller that shares it must seek again
    // before relying on its position.
    if (file == nullptr || offset < 0 || std::fseek(file, offset, SEEK_SET) != 0) {
        return -1;
    }
    const int c = std::fgetc(file);
    return c == EOF ? -1 : c;
}

int copy_file_to_stream(const char* path, FILE* out, const char* mode)
{
    if (is_empty(path) || out == nullptr || !file_exists(path)) {
        return 0;
    }
    FILE* in = std::fopen(path, mode);
    if (in == nullptr) {
        return 0;
    }
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        std::fputc(c, out);
    }
    std::fclose(in);
    return 1;
}

int write_file(const char* path, const char* data, long length, bool replace)
{
    if (is_empty(path) || data == nullptr || length < 0) {
        return 0;
    }
    if (replace) {
        return platform_replace_file(path, data, static_cast<size_t>(length), true) ? 1 : 0;
    }
    // Append mode creates a missing file and puts each write at the current end, whatever the
    // position of the stream.
    FILE* file = std::fopen(path, "ab+");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    // fclose comes first in the test so that the stream is closed after a short write too. Its
    // result counts because buffered bytes may reach the file only then, and a full disk can show
    // up here after fwrite succeeded.
    return std::fclose(file) == 0 && written ? 1 : 0;
}

int write_text(FILE* stream, const char* text)
{
    if (stream == nullptr) {
        return 0;
    }
    // A null text has nothing to write and counts as success; only a missing stream or a failed
    // fputs gives 0.
    return text == nullptr || std::fputs(text, stream) >= 0 ? 1 : 0;
}

const char* make_temp_path(const char* directory, const char* extension, int name_length, bool create,
                           int kind)
{
    const char* chosen = first_usable_directory(directory);
    // The range is checked before name_length is converted to size_t below, where a negative
    // number would become a huge one.
    if (chosen == nullptr || name_length < 1 || name_length > kRandomTextCapacity) {
        return nullptr;
    }
    const std::string base = normalised_directory(chosen);
    // The directory is made only when it is missing and create is set; the && keeps
    // platform_make_directory from running otherwise.
    if (base.empty() || (!directory_exists(base.c_str()) && !(create && platform_make_directory(base.c_str())))) {
        return nullptr;
    }
    // Always counts one byte for a dot, even if the extension brings its own, so the sum is an
    // upper bound. "/tmp/" with 8 characters and ".txt" counts as 5 + 8 + 5 = 18 for a path of 17.
    const size_t extension_length = is_empty(extension) ? 0 : std::strlen(extension) + 1;
    if (base.size() + static_cast<size_t>(name_length) + extension_length > kTempPathCapacity) {
        return nullptr;
    }
    // One seed for all attempts: reseeding from the millisecond clock inside
    // the loop would offer the same name again and again.
    seed_random(0);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Each attempt starts from the bare directory again, because append_extension adds to what
        // the buffer holds and would otherwise follow the name of the last attempt.
        copy_bounded(g_temp_path, base.c_str(), kTempPathCapacity);
        fill_random_text(g_temp_path + base.size(), name_length, kind);
        // This finds a name that is free now but does not reserve it; nothing is created here.
        if (append_extension(g_temp_path, extension) != nullptr && !platform_path_exists(g_temp_path)) {
            return g_temp_path;
        }
    }
    return nullptr;
}

FILE* create_private_file(const char* path)
{
    if (is_empty(path)) {
        return nullptr;
    }
    return platform_create_exclusive(path);
}
