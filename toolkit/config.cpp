#include "toolkit/config.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/profile_writer.h"
#include "toolkit/text.h"

namespace {

constexpr int kLinePieceSize = 255;
constexpr int kOpenRetries = 500;
constexpr int kOpenRetryPauseMilliseconds = 100;

char g_value[kConfigValueCapacity + 1];

// Files are replaced by rename, so a missing file is never one being
// rewritten; only an existing file that refuses to open is waited for.
FILE* open_settings_file(const char* path)
{
    if (!platform_path_exists(path)) {
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    for (int attempt = 0; file == nullptr && attempt < kOpenRetries; ++attempt) {
        platform_sleep_milliseconds(kOpenRetryPauseMilliseconds);
        file = std::fopen(path, "rb");
    }
    return file;
}

// Strips the line ending and trailing spaces; false for a line left empty.
bool clean_line(char* line)
{
    trim_right_set(line, "\r\n");
    trim_right_char(line, ' ');
    return *line != '\0';
}

bool is_wanted_section(const char* line, const char* section)
{
    const char* close = std::strchr(line, ']');
    if (close == nullptr || close - line < 2) {
        return false;
    }
    char name[kLinePieceSize + 1];
    copy_bounded(name, line + 1, static_cast<int>(close - line - 1));
    trim_set(name, " ");
    return strcasecmp(name, section) == 0;
}

// The value of a key=value line for key, or null.
const char* value_of_key_line(const char* line, const char* key)
{
    while (*line == ' ') {
        ++line;
    }
    const size_t key_length = std::strlen(key);
    if (std::strchr(line, '=') != line + key_length || strncasecmp(line, key, key_length) != 0) {
        return nullptr;
    }
    return line + key_length + 1;
}

const char* store_value(const char* raw)
{
    copy_bounded(g_value, raw, kConfigValueCapacity);
    char* comment = std::strchr(g_value, ';');
    if (comment != nullptr) {
        *comment = '\0';
        trim_set(g_value, " ");
    }
    return g_value;
}

const char* find_value(FILE* file, const char* section, const char* key)
{
    char line[kLinePieceSize + 1];
    bool in_section = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (!clean_line(line)) {
            continue;
        }
        if (!in_section) {
            in_section = line[0] == '[' && is_wanted_section(line, section);
            continue;
        }
        if (line[0] == '[') {
            return nullptr;
        }
        const char* raw = value_of_key_line(line, key);
        if (raw != nullptr) {
            return store_value(raw);
        }
    }
    return nullptr;
}

// The reader finds a header only within one line piece, so a longer section
// name would be written and never read.
bool header_fits_line_piece(const char* section) { return std::strlen(section) + 2 <= kLinePieceSize; }

}  // namespace

const char* config_get_string(const char* path, const char* section, const char* key)
{
    if (is_empty(path) || section == nullptr || is_empty(key)) {
        return nullptr;
    }
    FILE* file = open_settings_file(path);
    if (file == nullptr) {
        return nullptr;
    }
    const char* value = find_value(file, section, key);
    std::fclose(file);
    return value;
}

int config_get_bool(const char* path, const char* section, const char* key, int* flag)
{
    *flag = 0;
    const char* value = config_get_string(path, section, key);
    if (is_empty(value)) {
        return 0;
    }
    char word[kConfigValueCapacity + 1];
    copy_bounded(word, value, kConfigValueCapacity);
    trim_set(word, "; \t\"");
    *flag = strcasecmp(word, "yes") == 0 || strcasecmp(word, "true") == 0 || std::strcmp(word, "1") == 0;
    return 1;
}

int config_set_string(const char* path, const char* section, const char* key, const char* value)
{
    if (is_empty(path) || is_empty(section) || !header_fits_line_piece(section)) {
        return 0;
    }
    return platform_write_profile_string(path, section, is_empty(key) ? nullptr : key,
                                         is_empty(value) ? nullptr : value)
               ? 1
               : 0;
}

int config_set_int(const char* path, const char* section, const char* key, int number)
{
    return config_set_string(path, section, key, int_to_text(number, 10));
}

int config_set_bool(const char* path, const char* section, const char* key, int flag)
{
    return config_set_string(path, section, key, flag ? "True" : "False");
}
