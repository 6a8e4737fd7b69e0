#include "toolkit/response.h"

#include <cstdio>

#include "platform/console.h"
#include "toolkit/text.h"

namespace {

bool g_send_http_headers = true;

const char* cache_control_line(int cache_level)
{
    switch (cache_level) {
    case kCacheLow:
        return "Cache-Control: max-age=60, must-revalidate\n";
    case kCacheHigh:
        return "Cache-Control: max-age=60, must-revalidate, no-store\n";
    // kCacheNone and unknown levels give an empty text, so the caller can write the result without
    // a test and no stray line appears.
    default:
        return "";
    }
}

bool is_present(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace

void set_send_http_headers(bool on) { g_send_http_headers = on; }

bool send_http_headers() { return g_send_http_headers; }

void send_page_head(const char* product_name, int refresh_seconds, int cache_level, const char* style_sheet_url,
                    const char* page_name, const char* subtitle, bool raw)
{
    if (raw) {
        std::fputs("HTTP/1.0 200 OK\n", stdout);
    }
    if (g_send_http_headers) {
        std::fputs("Content-type: text/html\n", stdout);
        std::fputs(cache_control_line(cache_level), stdout);
        std::fputs(kPageSecurityHeaders, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    std::fputs("<html lang=\"en\">\n<head>\n", stdout);
    if (refresh_seconds > 0) {
        std::printf("<meta http-equiv=\"refresh\" content=\"%i\">\n", refresh_seconds);
    }
    if (is_present(style_sheet_url)) {
        std::printf("<link TYPE=\"text/css\" HREF=\"%s\" REL=\"stylesheet\" TITLE=\"standard\">\n",
                    style_sheet_url);
    }
    std::fputs("<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n", stdout);
    if (is_present(page_name)) {
        std::printf("<title>%s - %s", product_name, page_name);
        if (is_present(subtitle)) {
            std::printf(" - %s", subtitle);
        }
    }
    std::printf("</title>\n<meta name=\"GENERATOR\" content=\"%s\">\n", product_name);
}

void send_redirect(const char* url, bool raw)
{
    if (raw) {
        std::fputs("HTTP/1.0 200 OK\nStatus: 302 Moved\n", stdout);
    }
    if (g_send_http_headers) {
        std::fputs("Content-type: text/html\n", stdout);
    }
    // The second line feed closes the header block, so it is written even when the flag is off.
    std::printf("Location: %s\n\n", url ? url : "");
    std::fflush(stdout);
    finish_request(nullptr, 0);
}

void set_console_colour(int attribute) { platform_set_console_attribute(attribute); }

// The platform call takes milliseconds: 5 seconds become 5000.
void wait_for_console_key(const char* prompt, int max_seconds) { platform_wait_for_key(prompt, max_seconds * 1000); }
