#include "webmail/mail/base64.h"

#include <cstdint>
#include <cstring>

namespace wrenly {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPadValue = 64;
constexpr int kSkip = -1;

struct DecodeTable {
    signed char values[256];
    constexpr DecodeTable() : values()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = kSkip;
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        values[static_cast<unsigned char>('=')] = kPadValue;
    }
};
constexpr DecodeTable kDecode;

// Whole groups after which a line break follows: those whose character
// count is a multiple of the line length.
int line_break_count(int groups, int line_length)
{
    if (line_length <= 3)
        return 0;
    int count = 0;
    for (int group = 1; group <= groups; ++group) {
        if ((4 * group) % line_length == 0)
            ++count;
    }
    return count;
}

char* encode_group(char* out, unsigned bits)
{
    *out++ = kAlphabet[(bits >> 18) & 63];
    *out++ = kAlphabet[(bits >> 12) & 63];
    *out++ = kAlphabet[(bits >> 6) & 63];
    *out++ = kAlphabet[bits & 63];
    return out;
}

// The value of each character shifted to its place in a group of four,
// or kNotInGroup for "=" and characters outside the alphabet; a group's
// 24 bits are then the OR of four lookups.
constexpr std::uint32_t kNotInGroup = 0x80000000u;
struct GroupTables {
    std::uint32_t shifted[4][256];
    constexpr GroupTables() : shifted()
    {
        for (int place = 0; place < 4; ++place) {
            for (int c = 0; c < 256; ++c) {
                const int value = kDecode.values[c];
                shifted[place][c] = value >= 0 && value < kPadValue
                                        ? static_cast<std::uint32_t>(value) << (18 - 6 * place)
                                        : kNotInGroup;
            }
        }
    }
};
constexpr GroupTables kGroup;

// Groups of four alphabet characters in a row from p on, the common case,
// decoded without the bookkeeping of a group that a line break cuts or "="
// ends; returns where the first other group starts. Nothing but locals
// changes in the loop, so the bytes written cannot make it reload them.
const char* decode_whole_groups(const char* p, const char* end, char* out, size_t* count)
{
    size_t written = *count;
    for (; end - p >= 4; p += 4, written += 3) {
        const auto at = [p](int i) { return static_cast<unsigned char>(p[i]); };
        const std::uint32_t bits =
            kGroup.shifted[0][at(0)] | kGroup.shifted[1][at(1)] | kGroup.shifted[2][at(2)] | kGroup.shifted[3][at(3)];
        if (bits & kNotInGroup)
            break;
        if (out) {
            out[written] = static_cast<char>(bits >> 16);
            out[written + 1] = static_cast<char>((bits >> 8) & 0xFF);
            out[written + 2] = static_cast<char>(bits & 0xFF);
        }
    }
    *count = written;
    return p;
}

}  // namespace

const char* EncodeString64(const unsigned char* source, HeapString* output, int length, int line_length)
{
    if (*output)
        finish_request("", 0);
    if (!source || length < 3)
        return nullptr;
    const int groups = length / 3;
    const int tail = length % 3;
    const size_t capacity = 4 * static_cast<size_t>(groups) + 2 * static_cast<size_t>(line_break_count(groups, line_length)) +
                            (tail ? 4 : 0);
    char* out = heap_string_alloc(output, capacity);
    if (!out)
        return nullptr;
    const unsigned char* in = source;
    for (int group = 1; group <= groups; ++group, in += 3) {
        out = encode_group(out, (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2]);
        if (line_length > 3 && (4 * group) % line_length == 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    if (tail) {
        const unsigned bits = (unsigned{in[0]} << 16) | (tail == 2 ? unsigned{in[1]} << 8 : 0u);
        out = encode_group(out, bits);
        out[-1] = '=';
        if (tail == 1)
            out[-2] = '=';
    }
    *out = '\0';
    return *output;
}

int DecodeString64(const char* text, HeapString* output)
{
    if (*output || !text)
        return 0;
    const size_t length = strlen(text);
    if (length < 4)
        return 0;
    char* out = heap_string_alloc(output, length);
    if (!out)
        return 0;
    Base64Decoder decoder;
    const size_t count = decode_base64_piece(&decoder, text, text + length, out);
    out[count] = '\0';
    return static_cast<int>(count);
}

size_t decode_base64_piece(Base64Decoder* decoder, const char* start, const char* end, char* out)
{
    int* values = decoder->values;
    int filled = decoder->filled;
    size_t count = 0;
    for (const char* p = start; p < end; ++p) {
        if (filled == 0) {
            p = decode_whole_groups(p, end, out, &count);
            if (p == end)
                break;
        }
        const int value = kDecode.values[static_cast<unsigned char>(*p)];
        if (value == kSkip)
            continue;
        values[filled++] = value;
        if (filled < 4)
            continue;
        filled = 0;
        // "=" counts as 64 in the shifts: only its own group is spoilt.
        const size_t group = values[2] == kPadValue ? 1 : values[3] == kPadValue ? 2 : 3;
        if (out) {
            out[count] = static_cast<char>(((values[0] << 2) | (values[1] >> 4)) & 0xFF);
            out[count + 1] = static_cast<char>(((values[1] << 4) | (values[2] >> 2)) & 0xFF);
            out[count + 2] = static_cast<char>(((values[2] << 6) | values[3]) & 0xFF);
        }
        count += group;
    }
    decoder->filled = filled;
    return count;
}

size_t finish_base64(Base64Decoder* decoder, char* out)
{
    const int* values = decoder->values;
    int given = 0;
    while (given < decoder->filled && values[given] != kPadValue)
        ++given;
    decoder->filled = 0;
    if (given < 2)
        return 0;
    out[0] = static_cast<char>(((values[0] << 2) | (values[1] >> 4)) & 0xFF);
    if (given == 2)
        return 1;
    out[1] = static_cast<char>(((values[1] << 4) | (values[2] >> 2)) & 0xFF);
    return 2;
}

}  // namespace wrenly
