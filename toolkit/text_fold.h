#pragma once
// Text folded for comparison: two texts that a reader takes for the same
// words fold to the same UTF-8 text, so a substring search on the folded
// forms finds a word however it was dressed up: in another letter case, with
// invisible characters inside it, in full-width forms or with Cyrillic or
// Greek letters that look Latin.

#include <string>

// The UTF-8 text (malformed bytes become U+FFFD), character by character:
// default-ignorable characters (soft hyphen, zero-width space and joiners,
// direction marks, variation selectors, fillers, tags) are removed; Unicode
// simple case folding applies (ASCII letters fold to lower case); then
// full-width ASCII forms become ASCII and Cyrillic and Greek letters that
// look like a Latin letter become that small Latin letter (Cyrillic "а" and
// "А" both "a"); each run of white space becomes one space. The caller owns
// the result.
std::string folded_for_matching(const std::string& utf8);

// The simple case folding of one code point (itself when it has none).
char32_t simple_case_fold(char32_t c);
