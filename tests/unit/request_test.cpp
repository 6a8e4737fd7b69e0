#include "toolkit/request.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/text.h"
#include "tests/support/child_process.h"

namespace {

void load_query(const char* query)
{
    if (query) {
        setenv("QUERY_STRING", query, 1);
    } else {
        unsetenv("QUERY_STRING");
    }
    load_query_fields();
}

std::string value_or_null(const char* value) { return value ? std::string(value) : "<null>"; }

TEST(QueryFieldsTest, LooksKeysUpByPrefixWithoutCase)
{
    load_query("action=read&msg=3&sess=AB12&start=21&empty=&help");
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"action", "read"}, {"ACTION", "read"}, {"act", "<null>"},   {"msgid", "3"},
        {"sess", "AB12"},   {"startpos", "21"}, {"empty", ""},       {"help", "<null>"},
        {"nothing", "<null>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_or_null(query_field_value(c.name)), c.expected) << c.name;
    }
    EXPECT_TRUE(query_has_field("startpos"));
    EXPECT_TRUE(query_has_field("HELP"));
    EXPECT_FALSE(query_has_field("hel"));
    EXPECT_FALSE(query_has_field("other"));
}

TEST(QueryFieldsTest, BareHelpAndEmptyQuery)
{
    load_query("help");
    EXPECT_TRUE(query_has_field("help"));
    EXPECT_EQ(query_field_value("help"), nullptr);
    load_query(nullptr);
    EXPECT_FALSE(query_has_field("help"));
    EXPECT_EQ(query_field_value("action"), nullptr);
}

TEST(SplitFieldsTest, CutsPiecesBeforeAmpersandButNotTheLastPiece)
{
    const std::string long_piece = "k=" + std::string(298, 'v');
    HeapString fields[kMaxFields];
    const std::string text = long_piece + "&&" + long_piece;
    const int count = split_fields(text.c_str(), fields, kMaxFields);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::strlen(fields[0]), 255u);
    EXPECT_STREQ(fields[1], "");
    EXPECT_EQ(std::strlen(fields[2]), 300u);
    free_fields(fields, count);
    EXPECT_EQ(fields[0], nullptr);

    EXPECT_EQ(split_fields("", fields, kMaxFields), 0);
    EXPECT_EQ(split_fields("a=1&b=2&c=3", fields, 2), 2);
    EXPECT_STREQ(fields[1], "b=2");
    free_fields(fields, 2);
    ASSERT_EQ(split_fields("a=1&", fields, kMaxFields), 1);
    EXPECT_STREQ(field_value("a", fields, 1), "1");
    free_fields(fields, 1);
}

TEST(UrlDecodeTest, DecodesPlusAndPercentAndReplacesControls)
{
    const struct {
        const char* input;
        bool replace;
        const char* plus_form;
        const char* keep_plus_form;
    } cases[] = {
        {"a+b%21", true, "a b!", "a+b!"},
        {"%0D%0A", true, "  ", "  "},
        {"%41%62c", true, "Abc", "Abc"},
        {"100%", true, "100 ", "100 "},
        {"%4", true, "@", "@"},
        {"%zz", false, "", ""},
        {"%09x", false, "\tx", "\tx"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        copy_bounded(buffer, c.input, sizeof buffer - 1);
        EXPECT_STREQ(url_decode(buffer, c.replace, ' '), c.plus_form) << c.input;
        copy_bounded(buffer, c.input, sizeof buffer - 1);
        EXPECT_STREQ(url_decode_keep_plus(buffer, c.replace, ' '), c.keep_plus_form) << c.input;
    }
}

TEST(HexPairTest, ValueAndFastByte)
{
    EXPECT_EQ(hex_pair_value("ff"), 255);
    EXPECT_EQ(hex_pair_value("3D"), 61);
    EXPECT_EQ(hex_pair_value("g1"), 1);
    EXPECT_EQ(hex_pair_to_byte("3D"), 0x3D);
    EXPECT_EQ(hex_pair_to_byte("e9"), 0xE9);
    EXPECT_EQ(hex_pair_to_byte("0a"), 0x0A);
}

const char kBody[] =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"user\"\r\n\r\n"
    "anna+bob 100% sure\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=userid\r\n\r\n"
    "u42\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
    "\r\n"
    "--XyZ--\r\n";

TEST(MultipartTest, FindsQuotedUnquotedAndEmptyFields)
{
    HeapString value = nullptr;
    ASSERT_EQ(find_multipart_field(kBody, "XyZ", "user", &value), 1);
    EXPECT_STREQ(value, "anna+bob 100% sure");
    ASSERT_EQ(find_multipart_field(kBody, "XyZ", "userid", &value), 1);
    EXPECT_STREQ(value, "u42");
    ASSERT_EQ(find_multipart_field(kBody, "XyZ", "empty", &value), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(find_multipart_field(kBody, "XyZ", "missing", &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(find_multipart_field(kBody, "Other", "user", &value), 0);
    EXPECT_EQ(find_multipart_field(kBody, std::string(300, 'b').c_str(), "user", &value), 0);
    // A field's header typed inside another field's value is text, not a part.
    const std::string typed = "--XyZ\r\nContent-Disposition: form-data; name=\"emtx\"\r\n\r\n"
                              "Content-Disposition: form-data; name=\"emfm\"\r\n\r\n99\r\n"
                              "--XyZ\r\nContent-Disposition: form-data; name=\"emfm\"\r\n\r\n7\r\n--XyZ--\r\n";
    ASSERT_EQ(find_multipart_field(typed, "XyZ", "emfm", &value), 1);
    EXPECT_STREQ(value, "7");
    heap_string_free(&value);
}

TEST(MultipartTest, BoundaryIsTheTextAfterTheFirstEquals)
{
    char boundary[kBoundaryCapacity + 1];
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=----abc", 1);
    EXPECT_STREQ(get_form_boundary(boundary), "----abc");
    setenv("CONTENT_TYPE", "text/plain", 1);
    EXPECT_STREQ(get_form_boundary(boundary), "");
    unsetenv("CONTENT_TYPE");
    EXPECT_STREQ(get_form_boundary(boundary), "");
}

constexpr long kTestPostLimit = 1024;

void print_error_and_exit(const char* message)
{
    std::printf("ERROR:%s", message);
    std::exit(0);
}

void set_post_environment(const char* length, const char* type)
{
    length ? setenv("CONTENT_LENGTH", length, 1) : unsetenv("CONTENT_LENGTH");
    type ? setenv("CONTENT_TYPE", type, 1) : unsetenv("CONTENT_TYPE");
}

TEST(ReadPostBodyTest, ReadsExactlyContentLengthOrReportsTheFailure)
{
    const struct {
        const char* length;
        const char* type;
        std::string input;
        std::string expected;
    } cases[] = {
        {"5", "text/plain", "hello world", "BODY:hello"},
        {nullptr, "text/plain", "x", "ERROR:Error: POST contained no CONTENT_LENGTH value"},
        {"abc", "text/plain", "x", "ERROR:Error: POST contained no CONTENT_LENGTH value"},
        {"3", nullptr, "xyz", "ERROR:Error: POST contained no CONTENT_TYPE value"},
        {"10", "text/plain", "short", "ERROR:Error: Couldn't read 10 bytes of CGI input from STDIN"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child(
            [&] {
                set_post_environment(c.length, c.type);
                RequestBody body;
                read_post_body(&body, kTestPostLimit, print_error_and_exit);
                std::printf("BODY:%s", body.bytes);
                free_request_body(&body);
            },
            c.input);
        EXPECT_EQ(result.out, c.expected) << (c.length ? c.length : "null");
    }
}

void print_error_and_unread_input(const char* message)
{
    std::size_t unread = 0;
    while (std::fgetc(stdin) != EOF) {
        ++unread;
    }
    std::printf("ERROR:%s;unread %zu", message, unread);
    std::exit(0);
}

// A body over the limit is refused before anything is allocated or read: all
// of it is still on standard input when the error page is written.
TEST(ReadPostBodyTest, RefusesABodyOverTheLimitBeforeReadingIt)
{
    const std::string input(kTestPostLimit + 1, 'x');
    const struct {
        const char* length;
        std::string expected;
    } cases[] = {
        {"1023", "BODY:1023"},
        {"1024", "BODY:1024"},
        {"1025", "ERROR:Error: POST of 1025 bytes is larger than the limit of 1024 bytes;unread 1025"},
        {"9223372036854775807",
         "ERROR:Error: POST of 9223372036854775807 bytes is larger than the limit of 1024 bytes;unread 1025"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child(
            [&] {
                set_post_environment(c.length, "text/plain");
                RequestBody body;
                read_post_body(&body, kTestPostLimit, print_error_and_unread_input);
                std::printf("BODY:%zu", body.length);
                free_request_body(&body);
            },
            input);
        EXPECT_EQ(result.out, c.expected) << c.length;
    }
}

std::string posted_field(const std::string& type, const std::string& body, const char* name)
{
    const ChildResult result = run_in_child(
        [&] {
            set_post_environment(std::to_string(body.size()).c_str(), type.c_str());
            PostedForm form;
            read_posted_form(&form, kTestPostLimit, print_error_and_exit);
            HeapString value = nullptr;
            if (posted_form_field(&form, name, &value)) {
                std::printf("[%s]", value);
            } else {
                std::printf("none");
            }
            heap_string_free(&value);
            free_posted_form(&form);
        },
        body);
    return result.out;
}

TEST(PostedFormTest, KeepsPlusPercentAndAmpersandOfEitherEncoding)
{
    const std::string urlencoded = "application/x-www-form-urlencoded";
    EXPECT_EQ(posted_field(urlencoded, "user=anna&pass=a%2Bb+c%25%26d", "pass"), "[a+b c%&d]");
    EXPECT_EQ(posted_field(urlencoded, "us%65r=anna&pass=x", "user"), "[anna]");
    EXPECT_EQ(posted_field(urlencoded, "user=anna", "pass"), "none");
    EXPECT_EQ(posted_field("multipart/form-data; boundary=XyZ", kBody, "user"), "[anna+bob 100% sure]");
    EXPECT_EQ(posted_field("text/plain", "user=anna", "user"), "ERROR:Data was POSTed in non-standard format");
}

TEST(MultipartTest, NulBytesInTheBodyHideNothing)
{
    using namespace std::string_literals;
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\na\0b\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nanna\r\n--XyZ--\r\n"s;
    HeapString value = nullptr;
    ASSERT_EQ(find_multipart_field(body, "XyZ", "file", &value), 1);
    EXPECT_EQ(std::string(value, 4), "a\0b\0"s);
    ASSERT_EQ(find_multipart_field(body, "XyZ", "user", &value), 1);
    EXPECT_STREQ(value, "anna");
    heap_string_free(&value);
    EXPECT_EQ(posted_field("multipart/form-data; boundary=XyZ", body, "user"), "[anna]");
}

// Files of one field as Chromium posts them: its escapes in the name, an
// empty file input, a same-named text field and a part cut short.
TEST(MultipartTest, FilesOfAFieldInBodyOrder)
{
    using namespace std::string_literals;
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emat\"; filename=\"a%22b%0D%0A;c.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n\0\r\n-XyZ\r\n\r\n"
        "--XyZ\r\ncontent-disposition: form-data; filename=\"R\xC3\xA9sum\xC3\xA9.txt\"; name=emat\r\n\r\nCV\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emat\"; filename=\"\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emat\"\r\n\r\nnot a file\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emattached\"; filename=\"other\"\r\n\r\nx\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emat\"; filename=\"cut.bin\"\r\n\r\nno end"s;
    PostedForm form;
    form.is_multipart = true;
    form.body.bytes = body.data();
    form.body.length = body.size();
    copy_bounded(form.body.boundary, "XyZ", kBoundaryCapacity);
    const std::vector<PostedFile> files = posted_form_files(&form, "emat");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a\"b\r\n;c.bin");
    EXPECT_EQ(files[0].content_type, "application/octet-stream");
    EXPECT_EQ(files[0].bytes, "\0\r\n-XyZ\r\n"s);
    EXPECT_EQ(files[1].name, "R\xC3\xA9sum\xC3\xA9.txt");
    EXPECT_EQ(files[1].content_type, "");
    EXPECT_EQ(files[1].bytes, "CV");
    form.is_multipart = false;
    EXPECT_TRUE(posted_form_files(&form, "emat").empty());
}

// Plain values of one field, as the checked boxes of a group post them:
// files and other names left out, a value may be empty.
TEST(MultipartTest, ValuesOfAFieldInBodyOrder)
{
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"emfp\"\r\n\r\n2\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emfp\"; filename=\"f.bin\"\r\n\r\nfile\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emfpx\"\r\n\r\n3\r\n"
        "--XyZ\r\ncontent-disposition: form-data; name=emfp\r\n\r\n\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"emfp\"\r\n\r\n4\r\n"
        "--XyZ--\r\n";
    PostedForm form;
    form.is_multipart = true;
    form.body.bytes = body.data();
    form.body.length = body.size();
    copy_bounded(form.body.boundary, "XyZ", kBoundaryCapacity);
    EXPECT_EQ(posted_form_values(&form, "emfp"), (std::vector<std::string>{"2", "", "4"}));
    EXPECT_TRUE(posted_form_values(&form, "emf").empty());
    form.is_multipart = false;
    EXPECT_TRUE(posted_form_values(&form, "emfp").empty());
}

std::string read_lines(const std::string& content, int size, int tab_width, bool discard)
{
    FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    std::string lines;
    char buffer[300];
    int last = 0;
    while ((last = fgetstr(buffer, size, file, tab_width, discard)) != -1) {
        lines += std::string(buffer) + "|" + std::to_string(last) + ";";
    }
    std::fclose(file);
    return lines;
}

TEST(FgetstrTest, ReadsLinesExpandsTabsAndDiscardsTheRestOfLongLines)
{
    EXPECT_EQ(read_lines("ab\r\ncd\n", 256, 0, true), "ab|10;cd|10;");
    EXPECT_EQ(read_lines("last", 256, 0, true), "last|10;");
    EXPECT_EQ(read_lines("a\tb\n", 256, 2, true), "a  b|10;");
    EXPECT_EQ(read_lines("a\tb\n", 256, 0, true), "a\tb|10;");
    EXPECT_EQ(read_lines("abcdef\nxy\n", 3, 0, false), "abc|99;def|102;|10;xy|10;");
    EXPECT_EQ(read_lines("", 256, 0, true), "");

    const std::string long_line(1000, 'x');
    const std::string lines = read_lines(long_line + "\nnext\n", 256, 0, true);
    EXPECT_EQ(lines, std::string(256, 'x') + "|10;next|10;");
}

TEST(FgetstrDeathTest, EndsTheProcessOnARunawayLine)
{
    const ChildResult result = run_in_child([] {
        FILE* file = std::tmpfile();
        const std::string runaway(300000, 'x');
        std::fwrite(runaway.data(), 1, runaway.size(), file);
        std::rewind(file);
        char buffer[300];
        fgetstr(buffer, 256, file, 0, true);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Fatal loop error in fgetstr()\n");
}

}  // namespace
