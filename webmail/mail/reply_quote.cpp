#include "webmail/mail/reply_quote.h"

#include <gumbo.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "webmail/mail/html_depth.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/part_render.h"

namespace wrenly {

namespace {

// What a browser does not show as text.
constexpr GumboTag kHiddenTags[] = {GUMBO_TAG_HEAD, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE};
// Set off by a blank line before and after. HR is here too, so a rule shows only as that blank
// line.
constexpr GumboTag kParagraphTags[] = {GUMBO_TAG_P,  GUMBO_TAG_H1,         GUMBO_TAG_H2,    GUMBO_TAG_H3,
                                       GUMBO_TAG_H4, GUMBO_TAG_H5,         GUMBO_TAG_H6,    GUMBO_TAG_UL,
                                       GUMBO_TAG_OL, GUMBO_TAG_DL,         GUMBO_TAG_PRE,   GUMBO_TAG_TABLE,
                                       GUMBO_TAG_HR, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_FIGURE};
// These start and end on a line of their own, without a blank line.
constexpr GumboTag kLineTags[] = {GUMBO_TAG_DIV,     GUMBO_TAG_LI,     GUMBO_TAG_TR,      GUMBO_TAG_DT,
                                  GUMBO_TAG_DD,      GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_HEADER,
                                  GUMBO_TAG_FOOTER,  GUMBO_TAG_NAV,     GUMBO_TAG_ASIDE,   GUMBO_TAG_MAIN,
                                  GUMBO_TAG_ADDRESS, GUMBO_TAG_FORM,    GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER};

template <size_t N>
bool is_one_of(GumboTag tag, const GumboTag (&tags)[N])
{
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// The text of html_as_text as it is written: white space waits until the
// next visible character, and so do the line breaks that blocks ask for.
struct TextWriter {
    std::string out;
    // A depth rather than a flag, so that closing an inner pre leaves the outer one's white space
    // preserved.
    int pre_depth = 0;
    int wanted_breaks = 0;  // 1: a new line, 2: a blank line before the next text
    bool wanted_space = false;
};

void end_line(TextWriter& w)
{
    // For text of nothing but spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so all
    // of it is erased.
    w.out.erase(w.out.find_last_not_of(' ') + 1);
    w.out += '\n';
}

void want_breaks(TextWriter& w, int breaks)
{
    // The larger request wins instead of adding up: a div closing inside a blockquote asks for 1
    // and then 2, and one blank line results. The waiting space is dropped because the break takes
    // its place.
    w.wanted_breaks = std::max(w.wanted_breaks, breaks);
    w.wanted_space = false;
}

// Writes what waits before visible text: the line breaks (none at the
// start), else the space (none at a line start).
void write_waiting(TextWriter& w)
{
    if (w.wanted_breaks > 0 && !w.out.empty()) {
        // Line ends already written count towards the request. After "a" two are added for a blank
        // line; after "a\n", left by a br, only one.
        int present = 0;
        for (auto it = w.out.rbegin(); it != w.out.rend() && *it == '\n' && present < 2; ++it)
            ++present;
        for (int i = present; i < w.wanted_breaks; ++i)
            end_line(w);
    } else if (w.wanted_space && !w.out.empty() && w.out.back() != '\n') {
        w.out += ' ';
    }
    w.wanted_breaks = 0;
    w.wanted_space = false;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void write_text(TextWriter& w, const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (w.pre_depth == 0 && is_html_space(*p)) {
            // A run of white space collapses into this one flag, and next to a waiting line break
            // it counts for nothing.
            w.wanted_space = w.wanted_space || w.wanted_breaks == 0;
            continue;
        }
        // Reached only inside pre, where dropping CR makes CR LF a single line end.
        if (*p == '\r')
            continue;
        write_waiting(w);
        if (*p == '\n') {
            end_line(w);
        } else if (std::strncmp(p, "\xC2\xA0", 2) == 0) {
            // A no-break space (&nbsp;) is a space in plain text.
            w.out += ' ';
            // Steps over the first byte of the pair; the loop's own increment passes the second.
            ++p;
        } else {
            w.out += *p;
        }
    }
}

void open_element(TextWriter& w, GumboTag tag)
{
    if (tag == GUMBO_TAG_BR) {
        // Breaks asked for by an earlier block must come out before this one: "<div>a</div><br>b"
        // gives "a", an empty line, then "b".
        write_waiting(w);
        end_line(w);
    } else if (is_one_of(tag, kParagraphTags)) {
        want_breaks(w, 2);
    } else if (is_one_of(tag, kLineTags)) {
        want_breaks(w, 1);
    }
    if (tag == GUMBO_TAG_LI) {
        // The marker is visible text, so the line break just requested for the item has to be
        // written before it. Two items "a" and "b" become "- a\n- b"; numbered lists get the same
        // dash.
        write_waiting(w);
        w.out += "- ";
    }
    if (tag == GUMBO_TAG_PRE)
        ++w.pre_depth;
}

void close_element(TextWriter& w, GumboTag tag)
{
    if (is_one_of(tag, kParagraphTags)) {
        want_breaks(w, 2);
    } else if (is_one_of(tag, kLineTags)) {
        want_breaks(w, 1);
    } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        // Keeps neighbouring cells apart, "a b" for two cells, unless a block inside the cell
        // already asked for a line break.
        w.wanted_space = w.wanted_breaks == 0;
    }
    if (tag == GUMBO_TAG_PRE)
        --w.pre_depth;
}

// Every block the parser asks for, freed together at the end: the parser's
// own release walks the tree recursively, which a mail nesting elements a
// few hundred thousand deep would overflow.
struct ParserMemory {
    std::vector<void*> blocks;
};

void* allocate_parser_block(void* userdata, size_t size)
{
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    void* block = std::malloc(size > 0 ? size : 1);
    if (block)
        static_cast<ParserMemory*>(userdata)->blocks.push_back(block);
    return block;
}

// Must stay empty: html_as_text frees each recorded block once at the end, and freeing here as
// well would release it twice.
void keep_parser_block(void*, void*) {}

// Walks the tree with a stack of its own, for the same reason.
void write_tree(TextWriter& w, const GumboNode* root)
{
    // Each entry is an open element and the index of its next child. The root is pushed without
    // open_element, though close_element does run for it.
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
    while (!stack.empty()) {
        const GumboNode* node = stack.back().first;
        const GumboVector& children = node->v.element.children;
        if (stack.back().second == children.length) {
            close_element(w, node->v.element.tag);
            stack.pop_back();
            continue;
        }
        // The index is advanced before the push below, which may reallocate the stack. node and
        // children point into the parser's tree and are unaffected.
        const auto* child = static_cast<const GumboNode*>(children.data[stack.back().second++]);
        if (child->type == GUMBO_NODE_ELEMENT && !is_one_of(child->v.element.tag, kHiddenTags)) {
            open_element(w, child->v.element.tag);
            stack.push_back({child, 0});
        } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                   child->type == GUMBO_NODE_CDATA) {
            write_text(w, child->v.text.text);
        }
    }
}

struct QuotableParts {
    MimeEntity plain;
    MimeEntity html;
};

bool note_quotable_part(void* context, const MimeEvent& event)
{
    auto& parts = *static_cast<QuotableParts*>(context);
    const MimeEntity& part = *event.entity;
    if (event.kind != MimeEventKind::kPart || is_attachment(part))
        return true;
    if (part.type == "text/plain") {
        parts.plain = part;
        return false;
    }
    if (!parts.html.whole.start && part.type == "text/html")
        parts.html = part;
    return true;
}

// The part's text decoded by its transfer encoding and charset; HTML
// reduced to text.
std::string part_text(const MimeEntity& part)
{
    const std::string text = decode_part_text(part.body.start, part.body.end, part.encoding, part.charset.c_str());
    return part.type == "text/html" ? html_as_text(text) : text;
}

// The lines of text without their ends (CR LF or LF), trailing empty lines
// dropped.
std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        // A last line without LF runs to the end of the text; start then becomes size + 1, which
        // ends the loop.
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = stop + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

struct ForwardedParts {
    std::vector<int> numbers;
    // Embedded messages carried whole: nothing inside them is carried again.
    std::vector<TextSpan> carried;
};

bool note_forwarded_part(void* context, const MimeEvent& event)
{
    auto& parts = *static_cast<ForwardedParts*>(context);
    const MimeEntity& part = *event.entity;
    // The message itself (a message of one part) is what the forward quotes.
    if (event.kind != MimeEventKind::kPart || !event.parent || lies_within(parts.carried, part))
        return true;
    if (is_embedded_message(part))
        parts.carried.push_back(part.whole);
    if (is_attachment(part) || is_embedded_message(part) || !part_file_name(part.whole.start, part.whole.end).empty())
        parts.numbers.push_back(event.sequence);
    return true;
}

}  // namespace

std::string original_text(const char* start, const char* end)
{
    QuotableParts parts;
    walk_mime_parts(start, end, note_quotable_part, &parts);
    if (parts.plain.whole.start)
        return part_text(parts.plain);
    return parts.html.whole.start ? part_text(parts.html) : std::string();
}

std::string html_as_text(const std::string& html)
{
    ParserMemory memory;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate_parser_block;
    options.deallocator = keep_parser_block;
    options.userdata = &memory;
    // Each recorded error copies the stack of open elements: quadratic in
    // the nesting, and nothing here reads them.
    options.max_errors = 0;
    const std::string held = html_within_depth(html);
    const GumboOutput* output = gumbo_parse_with_options(&options, held.data(), held.size());
    TextWriter w;
    write_tree(w, output->root);
    for (void* block : memory.blocks)
        std::free(block);
    // Line breaks stand in a row only after br; keep one blank line at most.
    std::string text;
    for (char c : w.out) {
        if (c != '\n' || text.size() < 2 || text[text.size() - 1] != '\n' || text[text.size() - 2] != '\n')
            text += c;
    }
    text.erase(0, text.find_first_not_of('\n'));
    text.erase(text.find_last_not_of(" \n") + 1);
    return text;
}

// Date "D", sender "S" and text "Hi\n\nBye\n" give "On D, S wrote:\n> Hi\n> \n> Bye\n". Without a
// date the introduction starts at the sender.
std::string quoted_reply(const std::string& date, const std::string& sender, const std::string& text)
{
    std::string quote = (date.empty() ? "" : "On " + date + ", ") + sender + " wrote:\n";
    for (const std::string& line : text_lines(text))
        quote += "> " + line + "\n";
    return quote;
}

std::string forwarded_text(const char* headers, const std::string& text)
{
    std::string forward = "---------- Forwarded message ----------\n";
    // Each name serves both as the lookup key and as the printed label, hence the colon and space.
    // Fields without a value are left out.
    for (const char* name : {"From: ", "Date: ", "Subject: ", "To: "}) {
        const std::string value = header_display_text(headers, name);
        if (!value.empty())
            forward += name + value + "\n";
    }
    forward += "\n";
    for (const std::string& line : text_lines(text))
        forward += line + "\n";
    return forward;
}

std::vector<int> forwarded_part_numbers(const char* start, const char* end)
{
    ForwardedParts parts;
    walk_mime_parts(start, end, note_forwarded_part, &parts);
    return parts.numbers;
}

}  // namespace wrenly
