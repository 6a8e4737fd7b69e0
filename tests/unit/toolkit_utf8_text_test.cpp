// UTF-8 checks, cuts at character boundaries, windows-1252 text read into
// UTF-8 and the case folding used for keyword matching.

#include <gtest/gtest.h>

#include <string>

#include "toolkit/text_fold.h"
#include "toolkit/utf8_text.h"

namespace {

TEST(Utf8Text, Validity)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},          // windows-1252
        {"\xC3", false},             // cut sequence
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong '/'
        {"\xED\xA0\x80", false},     // surrogate U+D800
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
    }
}

TEST(Utf8Text, CutsKeepWholeCharacters)
{
    const std::string n29(29, 'N');
    const std::string n28(28, 'N');
    const struct {
        std::string text;
        size_t limit;
        size_t length;
    } cases[] = {
        {n29 + "\xC3\xA9", 30, 29},            // é straddles the limit
        {n28 + "\xE6\x97\xA5", 30, 28},        // 日 straddles it
        {n28 + "\xC3\xA9", 30, 30},            // é ends at the limit
        {n28 + "\xC3\xA9" + "x", 30, 30},
        {"ab\xF0\x9F\x98\x80", 5, 2},          // four-byte sequence
        {n29 + "\xE9" + "x", 30, 30},          // windows-1252: cut at the limit
        {n29 + "\xC3" + "x", 30, 30},          // broken sequence: cut at the limit
        {"short", 30, 5},
        {"", 30, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_cut_length(c.text.c_str(), c.limit), c.length) << c.text;
    }
    EXPECT_EQ(utf8_cut_length(nullptr, 30), 0u);
}

TEST(Utf8Text, Windows1252IsReadIntoUtf8)
{
    // Expected characters from the windows-1252 code chart.
    const struct {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80 \x93quoted\x94 \x9F", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D \xC5\xB8"},
        {"\x81", "\xEF\xBF\xBD"},                  // unassigned
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},        // already UTF-8: kept
        {std::string("ab\0\xE9", 4), "ab"},       // ends at a NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_or_windows_1252(c.bytes.data(), c.bytes.size()), c.utf8) << c.bytes;
    }
    EXPECT_EQ(utf8_or_windows_1252(nullptr, 3), "");
}

TEST(TextFold, CaseFoldsEveryScript)
{
    // Folded forms from CaseFolding.txt (status C and S).
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"ViAGRA", "viagra"},
        {"J\xC3\x9CRGEN", "j\xC3\xBCrgen"},                        // Ü
        {"\xD0\x96\xD0\x98\xD0\x97\xD0\x9D\xD0\xAC", "\xD0\xB6\xD0\xB8\xD0\xB7h\xD1\x8C"},  // ЖИЗНЬ: жизнь, н read as h
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83o\xCF\x86ia"},  // ΣΟΦΙΑ: σοφια, ο ι α read as o i a
        {"\xCF\x82", "\xCF\x83"},                                  // final sigma
        {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s, simple form
        {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
        {"\xC4\xB0", "\xC4\xB0"},                                  // İ has no simple folding
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folded_for_matching(c.text), c.folded) << c.text;
    }
}

TEST(TextFold, DisguisesFoldToTheLatinWord)
{
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"v\xD1\x96\xD0\xB0gr\xD0\xB0", "viagra"},                     // Cyrillic і а
        {"V\xD0\x86\xD0\x90GR\xD0\x90", "viagra"},                     // Cyrillic І А
        {"\xCE\xBD\xCE\xB9\xCE\xB1gra", "viagra"},                     // Greek ν ι α
        {"\xEF\xBD\x96\xEF\xBC\xA9" "agra", "viagra"},                  // full-width ｖ Ｉ
        {"vi\xC2\xAD" "ag\xE2\x80\x8B" "ra\xEF\xBB\xBF", "viagra"},  // soft hyphen, zero-width space, BOM
        {"\xF3\xA0\x80\xA1vi\xE2\x81\xA0" "agra", "viagra"},          // tag character, word joiner
        {" a \t\r\n b\xC2\xA0\xC2\xA0" "c\xE3\x80\x80", " a b c "},  // white space runs
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folded_for_matching(c.text), c.folded) << c.text;
    }
}

}  // namespace
