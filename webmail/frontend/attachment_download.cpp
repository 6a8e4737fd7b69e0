#include "webmail/frontend/attachment_download.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "webmail/frontend/mailbox_login.h"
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

void write_bytes(const char* data, size_t length)
{
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
}

[[noreturn]] void end_without_response() { finish_request(nullptr, 0); }

// The whole content of the open file; empty when it cannot be read.
std::string read_open_file(FILE* file)
{
    std::string content;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return content;
    }
    const long size = std::ftell(file);
    if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return content;
    }
    content.resize(static_cast<size_t>(size));
    content.resize(std::fread(content.data(), 1, content.size(), file));
    return content;
}

// RETR into the file created here and nowhere else, read back through the
// same open file; the file is gone when this returns. Empty when the file
// cannot be made or the message did not arrive whole.
std::string fetch_message(Pop3Client& client, const char* path, int message, std::string* boundary)
{
    FILE* file = create_private_file(path);
    const bool retrieved = file && client.retrieve_message_to_file(path, message) > 0;
    const char* delimiter = retrieved ? boundary_delimiter_line(client, message) : nullptr;
    *boundary = delimiter ? std::string(delimiter).substr(0, kMaxBoundaryLength + 2) : "";
    client.pop3_quit();
    client.close_transport();
    if (!file) {
        return "";
    }
    std::string content = retrieved ? read_open_file(file) : "";
    std::fclose(file);
    delete_file(path);
    return content;
}

}  // namespace

MailAttachment part_attachment(TextSpan part, int sequence)
{
    part = trimmed(part);
    MailAttachment attachment;
    if (!part.start || part.start == part.end) {
        return attachment;
    }
    attachment.type = media_type(part_header_value(part.start, part.end, "Content-type: ", nullptr));
    attachment.name = part_file_name(part.start, part.end);
    attachment.name.resize(utf8_cut_length(attachment.name.c_str(), kMaxFileNameLength));
    if (attachment.name.empty())
        attachment.name = unnamed_part_name(attachment.type, sequence);
    const PartLayout layout = read_part_headers(part.start, part.end);
    if (layout.body && is_base64_part(part)) {
        decode_base64_range(layout.body, part.end, attachment.bytes);
    } else if (layout.body) {
        attachment.bytes.assign(layout.body, part.end);
    }
    return attachment;
}

void write_attachment_response(TextSpan part, bool inline_allowed, int sequence)
{
    part = trimmed(part);
    if (!part.start || part.start == part.end) {
        return;
    }
    const MailAttachment content = part_attachment(part, sequence);
    const std::string& type = content.type;
    const bool show_inline = inline_allowed && (strncasecmp(type.c_str(), "image/", 6) == 0 ||
                                                strncasecmp(type.c_str(), "text/", 5) == 0);
    std::string head = "Content-type: " + type + "\n" + disposition_line(content.name, show_inline);
    head += "X-Content-Type-Options: nosniff\n";
    head += "Content-Security-Policy: sandbox; default-src 'none'\n";
    if (read_part_headers(part.start, part.end).body) {
        head += "Content-Length: " + std::to_string(content.bytes.size()) + "\n";
    }
    head += "\n";
    write_bytes(head.data(), head.size());
    write_bytes(content.bytes.data(), content.bytes.size());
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
    const std::string content = fetch_message(client, path.c_str(), message, &boundary);
    const size_t header_end = content.find("\r\n\r\n");
    if (!boundary.empty() && header_end != std::string::npos) {
        const char* start = content.data() + header_end;
        const char* end = content.data() + content.size();
        write_attachment_response(find_part_by_sequence(sequence, start, end, boundary.c_str()), true,
                                  sequence);
    }
    end_without_response();
}

}  // namespace wrenly
