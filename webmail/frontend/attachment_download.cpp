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
#include "webmail/mail/base64.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

constexpr int kTempNameLength = 8;
constexpr int kMaxTypeLength = 256;
constexpr int kMaxFileNameLength = 246;
constexpr char kDefaultType[] = "Application/Octet-Stream";
constexpr char kEmptyLine[] = "\r\n\r\n";

bool is_blank_byte(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

TextSpan trimmed(TextSpan span)
{
    while (span.start < span.end && is_blank_byte(*span.start)) {
        ++span.start;
    }
    while (span.end > span.start && is_blank_byte(span.end[-1])) {
        --span.end;
    }
    return span;
}

// Trims the part; false when nothing is left of it (or it was never found).
bool trim_part(TextSpan* part)
{
    *part = trimmed(*part);
    return part->start && part->start != part->end;
}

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

bool is_base64_part(TextSpan part)
{
    const TextSpan value =
        trimmed(find_part_header_value(part.start, part.end, "Content-Transfer-Encoding: ", nullptr));
    return value.start && span_equals_nocase(value, "base64");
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

// Decodes the base64 text [start, end) up to its first NUL (like
// DecodeString64, the text ends there) into out, piece by piece, and
// returns the number of bytes. out may be start itself: the bytes written
// never overtake the text read.
size_t decode_base64_text(const char* start, const char* end, char* out, const FileMap* map)
{
    Base64Decoder decoder;
    size_t length = 0;
    bool ended = false;
    for_each_piece(start, end, map, [&](const char* piece, const char* piece_end) {
        if (ended) {
            return;
        }
        const void* nul = std::memchr(piece, '\0', static_cast<size_t>(piece_end - piece));
        if (nul) {
            piece_end = static_cast<const char*>(nul);
            ended = true;
        }
        length += decode_base64_piece(&decoder, piece, piece_end, out + length);
    });
    return length;
}

void write_body(TextSpan body, const FileMap* map)
{
    for_each_piece(body.start, body.end, map, [](const char* piece, const char* piece_end) {
        std::fwrite(piece, 1, static_cast<size_t>(piece_end - piece), stdout);
    });
}

// The part's type and its name (the unnamed part's name when it has none),
// without its bytes.
MailAttachment named_part(TextSpan part, int sequence)
{
    MailAttachment named;
    named.type = media_type(part_header_value(part.start, part.end, "Content-type: ", nullptr));
    named.name = part_file_name(part.start, part.end);
    named.name.resize(utf8_cut_length(named.name.c_str(), kMaxFileNameLength));
    if (named.name.empty())
        named.name = unnamed_part_name(named.type, sequence);
    return named;
}

[[noreturn]] void end_without_response() { finish_request(nullptr, 0); }

void give_back_pages_read(void* map, const char* position)
{
    const FileMap* file_map = static_cast<const FileMap*>(map);
    release_mapped_pages(*file_map, file_map->data, position);
}

// RETR into the file created here and nowhere else, mapped through the same
// open file; the file's name is gone when this returns, its pages stay
// mapped. An empty map when the file cannot be made or the message did not
// arrive whole.
FileMap fetch_message(Pop3Client& client, const char* path, int message, std::string* boundary)
{
    FILE* file = create_private_file(path);
    const bool retrieved = file && client.retrieve_message_to_file(path, message) > 0;
    const char* delimiter = retrieved ? boundary_delimiter_line(client, message) : nullptr;
    *boundary = delimiter ? std::string(delimiter).substr(0, kMaxBoundaryLength + 2) : "";
    client.pop3_quit();
    client.close_transport();
    FileMap map;
    if (!file) {
        return map;
    }
    if (retrieved) {
        map_open_file(file, &map);
    }
    std::fclose(file);
    delete_file(path);
    return map;
}

}  // namespace

void write_attachment_response(TextSpan part, bool inline_allowed, int sequence, const FileMap* map)
{
    if (!trim_part(&part)) {
        return;
    }
    const MailAttachment named = named_part(part, sequence);
    const std::string& type = named.type;
    const std::string& name = named.name;
    const bool show_inline = inline_allowed && (strncasecmp(type.c_str(), "image/", 6) == 0 ||
                                                strncasecmp(type.c_str(), "text/", 5) == 0);
    const PartLayout layout = read_part_headers(part.start, part.end);
    // base64 is decoded in place when the part lies in the map (the bytes
    // are not held twice and the length is known before they are written),
    // otherwise into a copy.
    TextSpan body = layout.body ? TextSpan{layout.body, part.end} : TextSpan{};
    std::string decoded;
    if (layout.body && is_base64_part(part)) {
        char* out = map ? map->data + (layout.body - map->data) : nullptr;
        if (!out) {
            decoded.resize(static_cast<size_t>(part.end - layout.body) / 4 * 3 + 3);
            out = decoded.data();
        }
        body = TextSpan{out, out + decode_base64_text(layout.body, part.end, out, map)};
    }
    std::string head = "Content-type: " + type + "\n" + disposition_line(name, show_inline);
    head += "X-Content-Type-Options: nosniff\n";
    head += "Content-Security-Policy: sandbox; default-src 'none'\n";
    if (layout.body) {
        head += "Content-Length: " + std::to_string(body.end - body.start) + "\n";
    }
    head += "\n";
    std::fwrite(head.data(), 1, head.size(), stdout);
    std::fflush(stdout);
    write_body(body, map);
    std::fflush(stdout);
}

MailAttachment part_attachment(TextSpan part, int sequence)
{
    if (!trim_part(&part)) {
        return MailAttachment();
    }
    MailAttachment attachment = named_part(part, sequence);
    const PartLayout layout = read_part_headers(part.start, part.end);
    if (layout.body && is_base64_part(part)) {
        attachment.bytes.resize(static_cast<size_t>(part.end - layout.body) / 4 * 3 + 3);
        attachment.bytes.resize(decode_base64_text(layout.body, part.end, attachment.bytes.data(), nullptr));
    } else if (layout.body) {
        attachment.bytes.assign(layout.body, part.end);
    }
    return attachment;
}

std::string part_attachment_name(TextSpan part, int sequence)
{
    return trim_part(&part) ? named_part(part, sequence).name : std::string();
}

void handle_attachment_request(const RequestContext& request, int message, int sequence)
{
    const char* temp_path = make_temp_path(nullptr, "tmp", kTempNameLength, false, 0);
    if (!temp_path) {
        end_without_response();
    }
    const std::string path = temp_path;
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = "Can't access the mailbox - it may be busy"});
    std::string boundary;
    FileMap map = fetch_message(client, path.c_str(), message, &boundary);
    const char* end = map.data + map.size;
    const char* header_end = map.data ? std::search<const char*>(map.data, end, kEmptyLine, kEmptyLine + 4) : end;
    if (!boundary.empty() && header_end != end) {
        const TextSpan part = find_part_by_sequence(sequence, header_end, end, boundary.c_str(),
                                                    MimeReadProgress{give_back_pages_read, &map});
        write_attachment_response(part, true, sequence, &map);
    }
    unmap_file(&map);
    end_without_response();
}

}  // namespace wrenly
