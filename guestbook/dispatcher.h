#pragma once
// Brindle's entry: the start-up steps (program directory, query, console
// use, remote address, help, book name, settings, help index, keyword file,
// offline, blocked address, site binding) and the action order that hands
// the request to the first action that applies; the book page otherwise.
//
// Exit codes: 0 after every page; 1 for a missing remote address, a refused
// book name, a foreign site, the access refusals and file errors.

#include <cstddef>

#include "guestbook/book_settings.h"

namespace brindle {

// Serves one CGI request (or writes the console banner when not started by
// a web server) and ends the process. program_path is argv[0].
[[noreturn]] void run_guestbook(const char* program_path);

// Longest book name (decoded): its file names stay well inside a path.
inline constexpr std::size_t kMaxBookNameLength = 64;

// True when every character is an ASCII letter or digit, there is one and at
// most kMaxBookNameLength, and the name is not "Config" (any case).
bool is_valid_book_name(const char* name);

// The current position from a pos value: 1 when lower, record_count when
// higher (0 for an empty book).
int position_from_query(const char* pos, int record_count);

}  // namespace brindle
