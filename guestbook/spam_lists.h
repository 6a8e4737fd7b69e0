#pragma once
// The two lists of the spam filter: the IP block file (one address per line,
// optionally followed by a comment starting with '#' or ';') and the banned
// keyword file.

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

}  // namespace brindle
