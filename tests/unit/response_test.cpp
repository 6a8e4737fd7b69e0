#include "toolkit/response.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

std::string page_head(bool headers, int refresh, int cache, const char* css, const char* name,
                      const char* subtitle, bool raw)
{
    return run_in_child([=] {
               set_send_http_headers(headers);
               send_page_head("Wrenly v0.20a", refresh, cache, css, name, subtitle, raw);
           })
        .out;
}

// The header lines every HTML page carries (no Referer to other sites, no
// framing by them).
constexpr char kSecurityHeaders[] = "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

TEST(SendPageHeadTest, WritesHeadersAndOpenHead)
{
    EXPECT_EQ(page_head(true, 0, kCacheHigh, "/css/Wrenly.css", "Inbox", "", false),
              "Content-type: text/html\n"
              "Cache-Control: max-age=60, must-revalidate, no-store\n" +
                  std::string(kSecurityHeaders) +
              "\n"
              "<html lang=\"en\">\n<head>\n"
              "<link TYPE=\"text/css\" HREF=\"/css/Wrenly.css\" REL=\"stylesheet\" TITLE=\"standard\">\n"
              "<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n"
              "<title>Wrenly v0.20a - Inbox</title>\n"
              "<meta name=\"GENERATOR\" content=\"Wrenly v0.20a\">\n");

    EXPECT_EQ(page_head(true, 30, kCacheLow, "", "Read", "Subject", true),
              "HTTP/1.0 200 OK\n"
              "Content-type: text/html\n"
              "Cache-Control: max-age=60, must-revalidate\n" +
                  std::string(kSecurityHeaders) +
              "\n"
              "<html lang=\"en\">\n<head>\n"
              "<meta http-equiv=\"refresh\" content=\"30\">\n"
              "<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n"
              "<title>Wrenly v0.20a - Read - Subject</title>\n"
              "<meta name=\"GENERATOR\" content=\"Wrenly v0.20a\">\n");
}

TEST(SendPageHeadTest, HeaderFlagOffAndEmptyPageName)
{
    EXPECT_EQ(page_head(false, 0, kCacheNone, "", "", "ignored", false),
              "<html lang=\"en\">\n<head>\n"
              "<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n"
              "</title>\n<meta name=\"GENERATOR\" content=\"Wrenly v0.20a\">\n");
}

TEST(SendRedirectTest, RawFlagPutsTheStatusLineFirstAndEndsTheRequest)
{
    const ChildResult raw = run_in_child([] {
        send_redirect("/cgi-bin/wrenly?action=inbox", true);
        std::fputs("not reached", stdout);
    });
    EXPECT_EQ(raw.exit_code, 0);
    EXPECT_EQ(raw.out,
              "HTTP/1.0 200 OK\nStatus: 302 Moved\nContent-type: text/html\n"
              "Location: /cgi-bin/wrenly?action=inbox\n\n");

    const ChildResult bare = run_in_child([] {
        set_send_http_headers(false);
        send_redirect("/x", false);
    });
    EXPECT_EQ(bare.out, "Location: /x\n\n");
}

TEST(ConsoleColourTest, WritesNothingWhenNotATerminal)
{
    const ChildResult result = run_in_child([] { set_console_colour(0x1F); });
    EXPECT_EQ(result.out, "");
}

}  // namespace
