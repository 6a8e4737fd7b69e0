// The posting helpers: the multipart reader, the e-mail check, the keyword
// scan and the block file, the form signature, and the alert's variables,
// shell-inert names, wildcard match and purge.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "guestbook/alert.h"
#include "guestbook/multipart_form.h"
#include "guestbook/post_signature.h"
#include "guestbook/posting.h"
#include "guestbook/setup_page.h"
#include "guestbook/spam_lists.h"
#include "toolkit/text.h"
#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/date_time.h"

namespace {

// A body record over text (no copy; text must outlive it).
RequestBody body_of(std::string& text, const std::string& boundary)
{
    RequestBody body;
    body.bytes = text.data();
    body.length = static_cast<long>(text.size());
    std::strncpy(body.boundary, boundary.c_str(), sizeof(body.boundary) - 1);
    return body;
}

TEST(GuestbookMultipart, FieldsOfABrowserForm)
{
    MultipartForm form = make_multipart_form(
        {{"name", "Ann"}, {"email", ""}, {"message", "100% sure\r\nline two"}, {"name", "second"}, {"xname", "x"}});
    const RequestBody body = body_of(form.body, form.boundary);
    const struct {
        const char* field;
        bool found;
        const char* value;
    } cases[] = {
        {"name", true, "Ann"},  // the first of two wins
        {"email", true, ""},
        {"message", true, "100% sure\r\nline two"},
        {"NAME", true, "Ann"},
        {"mail", false, ""},
        {"xname", true, "x"},
    };
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(brindle::get_multipart_field(body, c.field, &value), c.found) << c.field;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.field;
        }
    }
}

TEST(GuestbookMultipart, BodiesWithoutTheFrameYieldNothing)
{
    const std::string boundary = "XyZ";
    const std::string cases[] = {
        "",
        "junk\r\n--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n--XyZ--\r\n",
        "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n",  // no closing boundary after it
        "--XyZ--\r\n",
    };
    for (std::string text : cases) {
        std::string value;
        const RequestBody body = body_of(text, boundary);
        EXPECT_FALSE(brindle::get_multipart_field(body, "name", &value)) << text;
    }
    std::string text = "--xyz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n--XYZ--\r\n";
    std::string value;
    EXPECT_TRUE(brindle::get_multipart_field(body_of(text, boundary), "name", &value));
    EXPECT_EQ(value, "Ann");
}

TEST(GuestbookMultipart, ANulByteStaysInsideItsField)
{
    using namespace std::string_literals;
    std::string text = "--XyZ\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\na\0b\r\n"
                       "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n--XyZ--\r\n"s;
    const RequestBody body = body_of(text, "XyZ");
    std::string value;
    ASSERT_TRUE(brindle::get_multipart_field(body, "message", &value));
    EXPECT_EQ(value, "a\0b"s);
    ASSERT_TRUE(brindle::get_multipart_field(body, "name", &value));
    EXPECT_EQ(value, "Ann");
}

TEST(GuestbookMultipart, AFieldNameTypedInAValueIsNoPart)
{
    MultipartForm form = make_multipart_form(
        {{"message", "Content-Disposition: form-data; name=\"name\"\r\n\r\nMallory"}, {"name", "Ann"}});
    std::string value;
    ASSERT_TRUE(brindle::get_multipart_field(body_of(form.body, form.boundary), "name", &value));
    EXPECT_EQ(value, "Ann");
}

TEST(GuestbookPosting, EmailCheck)
{
    const struct {
        const char* email;
        bool valid;
    } cases[] = {
        {"a@b.cd", true},      {"ab@c.d", false},    {"a@b.c", false},  {"@bc.de", false},
        {"ann@example.org", true}, {"a.b@cdef", false}, {"a@bcd.ef", true}, {"a@b.c.de", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brindle::is_valid_email(c.email), c.valid) << c.email;
    }
}

class GuestbookLists : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_scratch_dir(); }
    void TearDown() override { remove_scratch_dir(dir_); }
    std::string dir_;
};

TEST_F(GuestbookLists, KeywordScan)
{
    const std::string path = dir_ + "/keywords.txt";
    write_text_file(path,
                    "REM viagra\r\nrem cialis\r\n; prozac\r\n# pills\r\n\r\n\t\" ham \" \r\n\"spam\"\r\nRemedy\r\n"
                    "\xD0\xB2\xD0\xB8\xD0\xB0\xD0\xB3\xD1\x80\xD0\xB0\r\nJ\xFCrgen\r\n");
    const struct {
        const char* message;
        const char* keyword;
    } cases[] = {
        {"viagra cialis prozac pills", ""},
        {"hamster", ""},
        {"green ham and eggs", " ham "},
        {"green HAM and eggs", " ham "},
        {"SPAMMER", "spam"},
        {"a remedy", "Remedy"},
        {"%73pammer", "spam"},
        // Non-ASCII letters compare without regard to case too; a list written
        // in windows-1252 still matches.
        {"\xD0\x92\xD0\x98\xD0\x90\xD0\x93\xD0\xA0\xD0\x90!", "\xD0\xB2\xD0\xB8\xD0\xB0\xD0\xB3\xD1\x80\xD0\xB0"},
        {"from J\xC3\x9CRGEN", "J\xFCrgen"},
        {"from Jurgen", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brindle::find_banned_keyword(path.c_str(), {c.message}), c.keyword) << c.message;
    }
    EXPECT_EQ(brindle::find_banned_keyword((dir_ + "/none").c_str(), {"spam"}), "");
}

TEST_F(GuestbookLists, BlockFileLines)
{
    const std::string path = dir_ + "/block.txt";
    const std::time_t moment = parse_timestamp14("20260105090807");
    EXPECT_EQ(brindle::block_ip_address(path.c_str(), "10.0.0.7", moment), 1);
    EXPECT_EQ(brindle::block_ip_address(path.c_str(), "127.0.0.1", moment), 1);
    EXPECT_EQ(brindle::block_ip_address(path.c_str(), "", moment), 0);
    EXPECT_EQ(brindle::block_ip_address("", "10.0.0.8", moment), 0);
    EXPECT_EQ(read_text_file(path), "10.0.0.7 ; Blocked on 05/01/2026 at 09:08:07\r\n");
    EXPECT_TRUE(brindle::is_ip_blocked("10.0.0.7", path.c_str()));
    EXPECT_FALSE(brindle::is_ip_blocked("127.0.0.1", path.c_str()));
    // A list saved in the browser without its last line break: the entry
    // still starts a line of its own.
    write_text_file(path, "10.0.0.1 ; by hand");
    EXPECT_EQ(brindle::block_ip_address(path.c_str(), "10.0.0.11", moment), 1);
    EXPECT_EQ(read_text_file(path), "10.0.0.1 ; by hand\r\n10.0.0.11 ; Blocked on 05/01/2026 at 09:08:07\r\n");
    EXPECT_TRUE(brindle::is_ip_blocked("10.0.0.11", path.c_str()));
}

TEST(GuestbookSignature, ValidForTheDayItWasMade)
{
    const std::time_t noon = parse_timestamp14("20260105120000");
    const std::time_t next_day = parse_timestamp14("20260106000001");
    const std::string sig = brindle::make_post_signature(1234u, noon);
    ASSERT_EQ(sig.size(), 16u);
    EXPECT_EQ(sig.find_first_not_of("0123456789ABCDEF"), std::string::npos) << sig;
    EXPECT_TRUE(brindle::check_post_signature(sig.c_str(), 1234u, noon));
    EXPECT_TRUE(brindle::check_post_signature(sig.c_str(), 1234u, parse_timestamp14("20260105235959")));
    EXPECT_FALSE(brindle::check_post_signature(sig.c_str(), 1234u, next_day));
    EXPECT_FALSE(brindle::check_post_signature(sig.c_str(), 4321u, noon));
    EXPECT_NE(brindle::make_post_signature(4321u, noon), sig);
    for (const char* bad : {"", "00", "0123456789ABCDEF", "ZZ"}) {
        EXPECT_FALSE(brindle::check_post_signature(bad, 1234u, noon)) << bad;
    }
    EXPECT_FALSE(brindle::check_post_signature(nullptr, 1234u, noon));
    EXPECT_FALSE(brindle::check_post_signature((sig + "00").c_str(), 1234u, noon));
}

TEST(GuestbookAlert, VariablesReplacedOnceEach)
{
    const std::time_t moment = parse_timestamp14("20260105090807");
    const struct {
        const char* text;
        const char* link;
        const char* expected;
    } cases[] = {
        {"$default", "", "Brindle alert: 05/01/2026 at 09:08:07"},
        {"$name and $name", "", "Ann and $name"},
        {"$bookname by $exename", "", "Guests by Brindle"},
        {"$fulldate $action $ip", "", "Monday 5th January 2026 New-Entry 10.0.0.7"},
        {"see $link", "", "see $link"},
        {"see $link", "http://h/x?book=B&pos=3", "see http://h/x?book=B&pos=3"},
        {"$website", "", "https://w.example/"},
    };
    for (const auto& c : cases) {
        char text[brindle::kAlertTextCapacity + 1];
        copy_bounded(text, c.text, brindle::kAlertTextCapacity);
        brindle::expand_alert_variables(text, moment, "10.0.0.7", "Guests", "New-Entry", "Ann", c.link,
                                        "https://w.example/");
        EXPECT_STREQ(text, c.expected) << c.text;
    }
}

TEST(GuestbookAlert, ShellInertNames)
{
    EXPECT_EQ(brindle::make_shell_inert("Ann O'Neil"), "Ann ONeil");
    EXPECT_EQ(brindle::make_shell_inert("a\"b\\c$d`e;f&g|h<i>j(k)l{m}n[o]p*q?r!s~t#u"), "abcdefghijklmnopqrstu");
    EXPECT_EQ(brindle::make_shell_inert("x\ny\tz\x7f"), "xyz");
    EXPECT_EQ(brindle::make_shell_inert("Jo-Ann 2%"), "Jo-Ann 2%");
}

TEST(GuestbookAlert, WildcardNameMatch)
{
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Brindle-20260105-090807-123456.tmp", "Brindle-20260105*.tmp", true},
        {"Brindle-20260104-090807-123456.tmp", "Brindle-20260105*.tmp", false},
        {"Brindle-20260105x.tmp", "Brindle-20260105*.tmp", true},
        {"Brindle-20260105.tmp", "Brindle-20260105*.tmp", false},  // pattern longer than the name
        {"abc.txt", "a?c.doc", true},  // extensions are not compared
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"ab", "abc", false},  // pattern longer than the name
        {"", "a*", false},
        {"abc", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brindle::wildcard_name_match(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
    }
}

TEST_F(GuestbookLists, PurgeKeepsTodaysBodies)
{
    const char* names[] = {"Brindle-20260105-090807-123456.tmp", "Brindle-20260104-235959-654321.tmp",
                           "brindle-20250101-000000-000000.TMP", "Other-20260104.tmp", "Brindle-20260104.txt"};
    for (const char* name : names) {
        write_text_file(dir_ + "/" + name, "x");
    }
    ASSERT_EQ(mkdir((dir_ + "/Brindle-20200101-dir.tmp").c_str(), 0700), 0);
    const std::string search = dir_ + "/Brindle-*.tmp";
    EXPECT_EQ(brindle::purge_temp_files(search.c_str(), "Brindle-20260105*.tmp"), 4);
    const struct {
        const char* name;
        bool kept;
    } expected[] = {
        {"Brindle-20260105-090807-123456.tmp", true}, {"Brindle-20260104-235959-654321.tmp", false},
        {"brindle-20250101-000000-000000.TMP", false}, {"Other-20260104.tmp", true},
        {"Brindle-20260104.txt", true},                {"Brindle-20200101-dir.tmp", true},
    };
    for (const auto& e : expected) {
        struct stat info {};
        EXPECT_EQ(stat((dir_ + "/" + e.name).c_str(), &info) == 0, e.kept) << e.name;
    }
    EXPECT_EQ(brindle::purge_temp_files("", "x"), 0);
    EXPECT_EQ(brindle::purge_temp_files(search.c_str(), ""), 0);
}

TEST(GuestbookSetup, IpFilterText)
{
    for (const char* good : {"127.0.0.1", "10.0.* 192.168.?.1", ""}) {
        EXPECT_TRUE(brindle::is_valid_ip_filter_text(good)) << good;
    }
    for (const char* bad : {"10.0.0.x", "10.0.0.1,10.0.0.2", "::1", "10.0.0.0/8"}) {
        EXPECT_FALSE(brindle::is_valid_ip_filter_text(bad)) << bad;
    }
}

}  // namespace
