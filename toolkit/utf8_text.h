#pragma once
// UTF-8, the character set of every page: checks, cuts that never split a
// character, code points and back, and the reading of older text that is not
// UTF-8 (windows-1252, the single-byte set such text was written in).

#include <cstddef>
#include <string>

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool is_valid_utf8(const char* bytes, size_t length);

// The number of bytes of text (up to its NUL, at most limit) that end on a
// character boundary: a well-formed UTF-8 sequence that the limit would cut
// is left out whole. Other bytes count one each, so text that is not UTF-8
// is cut at the limit as before.
size_t utf8_cut_length(const char* text, size_t limit);

// The bytes (up to length, or up to a NUL before it) as they are when they
// are valid UTF-8, else read as windows-1252 (its five unassigned bytes
// become U+FFFD). Empty for null bytes; the caller owns the result.
std::string utf8_or_windows_1252(const char* bytes, size_t length);

// UTF-8 text as code points and back, for work that counts characters.
// Malformed bytes become U+FFFD.
std::u32string utf8_to_code_points(const std::string& text);
std::string code_points_to_utf8(const std::u32string& text);
