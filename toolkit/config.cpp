#include "toolkit/config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/profile_writer.h"
#include "toolkit/files.h"
#include "toolkit/ini_pieces.h"
#include "toolkit/ini_section_index.h"
#include "toolkit/text.h"

namespace {

constexpr int kOpenRetries = 500;
constexpr int kOpenRetryPauseMilliseconds = 100;
// Snapshots kept at once; a program reads one INI file, tests a few.
constexpr size_t kSnapshotCount = 4;
// A smaller file is copied: mapping it and unmapping it again (inside the
// writers' locks, too) costs more than the copy.
constexpr size_t kLeastMappedSize = 256 * 1024;

char g_value[kConfigValueCapacity + 1];

// One key line of a section: the text before its first '=' and after it.
struct KeyLine {
    std::string key;
    std::string raw_value;
};

// A section a lookup asked for, parsed on that first lookup.
struct SectionKeys {
    std::string wanted;
    std::vector<KeyLine> keys;  // empty when the section is missing too
};

// The file as read once, and the sections looked up in it so far. A large
// regular file is mapped rather than copied, and its sections are found
// through the index kept beside it; anything else is read.
struct IniSnapshot {
    std::string path;
    FileStamp stamp;
    FileMap map;
    std::string read_content;
    std::vector<SectionKeys> sections;
    SectionIndex index;
    bool index_opened = false;
};

std::string_view snapshot_content(const IniSnapshot& snapshot)
{
    return snapshot.map.data != nullptr ? std::string_view(snapshot.map.data, snapshot.map.size)
                                        : std::string_view(snapshot.read_content);
}

std::vector<IniSnapshot> g_snapshots;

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

// False for most heads that cannot name section, cheaply: the trimmed name
// starts at the first character after '[' that is not a space, so its first
// and last characters must be there. A file holds thousands of heads.
bool may_name_section(std::string_view piece, std::string_view section)
{
    const size_t length = section.size();
    size_t start = 1;
    while (start < piece.size() && piece[start] == ' ') {
        ++start;
    }
    if (length == 0 || start + length >= piece.size()) {
        return length == 0;
    }
    const auto folded = [](char c) { return upper_ascii(static_cast<unsigned char>(c)); };
    return folded(piece[start]) == folded(section[0]) && folded(piece[start + length - 1]) == folded(section[length - 1]);
}

// Copies the piece at *at into line and moves past it.
void take_piece(std::string_view content, size_t* at, char (&line)[kIniPieceSize + 1])
{
    const size_t length = ini_piece_length(content, *at);
    std::memcpy(line, content.data() + *at, length);
    line[length] = '\0';
    *at += length;
}

// The key lines of the pieces in [at, end).
std::vector<KeyLine> parse_key_lines(std::string_view content, size_t at, size_t end)
{
    std::vector<KeyLine> keys;
    char line[kIniPieceSize + 1];
    while (at < end) {
        take_piece(content, &at, line);
        if (!clean_line(line)) {
            continue;
        }
        const char* text = line;
        while (*text == ' ') {
            ++text;
        }
        const char* equals = std::strchr(text, '=');
        if (equals != nullptr) {
            keys.push_back(KeyLine{std::string(text, equals), std::string(equals + 1)});
        }
    }
    return keys;
}

// Offset of the head of the first section named section, or npos.
size_t scan_for_section(std::string_view content, std::string_view section)
{
    for (size_t at = find_ini_bracket_piece(content, 0); at < content.size();
         at = find_ini_bracket_piece(content, at + 1)) {
        // A head shorter than the name cannot name it, whatever follows it.
        if (may_name_section(content.substr(at, kIniPieceSize), section) &&
            is_ini_section_head(content, at, section)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The same through the index of a mapped file. The index is made again when
// there is none for this file or the pass finds what it did not list.
size_t find_section_head(IniSnapshot* snapshot, std::string_view section)
{
    const std::string_view content = snapshot_content(*snapshot);
    if (snapshot->map.data == nullptr) {
        return scan_for_section(content, section);
    }
    if (!snapshot->index_opened) {
        open_section_index(snapshot->path.c_str(), snapshot->stamp, &snapshot->index);
        snapshot->index_opened = true;
    }
    size_t head = 0;
    const IndexAnswer answer = find_indexed_section(snapshot->index, content, section, &head);
    if (answer == IndexAnswer::kFound) {
        return head;
    }
    head = scan_for_section(content, section);
    if (answer == IndexAnswer::kUnusable || head != std::string_view::npos) {
        rebuild_section_index(snapshot->path.c_str(), snapshot->stamp, content, &snapshot->index);
    }
    return head;
}

// The keys of the first section named section, up to the next piece that
// starts with '['.
std::vector<KeyLine> read_section(IniSnapshot* snapshot, std::string_view section)
{
    const size_t head = find_section_head(snapshot, section);
    if (head == std::string_view::npos) {
        return {};
    }
    const std::string_view content = snapshot_content(*snapshot);
    const size_t keys = head + ini_piece_length(content, head);
    return parse_key_lines(content, keys, find_ini_bracket_piece(content, keys));
}

const SectionKeys& section_keys(IniSnapshot* snapshot, const char* section)
{
    for (const SectionKeys& known : snapshot->sections) {
        if (strcasecmp(known.wanted.c_str(), section) == 0) {
            return known;
        }
    }
    snapshot->sections.push_back(SectionKeys{section, read_section(snapshot, section)});
    return snapshot->sections.back();
}

std::vector<IniSnapshot>::iterator find_snapshot(const char* path)
{
    return std::find_if(g_snapshots.begin(), g_snapshots.end(),
                        [path](const IniSnapshot& snapshot) { return snapshot.path == path; });
}

void drop_snapshot(std::vector<IniSnapshot>::iterator snapshot)
{
    platform_unmap_file(&snapshot->map);
    close_section_index(&snapshot->index);
    g_snapshots.erase(snapshot);
}

bool read_snapshot(FILE* file, IniSnapshot* snapshot)
{
    return platform_map_open_file_for_reading(file, kLeastMappedSize, &snapshot->map, &snapshot->stamp) ||
           platform_read_open_file(file, &snapshot->read_content, &snapshot->stamp);
}

// The snapshot of the file as it is now: kept while the file keeps its
// stamp, else read again. Null when the file cannot be read.
IniSnapshot* current_snapshot(const char* path)
{
    const auto known = find_snapshot(path);
    FileStamp stamp;
    if (known != g_snapshots.end() && platform_file_stamp(path, &stamp) && stamp == known->stamp) {
        return &*known;
    }
    if (known != g_snapshots.end()) {
        drop_snapshot(known);
    }
    FILE* file = open_settings_file(path);
    if (file == nullptr) {
        return nullptr;
    }
    IniSnapshot snapshot;
    snapshot.path = path;
    const bool read = read_snapshot(file, &snapshot);
    std::fclose(file);
    if (!read) {
        return nullptr;
    }
    if (g_snapshots.size() == kSnapshotCount) {
        drop_snapshot(g_snapshots.begin());
    }
    g_snapshots.push_back(std::move(snapshot));
    return &g_snapshots.back();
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

// The reader finds a header only within one line piece, so a longer section
// name would be written and never read.
bool header_fits_line_piece(const char* section) { return std::strlen(section) + 2 <= kIniPieceSize; }

// The same for a key line; a longer value is cut where the reader's piece
// ends, since the reader would go on with the rest as a line of its own, and
// a rest such as "Locked=False" would read as a key of the section.
bool key_fits_line_piece(const char* key) { return key == nullptr || std::strlen(key) + 1 < kIniPieceSize; }

// Where a write can go at all: a path, and a section and key (null for the
// whole section) that a read could find again.
bool is_readable_place(const char* path, const char* section, const char* key)
{
    return !is_empty(path) && !is_empty(section) && header_fits_line_piece(section) && key_fits_line_piece(key);
}

std::string value_in_line_piece(const char* key, const char* value)
{
    const size_t room = kIniPieceSize - std::strlen(key) - 1;
    return std::string(value, std::min(std::strlen(value), room));
}

}  // namespace

const char* config_get_string(const char* path, const char* section, const char* key)
{
    if (is_empty(path) || section == nullptr || is_empty(key)) {
        return nullptr;
    }
    IniSnapshot* snapshot = current_snapshot(path);
    if (snapshot == nullptr) {
        return nullptr;
    }
    for (const KeyLine& line : section_keys(snapshot, section).keys) {
        if (strcasecmp(line.key.c_str(), key) == 0) {
            return store_value(line.raw_value.c_str());
        }
    }
    return nullptr;
}

std::vector<std::string> config_section_names(const char* path)
{
    std::vector<std::string> names;
    std::string content;
    if (path == nullptr || !read_file_text(path, &content)) {
        return names;
    }
    for (std::size_t at = find_ini_bracket_piece(content, 0); at < content.size();
         at = find_ini_bracket_piece(content, at + 1)) {
        std::string_view name;
        if (ini_section_name(content, at, &name)) {
            names.emplace_back(name);
        }
    }
    return names;
}

void config_refresh(const char* path)
{
    const auto known = find_snapshot(path);
    if (known != g_snapshots.end()) {
        drop_snapshot(known);
    }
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
    key = is_empty(key) ? nullptr : key;
    if (!is_readable_place(path, section, key)) {
        return 0;
    }
    const std::string kept = key && !is_empty(value) ? value_in_line_piece(key, value) : std::string();
    const bool written =
        platform_write_profile_string(path, section, key, kept.empty() ? nullptr : kept.c_str(), true);
    config_refresh(path);
    return written ? 1 : 0;
}

int config_set_int(const char* path, const char* section, const char* key, int number)
{
    return config_set_string(path, section, key, int_to_text(number, 10));
}

int config_set_int_when_written(const char* path, const char* section, const char* key,
                                const std::function<bool(int* number)>& number_now)
{
    if (is_empty(key) || !is_readable_place(path, section, key)) {
        return 0;
    }
    const bool written = platform_write_profile_value(
        path, section, key,
        [&](std::string* value) {
            int number = 0;
            if (!number_now(&number)) {
                return false;
            }
            *value = std::to_string(number);
            return true;
        },
        false);
    config_refresh(path);
    return written ? 1 : 0;
}

int config_set_bool(const char* path, const char* section, const char* key, int flag)
{
    return config_set_string(path, section, key, flag ? "True" : "False");
}
