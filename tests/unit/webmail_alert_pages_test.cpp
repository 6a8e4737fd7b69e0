// The error, alert and redirect answers and the address gate, written in a
// child process because each one ends the request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/response.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_style.h"

namespace {

constexpr char kCss[] = "/css/Wrenly.css";

// The header lines every HTML page carries (no Referer to other sites, no
// framing by them).
constexpr char kSecurityHeaders[] = "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

TEST(WebmailAlertPagesTest, ErrorPageHeadersFollowTheSwitches)
{
    const struct {
        bool raw;
        bool headers;
        std::string start;
    } cases[] = {
        {false, true,
         "Content-type: text/html\n" + std::string(kSecurityHeaders) +
             "\n<html lang=\"en\"><head><title>Wrenly - Error Message</title>\n"},
        {false, false, "<html lang=\"en\"><head><title>Wrenly - Error Message</title>\n"},
        {true, true, "HTTP/1.0 200 OK\nContent-type: text/html\n" + std::string(kSecurityHeaders) +
                         "\n<html lang=\"en\"><head>"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child([&] {
            set_send_http_headers(c.headers);
            wrenly::render_error_page("Oops <i>here</i>", kCss, c.raw);
        });
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out.rfind(c.start, 0), 0u) << result.out;
        EXPECT_NE(result.out.find("<body class=pagebody>\n<font face=\"arial\"><br><br><center><h4><b>Oops "
                                  "<i>here</i></b></h4></center>"),
                  std::string::npos)
            << result.out;
        EXPECT_TRUE(result.out.ends_with("<a href=\"/\">Home</a></b></center></font></body></html>")) << result.out;
    }
}

TEST(WebmailAlertPagesTest, PlainBrowserGetsFixedColours)
{
    const ChildResult result = run_in_child([] {
        wrenly::PageStyle style;
        style.plain_browser = true;
        wrenly::set_page_style(style);
        wrenly::render_error_page("x", kCss, false);
    });
    EXPECT_NE(result.out.find("</head><body bgcolor=\"#000000\" text=\"#ffffff\">\n"), std::string::npos);
}

TEST(WebmailAlertPagesTest, AlertPageLinksHomeWithoutAToken)
{
    const struct {
        const char* token;
        const char* link;
    } cases[] = {
        {"ABCD", "&nbsp;&nbsp;&nbsp;<a href=\"http://h/w?action=inbox&start=0&sess=ABCD\">Inbox</a>\n"},
        {"", "&nbsp;&nbsp;&nbsp;<a href=\"http://h/w\">Home</a>\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child([&] {
            wrenly::render_alert_page("The message was sent successfully", "Send Success", "http://h/w", c.token,
                                      kCss, false);
        });
        EXPECT_NE(result.out.find("<title>Alert - Send Success</title>\n"), std::string::npos);
        EXPECT_NE(result.out.find("<center><br><br><br><b>The message was sent successfully<br><br>"
                                  "<a href=\"javascript:history.back()\">Go Back</a>" +
                                  std::string(c.link) + "</b></body></html>"),
                  std::string::npos)
            << result.out;
    }
}

TEST(WebmailAlertPagesTest, RedirectToInbox)
{
    const ChildResult result =
        run_in_child([] { wrenly::redirect_to_inbox(-3, "http://h/cgi-bin/wrenly", "AB12", true, 20); });
    EXPECT_EQ(result.out, "HTTP/1.0 302 OK\nContent-type: text/html\n"
                          "Location: http://h/cgi-bin/wrenly?action=inbox&start=0&top=20&sess=AB12\n\n\n");
}

TEST(WebmailAlertPagesTest, AddressGate)
{
    const std::string dir = make_scratch_dir();
    ASSERT_FALSE(dir.empty());
    const std::string log = dir + "/Wrenly.csv";
    const struct {
        const char* address;
        const char* filter;
        const char* message;  // null: admitted
    } cases[] = {
        {"10.0.0.1", "", nullptr},
        {"10.0.0.1", "10.0.*.* 192.168", nullptr},
        {"10.1.0.1", "10.0.*.*", "IP address \"10.1.0.1\" is not permitted to access this page"},
        {"2001:db8::1:2:3:4", "10.0.*.*", "<h4><b>Blocked</b>"},
        {"<b>1.2.3", "10.0.*.*", "IP address \"&lt;b&gt;1.2.3\" is not permitted"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child([&] {
            if (wrenly::require_permitted_address(c.address, c.filter, log.c_str(), kCss, false)) {
                std::printf("admitted");
            }
        });
        if (c.message == nullptr) {
            EXPECT_EQ(result.out, "admitted") << c.address;
        } else {
            EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        }
    }
    const std::string text = read_text_file(log);
    EXPECT_NE(text.find(",\"10.1.0.1\",\"BlockFilter-Edit-Denied\"\r\n"), std::string::npos) << text;
    remove_scratch_dir(dir);
}

}  // namespace
