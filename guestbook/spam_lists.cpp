#include "guestbook/spam_lists.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "guestbook/scan_text.h"
#include "toolkit/date_time.h"
#include "toolkit/files.h"
#include "toolkit/request.h"
#include "toolkit/text.h"
#include "toolkit/text_fold.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

constexpr char kDefaultKeywords[] = "cialis\r\nhydrocodone\r\nprozac\r\nphentermine\r\nviagra\r\nvidocin\r\n";

// The cut line holds the address as a whole word: a longer line such as
// "10.0.0.15" must not block 10.0.0.1.
bool line_holds_address(const char* line, const char* address)
{
    const std::size_t length = std::strlen(address);
    if (std::strncmp(line, address, length) != 0) {
        return false;
    }
    const char next = line[length];
    return next == '\0' || next == ' ' || next == '\t' || next == ';' || next == '#';
}

void cut_comment(char* line)
{
    if (line[0] == '#') {
        return;
    }
    char* comment = std::strchr(line, '#');
    if (comment == nullptr) {
        comment = std::strchr(line, ';');
    }
    if (comment != nullptr) {
        *comment = '\0';
    }
    trim_set(line, " \t");
}

bool holds_text(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool is_keyword_comment(const char* line)
{
    return line[0] == '\0' || line[0] == '#' || line[0] == ';' || strncasecmp(line, "REM ", 4) == 0;
}

// True when the file's last byte is not a line feed (false for a missing or
// empty file).
bool ends_inside_a_line(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    const bool inside = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n';
    std::fclose(file);
    return inside;
}

}  // namespace

bool is_ip_blocked(const char* address, const char* ip_block_file)
{
    if (address == nullptr || *address == '\0' || ip_block_file == nullptr || *ip_block_file == '\0') {
        return false;
    }
    std::FILE* file = std::fopen(ip_block_file, "rb");
    if (file == nullptr) {
        return false;
    }
    bool blocked = false;
    char line[kTextCapacity + 1];
    while (!blocked && fgetstr(line, kTextCapacity, file, 1, true) != -1) {
        trim_set(line, " \t");
        cut_comment(line);
        blocked = line[0] != '#' && line_holds_address(line, address);
    }
    std::fclose(file);
    return blocked;
}

int ensure_keyword_file(const char* keyword_file)
{
    if (file_exists(keyword_file)) {
        return 1;
    }
    return write_file(keyword_file, kDefaultKeywords, static_cast<long>(std::strlen(kDefaultKeywords)), true);
}

std::string find_banned_keyword(const char* keyword_file, const std::vector<std::string>& fields)
{
    std::FILE* file = keyword_file && *keyword_file ? std::fopen(keyword_file, "rb") : nullptr;
    if (file == nullptr) {
        return std::string();
    }
    std::vector<std::string> texts;
    for (const std::string& field : fields) {
        texts.push_back(text_for_keyword_scan(field));
    }
    std::string keyword;
    char line[kTextCapacity + 1];
    while (keyword.empty() && fgetstr(line, kTextCapacity, file, 1, true) != -1) {
        if (is_keyword_comment(line)) {
            continue;
        }
        trim_set(line, " \t");
        trim_right_char(line, '"');
        trim_left_char(line, '"');
        const std::string folded = folded_for_matching(utf8_or_windows_1252(line, std::strlen(line)));
        if (!folded.empty() && holds_text(texts, folded)) {
            keyword = line;
        }
    }
    std::fclose(file);
    return keyword;
}

int block_ip_address(const char* ip_block_file, const char* address, std::time_t moment)
{
    if (address == nullptr || *address == '\0') {
        return 0;
    }
    if (std::strcmp(address, "127.0.0.1") == 0) {
        return 1;
    }
    // A list saved without its last line break must not take the entry into
    // its last line's comment.
    std::string line = ends_inside_a_line(ip_block_file) ? "\r\n" : "";
    line += std::string(address) + " ; Blocked on " + format_time("d/m/Y", moment);
    line += std::string(" at ") + format_time("H:i:s", moment) + "\r\n";
    return write_file(ip_block_file, line.c_str(), static_cast<long>(line.size()), false);
}

}  // namespace brindle
