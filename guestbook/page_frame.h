#pragma once
// The frame of every Brindle page: the page head, the error page, the
// message block and the confirmation page shared by deletion and book
// creation. Pages write straight to standard output.

#include <string>

#include "guestbook/book_settings.h"

namespace brindle {

// "Content-type: text/html; charset=utf-8" and the empty line; flushes.
void print_content_type();

// The first lines of every page head: the character set, and the viewport
// (phones lay the page out at their own width instead of shrinking a
// desktop-wide one).
void print_head_meta_lines();

// print_content_type, then the HTML head with the
// style sheet link (left out for an empty address), the icon and
// "Brindle - <title>[ - <subtitle>]". Title and subtitle are written
// HTML-escaped; the style sheet address escaped for the attribute. The
// extra lines (program text, outside values escaped) end the head.
void render_page_head(const char* style_sheet, const char* title, const char* subtitle,
                      const std::string& extra_lines = std::string());

// The page head, the body and style span, and a fieldset legend opened with
// legend_prefix and the book's title (escaped); the caller closes the legend.
void render_titled_page_start(const BookSettings& settings, const char* subtitle, const char* legend_prefix,
                              const std::string& extra_head_lines = std::string());

// The error page: header, head with the style sheet link (always written,
// also for an empty address) and the message block. The message is program
// text: values from outside must be escaped by the caller. Does not end the
// process.
void render_error_page(const char* message, const char* style_sheet);

// The centred message with "Go Back" and "Home" links; flushes. The message
// is written as it stands (escape outside values first).
void render_message_block(const char* message);

// The style sheet of later error pages (fail_request); empty until the book
// is known.
void set_error_style_sheet(const char* style_sheet);

// render_error_page with the style sheet of set_error_style_sheet, then ends
// the process with exit_code.
[[noreturn]] void fail_request(const char* message, int exit_code);

// fail_request with exit code 0, in the form the toolkit's POST reader takes.
[[noreturn]] void fail_post_request(const char* message);

// The confirmation page (after the caller's "Content-type" line): a link that
// repeats the request (script and query string as given) with
// "&confirm=yes" and then forgery_item (the "&ft=" item of the confirmed
// action). text is program text with outside values already escaped.
// Ends the process with exit code 0.
[[noreturn]] void render_confirm_page(const char* text, const char* script, const char* query_string,
                                      const char* style_sheet, const char* forgery_item);

// True when the query string's confirm field is "yes" (any case): the
// request came from the confirmation page's link.
bool is_confirmed();

}  // namespace brindle
