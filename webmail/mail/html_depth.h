#pragma once
// HTML of a mail held to a nesting depth before an HTML5 parser reads it:
// the parser's work for each tag grows with the elements open around it, so
// a few hundred kilobytes of nested elements would take minutes.

#include <cstddef>
#include <string>

namespace wrenly {

// Deeper than this, start tags (and their end tags) are left out; the text
// inside them stays.
inline constexpr int kMaxHtmlDepth = 256;

// The html with every start tag that would open an element deeper than
// max_depth left out, together with the end tag that closes it, as the
// tags are counted in the text: a start tag opens (unless it is a void
// element or ends in "/>"), an end tag closes; comments are copied
// whole. Text, attributes and all other tags are copied as they are.
std::string html_within_depth(const std::string& html, int max_depth = kMaxHtmlDepth);

}  // namespace wrenly
