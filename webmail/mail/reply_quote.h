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

// The text a reply quotes from the message [start, end) (header block and
// body): its first text/plain part that is not an attachment
// (Content-Disposition: attachment), else its first such text/html part
// reduced by html_as_text, decoded by its transfer encoding and read in its
// charset. A message of one part is that part. Empty when there is none.
std::string original_text(const char* start, const char* end);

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

// The numbers (as walk_mime_parts numbers them) of the parts a forward of
// the message [start, end) carries along, in text order: every part of a
// multipart with a file name (part_file_name), with Content-Disposition:
// attachment, or that is an embedded message (carried whole, nothing inside
// it again). Empty for a message of one part.
std::vector<int> forwarded_part_numbers(const char* start, const char* end);

}  // namespace wrenly
