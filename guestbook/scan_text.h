#pragma once
// What a reader sees of an entry's field, folded for the keyword scan: a
// keyword that the browser would show is found however the poster encoded,
// marked up or disguised it. The stored entry is never changed.

#include <string>

namespace brindle {

// The field (bytes as posted) with its percent escapes decoded (only %XX
// with two hexadecimal digits), read as UTF-8 (else as windows-1252), parsed
// as HTML the way a browser does (character references decoded, tags and
// comments removed, the text of every element kept), then folded with
// folded_for_matching (invisible characters removed, look-alikes to Latin,
// simple case folding, white space runs to one space). The caller owns the
// result.
std::string text_for_keyword_scan(const std::string& field);

}  // namespace brindle
