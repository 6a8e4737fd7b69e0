#include "webmail/frontend/page_style.h"

#include <cstdio>

#include "toolkit/html_escape.h"
#include "toolkit/response.h"

namespace wrenly {

namespace {

PageStyle g_page_style;

}  // namespace

void set_page_style(const PageStyle& style) { g_page_style = style; }

const PageStyle& page_style() { return g_page_style; }

void write_status_and_headers(bool raw)
{
    if (raw) {
        std::fputs("HTTP/1.0 200 OK\n", stdout);
    }
    if (send_http_headers()) {
        std::fputs("Content-type: text/html\n", stdout);
        std::fputs(kPageSecurityHeaders, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
}

void write_head_meta_lines()
{
    std::fputs("<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<meta name=\"referrer\" content=\"no-referrer\">\n",
               stdout);
    // The HTML mail frame inherits this policy before its own is parsed, so
    // not even the browser's look-ahead fetches an image of a message; the
    // pages' own images are data: addresses.
    std::fputs("<meta http-equiv=\"Content-Security-Policy\" content=\"img-src data:\">\n", stdout);
}

void write_style_sheet_line(const char* style_sheet_url)
{
    std::printf("<link TYPE=\"text/css\" HREF=\"%s\" REL=\"stylesheet\" TITLE=\"standard\">\n",
                html_escaped(style_sheet_url).c_str());
}

}  // namespace wrenly
