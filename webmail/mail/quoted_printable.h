#pragma once
// Quoted-printable (RFC 2045) decoding, for the bytes of a download and for
// text shown on a page.

#include <string>

namespace wrenly {

enum class QuotedPrintableUse {
    // The sender's bytes: "=XX" is the byte it names (CR and NUL too), "="
    // before a line break or at the end is a soft break, any other "="
    // stays as written.
    kBytes,
    // As kBytes, but an encoded CR is dropped (the page folds at line feeds)
    // and an encoded NUL is left as written.
    kDisplay,
};

std::string decode_quoted_printable(const char* start, const char* end, QuotedPrintableUse use);

}  // namespace wrenly
