// Wrenly's filter list editors run as the web server runs them: the page
// shows the list file escaped, a posted form replaces the file and returns
// to the setup page, and addresses outside AdminFilter are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

namespace fs = std::filesystem;

class WrenlyListEditorTest : public ::testing::Test {
protected:
    void SetUp() override { make_site(""); }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    void make_site(const std::string& config, const std::string& client_address = "127.0.0.1")
    {
        remove_wrenly_mail_site(&site_);
        ASSERT_TRUE(make_wrenly_mail_site(&site_, 110, config));
        client_ = client_address;
        token_ = wrenly_session_token(site_, "admin", "secret", client_);
        ASSERT_FALSE(token_.empty());
    }

    std::string path(const char* name) const { return site_.dir + "/" + name; }

    ChildResult get(const std::string& action)
    {
        return run_wrenly_get(site_, "action=" + action + "&sess=" + token_, {{"REMOTE_ADDR", client_}});
    }

    ChildResult post(const std::string& action, const std::vector<std::pair<std::string, std::string>>& fields)
    {
        const MultipartForm form = make_multipart_form(fields);
        return run_wrenly_post(site_, "action=" + action + "&sess=" + token_,
                               "multipart/form-data; boundary=" + form.boundary, form.body,
                               {{"REMOTE_ADDR", client_}});
    }

    std::string setup_location() const
    {
        return "Location: http://localhost/cgi-bin/wrenly?action=setup&sess=" + token_ + "\n\n";
    }

    WrenlyMailSite site_;
    std::string client_;
    std::string token_;
};

const struct {
    const char* action;
    const char* file;
    const char* heading;
} kEditors[] = {
    {"eif", "Wrenly-ip-block.txt", "Edit IP Blockfile"},
    {"eaf", "Wrenlyaddress-block.txt", "Edit Spam Addresses"},
    {"esf", "Wrenlykeywords-block.txt", "Edit Spamfilter"},
};

TEST_F(WrenlyListEditorTest, EditorShowsTheFileEscaped)
{
    for (const auto& editor : kEditors) {
        write_text_file(path(editor.file), "10.9.8.7\r\n</TEXTAREA><script>x('&')</script>\r\n");
        const ChildResult result = get(editor.action);
        ASSERT_EQ(result.exit_code, 0) << editor.action;
        const std::string legend = std::string("<legend><b>") + editor.heading + " (" + path(editor.file) + ")</b>";
        EXPECT_NE(result.out.find(legend), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(std::string(" - ") + editor.heading + "</title>"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
        const std::string form = "<form action=\"http://localhost/cgi-bin/wrenly?action=" +
                                 std::string(editor.action) + "&amp;sess=" + token_ +
                                 "\" name=\"form\" method=\"post\"";
        EXPECT_NE(result.out.find(form), std::string::npos) << result.out;
        const std::string area = std::string("<TEXTAREA wrap=OFF aria-label=\"") + editor.heading +
                                 "\" name=\"text\" rows=\"20\" cols=\"76\">10.9.8.7\r\n"
                                 "&lt;/TEXTAREA&gt;&lt;script&gt;x(&#39;&amp;&#39;)&lt;/script&gt;\r\n</TEXTAREA>";
        EXPECT_NE(result.out.find(area), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("<script>"), std::string::npos);
    }
}

TEST_F(WrenlyListEditorTest, TextAreaWidthFollowsTheScreenResolution)
{
    const struct {
        const char* resolution;
        const char* columns;
    } cases[] = {{"640x480", "60"}, {"800x600", "76"}, {"1024x768", "98"}};
    for (const auto& c : cases) {
        make_site(std::string("ScreenResolution=") + c.resolution + "\n");
        const ChildResult result = get("esf");
        EXPECT_NE(result.out.find(std::string("rows=\"20\" cols=\"") + c.columns + "\"></TEXTAREA>"),
                  std::string::npos)
            << c.resolution << "\n"
            << result.out;
    }
}

TEST_F(WrenlyListEditorTest, PostReplacesTheFileAndReturnsToSetup)
{
    const struct {
        std::string text;
    } cases[] = {
        {"10.0.0.1\r\n10.0.0.2\r\n10.0.0.3"},
        {""},
        {"cheap+pills %41 & more\r\n"},
    };
    for (const auto& editor : kEditors) {
        for (const auto& c : cases) {
            write_text_file(path(editor.file), "old line 1\r\nold line 2\r\nold line 3\r\nold line 4\r\n");
            const ChildResult result = post(editor.action, {{"text", c.text}});
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_EQ(result.out, "Content-type: text/html\n" + setup_location()) << editor.action;
            EXPECT_EQ(read_text_file(path(editor.file)), c.text) << editor.action;
        }
    }
    // Saving creates a missing file.
    fs::remove(path("Wrenlyaddress-block.txt"));
    post("eaf", {{"text", "spam@example.org"}});
    EXPECT_EQ(read_text_file(path("Wrenlyaddress-block.txt")), "spam@example.org");
}

TEST_F(WrenlyListEditorTest, UrlEncodedPost)
{
    const std::string file = path("Wrenlykeywords-block.txt");
    write_text_file(file, "old\r\n");
    const struct {
        std::string body;
        std::string stored;
    } cases[] = {
        {"other=1", "old\r\n"},
        // Encoded control characters arrive as spaces.
        {"text=a%2Bb+c%0D%0Ad%26e", "a+b c  d&e"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_wrenly_post(site_, "action=esf&sess=" + token_,
                                                   "application/x-www-form-urlencoded", c.body);
        EXPECT_EQ(result.out, "Content-type: text/html\n" + setup_location()) << c.body;
        EXPECT_EQ(read_text_file(file), c.stored) << c.body;
    }
}

TEST_F(WrenlyListEditorTest, BadPostsLeaveTheFile)
{
    const std::string file = path("Wrenly-ip-block.txt");
    write_text_file(file, "10.9.8.7\r\n");
    const struct {
        std::string content_type;
        std::string body;
        std::string message;
    } cases[] = {
        {"multipart/form-data; boundary=" + make_multipart_form({}).boundary,
         make_multipart_form({{"other", "1"}}).body, "Error submitting updated keyword data"},
        {"multipart/form-data", "--x\r\n", "Empty MIME boundary in POST"},
        {"text/plain", "text=1", "Data was POSTed in non-standard format"},
        {"application/x-www-form-urlencoded", "", "Error: POST contained no CONTENT_LENGTH value"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_wrenly_post(site_, "action=eif&sess=" + token_, c.content_type, c.body);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("<h4><b>" + c.message + "</b></h4>"), std::string::npos) << result.out;
        EXPECT_EQ(read_text_file(file), "10.9.8.7\r\n") << c.message;
    }
}

// A list setting may only name a plain *.txt file in the program directory:
// neither the update nor the editors reach any other file of the web
// server's user, nor the program's own files beside it. The spam list is
// the one no request reads before the editor does.
TEST_F(WrenlyListEditorTest, ListFilesOtherThanTextFilesOfTheProgramDirectoryAreRefused)
{
    const std::string outside = make_scratch_dir();
    write_text_file(outside + "/secret.txt", "secret-entry\r\n");
    // Each new site needs them again.
    const auto add_files = [&] {
        fs::create_symlink(outside + "/secret.txt", path("link.txt"));
        write_text_file(path("Wrenly-ip-block.txt"), "secret-entry\r\n");
        fs::create_symlink(path("Wrenly-ip-block.txt"), path("alias.txt"));
        write_text_file(path("run.txt"), "secret-entry\r\n");
        fs::permissions(path("run.txt"), fs::perms::owner_all);
        fs::create_directory(path("folder.txt"));
        write_text_file(path("Wrenly.ini.lock"), "");
    };
    add_files();
    const std::string message = "<h4><b>The list file must be a .txt file in the program directory: ";
    const struct {
        std::string value;
        std::string shown;
    } refused[] = {
        {"/etc/passwd", "/etc/passwd"},
        {"../x.txt", "../x.txt"},
        {path("../secret.txt"), path("../secret.txt")},
        {path("link.txt"), path("link.txt")},
        {outside + "/secret.txt", outside + "/secret.txt"},
        {"<b>/x", "&lt;b&gt;/x"},
        // The program's own files and anything that is not a plain text file.
        {"wrenly", "wrenly"},
        {path("wrenly"), path("wrenly")},
        {"Wrenly.key", "Wrenly.key"},
        {"Wrenly.ini", "Wrenly.ini"},
        {"Wrenly.ini.lock", "Wrenly.ini.lock"},
        {"Wrenly.csv", "Wrenly.csv"},
        {"alias.txt", "alias.txt"},
        {"run.txt", "run.txt"},
        {"folder.txt", "folder.txt"},
        {".txt", ".txt"},
    };
    for (const auto& c : refused) {
        const std::string before = read_text_file(path("Wrenly.ini"));
        fs::remove(path("Wrenly.csv"));
        const ChildResult update = post("update", {{"sbf", c.value}, {"aif", "10.0.0.9"}});
        EXPECT_NE(update.out.find(message + c.shown + "</b></h4>"), std::string::npos) << c.value << update.out;
        EXPECT_EQ(read_text_file(path("Wrenly.ini")), before) << c.value;
        EXPECT_NE(read_text_file(path("Wrenly.csv")).find("\"ListFile-Denied\",\"" + c.value + "\""),
                  std::string::npos)
            << c.value;

        make_site("SpamBlockFile=" + c.value + "\n");
        add_files();
        const std::string program = read_text_file(site_.program);
        const std::string key = read_text_file(path("Wrenly.key"));
        for (const bool posting : {false, true}) {
            const ChildResult result = posting ? post("esf", {{"text", "overwritten"}}) : get("esf");
            EXPECT_NE(result.out.find(message + c.shown + "</b></h4>"), std::string::npos) << c.value << result.out;
            EXPECT_EQ(result.out.find("secret-entry"), std::string::npos) << c.value;
            EXPECT_EQ(result.out.find("root:"), std::string::npos);
            EXPECT_EQ(result.out.find(key), std::string::npos) << c.value;
        }
        EXPECT_EQ(read_text_file(site_.program), program) << c.value;
        EXPECT_EQ(read_text_file(path("Wrenly.key")), key) << c.value;
        EXPECT_EQ(fs::status(site_.program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        EXPECT_EQ(read_text_file(path("run.txt")), "secret-entry\r\n");
        make_site("");
        add_files();
    }
    EXPECT_EQ(read_text_file(outside + "/secret.txt"), "secret-entry\r\n");
    remove_scratch_dir(outside);

    // A bare file name is a file of the program directory, also one still to be made.
    post("update", {{"ibf", "mine.txt"}});
    EXPECT_NE(read_text_file(path("Wrenly.ini")).find("IPBlockFile=mine.txt\n"), std::string::npos);
    make_site("IPBlockFile=mine.TXT\n");
    EXPECT_EQ(post("eif", {{"text", "10.1.1.1"}}).out, "Content-type: text/html\n" + setup_location());
    EXPECT_EQ(read_text_file(path("mine.TXT")), "10.1.1.1");
}

// A saved list is never executable nor writable by others: a new file gets
// 0600, an existing one at most 0644 of its bits.
TEST_F(WrenlyListEditorTest, SavedListsHaveNoExecuteOrForeignWriteBits)
{
    using fs::perms;
    const struct {
        bool exists;
        perms before;
        perms after;
    } cases[] = {
        {false, perms::none, perms::owner_read | perms::owner_write},
        {true, perms::owner_read | perms::owner_write, perms::owner_read | perms::owner_write},
        {true,
         perms::owner_read | perms::owner_write | perms::group_read | perms::group_write | perms::others_read |
             perms::others_write,
         perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
    };
    const std::string file = path("Wrenly-ip-block.txt");
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.exists) {
            write_text_file(file, "old\r\n");
            fs::permissions(file, c.before);
        }
        EXPECT_EQ(post("eif", {{"text", "10.1.1.1"}}).out, "Content-type: text/html\n" + setup_location());
        EXPECT_EQ(read_text_file(file), "10.1.1.1");
        EXPECT_EQ(fs::status(file).permissions(), c.after) << static_cast<int>(c.before);
    }
}

TEST_F(WrenlyListEditorTest, AddressOutsideAdminFilterIsDenied)
{
    make_site("IPFilter=10.0.0.*\nAdminFilter=192.168.*.*\n", "10.0.0.1");
    for (const auto& editor : kEditors) {
        write_text_file(path(editor.file), "secret-entry\r\n");
    }
    for (const auto& editor : kEditors) {
        for (const bool posting : {false, true}) {
            fs::remove(path("Wrenly.csv"));
            const ChildResult result = posting ? post(editor.action, {{"text", "overwritten"}}) : get(editor.action);
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_NE(result.out.find("IP address \"10.0.0.1\" is not permitted to access this page"),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(result.out.find("secret-entry"), std::string::npos);
            EXPECT_EQ(read_text_file(path(editor.file)), "secret-entry\r\n");
            const std::string log = read_text_file(path("Wrenly.csv"));
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find("\"10.0.0.1\",\"BlockFilter-Edit-Denied\""), std::string::npos) << log;
        }
    }
}

TEST_F(WrenlyListEditorTest, EditorsNeedAValidSession)
{
    make_site("IPFilter=127.0.0.*\nAdminFilter=127.0.0.*\n");
    write_text_file(path("Wrenly-ip-block.txt"), "10.9.8.7\r\n");
    const ChildResult without = run_wrenly_get(site_, "action=eif");
    EXPECT_NE(without.out.find("Enter Email Login Details"), std::string::npos) << without.out;
    const ChildResult foreign = run_wrenly_get(site_, "action=eif&sess=" + token_, {{"REMOTE_ADDR", "127.0.0.2"}});
    EXPECT_NE(foreign.out.find("Your session has expired or is no longer valid"), std::string::npos) << foreign.out;
    for (const ChildResult& result : {without, foreign}) {
        EXPECT_EQ(result.out.find("10.9.8.7"), std::string::npos);
    }
    const MultipartForm form = make_multipart_form({{"text", "overwritten"}});
    run_wrenly_post(site_, "action=eif&sess=" + token_, "multipart/form-data; boundary=" + form.boundary, form.body,
                    {{"REMOTE_ADDR", "127.0.0.2"}});
    EXPECT_EQ(read_text_file(path("Wrenly-ip-block.txt")), "10.9.8.7\r\n");
}

}  // namespace
