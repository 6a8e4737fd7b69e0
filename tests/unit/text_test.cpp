#include "toolkit/text.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

struct SearchCase {
    const char* name;
    int (*search)(const char*, const char*);
    const char* text;
    const char* needle;
    int expected;
};

int find_char_of(const char* text, const char* needle) { return find_char(text, needle ? needle[0] : 0); }
int find_last_char_of(const char* text, const char* needle) { return find_last_char(text, needle[0]); }

TEST(TextSearch, AnswersOneBasedPositionsAndZeroForNothing)
{
    const SearchCase cases[] = {
        {"find_char", find_char_of, "abc", "a", 1},
        {"find_char", find_char_of, "abc", "z", 0},
        {"find_char", find_char_of, nullptr, "a", 0},
        {"find_char", find_char_of, "abc", "", 0},
        {"find_last_char", find_last_char_of, "a.b.c", ".", 4},
        {"find_first_of", find_first_of, "key=val;x", ";=", 4},
        {"find_first_of", find_first_of, "abc", "xyz", 0},
        {"find_text", find_text, "Content-Type", "Type", 9},
        {"find_text", find_text, "Content-Type", "type", 0},
        {"find_text", find_text, "abc", "", 0},
        {"find_text_nocase", find_text_nocase, "Content-Type: x", "content-type:", 1},
        {"find_text_nocase", find_text_nocase, "abc", "abcd", 0},
        {"find_text_nocase", find_text_nocase, "xxABc", "abc", 3},
        {"find_text_nocase", find_text_nocase, "", "a", 0},
        {"find_text_nocase", find_text_nocase, nullptr, "a", 0},
    };
    for (const SearchCase& c : cases) {
        EXPECT_EQ(c.search(c.text, c.needle), c.expected)
            << c.name << "(" << (c.text ? c.text : "null") << ", " << c.needle << ")";
    }
    const char* text = "xxABc";
    EXPECT_EQ(find_text_nocase_ptr(text, "abc"), text + 2);
    EXPECT_EQ(find_text_nocase_ptr(text, "abd"), nullptr);
    EXPECT_EQ(last_char("abc"), 'c');
    EXPECT_EQ(last_char(""), '\0');
    EXPECT_EQ(last_char(nullptr), '\0');
}

struct EditCase {
    const char* operation;
    const char* input;
    const char* argument;
    const char* expected;
};

std::string apply_edit(const EditCase& c)
{
    char buffer[64];
    copy_bounded(buffer, c.input, sizeof buffer - 1);
    const std::string op = c.operation;
    char* result = nullptr;
    if (op == "trim_set") {
        result = trim_set(buffer, c.argument);
    } else if (op == "trim_right_set") {
        result = trim_right_set(buffer, c.argument);
    } else if (op == "trim_right_char") {
        result = trim_right_char(buffer, c.argument[0]);
    } else if (op == "trim_left_char") {
        result = trim_left_char(buffer, c.argument[0]);
    } else if (op == "replace_char") {
        result = replace_char(buffer, c.argument[0], c.argument[1]);
    } else if (op == "ensure_trailing_char") {
        result = ensure_trailing_char(buffer, c.argument[0]);
    } else if (op == "append_char") {
        result = append_char(buffer, c.argument[0]);
    }
    EXPECT_EQ(result, buffer) << op << " returns its first argument";
    return buffer;
}

TEST(TextEdit, EditsInPlace)
{
    const EditCase cases[] = {
        {"trim_set", "\"yes ;\"", "; \t\"", "yes"},
        {"trim_set", "   ", " ", ""},
        {"trim_set", "  a b  ", "", "  a b  "},
        {"trim_right_set", "value \t", " \t", "value"},
        {"trim_right_set", "value ", "", "value "},
        {"trim_right_char", "path\\\\", "\\", "path"},
        {"trim_left_char", "...x.", ".", "x."},
        {"replace_char", "a\\b\\c", "\\/", "a/b/c"},
        {"ensure_trailing_char", "c:", "\\", "c:"},
        {"ensure_trailing_char", "c:\\temp", "\\", "c:\\temp\\"},
        {"ensure_trailing_char", "c:\\temp\\", "\\", "c:\\temp\\"},
        {"ensure_trailing_char", "", "/", ""},
        {"append_char", "ab", "c", "abc"},
    };
    for (const EditCase& c : cases) {
        EXPECT_EQ(apply_edit(c), c.expected) << c.operation << "(\"" << c.input << "\", \"" << c.argument << "\")";
    }
}

TEST(TextCopy, CopyBoundedCutsAtNAndKeepsDestinationForNullSource)
{
    char buffer[8] = "keep";
    copy_bounded(buffer, "abcdef", 3);
    EXPECT_STREQ(buffer, "abc");
    copy_bounded(buffer, nullptr, 3);
    EXPECT_STREQ(buffer, "abc");
    copy_bounded(buffer, "abcdef", 0);
    EXPECT_STREQ(buffer, "");
    copy_bounded(buffer, "ab", 7);
    EXPECT_STREQ(buffer, "ab");
    append_bounded(buffer, "cdefgh", 2);
    EXPECT_STREQ(buffer, "abcd");
}

TEST(HeapStringTest, SetRefusesAnOccupiedSlotAndAppendGrows)
{
    HeapString slot = nullptr;
    EXPECT_EQ(heap_string_append(&slot, ""), nullptr);
    ASSERT_NE(heap_string_set(&slot, "old"), nullptr);
    EXPECT_EQ(heap_string_set(&slot, "new"), nullptr);
    EXPECT_STREQ(slot, "old");
    EXPECT_EQ(heap_string_append(&slot, ""), slot);
    ASSERT_NE(heap_string_append(&slot, " and more"), nullptr);
    EXPECT_STREQ(slot, "old and more");
    heap_string_free(&slot);
    EXPECT_EQ(slot, nullptr);
    heap_string_free(&slot);

    ASSERT_NE(heap_string_append(&slot, "first"), nullptr);
    EXPECT_STREQ(slot, "first");
    heap_string_free(&slot);

    ASSERT_NE(heap_string_alloc(&slot, 0), nullptr);
    EXPECT_STREQ(slot, "");
    heap_string_free(&slot);
}

TEST(StringArrayTest, SplitTokensSkipsRunsOfDelimiters)
{
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"10.0.*.1", ".", {"10", "0", "*", "1"}},
        {" \tone \t two\t ", " \t", {"one", "two"}},
        {"...", ".", {}},
        {"", ".", {}},
    };
    for (const Case& c : cases) {
        StringArray array = nullptr;
        const int count = split_tokens(c.text, &array, c.delimiters);
        ASSERT_EQ(count, static_cast<int>(c.tokens.size())) << c.text;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(array[i], c.tokens[i]) << c.text;
        }
        string_array_free(&array, count);
        EXPECT_EQ(array, nullptr);
    }
}

TEST(StringArrayTest, SplitTokensReadsOnlyTheFirst1024Characters)
{
    std::string text(1020, 'a');
    text += " bcdefgh";
    StringArray array = nullptr;
    ASSERT_EQ(split_tokens(text.c_str(), &array, " "), 2);
    EXPECT_STREQ(array[1], "bcd");
    string_array_free(&array, 2);
}

TEST(TextOther, SmallHelpers)
{
    EXPECT_EQ(upper_ascii('a'), 'A');
    EXPECT_EQ(upper_ascii('Z'), 'Z');
    EXPECT_EQ(upper_ascii(0xE9), 0xE9);
    EXPECT_TRUE(is_blank(" \t\r\n"));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" x "));

    TextCursor cursor{"  \tword"};
    EXPECT_STREQ(skip_set(&cursor, " \t"), "word");
    EXPECT_STREQ(cursor.current, "word");

    EXPECT_STREQ(text_after_char("user@host", '@'), "host");
    EXPECT_STREQ(text_after_char("userhost", '@'), "");
    EXPECT_STREQ(text_after_char("a@b", 0), "");
    EXPECT_STREQ(text_after_char(nullptr, '@'), "");
    const std::string long_tail = "x=" + std::string(300, 'v');
    EXPECT_EQ(std::strlen(text_after_char(long_tail.c_str(), '=')), 256u);

    EXPECT_STREQ(repeat_char(3, '-'), "----");
    EXPECT_EQ(std::strlen(repeat_char(75, '-')), 76u);
    EXPECT_EQ(repeat_char(0, '-'), nullptr);
    EXPECT_EQ(repeat_char(3, '\0'), nullptr);

    EXPECT_STREQ(int_to_text(-42, 10), "-42");
    EXPECT_STREQ(int_to_text(255, 16), "ff");
    EXPECT_STREQ(int_to_text(-1, 16), "ffffffff");
    EXPECT_STREQ(int_to_text(5, 2), "101");
}

// Views carry their length, so a NUL byte (mail bodies, POST bodies) is
// matched like any other byte and never ends the text early.
TEST(TextViews, CaseBlindMatchingOverBytesWithNuls)
{
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        std::string_view needle;
        std::size_t found;
        bool starts;
    } cases[] = {
        {"Content-Type: x"sv, "content-type:"sv, 0, true},
        {"xx\0ABc"sv, "abc"sv, 3, false},
        {"a\0b"sv, "A\0B"sv, 0, true},
        {"a\0b"sv, "a\0c"sv, std::string_view::npos, false},
        {"abc"sv, "abcd"sv, std::string_view::npos, false},
        {"abc"sv, ""sv, std::string_view::npos, true},
        {""sv, "a"sv, std::string_view::npos, false},
        {"\xC9t\xE9"sv, "\xE9"sv, 2, false},  // only ASCII letters fold
        {"cat Cab cab"sv, "CAB"sv, 4, false},   // false starts in both cases first
        {"ccccccccC!"sv, "c!"sv, 8, false},     // the match is the last candidate
        {"CCCCCCCCc"sv, "cc!"sv, std::string_view::npos, false},
        {"-x-y-z"sv, "-Z"sv, 4, false},         // a first byte with no case
    };
    for (const auto& c : cases) {
        const std::string shown(c.text);
        EXPECT_EQ(find_nocase(c.text, c.needle), c.found) << shown;
        EXPECT_EQ(starts_with_nocase(c.text, c.needle), c.starts) << shown;
        const char* at = find_nocase_ptr(c.text, c.needle);
        EXPECT_EQ(at, c.found == std::string_view::npos ? nullptr : c.text.data() + c.found) << shown;
    }
}

TEST(TextViews, HexDigitValue)
{
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xC1'}) {
        EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
    }
    EXPECT_TRUE(is_empty(nullptr));
    EXPECT_TRUE(is_empty(""));
    EXPECT_FALSE(is_empty(" "));
}

TEST(TextFormat, FormatTextIsNeverCut)
{
    const std::string long_value(5000, 'x');
    EXPECT_EQ(format_text("<%s> %i", long_value.c_str(), 42), "<" + long_value + "> 42");
    EXPECT_EQ(format_text("%s", ""), "");
}

TEST(FinishRequest, WritesTheTextAndExitsWithTheCode)
{
    const ChildResult ended = run_in_child([] {
        std::fputs("page ", stdout);
        finish_request("done", 3);
    });
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.exit_code, 3);
    EXPECT_EQ(ended.out, "page done");

    const ChildResult silent = run_in_child([] { finish_request(nullptr, 0); });
    EXPECT_EQ(silent.exit_code, 0);
    EXPECT_EQ(silent.out, "");
}

}  // namespace
