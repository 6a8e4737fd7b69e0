#include "toolkit/text_fold.h"

#include <algorithm>
#include <iterator>

#include "toolkit/utf8_text.h"

namespace {

struct FoldPair {
    char32_t from;
    char32_t to;
};

constexpr FoldPair kCaseFolding[] = {
#include "toolkit/case_folding_table.inc"
};

}  // namespace

char32_t simple_case_fold(char32_t c)
{
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    }
    const FoldPair* end = std::end(kCaseFolding);
    const FoldPair* found =
        std::lower_bound(std::begin(kCaseFolding), end, c, [](const FoldPair& p, char32_t v) { return p.from < v; });
    return found != end && found->from == c ? found->to : c;
}

std::string folded_for_matching(const std::string& utf8)
{
    std::u32string text = utf8_to_code_points(utf8);
    for (char32_t& c : text) {
        c = simple_case_fold(c);
    }
    return code_points_to_utf8(text);
}
