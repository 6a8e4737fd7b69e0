#pragma once
// The two lists of the spam filter: the IP block file (one address per line,
// optionally followed by a comment starting with '#' or ';') and the banned
// keyword file.

#include <ctime>
#include <string>
#include <vector>

namespace brindle {

// True when a line of the block file holds the address: after trimming
// spaces and tabs and cutting a comment (from the first '#', or when there is
// none the first ';'), the line starts with the address, case-sensitively,
// followed by its end or by a space, tab, ';' or '#'. Lines starting with
// '#' never match. False for an empty path or address and a missing or
// unreadable file.
bool is_ip_blocked(const char* address, const char* ip_block_file);

// Creates the keyword file with the default list, one word per CR LF line,
// when it does not exist. Returns 1 when the file exists afterwards.
int ensure_keyword_file(const char* keyword_file);

// The first keyword of the file that one of the fields contains as a reader
// sees it: each field is compared as text_for_keyword_scan gives it, each
// keyword as folded_for_matching gives it (a list written in windows-1252 is
// read as such), so letter case, encodings, markup, invisible characters and
// look-alike letters do not hide a keyword. Empty when there is none or the
// file cannot be read. Lines are read as by fgetstr (256 characters, a tab
// as one space); empty lines and lines starting with '#', ';' or "REM " (any
// case) are comments. A keyword is trimmed of spaces and tabs, then of
// double quotes at its end and start, so a quoted keyword keeps the spaces
// inside its quotes; the keyword is returned as the file writes it.
std::string find_banned_keyword(const char* keyword_file, const std::vector<std::string>& fields);

// Appends "<address> ; Blocked on d/m/Y at H:i:s" and CR LF (moment in local
// time) to the block file. Returns 1 when written, also for 127.0.0.1, which
// is never written; 0 for an empty address or path or a failed write.
int block_ip_address(const char* ip_block_file, const char* address, std::time_t moment);

}  // namespace brindle
