#include "webmail/mail/html_depth.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <strings.h>

namespace wrenly {

namespace {

// HTML5's void elements: they never hold anything, so never nest.
constexpr const char* kVoidElements[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                         "input", "link", "meta", "param", "source", "track", "wbr"};

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool is_void_element(const std::string& html, size_t name_start, size_t name_end)
{
    const std::string name = html.substr(name_start, name_end - name_start);
    return std::any_of(std::begin(kVoidElements), std::end(kVoidElements),
                       [&name](const char* element) { return strcasecmp(element, name.c_str()) == 0; });
}

}  // namespace

std::string html_within_depth(const std::string& html, int max_depth)
{
    std::string kept;
    kept.reserve(html.size());
    int depth = 0;
    int left_out = 0;  // elements opened past max_depth and not yet closed
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        kept.append(html, at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos)
            break;
        if (html.compare(open, 4, "<!--") == 0) {
            const size_t close = html.find("-->", open + 4);
            const size_t end = close == std::string::npos ? html.size() : close + 3;
            kept.append(html, open, end - open);
            at = end;
            continue;
        }
        const bool closing = open + 1 < html.size() && html[open + 1] == '/';
        const size_t name_start = open + (closing ? 2 : 1);
        if (name_start >= html.size() || !is_letter(html[name_start])) {
            kept += '<';
            at = open + 1;
            continue;
        }
        const size_t close = html.find('>', name_start);
        const size_t end = close == std::string::npos ? html.size() : close + 1;
        size_t name_end = name_start;
        while (name_end < end && std::isalnum(static_cast<unsigned char>(html[name_end])))
            ++name_end;
        bool keep = true;
        if (closing) {
            keep = left_out == 0;
            if (left_out > 0)
                --left_out;
            else if (depth > 0)
                --depth;
        } else if (!is_void_element(html, name_start, name_end) && !(close != std::string::npos && html[close - 1] == '/')) {
            keep = depth < max_depth && left_out == 0;
            if (keep)
                ++depth;
            else
                ++left_out;
        }
        if (keep)
            kept.append(html, open, end - open);
        at = end;
    }
    return kept;
}

}  // namespace wrenly
