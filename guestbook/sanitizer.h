#pragma once
// The entry text sanitiser: writes a stored message as page text. Line feeds
// become "<br>", carriage returns are dropped, angle brackets are escaped
// unless HTML is allowed and the text there is one of the allowed tags, and,
// when links are allowed, bare http://, https://, ftp://, mailto: and www.
// links become anchors. The stored record is never changed.
//
// An allowed open-ended tag ("<a", "<img", "<font", ...) keeps its
// attributes except event handlers (names starting with "on") and href or
// src values whose scheme is not http, https, ftp or mailto; a comment that
// the message leaves open is closed at its end.

#include <cstddef>
#include <string>

namespace brindle {

inline constexpr int kLabelWidth = 100;

// Where the pass stands in the message.
struct SanitizerPass {
    const char* text = "";
    std::size_t length = 0;
    std::size_t position = 0;
    bool comment_open = false;
};

// Appends the sanitised message (the content of its table cell) to out.
void append_sanitized_message(std::string& out, const char* message, bool links_allowed, bool html_allowed);

// The content of a message's cell: the sanitised message, with HTML allowed
// as written back by append_entry_html.
std::string message_cell_html(const char* message, bool links_allowed, bool html_allowed);

// Writes the message's table row to standard output: the label cell and the
// value cell (value_width pixels) holding the sanitised message (with HTML
// allowed, as written back by append_entry_html), or "&nbsp;" for an empty
// message.
void sanitize_message(const char* message, const char* label, bool links_allowed, bool html_allowed,
                      int value_width);

// At the '<' under the pass position: appends the first allowed tag that
// matches there (the table's own spelling) and moves the position to its last
// character; for an open-ended tag also its tag-name rest and its kept
// attributes up to and including the closing '>'. Returns true when an
// open-ended tag was written. With no match appends "&lt;" and leaves the
// position at the '<'.
bool match_allowed_tag(SanitizerPass* pass, std::string& out);

}  // namespace brindle
