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
// ';') on is. Entries: a filter item (below), or NAME=VALUE, which matches
// when the environment variable NAME equals VALUE without regard to case.
//
// Filter item, the one grammar of the filter settings and the block files
// of both programs: a CIDR range "192.168.0.0/16", a range of addresses
// "10.0.0.1-10.0.0.9" (both ends included), or a pattern.

#include <cstdint>
#include <string>

// 1 when the address matches an item of the list (filter items separated by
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

// 1 when the list is 1-255 characters and its last item is valid: a CIDR
// range with a plain network and a prefix 1-32, an address range with plain
// ends, or a pattern (items of more than four parts are passed over) whose
// parts are one to three characters.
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

// The address a limit per poster counts: an IPv6 address by its /64
// network ("2001:db8:1:2::/64"; one holder gets all of it), any other text
// as it stands.
std::string poster_network(const char* address);

// 1 when the address lies in "first-last" (plain addresses, both included).
int ip_in_range(const char* range, const char* address);

// 1 when the address matches the filter item.
int ip_item_matches(const char* item, const char* address);

// 1 when a line of the block file at path matches the address. With
// literal_prefix a line matches when it begins with the address text
// (case-sensitively); otherwise when it is a filter item the address
// matches. With environment_lines a line that did not match and holds
// '=' is a NAME=VALUE test. 0 for an empty path or address, a missing or
// unreadable file, or no matching line.
int is_blocked_by_file(const char* address, const char* path, bool literal_prefix, bool environment_lines);
