// Brindle behind the run command's lighttpd configuration: the first visit
// of the default book is confirmed and shows its welcome entry, styled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/web_server.h"

namespace {

using ::testing::HasSubstr;

class BrindleWebServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        ASSERT_TRUE(start_web_server(dir_ + "/runtime", &server_));
    }
    void TearDown() override
    {
        stop_web_server(&server_);
        remove_scratch_dir(dir_);
    }

    std::string dir_;
    WebServer server_;
};

TEST_F(BrindleWebServer, DefaultBookIsCreatedAndShownWithItsStyleSheet)
{
    const std::string ask = http_get(server_.port, "/cgi-bin/brindle");
    EXPECT_TRUE(ask.starts_with("HTTP/1.0 200") || ask.starts_with("HTTP/1.1 200")) << ask;
    EXPECT_THAT(ask, HasSubstr("Click here to confirm creation of database")) << ask;

    const std::string ft = brindle_forgery_token(server_.runtime + "/cgi-bin", "Brindle", "create");
    EXPECT_THAT(ask, HasSubstr("confirm=yes&amp;ft=" + ft + "\">")) << ask;
    const std::string page = http_get(server_.port, "/cgi-bin/brindle?confirm=yes&ft=" + ft);
    EXPECT_THAT(page.substr(0, 20), HasSubstr(" 200 ")) << page;
    EXPECT_THAT(page, HasSubstr(">Brindle author</td>")) << page;
    EXPECT_THAT(page, HasSubstr("Welcome to Brindle. I hope you find this guestbook useful")) << page;
    EXPECT_THAT(page, HasSubstr("HREF=\"/css/Brindle.css\""));
    EXPECT_EQ(read_text_file(server_.runtime + "/cgi-bin/Brindle.dat").size(), 4189u);

    const struct {
        const char* target;
        const char* status;
        const char* part;
    } others[] = {
        {"/css/Brindle.css", " 200 ", ".cellback"},
        {"/css/Other.css", " 200 ", ".cellback"},
        {"/favicon.ico", " 200 ", "image/x-icon"},
        {"/cgi-bin/Brindle.ini", " 403 ", ""},
        {"/cgi-bin/Brindle.dat", " 403 ", ""},
        {"/cgi-bin/Brindle.key", " 403 ", ""},
    };
    for (const auto& other : others) {
        const std::string response = http_get(server_.port, other.target);
        EXPECT_THAT(response.substr(0, 20), HasSubstr(other.status)) << other.target << "\n" << response.substr(0, 200);
        EXPECT_THAT(response, HasSubstr(other.part)) << other.target;
    }
}

}  // namespace
