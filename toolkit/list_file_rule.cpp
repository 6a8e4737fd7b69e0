#include "toolkit/list_file_rule.h"

#include <cstring>
#include <strings.h>

#include "toolkit/files.h"

namespace {

constexpr char kListExtension[] = ".txt";
constexpr unsigned kListModeMask = 0644;

bool has_list_extension(const std::string& name)
{
    const size_t length = sizeof kListExtension - 1;
    return name.size() > length && strcasecmp(name.c_str() + name.size() - length, kListExtension) == 0;
}

// The path with its directory resolved, so that two names of one file
// compare equal; empty when the directory cannot be resolved.
std::string resolved_path(const std::string& path)
{
    std::string resolved;
    if (platform_real_path(path.c_str(), &resolved)) {
        return resolved;
    }
    const std::string name = file_name_of(path.c_str());
    const std::string parent = path.substr(0, path.size() - name.size());
    if (!platform_real_path(parent.empty() ? "." : parent.c_str(), &resolved)) {
        return "";
    }
    return resolved + "/" + name;
}

bool is_reserved(const std::string& path, std::initializer_list<const char*> reserved)
{
    const std::string resolved = resolved_path(path);
    for (const char* other : reserved) {
        if (other != nullptr && *other != '\0' && resolved_path(other) == resolved) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string permitted_list_path(const char* value, const char* program_directory,
                                std::initializer_list<const char*> reserved)
{
    if (value == nullptr || *value == '\0') {
        return "";
    }
    const std::string path = path_in_directory(program_directory, value);
    const PathKind kind = platform_path_kind(path.c_str());
    const bool plain = kind == PathKind::kMissing || kind == PathKind::kPlainFile;
    if (!plain || !has_list_extension(file_name_of(path.c_str())) ||
        !is_file_in_directory(path.c_str(), program_directory) || is_reserved(path, reserved)) {
        return "";
    }
    return path;
}

int save_list_file(const char* path, const char* data, long length)
{
    if (path == nullptr || *path == '\0' || data == nullptr || length < 0) {
        return 0;
    }
    return platform_replace_file(path, data, static_cast<size_t>(length), true, kListModeMask) ? 1 : 0;
}
