#include "toolkit/text_fold.h"

#include <algorithm>
#include <iterator>

#include "toolkit/utf8_text.h"

namespace {

struct FoldPair {
    char32_t from;
    char32_t to;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

constexpr FoldPair kCaseFolding[] = {
#include "toolkit/case_folding_table.inc"
};

// Letters that spammers put in for Latin ones because they look the same,
// as case folding leaves them (so a capital and its small letter map alike),
// sorted by code point. Where the capital looks like another Latin letter
// than the small one (Greek eta: H and n), the small letter's look wins.
constexpr FoldPair kLookAlikes[] = {
    {0x03B1, 'a'}, {0x03B2, 'b'}, {0x03B3, 'y'}, {0x03B5, 'e'}, {0x03B6, 'z'}, {0x03B7, 'n'}, {0x03B9, 'i'},
    {0x03BA, 'k'}, {0x03BC, 'm'}, {0x03BD, 'v'}, {0x03BF, 'o'}, {0x03C1, 'p'}, {0x03C4, 't'}, {0x03C5, 'u'},
    {0x03C7, 'x'}, {0x03C9, 'w'}, {0x03F2, 'c'}, {0x03F3, 'j'}, {0x0430, 'a'}, {0x0432, 'b'}, {0x0435, 'e'},
    {0x043A, 'k'}, {0x043C, 'm'}, {0x043D, 'h'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0442, 't'},
    {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x0475, 'v'}, {0x04AF, 'y'},
    {0x04BB, 'h'}, {0x04CF, 'l'}, {0x0501, 'd'}, {0x051B, 'q'}, {0x051D, 'w'},
};

// Default_Ignorable_Code_Point of the Unicode character database: shown as
// nothing at all.
constexpr CodeRange kIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// White_Space of the Unicode character database.
constexpr CodeRange kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// U+FF01..U+FF5E are full-width forms of '!'..'~'.
constexpr char32_t kFullWidthFirst = 0xFF01;
constexpr char32_t kFullWidthLast = 0xFF5E;
constexpr char32_t kFullWidthOffset = 0xFEE0;

template <std::size_t N>
bool is_in(const CodeRange (&ranges)[N], char32_t c)
{
    for (const CodeRange& range : ranges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
char32_t mapped(const FoldPair (&pairs)[N], char32_t c)
{
    const FoldPair* end = std::end(pairs);
    const FoldPair* found =
        std::lower_bound(std::begin(pairs), end, c, [](const FoldPair& p, char32_t v) { return p.from < v; });
    return found != end && found->from == c ? found->to : c;
}

// c is folded already: a full-width capital has become a full-width small
// letter, which maps to the ASCII small letter.
char32_t as_latin(char32_t c)
{
    if (c >= kFullWidthFirst && c <= kFullWidthLast) {
        return c - kFullWidthOffset;
    }
    return mapped(kLookAlikes, c);
}

}  // namespace

char32_t simple_case_fold(char32_t c)
{
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    }
    return mapped(kCaseFolding, c);
}

std::string folded_for_matching(const std::string& utf8)
{
    std::u32string folded;
    bool after_space = false;
    for (const char32_t c : utf8_to_code_points(utf8)) {
        if (is_in(kIgnorable, c)) {
            continue;
        }
        const bool space = is_in(kWhiteSpace, c);
        if (!space) {
            folded += as_latin(simple_case_fold(c));
        } else if (!after_space) {
            folded += U' ';
        }
        after_space = space;
    }
    return code_points_to_utf8(folded);
}
