#include "webmail/frontend/alert_pages.h"

#include <cstdio>
#include <cstring>

#include "toolkit/access_filter.h"
#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"
#include "webmail/frontend/page_style.h"

namespace wrenly {

namespace {

constexpr int kMaxShownAddressLength = 15;

}  // namespace

void write_error_page(const char* message, const char* style_sheet_url, bool raw)
{
    write_status_and_headers(raw);
    std::fputs("<html lang=\"en\"><head>", stdout);
    std::fputs("<title>Wrenly - Error Message</title>\n", stdout);
    write_head_meta_lines();
    write_style_sheet_line(style_sheet_url);
    std::fputs("</head>", stdout);
    std::fputs(page_style().plain_browser ? "<body bgcolor=\"#000000\" text=\"#ffffff\">\n"
                                          : "<body class=pagebody>\n",
               stdout);
    render_message_block(message);
    std::fputs("</body></html>", stdout);
    std::fflush(stdout);
}

void render_error_page(const char* message, const char* style_sheet_url, bool raw)
{
    write_error_page(message, style_sheet_url, raw);
    finish_request(nullptr, 0);
}

void render_message_block(const char* message)
{
    std::fputs("<font face=\"arial\">", stdout);
    std::printf("<br><br><center><h4><b>%s</b></h4></center>", message ? message : "");
    std::fputs("<center><b><a href=\"javascript:history.back()\">Go Back</a>&nbsp;&nbsp;&nbsp;&nbsp;"
               "<a href=\"/\">Home</a></b></center></font>",
               stdout);
    std::fflush(stdout);
}

void render_alert_page(const char* message, const char* title, const char* script_url, const char* token,
                       const char* style_sheet_url, bool raw)
{
    write_status_and_headers(raw);
    std::fputs("<html lang=\"en\"><head>", stdout);
    std::printf("<title>Alert - %s</title>\n", title);
    write_head_meta_lines();
    write_style_sheet_line(style_sheet_url);
    std::fputs("</head>\n", stdout);
    std::fputs(page_style().plain_browser
                   ? "<body bgcolor=\"#000000\" text=\"#ffffff\" vlink=\"silver\" link=\"#9999ff\">\n"
                   : "<body>\n",
               stdout);
    std::printf("<center><br><br><br><b>%s<br><br>", message);
    std::fputs("<a href=\"javascript:history.back()\">Go Back</a>", stdout);
    const bool has_inbox = script_url && *script_url && token && *token;
    if (has_inbox) {
        std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s?action=inbox&start=0&sess=%s\">Inbox</a>\n",
                    html_escaped(script_url).c_str(), token);
    } else {
        std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s\">Home</a>\n", html_escaped(script_url).c_str());
    }
    std::fputs("</b></body></html>", stdout);
    std::fflush(stdout);
    finish_request(nullptr, 0);
}

int require_permitted_address(const char* client_address, const char* filter, const char* log_path,
                              const char* style_sheet_url, bool raw)
{
    if (filter == nullptr || *filter == '\0' || ip_matches_filter(filter, client_address, false)) {
        return 1;
    }
    const std::string message =
        std::strlen(client_address) <= kMaxShownAddressLength
            ? format_text("IP address \"%s\" is not permitted to access this page", html_escaped(client_address).c_str())
            : "Blocked";
    log_event_short(log_path, client_address, "BlockFilter-Edit-Denied", 1);
    render_error_page(message.c_str(), style_sheet_url, raw);
}

void redirect_to_inbox(int start, const char* script_url, const char* token, bool raw, int top)
{
    if (raw) {
        std::fputs("HTTP/1.0 302 OK\n", stdout);
    }
    if (send_http_headers()) {
        std::fputs("Content-type: text/html\n", stdout);
    }
    std::printf("Location: %s?action=inbox&start=%i&top=%i&sess=%s\n", script_url, start < 0 ? 0 : start,
                top, token);
    std::fputs("\n\n", stdout);
    std::fflush(stdout);
    finish_request(nullptr, 0);
}

void fail_request(const char* message)
{
    render_error_page(message, page_style().style_sheet_url, page_style().raw);
}

}  // namespace wrenly
