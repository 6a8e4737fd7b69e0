// Brindle behind each web server of the recipes (the run command's
// lighttpd, Apache with mod_cgid, nginx with fcgiwrap), asked as a browser
// asks: the first visit of a book is confirmed and shows its welcome entry,
// styled; a visitor posts through the page's own form; the administrator
// pages through the entries; and nothing of the program directory but the
// program is served.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/web_server_suite.h"

namespace {

using ::testing::HasSubstr;

// The page's entry form filled in: every hidden field as the page holds it,
// then the visitor's fields.
MultipartForm filled_entry_form(const std::string& page, const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::vector<std::pair<std::string, std::string>> all;
    const std::regex hidden("<input[^>]*type=\"hidden\"[^>]*name=\"([^\"]*)\"[^>]*value=\"([^\"]*)\"",
                            std::regex::icase);
    for (std::sregex_iterator it(page.begin(), page.end(), hidden), end; it != end; ++it)
        all.emplace_back((*it)[1], attribute_in_page((*it)[0], "value=\"([^\"]*)\""));
    all.insert(all.end(), fields.begin(), fields.end());
    return make_multipart_form(all);
}

class BrindleWebServer : public WebServerTest {};

TEST_P(BrindleWebServer, DefaultBookIsCreatedAndShownWithItsStyleSheet)
{
    const int port = server().port;
    const std::string ask = http_get(port, "/cgi-bin/brindle");
    EXPECT_EQ(http_status(ask), 200) << ask;
    EXPECT_THAT(ask, HasSubstr("Click here to confirm creation of database")) << ask;

    const std::string ft = brindle_forgery_token(server().runtime + "/cgi-bin", "Brindle", "create");
    EXPECT_THAT(ask, HasSubstr("confirm=yes&amp;ft=" + ft + "\">")) << ask;
    const std::string page = http_get(port, "/cgi-bin/brindle?confirm=yes&ft=" + ft);
    EXPECT_EQ(http_status(page), 200) << page;
    EXPECT_THAT(page, HasSubstr(">Brindle author</td>")) << page;
    EXPECT_THAT(page, HasSubstr("Welcome to Brindle. I hope you find this guestbook useful")) << page;
    EXPECT_THAT(page, HasSubstr("HREF=\"/css/Brindle.css\""));
    EXPECT_EQ(read_text_file(server().runtime + "/cgi-bin/Brindle.dat").size(), 4189u);

    const int refused = refused_file_status(GetParam());
    const struct {
        const char* target;
        int status;
        const char* part;
    } others[] = {
        {"/css/Brindle.css", 200, ".cellback"},
        {"/css/Other.css", 200, ".cellback"},
        {"/cgi-bin/Brindle.ini", refused, ""},
        {"/cgi-bin/Brindle.dat", refused, ""},
    };
    for (const auto& other : others) {
        const std::string response = http_get(port, other.target);
        EXPECT_EQ(http_status(response), other.status) << other.target << "\n" << response.substr(0, 200);
        EXPECT_THAT(response, HasSubstr(other.part)) << other.target;
    }
    // Debian's Apache names the type image/vnd.microsoft.icon, lighttpd's
    // configuration and nginx image/x-icon.
    const std::string icon = http_get(port, "/favicon.ico");
    EXPECT_EQ(http_status(icon), 200);
    EXPECT_THAT(http_header(icon, "Content-Type"), ::testing::MatchesRegex("image/(x-icon|vnd\\.microsoft\\.icon)"));
    EXPECT_EQ(http_body(icon), read_text_file(std::string(TEST_SOURCE_DIR) + "/web/favicon.ico"));
}

TEST_P(BrindleWebServer, NewBookTakesAPostAndShowsItToTheAdministrator)
{
    const int port = server().port;
    const std::string ask = http_get(port, "/cgi-bin/brindle?book=Visitors");
    const std::string confirm = attribute_in_page(ask, "<a href=\"([^\"]*confirm=yes[^\"]*)\"");
    ASSERT_FALSE(confirm.empty()) << ask;
    const std::string book = http_get(port, confirm);
    ASSERT_EQ(http_status(book), 200) << book;
    EXPECT_THAT(book, HasSubstr("(1 entries)")) << book;
    EXPECT_THAT(book, HasSubstr("HREF=\"/css/Visitors.css\"")) << book;
    const std::string sheet = http_get(port, "/css/Visitors.css");
    EXPECT_EQ(http_status(sheet), 200);
    EXPECT_EQ(http_body(sheet), read_text_file(std::string(TEST_SOURCE_DIR) + "/web/css/Brindle.css"));

    const std::string action = attribute_in_page(book, "<form action=\"([^\"]*)\"[^>]*method=\"post\"");
    ASSERT_FALSE(action.empty()) << book;
    const std::string message = std::string("Signed through ") + web_server_name(GetParam());
    const MultipartForm form =
        filled_entry_form(book, {{"name", "Ann Visitor"}, {"email", "ann@example.org"}, {"message", message}});
    // A person needs longer than MinSecondsToPost to fill in the form.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    const std::string posted =
        http_post(port, action, "multipart/form-data; boundary=" + form.boundary, form.body);
    EXPECT_EQ(http_status(posted), 200) << posted;
    EXPECT_THAT(posted, HasSubstr("(2 entries)")) << posted;
    EXPECT_THAT(posted, HasSubstr(message)) << posted;
    EXPECT_EQ(read_text_file(server().runtime + "/cgi-bin/Visitors.dat").size(), 2 * 4189u);

    const std::string admin = http_get(port, "/cgi-bin/brindle?admin&book=Visitors");
    EXPECT_EQ(http_status(admin), 200) << admin;
    // The administration starts at the newest record.
    EXPECT_THAT(admin, HasSubstr("Record 2 of 2")) << admin;
    EXPECT_THAT(admin, HasSubstr(">Ann Visitor</a>")) << admin;
    EXPECT_THAT(admin, HasSubstr(message)) << admin;
}

TEST_P(BrindleWebServer, NothingButTheProgramIsServedFromItsDirectory)
{
    const int port = server().port;
    // The program makes its key at the first request, as the server's user.
    http_get(port, "/cgi-bin/brindle?book=Private");
    http_get(port, "/cgi-bin/brindle?book=Private&confirm=yes&ft=" +
                       brindle_forgery_token(server().runtime + "/cgi-bin", "Private", "create"));
    const MultipartForm form = make_multipart_form({{"name", "Bo"}, {"message", "a post for the log"}});
    http_post(port, "/cgi-bin/brindle?book=Private", "multipart/form-data; boundary=" + form.boundary, form.body);
    write_program_file(server(), "Brindle-ipblock.txt", "10.9.9.9\n");
    // Each kind of file a book keeps is there to be asked for.
    for (const char* name :
         {"Brindle.ini", "Brindle.ini.lock", "Brindle.key", "Private.dat", "Private.csv", "Brindle-keywords.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(server().runtime + "/cgi-bin/" + name)) << name;
    }
    EXPECT_THAT(program_files_served(server()), ::testing::IsEmpty()) << web_server_log(server());
}

INSTANTIATE_TEST_SUITE_P(Recipes, BrindleWebServer, ::testing::ValuesIn(kWebServerKinds), web_server_test_name);

}  // namespace
