#pragma once
// What every Wrenly page writer needs to know about the request before it
// writes anything: the plain-browser flag and where error pages get their
// style sheet and status line. Set once by the dispatcher.

#include <string>

#include "toolkit/text.h"

namespace wrenly {

struct PageStyle {
    bool plain_browser = false;  // fixed colours instead of style-sheet classes
    char style_sheet_url[kPathCapacity + 1] = "/css/Wrenly.css";
    bool raw = false;  // RawCGI
};

void set_page_style(const PageStyle& style);
const PageStyle& page_style();

// The status line when raw is set and, with the header flag on, the
// text/html header block (flushed): the start of the pages that write
// their own head.
void write_status_and_headers(bool raw);

// Writes the charset, viewport and referrer lines that every page head
// carries (the token travels in each URL and must not leak through a Referer
// header).
void write_head_meta_lines();

// Writes the style sheet link line with the URL escaped for the attribute.
void write_style_sheet_line(const char* style_sheet_url);

}  // namespace wrenly
