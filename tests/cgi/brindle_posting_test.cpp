// Brindle's new entries through the CGI interface: the failure table, what
// is stored, the keyword filter and blocking, the form signature and the
// e-mail alert run through /bin/sh.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "guestbook/book_settings.h"
#include "guestbook/data_file.h"
#include "guestbook/post_signature.h"
#include "tests/support/brindle_book_test.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/date_time.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Value;

namespace fs = std::filesystem;
using Fields = std::vector<std::pair<std::string, std::string>>;

class BrindlePosting : public BrindleBookTest {
protected:
    // Record n of the book's data file.
    brindle::RecordText record(int n) const
    {
        const std::string bytes = site_.file("Brindle.dat");
        brindle::GuestbookRecord raw{};
        const std::size_t offset = static_cast<std::size_t>(n - 1) * brindle::kRecordSize;
        EXPECT_LE(offset + brindle::kRecordSize, bytes.size());
        if (offset + brindle::kRecordSize <= bytes.size()) {
            std::memcpy(&raw, bytes.data() + offset, sizeof(raw));
        }
        brindle::RecordText text;
        brindle::read_record_text(raw, &text);
        return text;
    }

};

// The header lines every HTML page carries (no Referer to other sites, no
// framing by them).
constexpr char kSecurityHeaders[] = "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

TEST_F(BrindlePosting, RefusedPostsStoreNothing)
{
    const struct {
        Fields fields;
        std::map<std::string, std::string> changes;
        const char* message;
    } cases[] = {
        {{{"email", ""}, {"message", "hi"}}, {}, "Could not retrieve posted name data"},
        {{{"name", ""}, {"message", "hi"}}, {}, "You must enter a name"},
        {{{"name", "Ann"}, {"email", "ab@c.d"}, {"message", "hi"}}, {}, "The email address is invalid - please try again"},
        {{{"name", "Ann"}, {"email", "a@b.cd"}}, {}, "You must enter a message"},
        {{{"name", "Ann"}, {"message", ""}}, {}, "You must enter a message"},
        {{{"name", "Ann"}, {"message", "hi"}},
         {{"CONTENT_TYPE", "multipart/form-data; boundary=other"}},
         "Could not retrieve posted name data"},
        {{{"name", "Ann"}, {"message", "hi"}}, {{"CONTENT_LENGTH", kUnsetVariable}},
         "Error: POST contained no CONTENT_LENGTH value"},
        {{{"name", "Ann"}, {"message", "hi"}}, {{"CONTENT_LENGTH", "65537"}},
         "Error: POST of 65537 bytes is larger than the limit of 65536 bytes"},
        {{{"name", "Ann"}, {"message", "cheap VIAGRA"}}, {},
         "Banned keyword IP block triggered but will not apply to 127.0.0.1<p>"},
    };
    for (const auto& c : cases) {
        const ChildResult result = site_.post("", c.fields, c.changes);
        EXPECT_EQ(result.exit_code, 0) << c.message;
        EXPECT_THAT(result.out, HasSubstr(c.message)) << c.message << "\n" << result.out;
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "1");
    EXPECT_EQ(site_.file("Brindle.dat").size(), static_cast<std::size_t>(brindle::kRecordSize));
    EXPECT_THAT(site_.file("Brindle-ipblock.txt"), Not(HasSubstr("127.0.0.1")));
    // The keyword hit from loopback is logged as any other refusal, though nothing is blocked.
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"127.0.0.1\",\"Keyword-Blocked\",\"viagra\""));
}

TEST_F(BrindlePosting, EntryStoredAsSentAndShownFirst)
{
    const std::string name(31, 'N');
    const std::string message = "100% sure, %41%42C\r\nsee http://example.org/" + std::string(5000, 'x');
    const ChildResult result =
        site_.post("", {{"name", name + "<b>"}, {"email", "ann@example.org"}, {"message", message}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, HasSubstr("Brindle Guestbook (2 entries)")) << result.out;
    EXPECT_LT(result.out.find(std::string(30, 'N')), result.out.find("first"));
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "2");
    const brindle::RecordText stored = record(2);
    EXPECT_EQ(std::string(stored.name), std::string(30, 'N'));
    EXPECT_STREQ(stored.email, "ann@example.org");
    EXPECT_STREQ(stored.ip, "127.0.0.1");
    EXPECT_EQ(std::string(stored.message), message.substr(0, 4096));
    EXPECT_EQ(std::string(stored.date), format_time("d/m/Y", now_epoch()));
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"New-Entry\",\"" + name + "<b>\""));

    const ChildResult empty_email = site_.post("", {{"name", "Bo"}, {"email", ""}, {"message", "hello"}});
    EXPECT_THAT(empty_email.out, HasSubstr("(3 entries)"));
    EXPECT_STREQ(record(3).email, "");
}

// The record layout fixes the field sizes in bytes; a UTF-8 character that
// does not fit whole is left out whole.
TEST_F(BrindlePosting, FieldsAreCutBeforeAMultiByteCharacter)
{
    const std::string n28(28, 'N');
    const std::string n29(29, 'N');
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {
        {n29 + "\xC3\xA9", n29},                     // é would need bytes 30 and 31
        {n28 + "\xE6\x97\xA5", n28},                 // 日 would need bytes 29 to 31
        {n28 + "\xC3\xA9" + "x", n28 + "\xC3\xA9"},  // é ends at byte 30
        {n29 + "\xE9" + "x", n29 + "\xE9"},           // not UTF-8: cut at the byte limit
    };
    int n = 1;
    for (const auto& c : cases) {
        const ChildResult result = site_.post("", {{"name", c.name}, {"message", "hello"}});
        ++n;
        EXPECT_THAT(result.out, HasSubstr("(" + std::to_string(n) + " entries)")) << c.name;
        EXPECT_EQ(std::string(record(n).name), c.stored) << c.name;
    }
}

// Pages declare UTF-8; a record written before that holds windows-1252 and
// is shown in UTF-8, one that is UTF-8 already as it is.
TEST_F(BrindlePosting, OldWindows1252RecordsShowTheirLetters)
{
    constexpr char kGreeting[] = "Gr\xC3\xBC\xC3\x9F" "e";
    const std::time_t moment = now_epoch();
    const brindle::GuestbookRecord records[] = {
        brindle::make_record(moment, "10.0.0.1", "Ren\xE9", "", "caf\xE9 \x80 5"),
        brindle::make_record(moment, "10.0.0.2", "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC", "", kGreeting),
    };
    write_text_file(site_.dir + "/Brindle.dat",
                    std::string(reinterpret_cast<const char*>(records), sizeof(records)));
    site_.set("Brindle", "RecordCount", "2");
    const std::string page = site_.get("").out;
    EXPECT_EQ(page.rfind("Content-type: text/html; charset=utf-8\n" + std::string(kSecurityHeaders) + "\n", 0), 0u)
        << page.substr(0, 200);
    EXPECT_THAT(page, HasSubstr("<head>\n<meta charset=\"utf-8\">"));
    EXPECT_THAT(page, HasSubstr("accept-charset=\"utf-8\""));
    for (const char* shown : {">Ren\xC3\xA9<", "caf\xC3\xA9 \xE2\x82\xAC 5", ">J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC<",
                              kGreeting}) {
        EXPECT_THAT(page, HasSubstr(shown)) << shown;
    }
}

TEST_F(BrindlePosting, KeywordBlocksTheSender)
{
    write_text_file(site_.dir + "/Brindle-keywords.txt", "REM offer\r\n\" cheap \"\r\n");
    const std::map<std::string, std::string> visitor = {{"REMOTE_ADDR", "10.0.0.9"}};
    const struct {
        const char* message;
        bool refused;
    } cases[] = {{"an offer", false}, {"cheapest", false}, {"really CHEAP pills", true}};
    for (const auto& c : cases) {
        EXPECT_THAT(site_.get("", visitor).out, HasSubstr("entries")) << c.message;
        const ChildResult result = site_.post("", {{"name", "Spammer"}, {"message", c.message}}, visitor);
        EXPECT_EQ(Value(result.out,
                        HasSubstr("Banned word or phrase \" cheap \" detected<p>Your IP address will be blocked")),
                  c.refused)
            << c.message << "\n" << result.out;
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "3");
    EXPECT_THAT(site_.file("Brindle-ipblock.txt"), HasSubstr("10.0.0.9 ; Blocked on "));
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"10.0.0.9\",\"Keyword-Blocked\",\" cheap \""));
    const ChildResult blocked = site_.get("", visitor);
    EXPECT_THAT(blocked.out, HasSubstr("Your IP address is blocked from further access to this page<p>"));
    EXPECT_THAT(site_.get("").out, HasSubstr("(3 entries)"));

    site_.set("Brindle", "SpamFilter", "False");
    const ChildResult unfiltered = site_.post("", {{"name", "Ann"}, {"message", "cheap tricks"}});
    EXPECT_THAT(unfiltered.out, HasSubstr("(4 entries)"));
}

// The default list's "viagra" disguised in each field is refused; a genuine
// entry full of references and markup is stored exactly as it was sent.
TEST_F(BrindlePosting, KeywordScanReadsWhatAReaderSees)
{
    const struct {
        Fields fields;
        const char* address;
    } refused[] = {
        {{{"name", "Vi&#97;gra Shop"}, {"message", "hello"}}, "10.0.0.11"},
        {{{"name", "Ann"}, {"email", "vi%61gra@example.org"}, {"message", "hello"}}, "10.0.0.12"},
        {{{"name", "Ann"}, {"message", "cheap v\xD1\x96<b></b>\xD0\xB0gr&shy;a"}}, "10.0.0.13"},
    };
    for (const auto& c : refused) {
        const ChildResult result = site_.post("", c.fields, {{"REMOTE_ADDR", c.address}});
        EXPECT_THAT(result.out, HasSubstr("Banned word or phrase \"viagra\" detected")) << c.address << result.out;
        EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr(std::string("\"") + c.address + "\",\"Keyword-Blocked\",\"viagra\""));
        EXPECT_THAT(site_.file("Brindle-ipblock.txt"), HasSubstr(c.address));
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "1");

    const std::string name = "Ren&eacute; <i>M</i>";
    const std::string message = "caf&eacute; &amp; cr\xC3\xA8me, %41 <!-- hi --> v\xD1\x96sit";
    const ChildResult accepted = site_.post("", {{"name", name}, {"message", message}}, {{"REMOTE_ADDR", "10.0.0.14"}});
    EXPECT_THAT(accepted.out, HasSubstr("(2 entries)")) << accepted.out;
    EXPECT_EQ(std::string(record(2).name), name);
    EXPECT_EQ(std::string(record(2).message), message);
}

TEST_F(BrindlePosting, SecurePostNeedsTodaysSignature)
{
    site_.set("Config", "SecurePost", "True");
    site_.set("Config", "SignatureSeed", "987654");
    const std::string today = brindle::make_post_signature(987654u, now_epoch());
    const std::string page = site_.get("").out;
    EXPECT_THAT(page, HasSubstr("<form action=\"/cgi-bin/brindle?book=Brindle&sig=" + today + "\"")) << page;
    EXPECT_NE(today, brindle::make_post_signature(brindle::kDefaultSignatureSeed, now_epoch()));
    const std::string refusal = "Either your session has timed-out or you are blocked from posting<p>Go back and try again";
    const struct {
        std::string query;
        int exit_code;
    } cases[] = {
        {"sig=" + today, 0},
        {"", 1},
        {"sig=", 1},
        {"sig=" + brindle::make_post_signature(987654u, now_epoch() + 86400), 1},
        {"sig=" + brindle::make_post_signature(987654u, now_epoch() - 86400), 1},
        {"sig=" + today, 0},
    };
    for (const auto& c : cases) {
        const ChildResult result = site_.post(c.query, {{"name", "Ann"}, {"message", "hello"}});
        EXPECT_EQ(result.exit_code, c.exit_code) << c.query;
        EXPECT_EQ(Value(result.out, HasSubstr(refusal)), c.exit_code == 1) << c.query;
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "3");
}

class BrindleAlert : public BrindlePosting {
protected:
    void SetUp() override
    {
        BrindlePosting::SetUp();
        // The mail program records its arguments, one per line, and its body file.
        mailer_ = site_.dir + "/mailer.sh";
        write_text_file(mailer_,
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncp \"$2\" \"$0.body\"\necho stray output\n");
        chmod(mailer_.c_str(), 0755);
        write_text_file(site_.dir + "/alert.txt", "$default\n\tName: $name $name\n$link\n");
        site_.set("Config", "SMTPApplication", mailer_.c_str());
        site_.set("Config", "SMTPCommand", "\"$name\" $mailbody \"$bookname\" $link");
        site_.set("Config", "SMTPTemplate", (site_.dir + "/alert.txt").c_str());
    }

    std::vector<std::string> body_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(site_.dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Brindle-", 0) == 0 && entry.path().extension() == ".tmp") {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string mailer_;
};

TEST_F(BrindleAlert, RunsTheMailProgramWithInertName)
{
    site_.set("Brindle", "SMTPAlertLevel", "2");
    write_text_file(site_.dir + "/Brindle-20000101-000000-111111.tmp", "old");
    const std::string hostile = "E`touch x`$(touch y);touch z";
    ASSERT_EQ(hostile.size(), 28u);
    const ChildResult result = site_.post("", {{"name", hostile}, {"message", "hello"}},
                                          {{"SCRIPT_URI", "http://localhost/cgi-bin/brindle"},
                                           {"SCRIPT_URL", "/cgi-bin/brindle"}});
    EXPECT_EQ(result.out.rfind("Content-type: text/html; charset=utf-8\n" + std::string(kSecurityHeaders) + "\n", 0), 0u)
        << result.out.substr(0, 200);
    EXPECT_THAT(result.out, HasSubstr("(2 entries)"));
    for (const char* planted : {"x", "y", "z"}) {
        EXPECT_FALSE(fs::exists(site_.dir + "/" + planted)) << planted;
    }
    const std::vector<std::string> bodies = body_files();
    ASSERT_EQ(bodies.size(), 1u);
    const std::string body_path = site_.dir + "/" + bodies[0];
    EXPECT_EQ(bodies[0].size(), std::string("Brindle-20260105-090807-123456.tmp").size());
    EXPECT_EQ(bodies[0].rfind(std::string("Brindle-") + format_time("Ymd", now_epoch()) + "-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(body_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(read_text_file(mailer_ + ".args"),
              "Etouch xtouch ytouch z\n" + body_path + "\nBrindle Guestbook\n");
    const std::string body = read_text_file(mailer_ + ".body");
    EXPECT_EQ(body.rfind("Brindle alert: " + std::string(format_time("d/m/Y", now_epoch())) + " at ", 0), 0u) << body;
    EXPECT_THAT(body, HasSubstr("\r\n\tName: " + hostile + " $name\r\n"
                               "http://localhost/cgi-bin/brindle?book=Brindle&pos=2\r\n"))
        << body;
    const std::string log = site_.file("Brindle.csv");
    EXPECT_THAT(log, HasSubstr("\"SMTP-Sent\",\"" + mailer_ + " 'Etouch xtouch ytouch z' '" + body_path + "' ")) << log;
}

// The mail body's values cannot start lines of their own, and its link
// names the book's site (Host, else SERVER_NAME), never the visitor's Host
// header.
TEST_F(BrindleAlert, MailBodyValuesStayOnTheirLine)
{
    site_.set("Brindle", "SMTPAlertLevel", "2");
    write_text_file(site_.dir + "/alert.txt", "Subject: New entry from $name\n$link\n");
    const struct {
        const char* host;
        const char* link;
    } cases[] = {
        {"", "http://guestbook.example/cgi-bin/brindle?book=Brindle&pos="},
        {"*", "http://guestbook.example/cgi-bin/brindle?book=Brindle&pos="},
        {"book.example", "http://book.example/cgi-bin/brindle?book=Brindle&pos="},
    };
    for (const auto& c : cases) {
        site_.set("Brindle", "Host", c.host);
        site_.post("", {{"name", "Eve\r\nBcc: all@example.org"}, {"message", "hello"}},
                   {{"HTTP_HOST", *c.host != '\0' ? c.host : "evil.example"},
                    {"SERVER_NAME", "guestbook.example"},
                    {"SCRIPT_URI", "http://x/cgi-bin/brindle"},
                    {"SCRIPT_URL", "/cgi-bin/brindle"}});
        const std::string body = read_text_file(mailer_ + ".body");
        EXPECT_EQ(body.rfind("Subject: New entry from EveBcc: all@example.org\r\n", 0), 0u) << c.host << body;
        EXPECT_THAT(body, HasSubstr(c.link)) << c.host << body;
        EXPECT_THAT(body, Not(HasSubstr("evil.example"))) << body;
    }
}

// Outside quotes each variable becomes exactly one argument; a name cannot
// pass for an option. The expected arguments are what sh hands over for the
// inert name as one word.
TEST_F(BrindleAlert, EachVariableIsOneArgument)
{
    site_.set("Brindle", "SMTPAlertLevel", "2");
    site_.set("Config", "SMTPCommand", "-s New entry from $name $ip");
    const struct {
        const char* name;
        const char* argument;
    } cases[] = {
        {"bob -X /tmp/x; $(id)", "bob -X /tmp/x id"},
        {"- -X /tmp/owned", "X /tmp/owned"},
        {" \t--rm *", "rm "},
        {"O'Neil \"Jr\"", "ONeil Jr"},
    };
    for (const auto& c : cases) {
        site_.post("", {{"name", c.name}, {"message", "hello"}});
        EXPECT_EQ(read_text_file(mailer_ + ".args"),
                  std::string("-s\nNew\nentry\nfrom\n") + c.argument + "\n127.0.0.1\n")
            << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/owned"));

    // A value with a single quote (here the mail body's path) stays one word.
    const std::string temp = site_.dir + "/it's a $dir/";
    fs::create_directory(temp);
    site_.set("Config", "TempPath", temp.c_str());
    site_.set("Config", "SMTPCommand", "x $mailbody");
    site_.post("", {{"name", "Ann"}, {"message", "hello"}});
    const std::string arguments = read_text_file(mailer_ + ".args");
    EXPECT_EQ(arguments.rfind("x\n" + temp + "Brindle-", 0), 0u) << arguments;
    EXPECT_THAT(read_text_file(mailer_ + ".body"), HasSubstr("Name: Ann $name"));
}

// A mail program that does not end is killed with everything it started
// once SMTPTimeout has passed; the post is stored and answered as usual.
// The /proc entries of processes whose command line holds text.
std::string processes_running(const std::string& text)
{
    std::string found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (read_text_file(entry.path().string() + "/cmdline").find(text) != std::string::npos) {
            found += entry.path().string() + " ";
        }
    }
    return found;
}

TEST_F(BrindleAlert, SlowMailProgramIsEndedAfterTheTimeLimit)
{
    site_.set("Brindle", "SMTPAlertLevel", "2");
    site_.set("Config", "SMTPTimeout", "1");
    // A duration no other process uses, to look for leftovers.
    const std::string duration = "30." + std::to_string(getpid());
    const struct {
        const char* application;
        std::string command;
    } cases[] = {
        {"/bin/sleep", duration},
        {"/bin/sh", "-c \"sleep " + duration + " & sleep " + duration + "\""},
    };
    int entries = 1;
    for (const auto& c : cases) {
        site_.set("Config", "SMTPApplication", c.application);
        site_.set("Config", "SMTPCommand", c.command.c_str());
        fs::remove(site_.dir + "/Brindle.csv");
        const auto start = std::chrono::steady_clock::now();
        const ChildResult result = site_.post("", {{"name", "Slow"}, {"message", "hello"}});
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5) << c.application;
        EXPECT_EQ(result.exit_code, 0) << c.application;
        EXPECT_THAT(result.out, HasSubstr("(" + std::to_string(++entries) + " entries)")) << result.out;
        const std::string log = site_.file("Brindle.csv");
        EXPECT_THAT(log, HasSubstr("\"127.0.0.1\",\"SMTP-Timeout\",\"" + std::string(c.application))) << log;
        EXPECT_THAT(log, Not(HasSubstr("SMTP-Sent"))) << log;
        // A killed process leaves /proc only once the kernel has ended it,
        // which on a busy machine can be a moment after the kill.
        std::string left_over = processes_running(duration);
        for (int i = 0; i < 200 && !left_over.empty(); ++i) {
            usleep(10000);
            left_over = processes_running(duration);
        }
        EXPECT_EQ(left_over, "") << "still running";
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "3");
}

TEST_F(BrindleAlert, LevelOneNeedsAnEmailField)
{
    site_.set("Brindle", "SMTPAlertLevel", "1");
    site_.set("Config", "SMTPCommand", "$name");
    site_.post("", {{"name", "NoMail"}, {"message", "hello"}});
    EXPECT_FALSE(fs::exists(mailer_ + ".args"));
    site_.post("", {{"name", "EmptyMail"}, {"email", ""}, {"message", "hello"}});
    EXPECT_EQ(read_text_file(mailer_ + ".args"), "EmptyMail\n");
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"SMTP-Sent\",\"" + mailer_ + " 'EmptyMail'\""));
    EXPECT_TRUE(body_files().empty());

    // A variable left unreplaced ($link has no value here) reaches sh as one
    // of its own and expands to nothing.
    site_.set("Config", "SMTPCommand", "$ip $link '$link'");
    site_.post("", {{"name", "Again"}, {"email", "a@b.cd"}, {"message", "hello"}});
    EXPECT_EQ(read_text_file(mailer_ + ".args"), "127.0.0.1\n$link\n");
}

}  // namespace
