/*
 * Sets or deletes keys and sections of an INI file that several processes may write. A request is
 * checked first, then a lock file beside the INI file is taken, the content is read and split into
 * lines, the lines are edited in memory, and the joined result replaces the file in one step. The
 * lock is held from before the read until after the replacement, so cooperating writers do not
 * lose each other's changes. Untouched lines keep their exact text and line endings.
 */
#include "platform/profile_writer.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_system.h"

namespace {

// Limits only the wait for the lock; a writer that runs out of time fails without having read or
// changed the INI file.
constexpr int kLockWaitMilliseconds = 50000;

// One line of the file with its own ending ("", "\n" or "\r\n").
struct IniLine {
    std::string text;
    // Empty only for a last line without a newline; set_key must fill it in before anything is
    // added after that line.
    std::string ending;
};

bool equals_nocase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

std::string trim_spaces(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Any line with '[' in its first column ends the section before it, even when no ']' follows and
// it is no valid header itself.
bool starts_section(const IniLine& line) { return !line.text.empty() && line.text[0] == '['; }

bool is_section_header(const IniLine& line, const char* section)
{
    if (!starts_section(line)) {
        return false;
    }
    const size_t close = line.text.find(']');
    // For "[ Main ] x" close is 7, the text between the brackets is " Main " and it compares as
    // "Main"; what follows ']' is ignored. close > 1 rejects "[]".
    return close != std::string::npos && close > 1 &&
           equals_nocase(trim_spaces(line.text.substr(1, close - 1)), section);
}

bool is_key_line(const IniLine& line, const char* key)
{
    const size_t start = line.text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return false;
    }
    const size_t equals = line.text.find('=', start);
    // In "  Port=80" start is 2 and equals is 6, so "Port" is compared. Leading spaces are
    // skipped, but spaces before '=' count as part of the key.
    return equals != std::string::npos && equals_nocase(line.text.substr(start, equals - start), key);
}

bool is_blank_line(const IniLine& line) { return line.text.find_first_not_of(" \t") == std::string::npos; }

// Splits so that joined_lines gives back the same bytes: "a\r\nb" becomes "a" with "\r\n" and "b"
// with no ending. A final newline does not produce an extra empty line.
std::vector<IniLine> split_lines(const std::string& content)
{
    std::vector<IniLine> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t newline = content.find('\n', start);
        IniLine line;
        if (newline == std::string::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            line.text = content.substr(start, newline - start);
            line.ending = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.ending = "\r\n";
            }
            start = newline + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string ending_in_use(const std::vector<IniLine>& lines)
{
    // The first ending found is used for added lines, so a "\r\n" file gets "\r\n" lines.
    for (const IniLine& line : lines) {
        if (!line.ending.empty()) {
            return line.ending;
        }
    }
    return "\n";
}

// Index of the first header of the section, or lines.size().
size_t find_section(const std::vector<IniLine>& lines, const char* section)
{
    size_t i = 0;
    while (i < lines.size() && !is_section_header(lines[i], section)) {
        ++i;
    }
    return i;
}

// Index one past the section's last line.
size_t section_end(const std::vector<IniLine>& lines, size_t header)
{
    size_t end = header + 1;
    while (end < lines.size() && !starts_section(lines[end])) {
        ++end;
    }
    return end;
}

// Changes the key in the first matching section, adds it to that section when it is missing, or
// appends a new section with it at the end of the file.
void set_key(std::vector<IniLine>& lines, const char* section, const char* key, const char* value)
{
    const std::string ending = ending_in_use(lines);
    const IniLine key_line{std::string(key) + "=" + value, ending};
    const size_t header = find_section(lines, section);
    if (header == lines.size()) {
        // Without an ending here the new header would be joined to the last line and never be
        // recognised.
        if (!lines.empty() && lines.back().ending.empty()) {
            lines.back().ending = ending;
        }
        if (!lines.empty() && !is_blank_line(lines.back())) {
            lines.push_back({"", ending});
        }
        lines.push_back({"[" + std::string(section) + "]", ending});
        lines.push_back(key_line);
        return;
    }
    const size_t end = section_end(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        if (is_key_line(lines[i], key)) {
            // Only the text changes, so the line keeps its own ending. Of several lines with the
            // same key only the first is updated.
            lines[i].text = key_line.text;
            return;
        }
    }
    size_t insert_at = end;
    // Steps back over blank lines so that they still separate the section from the next. With the
    // header at 0, "a=1" at 1, a blank at 2 and the next header at 3, the key goes in at 2.
    // Stopping at header + 1 keeps it below its header.
    while (insert_at > header + 1 && is_blank_line(lines[insert_at - 1])) {
        --insert_at;
    }
    // insert_at is at least header + 1, so this index is valid; the line may be the file's
    // unterminated last one.
    if (lines[insert_at - 1].ending.empty()) {
        lines[insert_at - 1].ending = ending;
    }
    lines.insert(lines.begin() + static_cast<long>(insert_at), key_line);
}

void delete_key(std::vector<IniLine>& lines, const char* section, const char* key)
{
    const size_t header = find_section(lines, section);
    if (header == lines.size()) {
        return;
    }
    size_t end = section_end(lines, header);
    // Removes every line with the key, not just the first. After an erase the next line moves to
    // index i, so i stays and end shrinks by one.
    for (size_t i = header + 1; i < end;) {
        if (is_key_line(lines[i], key)) {
            lines.erase(lines.begin() + static_cast<long>(i));
            --end;
        } else {
            ++i;
        }
    }
}

void delete_section(std::vector<IniLine>& lines, const char* section)
{
    const size_t header = find_section(lines, section);
    if (header == lines.size()) {
        return;
    }
    // Blank lines before the next header belong to this section and go with it; a later section of
    // the same name stays.
    lines.erase(lines.begin() + static_cast<long>(header),
                lines.begin() + static_cast<long>(section_end(lines, header)));
}

std::string joined_lines(const std::vector<IniLine>& lines)
{
    std::string content;
    for (const IniLine& line : lines) {
        content += line.text + line.ending;
    }
    return content;
}

bool replace_file(const char* path, const std::vector<IniLine>& lines, bool flush)
{
    const std::string content = joined_lines(lines);
    return platform_replace_file(path, content.data(), content.size(), flush);
}

// The lock is on a separate file because replacing the INI file puts a new file at its path, and a
// lock on the old one would no longer keep out writers that open the new one. The lock file is
// left in place afterwards. The caller must close the result when it is open.
SharedFile lock_beside(const char* path)
{
    const std::string lock_path = std::string(path) + ".lock";
    SharedFile lock = open_shared_file(lock_path.c_str(), true);
    if (is_open(lock) && !lock_shared_file_within(&lock, kLockWaitMilliseconds)) {
        close_shared_file(&lock);
    }
    return lock;
}

bool has_line_break(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// text must not be empty, or length - 1 would wrap around; is_writable_request tests the section
// for that first.
bool has_edge_space(const char* text) { return text[0] == ' ' || text[std::strlen(text) - 1] == ' '; }

// Headers are read trimmed, so a section named with edge spaces could be
// written but never found again.
bool are_writable_names(const char* section, const char* key, const char* value)
{
    // A line break would split one entry into several lines. A ']' would end the name early:
    // section "a]b" is written "[a]b]" and read back as "a". Null key and value pass, since they
    // stand for deletions.
    if (has_line_break(section) || has_line_break(key) || has_line_break(value) ||
        std::strchr(section, ']') != nullptr || has_edge_space(section)) {
        return false;
    }
    // Key "a=b" would be read back as "a", a leading '[' would turn the line into a section start,
    // and a leading space is skipped on reading, so the key would never be found.
    return key == nullptr || (std::strchr(key, '=') == nullptr && key[0] != '[' && key[0] != ' ');
}

// The change under the lock; value_now, when given, makes the value there.
// A change that leaves every line as it was writes nothing.
bool write_profile(const char* path, const char* section, const char* key, const char* value,
                   const ProfileValueSource* value_now, bool flush)
{
    SharedFile lock = lock_beside(path);
    if (!is_open(lock)) {
        return false;
    }
    std::string made;
    if (value_now != nullptr) {
        // The value is made only once the lock is held, so it can depend on what other writers
        // have stored. It is checked here because the earlier request check saw a null value. The
        // source must not write to the same path itself: it would wait for this very lock until
        // the time runs out.
        if (!(*value_now)(&made) || !are_writable_names(section, key, made.c_str())) {
            close_shared_file(&lock);
            return false;
        }
        value = made.c_str();
    }
    std::string content;
    const int found = platform_read_file(path, &content);
    bool ok = found >= 0;
    // After a read error nothing is edited, so partly read content never replaces the file. A
    // missing file is created only to set a key; deleting from it succeeds with nothing to do.
    if (found > 0 || (found == 0 && key != nullptr && value != nullptr)) {
        std::vector<IniLine> lines = split_lines(content);
        if (key == nullptr) {
            delete_section(lines, section);
        } else if (value == nullptr) {
            delete_key(lines, section, key);
        } else {
            set_key(lines, section, key, value);
        }
        // Identical content skips the replacement, which also leaves the file's inode and times
        // alone.
        ok = (found > 0 && joined_lines(lines) == content) || replace_file(path, lines, flush);
    }
    close_shared_file(&lock);
    return ok;
}

bool is_writable_request(const char* path, const char* section, const char* key, const char* value)
{
    return path != nullptr && *path != '\0' && section != nullptr && *section != '\0' &&
           are_writable_names(section, key, value);
}

}  // namespace

bool platform_write_profile_string(const char* path, const char* section, const char* key,
                                   const char* value, bool flush)
{
    // A null value deletes the key, and a null key deletes the whole section.
    return is_writable_request(path, section, key, value) && write_profile(path, section, key, value, nullptr, flush);
}

bool platform_write_profile_value(const char* path, const char* section, const char* key,
                                  const ProfileValueSource& value_now, bool flush)
{
    // A null key is refused because write_profile would take it as a request to delete the
    // section.
    return key != nullptr && is_writable_request(path, section, key, nullptr) &&
           write_profile(path, section, key, nullptr, &value_now, flush);
}
