#include "webmail/mail/mime_decoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_render.h"

namespace wrenly {

namespace {

struct DecodeContext {
    int message;
    int columns;
    const char* script;
    const char* session;
    MimeReadProgress progress;
    // Alternatives that are not shown: every part inside is a link only.
    std::vector<TextSpan> hidden;
};

void debug_text(const char* text)
{
    if (!part_render_debug())
        return;
    fputs(text, stdout);
    fflush(stdout);
}

// A debug comment around text from the message, cut to limit bytes
// (0: whole) and escaped so that it cannot close the comment.
void debug_value(const char* before, const char* start, const char* end, size_t limit, const char* after)
{
    if (!part_render_debug())
        return;
    size_t length = start ? static_cast<size_t>(end - start) : 0;
    if (limit > 0 && length > limit)
        length = limit;
    fputs(before, stdout);
    print_html_escaped(header_text_to_utf8(start, length).c_str());
    fputs(after, stdout);
    fflush(stdout);
}

void debug_text_value(const char* before, const std::string& value, const char* after)
{
    debug_value(before, value.data(), value.data() + value.size(), 0, after);
}

void debug_block(const MimeEntity& entity)
{
    debug_value("<!-- 4 do{} decode_mime_block() Block start is [", entity.whole.start, entity.whole.end, 30, "]-->\n");
    debug_text_value("<!-- 5 decode_mime_block() Content type=[", entity.type, "]-->\n");
}

struct Alternative {
    TextSpan whole;
    std::string type;
};

bool note_alternative(void* context, const MimeEvent& event)
{
    if (event.depth == 1 && (event.kind == MimeEventKind::kPart || event.kind == MimeEventKind::kMultipart))
        static_cast<std::vector<Alternative>*>(context)->push_back({event.entity->whole, event.entity->type});
    return true;
}

bool is_rich(const std::string& type) { return type == "text/html" || type == "multipart/related"; }

// Hides every alternative but the one shown: the last rich one, else the
// last plain one, else the last.
void hide_other_alternatives(DecodeContext& decode, const MimeEntity& multipart)
{
    std::vector<Alternative> alternatives;
    walk_mime_parts(multipart.whole.start, multipart.whole.end, note_alternative, &alternatives, decode.progress);
    size_t shown = alternatives.size();
    for (size_t i = 0; i < alternatives.size(); ++i)
        if (is_rich(alternatives[i].type))
            shown = i;
    for (size_t i = 0; shown == alternatives.size() && i < alternatives.size(); ++i)
        if (alternatives[i].type == "text/plain")
            shown = i;
    if (shown == alternatives.size() && !alternatives.empty())
        shown = alternatives.size() - 1;
    for (size_t i = 0; i < alternatives.size(); ++i)
        if (i != shown)
            decode.hidden.push_back(alternatives[i].whole);
}

void print_part(DecodeContext& decode, const MimeEvent& event)
{
    const PartLink link{decode.message, event.sequence, decode.script, decode.session};
    debug_block(*event.entity);
    if (lies_within(decode.hidden, *event.entity)) {
        print_part_link_row(*event.entity, link, decode.columns);
        return;
    }
    debug_text("<!-- 9 PRINT decode_mime_block() is calling print_mime_row() -->\n");
    debug_text(format_text("<!-- *** sequence number incremented to %i -->\n", event.sequence).c_str());
    print_mime_row(*event.entity, link, decode.columns);
    debug_text("<!-- 10 PRINT End decode_mime_block() calling print_mime_row() -->\n");
}

void note_multipart(DecodeContext& decode, const MimeEvent& event)
{
    debug_block(*event.entity);
    debug_text_value("<!-- 6 decode_mime_block() NEW boundary=[", event.boundary, "]-->\n");
    if (!event.descends)
        return;
    debug_value("<!- 6a decode_mime_block() setup for recursion with tmp=[", event.entity->body.start,
                event.entity->body.end, 40, "] -->\n");
    debug_text("<!- * 7 Recursing * ------------------------------------------ -->\n");
    if (event.entity->type == "multipart/alternative" && !lies_within(decode.hidden, *event.entity))
        hide_other_alternatives(decode, *event.entity);
}

bool render_event(void* context, const MimeEvent& event)
{
    DecodeContext& decode = *static_cast<DecodeContext*>(context);
    switch (event.kind) {
    case MimeEventKind::kEnterLevel:
        debug_text("<!-- 1 ENTER (recursive) decode_mime_block() -->\n");
        debug_text_value("<!-- 2 decode_mime_block() boundary [", event.boundary, "]-->\n");
        debug_text(format_text("<!-- 3 Recursion depth is %i -->\n", event.depth).c_str());
        break;
    case MimeEventKind::kPart:
        print_part(decode, event);
        break;
    case MimeEventKind::kMultipart:
        note_multipart(decode, event);
        break;
    case MimeEventKind::kEmbeddedMessage:
        break;
    }
    return true;
}

// A message that is one text or HTML part: the rows of a message without
// parts, read by its own headers.
bool print_single_text(const MimeEntity& message, int columns)
{
    const bool is_html = message.type == "text/html";
    // A multipart without boundary has no parts to show: its raw body is text.
    const bool is_text = message.type == "text/plain" || (is_multipart(message) && message.boundary.empty());
    if ((!is_html && !is_text) || is_attachment(message))
        return false;
    const char* start = message.body.start;
    const char* end = message.body.end;
    const char* charset = message.charset.c_str();
    if (message.encoding == TransferEncoding::kQuotedPrintable && !is_html) {
        print_quoted_text_row(start, end, columns, true, charset);
        return true;
    }
    debug_text("<!-- 12 decode_mime_block calling print_plaintext_row (last clause) -->\n");
    debug_text_value("<!-- 13 decode_mime_block() Content-type:=[", message.type, "]-->\n");
    if (is_html)
        print_html_row(start, end, columns, message.encoding, charset);
    else
        print_plaintext_row(start, end, columns, true, message.encoding, charset);
    return true;
}

}  // namespace

void decode_mime_text(const char* start, const char* end, int message, int columns, const char* script,
                      const char* session, MimeReadProgress progress)
{
    debug_text("<!- *** Reset sequence number to 0 *** -->\n");
    if (!start || end <= start)
        return;
    const MimeEntity root = read_mime_entity(start, end, "text/plain");
    if (print_single_text(root, columns))
        return;
    DecodeContext decode{message, columns, script, session, progress, {}};
    walk_mime_parts(start, end, render_event, &decode, progress);
}

}  // namespace wrenly
