#pragma once
// Text folded for comparison: two texts that a reader takes for the same
// words fold to the same UTF-8 text, so a substring search on the folded
// forms finds a word whatever its letter case.

#include <string>

// The UTF-8 text with Unicode simple case folding applied to every
// character (malformed bytes become U+FFFD). ASCII folds to lower case.
std::string folded_for_matching(const std::string& utf8);

// The simple case folding of one code point (itself when it has none).
char32_t simple_case_fold(char32_t c);
