#pragma once
// What the program tells people about itself: the console banner when it is
// started by hand, the information page answered to "help" and the
// administrator's help index file answered to "helpindex".

namespace brindle {

inline constexpr int kInfoLineCount = 8;

// The eight information lines (even ones empty), static texts.
const char* const* info_lines();

// The coloured banner, the website line and the key prompt (at a terminal,
// waiting at most ten minutes for a key); ends the process with exit 0.
[[noreturn]] void run_console_mode();

// The information page with the lines (HTML-escaped) and a link to the
// website; ends the process with exit 0.
[[noreturn]] void render_info_page(const char* const* lines, int count, const char* website);

// Copies the HelpIndex file to the output as it stands, or shows the error
// page naming its file name part when it does not exist (also for an empty
// path); ends the process with exit 0.
[[noreturn]] void serve_help_index(const char* help_index, const char* style_sheet);

}  // namespace brindle
