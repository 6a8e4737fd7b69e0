// Brindle run as the web server runs it: a copy of the program in a fresh
// directory with its INI and data files beside it, the CGI environment and
// standard input, one request per run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "guestbook/data_file.h"
#include "tests/support/brindle_site.h"
#include "tests/support/child_process.h"
#include "tests/support/html_tree.h"
#include "tests/support/program_copy.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/config.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Value;

class BrindleRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        program_ = copy_program("brindle", dir_);
        ASSERT_FALSE(program_.empty());
        ini_ = dir_ + "/Brindle.ini";
    }
    void TearDown() override { remove_scratch_dir(dir_); }

    // A GET from 127.0.0.1 to localhost; changes replace entries, kUnsetVariable
    // removes one.
    ChildResult get(const std::string& query, const std::map<std::string, std::string>& changes = {}) const
    {
        const std::map<std::string, std::string> env = {
            {"REQUEST_METHOD", "GET"},       {"HTTP_HOST", "localhost"}, {"REMOTE_ADDR", "127.0.0.1"},
            {"SCRIPT_NAME", "/cgi-bin/brindle"}, {"QUERY_STRING", query},   {"REQUEST_URI", "/cgi-bin/brindle"},
        };
        return run_with_environment(program_, env, changes, "", dir_);
    }

    void set(const char* section, const char* key, const char* value) const
    {
        ASSERT_TRUE(config_set_string(ini_.c_str(), section, key, value));
    }

    std::string ini_value(const char* section, const char* key) const
    {
        const char* value = config_get_string(ini_.c_str(), section, key);
        return value ? value : "(absent)";
    }

    // A book whose data file holds the records, named n1, n2, ...
    void make_book(const char* book, int records) const
    {
        set("Config", "IPFilter", "127.0.0.1");
        const std::string data = dir_ + "/" + book + ".dat";
        for (int i = 1; i <= records; ++i) {
            const std::string name = "n" + std::to_string(i);
            ASSERT_EQ(brindle::append_record(data.c_str(), brindle::make_record(0, "10.1.1.1", name.c_str(), "", "m"),
                                             ini_.c_str(), book),
                      i);
        }
    }

    void add_record(const char* book, const char* name, const char* email, const char* message) const
    {
        const std::string data = dir_ + "/" + book + ".dat";
        ASSERT_GT(brindle::append_record(data.c_str(), brindle::make_record(0, "10.1.1.1", name, email, message),
                                         ini_.c_str(), book),
                  0);
    }

    std::string log_of(const char* book) const { return read_text_file(dir_ + "/" + book + ".csv"); }

    std::string dir_, program_, ini_;
};

TEST_F(BrindleRequests, StartUpGates)
{
    make_book("Brindle", 1);
    const struct {
        const char* query;
        std::map<std::string, std::string> changes;
        int exit_code;
        const char* expected;
    } cases[] = {
        {"", {{"REQUEST_METHOD", kUnsetVariable}, {"HTTP_HOST", kUnsetVariable}, {"REQUEST_URI", kUnsetVariable}}, 0,
         "Configuration is stored in Brindle.ini"},
        {"", {{"REMOTE_ADDR", kUnsetVariable}}, 1,
         "Failed to get your remote IP address!<br>\t\t\t\t\tYour access rights cannot be checked<br>"},
        {"", {{"REMOTE_ADDR", ""}, {"HTTP_HOST", kUnsetVariable}, {"REQUEST_URI", kUnsetVariable}}, 1, "Failed to get your remote"},
        {"HELP&book=bad-name", {}, 0, "Brindle: v1.10 (CGI-mode)"},
        {"help", {}, 0, "Syntax: http://&lt;your-host&gt;/cgi-bin/Brindle.exe[?help]<br>"},
        {"book=", {}, 1, "You must specify a book to access as &book=name"},
        {"book=a-b", {}, 1, "Valid book names can only contain A..Z and 0..9"},
        {"book=a%20b", {}, 1, "Valid book names can only contain A..Z and 0..9"},
        {"book=a+b", {}, 1, "Valid book names can only contain A..Z and 0..9"},
        {"BOOK=Guest7", {}, 0, "For new book \"Guest7\""},
        {"book=Brindl%65", {}, 0, "Brindle Guestbook (1 entries)"},
    };
    for (const auto& c : cases) {
        const ChildResult result = get(c.query, c.changes);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.query;
        EXPECT_THAT(result.out, HasSubstr(c.expected)) << c.query << "\n" << result.out;
    }
}

// Names that would not fit a path, or that name the settings' own section,
// are refused before any file is touched.
TEST_F(BrindleRequests, BookNamesThatFit)
{
    const std::string invalid = "Valid book names can only contain A..Z and 0..9";
    for (const std::string& name :
         {std::string(65, 'b'), std::string(64, 'b') + "%41", std::string(240, 'b'), std::string("Config"),
          std::string("cOnFiG"), std::string("brindle.ini"), std::string("Brindle%2eini")}) {
        const ChildResult result = get("book=" + name + "&confirm=yes");
        EXPECT_EQ(result.exit_code, 1) << name;
        EXPECT_THAT(result.out, HasSubstr(invalid)) << name << "\n" << result.out;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"brindle"});

    for (const std::string& name : {std::string(64, 'c'), std::string(63, 'c') + "%44"}) {
        const ChildResult result = get("book=" + name);
        EXPECT_EQ(result.exit_code, 0) << name;
        EXPECT_THAT(result.out, HasSubstr("For new book \"" + std::string(63, 'c'))) << name << "\n" << result.out;
    }
}

// The events of refused requests for a book that does not exist go to the
// main log; none of the book's files appears.
TEST_F(BrindleRequests, RefusalsForAMissingBookCreateNoFile)
{
    set("Config", "IPFilter", "127.0.0.1");
    write_text_file(dir_ + "/Brindle-ipblock.txt", "10.0.0.8\n");
    const struct {
        const char* query;
        const char* address;
        const char* event;
    } cases[] = {
        {"book=Missing", "10.0.0.8", "\"10.0.0.8\",\"IP-Blocked\""},
        {"book=Missing&keywords", "10.0.0.9", "\"10.0.0.9\",\"Admin-Denied\""},
        {"book=Missing&confirm=yes", "10.0.0.9", "\"10.0.0.9\",\"Create-Denied\""},
        {"book=Missing&confirm=yes", "127.0.0.1", "\"127.0.0.1\",\"Forgery-Denied\",\"create\""},
    };
    for (const auto& c : cases) {
        get(c.query, {{"REMOTE_ADDR", c.address}});
        EXPECT_THAT(log_of("Brindle"), HasSubstr(c.event)) << c.event;
    }
    for (const char* file : {"Missing.dat", "Missing.csv"}) {
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + file)) << file;
    }
}

// Standard input is no terminal here, so the run must end without a key.
// DataFile and LogFile default to the program directory + book + ".dat" or
// ".csv" in fields of 260 characters: a name that does not leave room for
// the extension would make both the same file.
TEST_F(BrindleRequests, BookNameIsRefusedWhenItsDataFilePathWouldBeCut)
{
    // A program directory so deep that a book name of 61 characters, though
    // short enough, no longer fits its path.
    const std::size_t room = 60;
    const std::string deep = dir_ + "/" + std::string(260 - 4 - room - 1 - (dir_.size() + 1), 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
    program_ = copy_program("brindle", deep);
    ASSERT_FALSE(program_.empty());
    const ChildResult fits = get("book=" + std::string(room, 'a'));
    EXPECT_EQ(fits.exit_code, 0);
    EXPECT_THAT(fits.out, HasSubstr("For new book")) << fits.out;
    const ChildResult cut = get("book=" + std::string(room + 1, 'a'));
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_THAT(cut.out, HasSubstr("Error: Book name too long")) << cut.out;
}

TEST_F(BrindleRequests, ConsoleUseWritesTheBannerAndNoPage)
{
    const ChildResult result = get("", {{"REQUEST_METHOD", kUnsetVariable}, {"HTTP_HOST", kUnsetVariable}, {"REQUEST_URI", kUnsetVariable}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, Not(HasSubstr("Content-type")));
    EXPECT_THAT(result.out, HasSubstr("   Brindle v1.10"));
    EXPECT_THAT(result.out, HasSubstr("Visit https://www.brindle.example/ for more information\n\n")) << result.out;
}

TEST_F(BrindleRequests, FirstRunWritesTheConfigDefaultsAndTheKeywordFile)
{
    const ChildResult result = get("book=Guest");
    EXPECT_EQ(result.exit_code, 0);
    const std::string ini = read_text_file(ini_);
    EXPECT_THAT(ini, HasSubstr("[Config]\nIPFilter=127.0.0.1\nAllowNewBooks=True\nSecurePost=False\nIPBlockFile=" +
                                  dir_ + "/Brindle-ipblock.txt\nKeywordFile=" + dir_ + "/Brindle-keywords.txt\n"))
        << ini;
    EXPECT_THAT(ini, Not(HasSubstr("SMTPTimeout")));
    EXPECT_EQ(read_text_file(dir_ + "/Brindle-keywords.txt"),
              "cialis\r\nhydrocodone\r\nprozac\r\nphentermine\r\nviagra\r\nvidocin\r\n");
}

TEST_F(BrindleRequests, NewBookIsConfirmedThenCreatedWithItsWelcomeRecord)
{
    const ChildResult ask = get("book=Guest");
    EXPECT_EQ(ask.exit_code, 0);
    EXPECT_THAT(ask.out, HasSubstr("Click here to confirm creation of database<p>" + dir_ +
                                      "/Guest.dat<p>For new book \"Guest\"\n"))
        << ask.out;
    const std::string ft = brindle_forgery_token(dir_, "Guest", "create");
    EXPECT_THAT(ask.out, HasSubstr("<a href=\"/cgi-bin/brindle?book=Guest&amp;confirm=yes&amp;ft=" + ft + "\">"));
    EXPECT_EQ(ini_value("Guest", "RecordCount"), "0");
    EXPECT_EQ(read_text_file(dir_ + "/Guest.dat"), "");

    const ChildResult made = get("book=Guest&confirm=yes&ft=" + ft);
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_THAT(made.out, HasSubstr("Brindle Guestbook (1 entries)"));
    EXPECT_THAT(made.out, HasSubstr(">Brindle author</td>"));
    EXPECT_THAT(made.out, HasSubstr("Welcome to Brindle. I hope you find this guestbook useful<br>"));
    EXPECT_EQ(read_text_file(dir_ + "/Guest.dat").size(), static_cast<size_t>(brindle::kRecordSize));
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } keys[] = {
        {"Guest", "RecordCount", "1"},   {"Guest", "Locked", "False"},      {"Guest", "Host", "(absent)"},
        {"Guest", "DataFile", dir_ + "/Guest.dat"}, {"Guest", "CSSFile", "/css/Guest.css"},
        {"Guest", "TableWidth", "600"},  {"Guest", "RecordsPerPage", "10"}, {"Config", "AllowNewBooks", "True"},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(ini_value(k.section, k.key), k.value) << k.key;
    }
}

TEST_F(BrindleRequests, BookCreatedFromASiteIsBoundToIt)
{
    const struct {
        const char* host;
        const char* bound;
    } cases[] = {
        {"guest.example", "guest.example"}, {"LOCALHOST:8080", "(absent)"}, {"127.0.0.1:8080", "(absent)"}};
    int book = 0;
    for (const auto& c : cases) {
        const std::string name = "Site" + std::to_string(++book);
        const std::string ft = brindle_forgery_token(dir_, name, "create");
        ASSERT_EQ(get("book=" + name + "&confirm=yes&ft=" + ft, {{"HTTP_HOST", c.host}}).exit_code, 0) << c.host;
        EXPECT_EQ(ini_value(name.c_str(), "Host"), c.bound) << c.host;
    }
}

TEST_F(BrindleRequests, BookCreationRefusals)
{
    set("Config", "IPFilter", "127.0.0.1");
    const struct {
        const char* allow_new_books;
        const char* address;
        const char* message;
        const char* event;
    } cases[] = {
        {"False", "127.0.0.1",
         "A book called \"Guest\" doesn't exist yet<p>The administrator has disabled the creation of new books",
         "\"Create-OFF\""},
        {"True", "10.0.0.9", "Not found: IP address \"10.0.0.9\" is not permitted to create new files",
         "\"Create-Denied\""},
        {"True", "::1", "Not found: IP address \"::1\" is not permitted", "\"Create-Denied\""},
    };
    for (const auto& c : cases) {
        set("Config", "AllowNewBooks", c.allow_new_books);
        const ChildResult result = get("book=Guest&confirm=yes", {{"REMOTE_ADDR", c.address}});
        EXPECT_EQ(result.exit_code, 1) << c.address;
        EXPECT_THAT(result.out, HasSubstr(c.message)) << result.out;
        // The book does not exist: its event goes to the main log.
        EXPECT_THAT(log_of("Brindle"), HasSubstr(c.event)) << c.event;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Guest.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Guest.csv"));
}

TEST_F(BrindleRequests, BookWithItsOwnDataFileIsCreatedWithoutConfirmation)
{
    set("Guest", "DataFile", (dir_ + "/elsewhere.dat").c_str());
    const ChildResult result = get("book=Guest");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, HasSubstr(">Brindle author</td>")) << result.out;
    EXPECT_EQ(read_text_file(dir_ + "/elsewhere.dat").size(), static_cast<size_t>(brindle::kRecordSize));
}

TEST_F(BrindleRequests, OfflineBlockedAndForeignSite)
{
    make_book("Guest", 1);
    write_text_file(dir_ + "/Brindle-ipblock.txt", "10.0.0.15\n# 10.0.0.7\n10.0.0.8 ; Blocked on 1/1/2026\n");
    const struct {
        std::map<std::string, std::string> settings;
        std::string query;
        std::map<std::string, std::string> changes;
        int exit_code;
        const char* expected;
    } cases[] = {
        {{{"Locked", "True"}}, "book=Guest&lock", {}, 0, "The guestbook is temporarily offline"},
        {{{"Locked", "True"}}, "book=Guest&admin", {}, 0, "Administer Guest - Brindle Guestbook"},
        {{}, "book=Guest", {{"REMOTE_ADDR", "10.0.0.1"}}, 0, "Brindle Guestbook (1 entries)"},
        {{}, "book=Guest", {{"REMOTE_ADDR", "10.0.0.7"}}, 0, "Brindle Guestbook (1 entries)"},
        {{}, "book=Guest", {{"REMOTE_ADDR", "10.0.0.8"}}, 0,
         "Your IP address is blocked from further access to this page<p>"},
        {{{"Host", "guest.example"}}, "book=Guest", {{"HTTP_HOST", "other.example"}}, 1,
         "Guestbook \"Guest\" doesn't belong to website \"other.example\"<p>Access is limited to a specific site"},
        {{{"Host", "guest.example"}}, "book=Guest", {{"HTTP_HOST", "GUEST.example"}}, 0, "(1 entries)"},
        {{{"Host", "guest.example"}}, "book=Guest", {{"HTTP_HOST", kUnsetVariable}}, 0, "(1 entries)"},
        {{{"Host", "*"}}, "book=Guest", {{"HTTP_HOST", "other.example"}}, 0, "(1 entries)"},
    };
    for (const auto& c : cases) {
        set("Guest", "Locked", "False");
        set("Guest", "Host", "");
        for (const auto& [key, value] : c.settings) {
            set("Guest", key.c_str(), value.c_str());
        }
        const ChildResult result = get(c.query, c.changes);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.query << " " << c.expected;
        EXPECT_THAT(result.out, HasSubstr(c.expected)) << c.expected << "\n" << result.out;
    }
    EXPECT_THAT(log_of("Guest"), HasSubstr("\"10.0.0.8\",\"IP-Blocked\""));
}

TEST_F(BrindleRequests, PagingOfATwentyFiveRecordBook)
{
    make_book("Book", 25);
    const std::string link = "<a href=\"/cgi-bin/brindle?book=Book&";
    const struct {
        const char* pos;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"25",
         {"|&lt;&lt;&nbsp;&nbsp;Previous Page&nbsp;&nbsp;", link + "next&pos=15\">Next Page</a>",
          link + "next&pos=1\">&gt;&gt;|</a>", ">n25<", ">n16<"},
         {">n15<"}},
        {"15",
         {link + "prev&pos=25\">|&lt;&lt;</a>", link + "prev&pos=25\">Previous Page</a>",
          link + "next&pos=5\">Next Page</a>", ">n15<", ">n6<"},
         {">n16<", ">n5<"}},
        // The page that reaches the oldest entry is the last: Next Page is text there.
        {"5",
         {"Next Page&nbsp;&nbsp;&gt;&gt;|", link + "prev&pos=15\">Previous Page</a>", ">n5<", ">n1<"},
         {">n6<", "\">Next Page</a>"}},
        {"1", {"Next Page&nbsp;&nbsp;&gt;&gt;|", ">n1<"}, {">n2<"}},
        {"0", {">n1<"}, {">n2<"}},
        {"-4", {">n1<"}, {">n2<"}},
        {"99", {">n25<", ">n16<"}, {">n15<"}},
        {"", {">n25<", link + "admin&pos=25\">Administration Page</a>"}, {">n15<"}},
    };
    for (const auto& c : cases) {
        const ChildResult result = get(std::string("book=Book&pos=") + c.pos);
        EXPECT_EQ(result.exit_code, 0);
        for (const std::string& part : c.present) {
            EXPECT_THAT(result.out, HasSubstr(part)) << "pos " << c.pos << ": " << part;
        }
        for (const std::string& part : c.absent) {
            EXPECT_THAT(result.out, Not(HasSubstr(part))) << "pos " << c.pos << ": " << part;
        }
    }
}

TEST_F(BrindleRequests, RecordsAreShownEscapedAndSanitised)
{
    make_book("Book", 0);
    add_record("Book", "<b>Ann</b>", "", "plain");
    add_record("Book", "Bob", "bob@x.example", "<img src=x onerror=alert(1)> www.x.example");
    set("Book", "AllowHTML", "True");
    const ChildResult result = get("book=Book");
    EXPECT_EQ(result.exit_code, 0);
    const char* expected[] = {
        "<td class=cellback width=\"100\">Name</td><td class=cellback width=\"500\">&lt;b&gt;Ann&lt;/b&gt;</td>",
        ("<tr><td width=\"100\">Contact</td><td width=\"500\"><a "
         "href=\"mailto:bob[antispam.insert.an.@.sign.here]x.example\">Bob</a></td></tr>"),
        "<img> <a href=\"http://www.x.example\">www.x.example</a>",
        "Links are  allowed&nbsp;-&nbsp;HTML code is  allowed",
        "Thursday 1st January 1970 at ",
    };
    for (const char* part : expected) {
        EXPECT_THAT(result.out, HasSubstr(part)) << part << "\n" << result.out;
    }
    EXPECT_THAT(result.out, Not(HasSubstr("onerror")));
}

// ShowIPAddress False keeps the posters' addresses off the public page;
// the administrator still sees them.
TEST_F(BrindleRequests, IpAddressRowFollowsShowIpAddress)
{
    make_book("Book", 1);
    const char* ip_row = "IP Address</td><td class=cellback width=\"500\">10.1.1.1</td>";
    EXPECT_THAT(get("book=Book").out, HasSubstr(ip_row));
    set("Book", "ShowIPAddress", "False");
    const ChildResult page = get("book=Book");
    EXPECT_THAT(page.out, HasSubstr(">n1</td>"));
    EXPECT_THAT(page.out, Not(HasSubstr("IP Address")));
    EXPECT_THAT(page.out, Not(HasSubstr("10.1.1.1")));
    EXPECT_THAT(get("book=Book&admin&pos=1").out, HasSubstr(ip_row));
    EXPECT_EQ(ini_value("Book", "ShowIPAddress"), "False");
    EXPECT_EQ(ini_value("Book", "MaxLinks"), "(absent)");
}

// Entries of a book that allows HTML stay in their Message cells, as a
// browser builds the page: one closes the page's table, one is an anchor
// stretched over the whole page.
TEST_F(BrindleRequests, EntryMarkupStaysInItsCell)
{
    make_book("Book", 0);
    add_record("Book", "Ann", "", "</td></tr></table><b>after</b>");
    add_record("Book", "Bob", "", "<a href=x style=\"position:fixed;top:0;left:0;width:100%;height:100%\">cover</a>");
    set("Book", "AllowHTML", "True");
    const struct {
        const char* query;
        std::vector<std::string> messages;  // the book page's form has a Message row of its own
    } cases[] = {
        {"book=Book", {"", "cover", "after"}},
        {"book=Book&admin&pos=1", {"after"}},
        {"book=Book&admin&pos=2", {"cover"}},
    };
    for (const auto& c : cases) {
        const ChildResult result = get(c.query);
        EXPECT_EQ(result.exit_code, 0);
        std::vector<std::string> messages;
        for (const TableRow& row : table_rows_of(result.out)) {
            EXPECT_EQ(row.depth, 1) << c.query << "\n" << result.out;
            if (row.cells.size() == 2 && row.cells[0] == "Message") {
                messages.push_back(row.cells[1]);
            }
        }
        EXPECT_EQ(messages, c.messages) << c.query << "\n" << result.out;
        EXPECT_THAT(result.out, Not(HasSubstr("position:fixed"))) << c.query;
    }
}

// The header lines every HTML page carries (no Referer to other sites, no
// framing by them).
constexpr char kSecurityHeaders[] = "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

TEST_F(BrindleRequests, HelpIndex)
{
    make_book("Brindle", 1);
    write_text_file(dir_ + "/help.html", "<html>own help</html>");
    const struct {
        std::string help_index;
        std::string expected;
        bool footer_link;
    } cases[] = {
        {dir_ + "/help.html", "Content-type: text/html\n" + std::string(kSecurityHeaders) + "\n<html>own help</html>", true},
        {"none", "Error: Can't find online help index page \"\"", false},
        {dir_ + "/docs/missing.html", "Error: Can't find online help index page \"missing.html\"", true},
    };
    for (const auto& c : cases) {
        set("Config", "HelpIndex", c.help_index.c_str());
        const ChildResult help = get("bookname=Guest&helpindex");
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_THAT(help.out, HasSubstr(c.expected)) << help.out;
        const ChildResult page = get("");
        EXPECT_EQ(Value(page.out, HasSubstr("?book=Brindle&helpindex\">Help</a> - ")), c.footer_link)
            << c.help_index;
    }
}

TEST_F(BrindleRequests, SettingsAreHeldToTheirLimits)
{
    make_book("Book", 1);
    const struct {
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        {"TableWidth", "5000", "<table border=\"1\" cellspacing=\"0\" width=\"975\""},
        {"TableWidth", "600", "<textarea aria-label=\"Message\" NAME=\"message\" COLS=\"55\""},
        {"TableWidth", "-3", "<table border=\"1\" cellspacing=\"0\" width=\"1\""},
        {"Title", "My <Book>", "<title>Brindle - My &lt;Book&gt;</title>"},
        {"CSSFile", "/s.css", "<link TYPE=\"text/css\" HREF=\"/s.css\""},
    };
    for (const auto& c : cases) {
        set("Book", c.key, c.value);
        const ChildResult result = get("book=Book");
        EXPECT_THAT(result.out, HasSubstr(c.expected)) << c.key << "=" << c.value;
    }
}

}  // namespace
