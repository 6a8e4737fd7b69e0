#pragma once
// The original message quoted in a reply or forwarded: its readable text (the first
// text/plain part, else the first HTML part reduced to text) with "> "
// before each line, under a line naming its date and sender.
//
// Every result is UTF-8 with LF line ends, owned by the caller, not yet
// HTML-escaped.

#include <string>
#include <vector>

namespace wrenly {

// The text a reply quotes. headers is the message's header block, body the
// text after it, boundary the delimiter ("--" and the value) or null/empty
// for a message without parts. With parts: the first text/plain part that
// is not an attachment (Content-Disposition: attachment), else the first
// such text/html part reduced by html_as_text. Without parts: the one block,
// reduced when the message's type is text/html. Each is decoded by its
// transfer encoding and read in its charset. Empty when there is no such
// part or it cannot be decoded.
std::string original_text(const char* headers, const char* body, const char* boundary);

// HTML as a browser would show it as text: parsed as HTML5 (entities
// decoded), head, script, style and template content left out, white space
// collapsed outside pre, a line break for br and around blocks, a blank
// line around paragraphs, headings, lists, quotations, tables and pre, "- "
// before a list item, a space between table cells. No more than one blank
// line in a row, none at either end.
std::string html_as_text(const std::string& html);

// "On <date>, <sender> wrote:" ("<sender> wrote:" for an empty date), then
// every line of text (CR LF or LF ends; trailing empty lines dropped) with
// "> " before it; each line ends with LF.
std::string quoted_reply(const std::string& date, const std::string& sender, const std::string& text);

// "---------- Forwarded message ----------", then the lines "From: ",
// "Date: ", "Subject: " and "To: " with those headers' display text (a
// header that is absent or empty is left out), an empty line and every line
// of text (CR LF or LF ends; trailing empty lines dropped); each line ends
// with LF.
std::string forwarded_text(const char* headers, const std::string& text);

// The numbers (as walk_mime_parts numbers them) of the parts a forward
// carries along, in text order: every part with a file name (part_file_name)
// or with Content-Disposition: attachment. The body runs from body to end;
// boundary as for original_text. Empty for a message without parts.
std::vector<int> forwarded_part_numbers(const char* body, const char* end, const char* boundary);

}  // namespace wrenly
