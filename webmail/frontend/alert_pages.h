#pragma once
// The small pages that end a Wrenly request: the error page, the message
// block inside a page already begun, the alert page after a success, the
// address-filter gate and the redirect back to the inbox.
//
// Messages are written as given, HTML included: callers escape any outside
// value they format into one. All writers read the plain-browser flag of
// page_style() and the header flag of send_http_headers().

namespace wrenly {

// Writes the whole error page (status line only when raw is set) and
// flushes; does not end the request.
void write_error_page(const char* message, const char* style_sheet_url, bool raw);

// write_error_page, then ends the request with exit code 0.
[[noreturn]] void render_error_page(const char* message, const char* style_sheet_url, bool raw);

// Error page with the current page style (page_style); the ErrorPageWriter
// for request body readers. Ends the request with exit code 0.
[[noreturn]] void fail_request(const char* message);

// The centred message and the Go Back and Home links; flushes, does not end
// the request.
void render_message_block(const char* message);

// A success page with a link to the inbox (or Home to script_url when the
// script URL or the token is empty); ends the request.
[[noreturn]] void render_alert_page(const char* message, const char* title, const char* script_url,
                                    const char* token, const char* style_sheet_url, bool raw);

// 1 when the filter is empty or the client address matches it. Otherwise
// logs "BlockFilter-Edit-Denied" with the address and ends the request with
// the refusal page.
int require_permitted_address(const char* client_address, const char* filter, const char* log_path,
                              const char* style_sheet_url, bool raw);

// The redirect to the inbox page at start (negative counts as 0) and top
// with the token; ends the request.
[[noreturn]] void redirect_to_inbox(int start, const char* script_url, const char* token, bool raw,
                                    int top);

}  // namespace wrenly
