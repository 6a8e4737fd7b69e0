#pragma once
// IPv4 address filters: address text checks, the pattern language of the
// filter settings, CIDR ranges and block files.
//
// Pattern: one to four parts separated by '.', each a decimal octet, "*", or
// an octet pattern of digits with '?' (any one digit) and '*'; fewer than
// four parts constrain only the leading octets ("10.1" admits 10.1.x.y).
// Octet patterns: "12*" matches 12 and 123 but not 1 or 13 (characters after
// a '*' are not compared); "*5" matches 5, 25 and 155 but not 56; "?" any
// one digit, "??" any two-digit octet, "1??" 100-199. Only three character
// positions take part.
//
// Block file: one entry per line (LF or CR LF, lines cut at 256 characters,
// a tab counts as a space). A line starting with '#' or ';' is a comment;
// otherwise the text from the first '#' (or, when there is none, the first
// ';') on is. Entries: an address pattern, a range such as 192.168.0.0/16,
// or NAME=VALUE, which matches when the environment variable NAME equals
// VALUE without regard to case.

#include <cstdint>

// 1 when the address matches a pattern of the list (patterns separated by
// spaces or tabs). 0 when list or address is null or empty, the address is
// not a plain address text (is_valid_ip_text without wildcards) or the list
// fails is_valid_ip_list. With last_decides a later non-matching pattern
// undoes an earlier match; all callers pass false.
int ip_matches_filter(const char* filter, const char* address, bool last_decides);

// 1 when the address (exactly four parts) matches the pattern (one to four
// parts); empty parts from doubled dots are dropped from both.
int ip_pattern_match(const char* pattern, const char* address);

// 1 when one octet text matches one octet pattern (each 1-5 characters).
int octet_pattern_match(const char* pattern, const char* octet);

// 1 when the text is a plausible address: at most 16 characters, octets of
// at most three digits, at most three dots, no empty octet before a dot, and
// octets before a dot at most 255 unless wildcards are allowed; '?' and '*'
// only when they are. The last octet is not range-checked. A null or empty
// text counts as valid.
int is_valid_ip_text(const char* text, bool wildcards_allowed);

// 1 when the list is 1-255 characters and its last item with one to four
// dot-separated parts has only parts of one to three characters.
int is_valid_ip_list(const char* list);

// The address as a number, first octet in the top byte; missing octets are 0
// and characters other than digits, '.' and space are ignored. 0 for an
// empty text, an octet above 255 or a fifth octet.
std::uint32_t parse_ipv4(const char* text);

// n leading one bits for n 0-32; 0 otherwise.
std::uint32_t prefix_mask(int n);

// 1 when the address lies in the range "network/prefix" (prefix 1-32; the
// '/' at position 2-15). 0 for an empty address or a malformed range.
int ip_in_cidr(const char* range, const char* address);

// 1 when a line of the block file at path matches the address. With
// literal_prefix a line matches when it begins with the address text
// (case-sensitively); otherwise a line holding '/' is a range and any other
// line a pattern. With environment_lines a line that did not match and holds
// '=' is a NAME=VALUE test. 0 for an empty path or address, a missing or
// unreadable file, or no matching line.
int is_blocked_by_file(const char* address, const char* path, bool literal_prefix, bool environment_lines);
