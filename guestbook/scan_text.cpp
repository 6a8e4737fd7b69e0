#include "guestbook/scan_text.h"

#include <cctype>
#include <cstring>
#include <gumbo.h>
#include <strings.h>

#include "toolkit/request.h"
#include "toolkit/text_fold.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

// The parser (gumbo 0.10) aborts on some markup in svg and math content, so
// those elements are renamed before it sees them: an unknown element keeps
// its text as they would.
constexpr const char* kForeignTags[] = {"svg", "math"};

// A control byte that an escape makes becomes a space, as the designed
// decoder had it: a NUL would end the text before the rest is scanned.
std::string percent_decoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '%' && i + 2 < text.size() &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2]));
        if (escape) {
            const unsigned char byte = hex_pair_to_byte(text.c_str() + i + 1);
            out += byte < ' ' ? ' ' : static_cast<char>(byte);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string without_foreign_tags(const std::string& html)
{
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        out += html[i];
        if (html[i] != '<') {
            continue;
        }
        const std::size_t name = html[i + 1] == '/' ? i + 2 : i + 1;
        for (const char* tag : kForeignTags) {
            if (strncasecmp(html.c_str() + name, tag, std::strlen(tag)) == 0) {
                out.append(html, i + 1, name - i - 1);
                out += 'x';
                i = name - 1;
                break;
            }
        }
    }
    return out;
}

void append_text(std::string& out, const GumboNode* node)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += node->v.text.text;
        break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
            append_text(out, static_cast<const GumboNode*>(node->v.element.children.data[i]));
        }
        break;
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_COMMENT:
        break;
    }
}

std::string reader_text(const std::string& html)
{
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_TD;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string text;
    append_text(text, output->root);
    gumbo_destroy_output(&options, output);
    return text;
}

}  // namespace

std::string text_for_keyword_scan(const std::string& field)
{
    const std::string decoded = percent_decoded(field);
    const std::string utf8 = utf8_or_windows_1252(decoded.data(), decoded.size());
    return folded_for_matching(reader_text(without_foreign_tags(utf8)));
}

}  // namespace brindle
