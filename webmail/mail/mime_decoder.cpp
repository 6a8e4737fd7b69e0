#include "webmail/mail/mime_decoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

struct DecodeContext {
    int message;
    int columns;
    const char* script;
    const char* session;
    bool has_boundary;
    bool single_block = false;
    TextSpan block;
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

void print_untyped_block(TextSpan block)
{
    if (block.end - block.start < 1 || !get_multiline_value(block.start, block.end, "content-type: "))
        return;
    // The lookups share one buffer: the encoding is read before the next one.
    const TransferEncoding encoding =
        transfer_encoding_from_name(part_header_value(block.start, block.end, "Content-Transfer-Encoding: ", nullptr));
    const char* charset = part_header_value(block.start, block.end, "Content-type: ", "charset=");
    const std::string charset_name = charset ? charset : "";
    fputs("<pre>", stdout);
    print_text_block(block.start, block.end, true, encoding, charset_name.c_str());
    fputs("</pre>\n", stdout);
}

bool render_event(void* context, const MimeEvent& event)
{
    DecodeContext& decode = *static_cast<DecodeContext*>(context);
    switch (event.kind) {
    case MimeEventKind::kEnterLevel:
        debug_text("<!-- 1 ENTER (recursive) decode_mime_block() -->\n");
        debug_value("<!-- 2 decode_mime_block() boundary [", event.boundary, event.boundary + strlen(event.boundary),
                    0, "]-->\n");
        debug_text(format_text("<!-- 3 Recursion depth is %i -->\n", event.depth).c_str());
        break;
    case MimeEventKind::kBlock:
        debug_value("<!-- 4 do{} decode_mime_block() Block start is [", event.text.start, event.text.end, 30,
                    "]-->\n");
        if (event.type.start)
            debug_value("<!-- 5 decode_mime_block() Content type=[", event.type.start, event.type.end, 0, "]-->\n");
        break;
    case MimeEventKind::kPart:
        debug_text("<!-- 9 PRINT decode_mime_block() is calling print_mime_row() -->\n");
        debug_text(format_text("<!-- *** sequence number incremented to %i -->\n", event.sequence).c_str());
        print_mime_row(decode.message, event.text.start, event.text.end, decode.columns, decode.script,
                       decode.session, event.sequence);
        debug_text("<!-- 10 PRINT End decode_mime_block() calling print_mime_row() -->\n");
        break;
    case MimeEventKind::kMultipart:
        debug_value("<!-- 6 decode_mime_block() NEW boundary=[", event.boundary, event.boundary + strlen(event.boundary),
                    0, "]-->\n");
        if (event.descends) {
            debug_value("<!- 6a decode_mime_block() setup for recursion with tmp=[", event.nested.start,
                        event.nested.end, 40, "] -->\n");
            debug_text("<!- * 7 Recursing * ------------------------------------------ -->\n");
        }
        break;
    case MimeEventKind::kMultipartWithoutBoundary:
        debug_text("<!-- 8 recursion multipart with NO BOUNDARY found -->\n");
        break;
    case MimeEventKind::kUntyped:
        debug_text("<!-- 11 decode_mime_block calling print_plaintext_row -->\n");
        debug_text(format_text("<!-- *** sequence number incremented to %i -->\n", event.sequence).c_str());
        if (!decode.has_boundary) {
            decode.single_block = true;
            decode.block = event.text;
        } else {
            print_untyped_block(event.text);
        }
        break;
    }
    return true;
}

// A message without parts: its own headers say how the one block is shown.
void print_single_block(const char* headers, TextSpan block, int columns)
{
    const char* encoding_name = transfer_encoding_of(headers);
    const TransferEncoding encoding = transfer_encoding_from_name(encoding_name);
    const char* charset_value = content_charset_of(headers);
    const std::string charset = charset_value ? charset_value : "";
    const char* type_value = content_type_of(headers);
    const std::string type = type_value ? type_value : "";
    const bool is_html = strcasecmp(type.c_str(), "text/html") == 0;
    if (encoding == TransferEncoding::kQuotedPrintable && !is_html) {
        print_quoted_text_row(block.start, block.end, columns, true, charset.c_str());
        return;
    }
    debug_text("<!-- 12 decode_mime_block calling print_plaintext_row (last clause) -->\n");
    debug_value("<!-- 13 decode_mime_block() Content-type:=[", type.data(), type.data() + type.size(), 0, "]-->\n");
    if (is_html)
        print_html_row(block.start, block.end, columns, encoding, charset.c_str());
    else
        print_plaintext_row(block.start, block.end, columns, true, encoding, charset.c_str());
}

}  // namespace

void decode_mime_text(const char* headers, const char* body, const char* boundary, int message, int columns,
                      const char* script, const char* session)
{
    debug_text("<!- *** Reset sequence number to 0 *** -->\n");
    if (!body || !*body)
        return;
    DecodeContext decode{message, columns, script, session, boundary && *boundary, false, TextSpan{}};
    walk_mime_parts(body, body + strlen(body), boundary, render_event, &decode);
    if (decode.single_block)
        print_single_block(headers, decode.block, columns);
}

void decode_mime_block(Pop3Client& client, int message, const char* body, const char* boundary, int columns,
                       const char* script, const char* session)
{
    const char* headers = message > 0 && client.is_logged_in() ? client.header_block(message) : nullptr;
    decode_mime_text(headers, body, boundary, message, columns, script, session);
}

}  // namespace wrenly
