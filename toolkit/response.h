#pragma once
// HTTP response and page framing: status and header lines, the open HTML
// head of a page, redirects, the heap notice, console colour and
// the console's key wait.
//
// The raw flag (RawCGI) makes a response start with "HTTP/1.0 200 OK"; the
// header flag (SendHTTPHeaders, on by default) decides whether the CGI
// header block is written at all. Call exactly one page writer per response,
// before anything else is written to standard output.

// Cache levels of the CacheControl setting.
inline constexpr int kCacheNone = 0;
inline constexpr int kCacheLow = 1;
inline constexpr int kCacheHigh = 2;

// Header lines of every HTML page of both programs, after its Content-type:
// no page hands its address (a session token in the webmail's) to another
// site, and no other site frames a page to trick clicks on it.
inline constexpr char kPageSecurityHeaders[] =
    "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

void set_send_http_headers(bool on);
bool send_http_headers();

// Writes the status and header lines (kPageSecurityHeaders among them) and
// an HTML head left open for the
// caller (no "</head>"); the title and the generator line name the
// program's product_name (its name and version).
void send_page_head(const char* product_name, int refresh_seconds, int cache_level, const char* style_sheet_url,
                    const char* page_name, const char* subtitle, bool raw);

// Writes a redirect to url and ends the request with exit code 0.
[[noreturn]] void send_redirect(const char* url, bool raw);

// Sets the console text attribute (0x1F white on blue, 0x0F white on black,
// 0x0C red on black); nothing when standard output is not a terminal.
void set_console_colour(int attribute);

// At a terminal: drops keys already typed, writes the prompt, waits at most
// max_seconds until a key is waiting (no Enter needed; it is left unread),
// then writes a line feed. Returns at once when standard input is not a
// terminal (as under a web server).
void wait_for_console_key(const char* prompt, int max_seconds);
