#pragma once
// Conversion of text taken from a message to UTF-8, the character set of
// every webmail page.

#include <cstddef>
#include <string>

#include "toolkit/utf8_text.h"

namespace wrenly {

// The bytes (up to length; a NUL byte is left out) read in the named
// character set and written as UTF-8. The name is read in any letter case,
// without an RFC 2231 language ("utf-8*en"), and by the wider set mailers
// mean by it (gb2312 as GB18030, ks_c_5601-1987 as CP949, shift_jis as
// CP932, us-ascii as UTF-8). A null, empty, malformed or unknown name reads
// the bytes as windows-1252; bytes that are not valid in the character set
// become U+FFFD. Never fails; the caller owns the result.
std::string text_to_utf8(const char* bytes, size_t length, const char* charset);

// Text of a header line that is not an encoded word: kept when it is valid
// UTF-8 (mailers that send raw UTF-8 headers), else read as windows-1252.
std::string header_text_to_utf8(const char* bytes, size_t length);

}  // namespace wrenly
