#pragma once
// Conversion of text taken from a message to UTF-8, the character set of
// every webmail page.

#include <cstddef>
#include <string>

#include "toolkit/utf8_text.h"

namespace wrenly {

// The bytes (up to length, or up to a NUL before it) read in the named
// character set and written as UTF-8. A null, empty, malformed or unknown
// name reads the bytes as windows-1252; bytes that are not valid in the
// character set become U+FFFD. Never fails; the caller owns the result.
std::string text_to_utf8(const char* bytes, size_t length, const char* charset);

// Text of a header line that is not an encoded word: kept when it is valid
// UTF-8 (mailers that send raw UTF-8 headers), else read as windows-1252.
std::string header_text_to_utf8(const char* bytes, size_t length);

}  // namespace wrenly
