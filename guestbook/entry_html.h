#pragma once
// Entry HTML written back as a browser reads it. The sanitised message of a
// book that allows HTML is parsed by an HTML5 parser as the content of the
// page's table cell, and the tree is written out again with only the
// allowed tags (the sanitiser's table), only harmless attributes, every
// element closed where it was opened and text and attribute values escaped.
// Markup the parser reads differently from the sanitiser (an unclosed
// quote, a stray end tag, a tag name that merely starts like an allowed one)
// therefore cannot reach the page: it shows exactly the tree parsed here.

#include <cstddef>
#include <string>

namespace brindle {

// Appends html (length bytes, UTF-8 or not) written back as above. The
// html is the sanitiser's output: no svg or math tag passes its table, and
// the parser (gumbo 0.10) aborts on some markup inside those (a CDATA
// section in a table's mtext), so such markup must not reach it. Bytes
// above 0x7F are written back unchanged; characters beyond ASCII that came
// from character references are written as numeric references, so neither
// depends on the page's character set. Empty html appends nothing.
void append_entry_html(std::string& out, const char* html, std::size_t length);

}  // namespace brindle
