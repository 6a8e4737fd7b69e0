#include "toolkit/access_filter.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/socket.h"
#include "toolkit/request.h"
#include "toolkit/text.h"

namespace {

constexpr int kOctetField = 3;
constexpr int kMaxOctetPatternLength = 5;
constexpr int kMaxAddressTextLength = 16;
constexpr int kFilterCapacity = 255;
constexpr int kBlockLineCapacity = 256;
constexpr int kMaxParts = 4;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The text without leading and trailing dots, laid into three positions:
// right-aligned or left-aligned, padded with spaces.
void lay_into_field(const char* text, bool right_aligned, char field[kOctetField + 1])
{
    const char* start = text;
    while (*start == '.') {
        ++start;
    }
    int length = static_cast<int>(std::strlen(start));
    while (length > 0 && start[length - 1] == '.') {
        --length;
    }
    const int used = length < kOctetField ? length : kOctetField;
    std::memset(field, ' ', kOctetField);
    field[kOctetField] = '\0';
    std::memcpy(field + (right_aligned ? kOctetField - used : 0), start, static_cast<size_t>(used));
}

int count_digits_and_marks(const char* field)
{
    int count = 0;
    for (int i = 0; i < kOctetField; ++i) {
        count += is_digit(field[i]) || field[i] == '?';
    }
    return count;
}

bool suffix_form_matches(const char* a, const char* b, int pattern_length)
{
    int count = 0;
    for (int i = 0; i < kOctetField; ++i) {
        if (a[i] != ' ' && a[i] != '*' && (a[i] == b[i] || (a[i] == '?' && b[i] != ' '))) {
            ++count;
        }
    }
    return count == pattern_length - 1;
}

bool prefix_form_matches(const char* a, const char* b)
{
    int expected = std::strchr(a, '*') != nullptr ? count_digits_and_marks(a) : count_digits_and_marks(b);
    int score = 0;
    for (int i = 0; i < kOctetField; ++i) {
        if (a[i] == ' ') {
            continue;
        }
        if (a[i] == '*') {
            if (score > 0) {
                return true;
            }
            expected = i + 1;
            break;
        }
        score += (a[i] == b[i] || (a[i] == '?' && b[i] != ' ')) ? 1 : -1;
    }
    return score == expected;
}

bool part_matches(const char* pattern_part, const char* address_part)
{
    return strcasecmp(pattern_part, address_part) == 0 || std::strcmp(pattern_part, "*") == 0 ||
           octet_pattern_match(pattern_part, address_part) == 1;
}

// Splits at '.' keeping empty parts; answers the part count (parts beyond
// the fifth are counted but not stored) with each part's length.
int dotted_part_lengths(const char* item, int lengths[kMaxParts + 1])
{
    int count = 0;
    int length = 0;
    for (const char* c = item;; ++c) {
        if (*c == '.' || *c == '\0') {
            if (count <= kMaxParts) {
                lengths[count] = length;
            }
            ++count;
            length = 0;
            if (*c == '\0') {
                return count;
            }
        } else {
            ++length;
        }
    }
}

// A block-file line without comments, trimmed; false when nothing is left.
bool clean_block_line(char* line)
{
    trim_set(line, " \t");
    if (line[0] == '#' || line[0] == ';') {
        return false;
    }
    char* comment = std::strchr(line, '#');
    if (comment == nullptr) {
        comment = std::strchr(line, ';');
    }
    if (comment != nullptr) {
        *comment = '\0';
    }
    trim_set(line, " \t");
    return line[0] != '\0';
}

bool environment_line_matches(const char* line)
{
    const char* equals = std::strchr(line, '=');
    if (equals == nullptr) {
        return false;
    }
    char name[kBlockLineCapacity + 1];
    copy_bounded(name, line, static_cast<int>(equals - line));
    const char* value = std::getenv(name);
    return value != nullptr && strcasecmp(value, equals + 1) == 0;
}

bool block_line_matches(const char* line, const char* address, bool literal_prefix, bool environment_lines)
{
    const bool matched = literal_prefix ? std::strncmp(line, address, std::strlen(address)) == 0
                                        : ip_item_matches(line, address) == 1;
    return matched || (environment_lines && environment_line_matches(line));
}

// The two ends of "first-last", trimmed; false without a '-' or with an end
// that is no plain address.
bool split_range(const char* range, char first[kBlockLineCapacity + 1], char last[kBlockLineCapacity + 1])
{
    const char* dash = std::strchr(range, '-');
    if (dash == nullptr || dash - range > kBlockLineCapacity) {
        return false;
    }
    copy_bounded(first, range, static_cast<int>(dash - range));
    copy_bounded(last, dash + 1, kBlockLineCapacity);
    trim_set(first, " \t");
    trim_set(last, " \t");
    return !is_empty(first) && !is_empty(last) && is_valid_ip_text(first, false) && is_valid_ip_text(last, false);
}

bool is_valid_cidr(const char* range)
{
    const char* slash = std::strchr(range, '/');
    if (slash == nullptr || slash - range > kBlockLineCapacity) {
        return false;
    }
    char network[kBlockLineCapacity + 1];
    copy_bounded(network, range, static_cast<int>(slash - range));
    const int prefix = std::atoi(slash + 1);
    return !is_empty(network) && is_valid_ip_text(network, false) && prefix >= 1 && prefix <= 32;
}

// A pattern item whose parts are each one to three characters.
bool is_valid_pattern_item(const char* item, bool* counts)
{
    int lengths[kMaxParts + 1];
    const int parts = dotted_part_lengths(item, lengths);
    *counts = parts <= kMaxParts;
    for (int p = 0; p < parts && p < kMaxParts; ++p) {
        if (lengths[p] < 1 || lengths[p] > 3) {
            return false;
        }
    }
    return true;
}

}  // namespace

int ip_matches_filter(const char* filter, const char* address, bool last_decides)
{
    if (is_empty(filter) || is_empty(address) || !is_valid_ip_text(address, false) || !is_valid_ip_list(filter)) {
        return 0;
    }
    StringArray patterns = nullptr;
    const int count = split_tokens(filter, &patterns, " \t");
    int result = 0;
    for (int i = 0; i < count; ++i) {
        if (ip_item_matches(patterns[i], address)) {
            result = 1;
        } else if (last_decides) {
            result = 0;
        }
    }
    string_array_free(&patterns, count);
    return result;
}

int ip_pattern_match(const char* pattern, const char* address)
{
    if (is_empty(pattern) || is_empty(address)) {
        return 0;
    }
    StringArray pattern_parts = nullptr;
    StringArray address_parts = nullptr;
    const int pattern_count = split_tokens(pattern, &pattern_parts, ".");
    const int address_count = split_tokens(address, &address_parts, ".");
    bool matched = address_count == kMaxParts && pattern_count >= 1 && pattern_count <= kMaxParts;
    for (int i = 0; matched && i < pattern_count; ++i) {
        matched = part_matches(pattern_parts[i], address_parts[i]);
    }
    string_array_free(&pattern_parts, pattern_count);
    string_array_free(&address_parts, address_count);
    return matched ? 1 : 0;
}

int octet_pattern_match(const char* pattern, const char* octet)
{
    if (pattern == nullptr || octet == nullptr) {
        return 0;
    }
    const int pattern_length = static_cast<int>(std::strlen(pattern));
    const int octet_length = static_cast<int>(std::strlen(octet));
    if (pattern_length < 1 || pattern_length > kMaxOctetPatternLength || octet_length < 1 ||
        octet_length > kMaxOctetPatternLength) {
        return 0;
    }
    const bool suffix_form = pattern[0] == '*';
    const bool right_aligned = suffix_form || std::strchr(pattern, '*') == nullptr;
    char a[kOctetField + 1];
    char b[kOctetField + 1];
    lay_into_field(pattern, right_aligned, a);
    lay_into_field(octet, right_aligned, b);
    const bool matched = suffix_form ? suffix_form_matches(a, b, pattern_length) : prefix_form_matches(a, b);
    return matched ? 1 : 0;
}

int is_valid_ip_text(const char* text, bool wildcards_allowed)
{
    if (is_empty(text)) {
        return 1;
    }
    if (std::strlen(text) > kMaxAddressTextLength) {
        return 0;
    }
    int digits = 0;
    int characters = 0;
    int value = 0;
    int dots = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (is_digit(*c)) {
            if (++digits > 3) {
                return 0;
            }
            value = value * 10 + (*c - '0');
            ++characters;
        } else if (*c == '.') {
            if (characters == 0 || ++dots > 3 || (!wildcards_allowed && value > 255)) {
                return 0;
            }
            digits = characters = value = 0;
        } else if (wildcards_allowed && (*c == '?' || *c == '*')) {
            ++characters;
        } else {
            return 0;
        }
    }
    return 1;
}

int is_valid_ip_list(const char* list)
{
    if (is_empty(list) || std::strlen(list) > kFilterCapacity) {
        return 0;
    }
    StringArray items = nullptr;
    const int count = split_tokens(list, &items, " \t");
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char first[kBlockLineCapacity + 1];
        char last[kBlockLineCapacity + 1];
        if (std::strchr(items[i], '/') != nullptr) {
            result = is_valid_cidr(items[i]) ? 1 : 0;
        } else if (std::strchr(items[i], '-') != nullptr) {
            result = split_range(items[i], first, last) ? 1 : 0;
        } else {
            bool counts = false;
            const bool valid = is_valid_pattern_item(items[i], &counts);
            result = counts ? (valid ? 1 : 0) : result;
        }
    }
    string_array_free(&items, count);
    return result;
}

std::uint32_t parse_ipv4(const char* text)
{
    if (is_empty(text)) {
        return 0;
    }
    std::uint32_t address = 0;
    int octet = 0;
    int digits = 0;
    int shift = 24;
    for (const char* c = text;; ++c) {
        if (*c == '.' || *c == ' ' || *c == '\0') {
            if (octet > 255 || shift < 0) {
                return 0;
            }
            address |= static_cast<std::uint32_t>(octet) << shift;
            shift -= 8;
            octet = digits = 0;
            if (*c == '\0') {
                return address;
            }
        } else if (is_digit(*c) && digits < 3) {
            octet = octet * 10 + (*c - '0');
            ++digits;
        }
    }
}

std::uint32_t prefix_mask(int n)
{
    if (n <= 0 || n > 32) {
        return 0;
    }
    return n == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n);
}

int ip_in_cidr(const char* range, const char* address)
{
    if (is_empty(range) || is_empty(address) || !is_valid_ip_text(address, true)) {
        return 0;
    }
    const int slash = find_char(range, '/');
    if (slash < 2 || slash > 15) {
        return 0;
    }
    char network[kBlockLineCapacity + 1];
    copy_bounded(network, range, slash - 1);
    trim_set(network, " \t");
    const int prefix = std::atoi(range + slash);
    if (!is_valid_ip_text(network, true) || prefix < 1 || prefix > 32) {
        return 0;
    }
    const std::uint32_t mask = prefix_mask(prefix);
    return (parse_ipv4(address) & mask) == (parse_ipv4(network) & mask) ? 1 : 0;
}

std::string poster_network(const char* address)
{
    unsigned char bytes[16];
    if (!platform_ipv6_bytes(address, bytes)) {
        return address ? address : "";
    }
    std::string network;
    for (int i = 0; i < 8; i += 2) {
        network += format_text("%x:", bytes[i] << 8 | bytes[i + 1]);
    }
    return network + ":/64";
}

int ip_in_range(const char* range, const char* address)
{
    char first[kBlockLineCapacity + 1];
    char last[kBlockLineCapacity + 1];
    if (is_empty(range) || is_empty(address) || !is_valid_ip_text(address, false) || !split_range(range, first, last)) {
        return 0;
    }
    const std::uint32_t value = parse_ipv4(address);
    return value >= parse_ipv4(first) && value <= parse_ipv4(last) ? 1 : 0;
}

int ip_item_matches(const char* item, const char* address)
{
    if (is_empty(item)) {
        return 0;
    }
    if (std::strchr(item, '/') != nullptr) {
        return ip_in_cidr(item, address);
    }
    if (std::strchr(item, '-') != nullptr) {
        return ip_in_range(item, address);
    }
    return ip_pattern_match(item, address);
}

int is_blocked_by_file(const char* address, const char* path, bool literal_prefix, bool environment_lines)
{
    if (is_empty(path) || is_empty(address)) {
        return 0;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    int blocked = 0;
    char line[kBlockLineCapacity + 1];
    while (!blocked && fgetstr(line, kBlockLineCapacity, file, 1, true) != -1) {
        if (clean_block_line(line) && block_line_matches(line, address, literal_prefix, environment_lines)) {
            blocked = 1;
        }
    }
    std::fclose(file);
    return blocked;
}
