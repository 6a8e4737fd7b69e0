#include "guestbook/entry_html.h"

#include <cstdlib>
#include <cstring>
#include <gumbo.h>
#include <strings.h>

#include "guestbook/allowed_tags.h"
#include "toolkit/html_escape.h"

namespace brindle {

namespace {

enum class AttributeKind { plain, link, image };

struct KeptAttribute {
    const char* name;
    AttributeKind kind;
};

// Presentation only: none of these runs script, sends a request of its own
// or lifts the element out of the text flow (so never style, event
// handlers, ping, srcset or formaction).
constexpr KeptAttribute kKeptAttributes[] = {
    {"href", AttributeKind::link}, {"src", AttributeKind::image}, {"alt", AttributeKind::plain},
    {"title", AttributeKind::plain}, {"width", AttributeKind::plain}, {"height", AttributeKind::plain},
    {"align", AttributeKind::plain}, {"color", AttributeKind::plain}, {"size", AttributeKind::plain},
    {"face", AttributeKind::plain}, {"border", AttributeKind::plain},
};

// Absolute addresses only: a relative one would act on this guestbook's own
// pages with the reader's rights.
constexpr const char* kLinkSchemes[] = {"http://", "https://", "mailto:"};
constexpr const char* kImageSchemes[] = {"http://", "https://"};

// Elements whose content is not text for a reader: code (script, style),
// markup kept for other readers or never shown (noscript, noembed,
// noframes, iframe, the document title; templates are nodes of their own)
// and drawings or formulas in another markup language (svg, math). They go
// with their content. Any other element that is not allowed gives way to
// its content, so the words a visitor wrapped in it stay readable.
constexpr GumboTag kHiddenContentTags[] = {
    GUMBO_TAG_SCRIPT,  GUMBO_TAG_STYLE,  GUMBO_TAG_NOSCRIPT, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES,
    GUMBO_TAG_IFRAME,  GUMBO_TAG_TITLE,  GUMBO_TAG_SVG,      GUMBO_TAG_MATH,
};

constexpr GumboTag kVoidTags[] = {GUMBO_TAG_BR, GUMBO_TAG_HR, GUMBO_TAG_IMG};

// Bytes above 0x7F travel through the parser as the private-use characters
// U+F780..U+F7FF: the parser would replace bytes that are not UTF-8, and the
// stored text's character set is the page's concern, not the parser's.
constexpr char32_t kRawByteBase = 0xF700;

// A dropped element can change how the parser reads what it held (an
// applet or a caption is a scope of its own, a table moves text that stands
// in it out in front of it), so the result is read and written again until
// it comes back unchanged.
constexpr int kMaxPasses = 4;

template <std::size_t N>
bool is_one_of(GumboTag tag, const GumboTag (&tags)[N])
{
    for (const GumboTag t : tags) {
        if (t == tag) {
            return true;
        }
    }
    return false;
}

std::string with_raw_bytes_lifted(const char* html, std::size_t length)
{
    std::string lifted;
    lifted.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(html[i]);
        if (byte < 0x80) {
            lifted += static_cast<char>(byte);
        } else {
            const char32_t c = kRawByteBase + byte;
            lifted += static_cast<char>(0xE0 | (c >> 12));
            lifted += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            lifted += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return lifted;
}

// Text from the parser (well-formed UTF-8) for the page: ASCII escaped for
// text and attributes alike, lifted bytes as themselves, every other
// character as a numeric reference.
void append_escaped_text(std::string& out, const char* text)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const unsigned char* ascii_end = at;
        while (*ascii_end != 0 && *ascii_end < 0x80) {
            ++ascii_end;
        }
        append_html_escaped(out, reinterpret_cast<const char*>(at), ascii_end - at);
        at = ascii_end;
        if (*at == 0) {
            break;
        }
        const int continuation_bytes = *at >= 0xF0 ? 3 : *at >= 0xE0 ? 2 : 1;
        char32_t c = *at++ & (0x3F >> continuation_bytes);
        for (int i = 0; i < continuation_bytes && *at != 0; ++i) {
            c = (c << 6) | (*at++ & 0x3F);
        }
        if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) {
            out += static_cast<char>(c - kRawByteBase);
        } else {
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ';';
        }
    }
}

// The address as a browser's URL parser takes it: tabs and line breaks are
// removed wherever they stand, control characters and spaces at both ends.
std::string url_as_parsed(const char* value)
{
    std::string url;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c != '\t' && *c != '\n' && *c != '\r') {
            url += *c;
        }
    }
    const auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!url.empty() && is_edge(url.back())) {
        url.pop_back();
    }
    std::size_t start = 0;
    while (start < url.size() && is_edge(url[start])) {
        ++start;
    }
    return url.substr(start);
}

template <std::size_t N>
bool has_scheme(const std::string& url, const char* const (&schemes)[N])
{
    for (const char* scheme : schemes) {
        if (strncasecmp(url.c_str(), scheme, std::strlen(scheme)) == 0) {
            return true;
        }
    }
    return false;
}

const KeptAttribute* kept_attribute(const char* name)
{
    for (const KeptAttribute& attribute : kKeptAttributes) {
        if (std::strcmp(attribute.name, name) == 0) {
            return &attribute;
        }
    }
    return nullptr;
}

void append_attributes(std::string& out, const GumboVector& attributes)
{
    for (unsigned i = 0; i < attributes.length; ++i) {
        const GumboAttribute* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        const KeptAttribute* kept = kept_attribute(attribute->name);
        if (kept == nullptr) {
            continue;
        }
        std::string value = attribute->value;
        if (kept->kind != AttributeKind::plain) {
            value = url_as_parsed(attribute->value);
            if (kept->kind == AttributeKind::link ? !has_scheme(value, kLinkSchemes)
                                                  : !has_scheme(value, kImageSchemes)) {
                continue;
            }
        }
        out += ' ';
        out += attribute->name;
        out += "=\"";
        append_escaped_text(out, value.c_str());
        out += '"';
    }
}

void append_node(std::string& out, const GumboNode* node);

void append_children(std::string& out, const GumboVector& children)
{
    for (unsigned i = 0; i < children.length; ++i) {
        append_node(out, static_cast<const GumboNode*>(children.data[i]));
    }
}

bool starts_with_line_feed(const GumboVector& children)
{
    if (children.length == 0) {
        return false;
    }
    const GumboNode* first = static_cast<const GumboNode*>(children.data[0]);
    return (first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text[0] == '\n';
}

void append_element(std::string& out, const GumboElement& element)
{
    if (is_one_of(element.tag, kHiddenContentTags)) {
        return;
    }
    const char* name = gumbo_normalized_tagname(element.tag);
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML || !is_allowed_tag_name(name)) {
        append_children(out, element.children);
        return;
    }
    out += '<';
    out += name;
    append_attributes(out, element.attributes);
    out += '>';
    if (is_one_of(element.tag, kVoidTags)) {
        return;
    }
    // The parser drops a line feed right after <pre>, so a text that starts
    // with one needs another in front.
    if (element.tag == GUMBO_TAG_PRE && starts_with_line_feed(element.children)) {
        out += '\n';
    }
    append_children(out, element.children);
    out += "</";
    out += name;
    out += '>';
}

// Comments and templates are dropped with what they hold: they show
// nothing, and older browsers act on markup inside some comments.
void append_node(std::string& out, const GumboNode* node)
{
    switch (node->type) {
    case GUMBO_NODE_ELEMENT:
        append_element(out, node->v.element);
        break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        append_escaped_text(out, node->v.text.text);
        break;
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_COMMENT:
    case GUMBO_NODE_TEMPLATE:
        break;
    }
}

// The parser leaves the quirks mode of a fragment's document unset, and
// that decides whether a table closes an open paragraph; zeroed memory makes
// every parse read the fragment alike (in no-quirks mode, where the written
// end tags mean the same as in the page's quirks mode).
void* allocate_zeroed(void*, std::size_t size) { return std::calloc(1, size); }

std::string written_back_once(const std::string& html)
{
    const std::string lifted = with_raw_bytes_lifted(html.data(), html.size());
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate_zeroed;
    // Read as the browser meets it: inside the message's table cell.
    options.fragment_context = GUMBO_TAG_TD;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, lifted.data(), lifted.size());
    std::string out;
    append_children(out, output->root->v.element.children);
    gumbo_destroy_output(&options, output);
    return out;
}

}  // namespace

void append_entry_html(std::string& out, const char* html, std::size_t length)
{
    std::string written = written_back_once(std::string(html, length));
    for (int pass = 1; pass < kMaxPasses; ++pass) {
        std::string again = written_back_once(written);
        if (again == written) {
            break;
        }
        written.swap(again);
    }
    out += written;
}

}  // namespace brindle
