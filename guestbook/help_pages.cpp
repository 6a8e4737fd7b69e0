#include "guestbook/help_pages.h"

#include <cstdio>
#include <string>

#include "guestbook/book_settings.h"
#include "guestbook/page_frame.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr int kWhiteOnBlue = 0x1F;
constexpr int kGreyOnBlack = 0x07;
constexpr int kBrightRed = 0x0C;
constexpr int kKeyWaitSeconds = 10 * 60;

const std::string kBanner = std::string("   ") + kProductVersion + kProductNotice;

const char* const kInfoLines[kInfoLineCount] = {
    kBanner.c_str(),
    "",
    "A simple CGI guestbook for standard Win32 Apache HTTP",
    "",
    "Configuration is stored in Brindle.ini",
    "",
    "Syntax: http://<your-host>/cgi-bin/Brindle.exe[?help]",
    "",
};

}  // namespace

const char* const* info_lines() { return kInfoLines; }

void run_console_mode()
{
    const struct {
        int colour;
        const char* line;
    } rows[] = {{kWhiteOnBlue, kInfoLines[0]}, {kGreyOnBlack, kInfoLines[2]}, {kBrightRed, kInfoLines[4]}};
    for (const auto& row : rows) {
        set_console_colour(row.colour);
        std::printf("%-80s\n", row.line);
    }
    set_console_colour(kGreyOnBlack);
    std::printf("Visit %s for more information\n\n", kWebsiteUrl);
    wait_for_console_key("Press a key...", kKeyWaitSeconds);
    finish_request(nullptr, 0);
}

void render_info_page(const char* const* lines, int count, const char* website)
{
    print_content_type();
    std::fputs("<html lang=\"en\"><head>", stdout);
    print_head_meta_lines();
    std::fputs("</head><body>", stdout);
    std::fputs("<table bgcolor=\"#000000\" bordercolor=\"#808080\"><td>\n", stdout);
    std::fputs("<font face=\"Arial\">\n", stdout);
    std::fputs("<span style=\"background-color: rgb(0,0,255); color: rgb(255,255,255)\">\n", stdout);
    std::printf("<b>Brindle: v1.10 (CGI-mode)%s&nbsp;<br><br></span></b>\n", kProductNotice);
    std::fputs("<font color=\"#C0C0C0\">\n", stdout);
    for (int i = 0; i < count; ++i) {
        print_html_escaped(lines[i]);
        std::fputs("<br>\n", stdout);
    }
    std::printf("<a href=\"%s\">%s</a><br>\n", website, website);
    std::fputs("&nbsp;<br></font></td></table></body></html>", stdout);
    finish_request(nullptr, 0);
}

void serve_help_index(const char* help_index, const char* style_sheet)
{
    if (help_index[0] == '\0' || !file_exists(help_index)) {
        const std::string message = std::string("Error: Can't find online help index page \"") +
                                    html_escaped(file_name_of(help_index)) + "\"";
        render_error_page(message.c_str(), style_sheet);
        finish_request(nullptr, 0);
    }
    std::fputs("Content-type: text/html\n", stdout);
    std::fputs(kPageSecurityHeaders, stdout);
    std::fputs("\n", stdout);
    copy_file_to_stream(help_index, stdout, "rb");
    finish_request(nullptr, 0);
}

}  // namespace brindle
