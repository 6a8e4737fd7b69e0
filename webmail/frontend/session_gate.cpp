#include "webmail/frontend/session_gate.h"

#include <cstdio>
#include <string>

#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/session_token.h"

namespace wrenly {

int check_session_token(const char* token, const WebmailSettings& settings, const char* client_address,
                        const char* script_url, const char* style_sheet_url)
{
    const double lifetime = settings.session_max_hours * 3600.0;
    switch (check_session_fields(token, settings.session_timeout, lifetime, client_address, now_epoch())) {
    case SessionCheck::Valid:
        return 1;
    case SessionCheck::InvalidMarker: {
        const std::string message = "Invalid session - you must <a href=\"" + html_escaped(script_url) +
                                    "?action=login\">log in</a> again";
        render_error_page(message.c_str(), style_sheet_url, false);
    }
    case SessionCheck::NoAddress:
        render_error_page("Invalid session", style_sheet_url, false);
    case SessionCheck::Expired:
        break;
    }
    return 0;
}

int require_valid_session(const char* token, const WebmailSettings& settings, const char* client_address,
                          const char* script_url, const char* style_sheet_url, bool raw)
{
    if (!check_session_token(token, settings, client_address, script_url, style_sheet_url)) {
        render_session_expired_page(script_url, style_sheet_url, raw);
    }
    return 1;
}

void write_session_expired_notice(const char* script_url, const char* style_sheet_url, bool raw)
{
    write_status_and_headers(raw);
    const std::string url = html_escaped(script_url);
    std::fputs("<html lang=\"en\"><head>", stdout);
    std::fputs("<title>Wrenly - Error Message</title>\n", stdout);
    write_head_meta_lines();
    write_style_sheet_line(style_sheet_url);
    std::fputs("</head><body>\n", stdout);
    std::fputs("<br><br><center><b>", stdout);
    std::printf("<h4>Your session has expired or is no longer valid - you must <a href=\"%s?action=login\">log "
                "in</a> again</h4>",
                url.c_str());
    std::printf("<p><b><a href=\"%s\">Log in</a>", url.c_str());
    std::fputs("</b></center>", stdout);
}

void render_session_expired_page(const char* script_url, const char* style_sheet_url, bool raw)
{
    write_session_expired_notice(script_url, style_sheet_url, raw);
    std::fputs("</body></html>", stdout);
    finish_request(nullptr, 0);
}

}  // namespace wrenly
