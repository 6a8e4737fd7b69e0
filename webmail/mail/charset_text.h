#pragma once
// Conversion of text taken from a message to UTF-8, the character set of
// every webmail page.

#include <cstddef>
#include <string>

namespace wrenly {

// The bytes (up to length, or up to a NUL before it) read in the named
// character set and written as UTF-8. A null, empty, malformed or unknown
// name reads the bytes as windows-1252; bytes that are not valid in the
// character set become U+FFFD. Never fails; the caller owns the result.
std::string text_to_utf8(const char* bytes, size_t length, const char* charset);

// Text of a header line that is not an encoded word: kept when it is valid
// UTF-8 (mailers that send raw UTF-8 headers), else read as windows-1252.
std::string header_text_to_utf8(const char* bytes, size_t length);

// UTF-8 text (as text_to_utf8 gives it) as code points and back, for cuts
// that count characters. Malformed bytes become U+FFFD.
std::u32string utf8_to_code_points(const std::string& text);
std::string code_points_to_utf8(const std::u32string& text);

// The longest start of text of at most max_bytes bytes that does not end
// inside a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t max_bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool is_valid_utf8(const char* bytes, size_t length);

}  // namespace wrenly
