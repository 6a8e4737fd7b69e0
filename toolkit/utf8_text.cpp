#include "toolkit/utf8_text.h"

#include <cstring>

namespace {

// windows-1252 0x80-0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The length of the sequence a lead byte starts (1 for ASCII and for bytes
// that start none).
size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

size_t length_before_nul(const char* bytes, size_t length)
{
    const void* nul = memchr(bytes, '\0', length);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool is_valid_utf8(const char* bytes, size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = sequence_length(c);
        if (n == 1 || n - 1 > length - i - 1)
            return false;
        unsigned int value = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (n == 3 && value < 0x800) || (n == 4 && value < 0x10000);
        if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += n;
    }
    return true;
}

size_t utf8_cut_length(const char* text, size_t limit)
{
    if (!text)
        return 0;
    const size_t length = strnlen(text, limit + 1);
    if (length <= limit)
        return length;
    // Only the sequence that straddles the limit matters: it starts at most
    // three bytes before it.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const size_t n = sequence_length(static_cast<unsigned char>(text[start]));
    if (start < limit && n > limit - start && strnlen(text + start, n) == n && is_valid_utf8(text + start, n))
        return start;
    return limit;
}

std::string utf8_or_windows_1252(const char* bytes, size_t length)
{
    std::string out;
    if (!bytes)
        return out;
    length = length_before_nul(bytes, length);
    if (is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    out.reserve(length + length / 2);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        append_utf8(out, c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c);
    }
    return out;
}

std::u32string utf8_to_code_points(const std::string& text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (n > text.size() - i || !is_valid_utf8(text.data() + i, n)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t value = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += value;
        i += n;
    }
    return out;
}

std::string code_points_to_utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
        append_utf8(out, c);
    return out;
}
