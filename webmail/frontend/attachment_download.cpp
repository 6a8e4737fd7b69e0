#include "webmail/frontend/attachment_download.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/frontend/retrieved_message.h"
#include "webmail/mail/base64.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/mail/quoted_printable.h"

namespace wrenly {

namespace {

constexpr int kMaxTypeLength = 256;
constexpr int kMaxFileNameLength = 246;
constexpr char kDefaultType[] = "Application/Octet-Stream";

bool is_type_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$&+-.^_", c) != nullptr;
}

// The type/subtype at the start of the header value, or the default when
// the value has no such shape; parameters and anything else are dropped.
std::string media_type(const char* value)
{
    std::string type;
    bool slash = false;
    for (const char* c = value ? value : ""; *c && type.size() < kMaxTypeLength; ++c) {
        if (*c == '/' && !slash && !type.empty()) {
            slash = true;
        } else if (!is_type_char(*c)) {
            break;
        }
        type += *c;
    }
    return slash && type.back() != '/' ? type : kDefaultType;
}

// filename= with an ASCII form that cannot leave its quotes (other bytes
// as '_', quotes and backslashes dropped), and filename*= (RFC 6266) with
// the whole UTF-8 name percent-encoded when that form lost anything.
std::string disposition_line(const std::string& name, bool show_inline)
{
    std::string ascii;
    for (char c : name) {
        if (c != '"' && c != '\\')
            ascii += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    }
    std::string line = std::string("Content-disposition: ") + (show_inline ? "inline" : "attachment") +
                       "; filename=\"" + ascii + "\"";
    if (ascii != name) {
        line += "; filename*=UTF-8''";
        append_url_encoded(line, name.c_str());
    }
    return line + "\n";
}

// Pieces of the body read, decoded and written at a time.
constexpr size_t kPieceBytes = 256 * 1024;

// Hands [start, end) to use in pieces of kPieceBytes; when the range lies in
// map, the pages read so far are given back after each piece.
template <typename Use>
void for_each_piece(const char* start, const char* end, const FileMap* map, Use use)
{
    for (const char* piece = start; piece < end;) {
        const char* piece_end = piece + std::min(kPieceBytes, static_cast<size_t>(end - piece));
        use(piece, piece_end);
        if (map) {
            release_mapped_pages(*map, map->data, piece_end);
        }
        piece = piece_end;
    }
}

// Decodes the base64 text [start, end) into out, piece by piece (a NUL
// skipped as any other foreign byte), and returns the number of bytes. out
// may be start itself: the bytes written never overtake the text read.
size_t decode_base64_text(const char* start, const char* end, char* out, const FileMap* map)
{
    Base64Decoder decoder;
    size_t length = 0;
    for_each_piece(start, end, map, [&](const char* piece, const char* piece_end) {
        length += decode_base64_piece(&decoder, piece, piece_end, out + length);
    });
    return length + finish_base64(&decoder, out + length);
}

bool lies_in(const FileMap* map, TextSpan span)
{
    return map && map->data && span.start >= map->data && span.end <= map->data + map->size;
}

void write_body(TextSpan body, const FileMap* map)
{
    for_each_piece(body.start, body.end, map, [](const char* piece, const char* piece_end) {
        std::fwrite(piece, 1, static_cast<size_t>(piece_end - piece), stdout);
    });
}

// The part's type and the name it is offered under, without its bytes.
MailAttachment named_part(const MimeEntity& part, int sequence)
{
    MailAttachment named;
    named.type = media_type(part.type.c_str());
    named.name = attachment_name(part, sequence);
    named.name.resize(utf8_cut_length(named.name.c_str(), kMaxFileNameLength));
    return named;
}

// The part's bytes as its sender wrote them, its transfer encoding undone.
std::string part_bytes(const MimeEntity& part)
{
    std::string bytes;
    if (part.encoding == TransferEncoding::kBase64) {
        bytes.resize(static_cast<size_t>(part.body.end - part.body.start) / 4 * 3 + 3);
        bytes.resize(decode_base64_text(part.body.start, part.body.end, bytes.data(), nullptr));
    } else if (part.encoding == TransferEncoding::kQuotedPrintable) {
        bytes = decode_quoted_printable(part.body.start, part.body.end, QuotedPrintableUse::kBytes);
    } else {
        bytes.assign(part.body.start, part.body.end);
    }
    return bytes;
}

[[noreturn]] void end_without_response() { finish_request(nullptr, 0); }


}  // namespace

void write_attachment_response(const MimeEntity& part, bool inline_allowed, int sequence, const FileMap* map)
{
    if (!part.whole.start) {
        return;
    }
    const MailAttachment named = named_part(part, sequence);
    const std::string& type = named.type;
    const bool show_inline = inline_allowed && (strncasecmp(type.c_str(), "image/", 6) == 0 ||
                                                strncasecmp(type.c_str(), "text/", 5) == 0);
    // base64 is decoded in place when the part lies in the map (the bytes
    // are not held twice and the length is known before they are written).
    TextSpan body = part.body;
    std::string decoded;
    const bool in_map = lies_in(map, part.body);
    if (part.encoding == TransferEncoding::kBase64 && in_map) {
        char* out = map->data + (part.body.start - map->data);
        body = TextSpan{out, out + decode_base64_text(part.body.start, part.body.end, out, map)};
    } else if (part.encoding != TransferEncoding::kIdentity) {
        decoded = part_bytes(part);
        body = TextSpan{decoded.data(), decoded.data() + decoded.size()};
    }
    std::string head = "Content-type: " + type + "\n" + disposition_line(named.name, show_inline);
    head += "X-Content-Type-Options: nosniff\n";
    head += "Content-Security-Policy: sandbox; default-src 'none'\n";
    head += "Content-Length: " + std::to_string(body.end - body.start) + "\n\n";
    std::fwrite(head.data(), 1, head.size(), stdout);
    std::fflush(stdout);
    write_body(body, lies_in(map, body) ? map : nullptr);
    std::fflush(stdout);
}

MailAttachment part_attachment(const MimeEntity& part, int sequence)
{
    if (!part.whole.start) {
        return MailAttachment();
    }
    MailAttachment attachment = named_part(part, sequence);
    attachment.bytes = part_bytes(part);
    return attachment;
}

std::string part_attachment_name(const MimeEntity& part, int sequence)
{
    return part.whole.start ? named_part(part, sequence).name : std::string();
}

void handle_attachment_request(const RequestContext& request, int message, int sequence)
{
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = "Can't access the mailbox - it may be busy"});
    RetrievedMessage retrieved;
    const bool fetched = retrieve_message(client, message, &retrieved);
    client.pop3_quit();
    client.close_transport();
    if (fetched) {
        const MimeEntity part = find_part_by_sequence(sequence, retrieved.text.start, retrieved.text.end,
                                                      MimeReadProgress{give_back_pages_read, &retrieved.map});
        write_attachment_response(part, true, sequence, &retrieved.map);
    }
    release_message(&retrieved);
    end_without_response();
}

}  // namespace wrenly
