#include "webmail/mail/part_headers.h"

#include <cstring>
#include <strings.h>

#include "webmail/mail/mime_parameters.h"

namespace wrenly {

namespace {

struct Line {
    const char* start;
    const char* stop;  // before its CR LF or LF
    const char* next;  // after it
};

Line line_at(const char* p, const char* end)
{
    const void* lf = memchr(p, '\n', static_cast<size_t>(end - p));
    if (!lf)
        return Line{p, end, end};
    const char* stop = static_cast<const char*>(lf);
    const char* next = stop + 1;
    if (stop > p && stop[-1] == '\r')
        --stop;
    return Line{p, stop, next};
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The end of a field's name ("Subject" in "Subject :"), or null when the
// line is not a field: RFC 5322 names are printable ASCII without colon,
// and obsolete syntax allows blanks before the colon.
const char* field_name_end(const Line& line)
{
    const char* p = line.start;
    while (p < line.stop && static_cast<unsigned char>(*p) > 32 && static_cast<unsigned char>(*p) < 127 && *p != ':')
        ++p;
    const char* name_end = p;
    while (p < line.stop && is_blank(*p))
        ++p;
    return name_end > line.start && p < line.stop && *p == ':' ? name_end : nullptr;
}

TextSpan trimmed(const char* start, const char* stop)
{
    while (start < stop && (is_blank(*start) || *start == '\r' || *start == '\n'))
        ++start;
    while (stop > start && (is_blank(stop[-1]) || stop[-1] == '\r' || stop[-1] == '\n'))
        --stop;
    return TextSpan{start, stop};
}

std::string field_text(TextSpan headers, const char* name)
{
    std::string value;
    return find_header_field(headers, name, &value) ? value : std::string();
}

bool has_media_type_shape(const std::string& type)
{
    const size_t slash = type.find('/');
    if (slash == 0 || slash == std::string::npos || slash + 1 == type.size() || type.find('/', slash + 1) != std::string::npos)
        return false;
    for (const char c : type)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127 || strchr("()<>@,;:\\\"[]?=", c))
            return false;
    return true;
}

}  // namespace

PartLayout read_part_headers(const char* start, const char* end)
{
    PartLayout layout;
    if (!start || end <= start)
        return layout;
    layout.headers = TextSpan{start, start};
    for (const char* p = start; p < end;) {
        const Line line = line_at(p, end);
        if (line.stop == line.start) {
            layout.body = line.next;
            return layout;
        }
        if (!is_blank(*line.start) && !field_name_end(line)) {
            layout.body = line.start;
            return layout;
        }
        layout.headers.end = line.next;
        p = line.next;
    }
    layout.body = end;
    return layout;
}

bool find_header_field(TextSpan headers, const char* name, std::string* value)
{
    if (!headers.start)
        return false;
    const size_t length = strlen(name);
    for (const char* p = headers.start; p < headers.end;) {
        Line line = line_at(p, headers.end);
        p = line.next;
        const char* name_end = is_blank(*line.start) ? nullptr : field_name_end(line);
        if (!name_end || static_cast<size_t>(name_end - line.start) != length ||
            strncasecmp(line.start, name, length) != 0)
            continue;
        const char* colon = static_cast<const char*>(memchr(name_end, ':', static_cast<size_t>(line.stop - name_end)));
        value->assign(colon + 1, line.stop);
        while (p < headers.end && is_blank(*p)) {
            line = line_at(p, headers.end);
            value->append(line.start, line.stop);
            p = line.next;
        }
        const TextSpan kept = trimmed(value->data(), value->data() + value->size());
        *value = std::string(kept.start, kept.end);
        return true;
    }
    return false;
}

TransferEncoding transfer_encoding_from_name(const char* name)
{
    if (name && strcasecmp(name, "quoted-printable") == 0)
        return TransferEncoding::kQuotedPrintable;
    if (name && strcasecmp(name, "base64") == 0)
        return TransferEncoding::kBase64;
    return TransferEncoding::kIdentity;
}

MimeEntity read_mime_entity(const char* start, const char* end, const char* default_type)
{
    MimeEntity entity;
    const PartLayout layout = read_part_headers(start, end);
    entity.whole = TextSpan{start, end};
    entity.headers = layout.headers;
    entity.body = TextSpan{layout.body ? layout.body : end, end};
    const StructuredField type = parse_structured_field(field_text(layout.headers, "Content-Type"));
    entity.typed = has_media_type_shape(type.value);
    entity.type = entity.typed ? type.value : default_type;
    if (const std::string* boundary = raw_parameter(type, "boundary"))
        entity.boundary = *boundary;
    if (const std::string* charset = raw_parameter(type, "charset"))
        entity.charset = *charset;
    entity.disposition = parse_structured_field(field_text(layout.headers, "Content-Disposition")).value;
    const std::string encoding =
        parse_structured_field(field_text(layout.headers, "Content-Transfer-Encoding")).value;
    entity.encoding = transfer_encoding_from_name(encoding.c_str());
    return entity;
}

bool is_multipart(const MimeEntity& entity) { return entity.type.compare(0, 10, "multipart/") == 0; }

bool is_embedded_message(const MimeEntity& entity) { return entity.type == "message/rfc822"; }

bool is_attachment(const MimeEntity& entity) { return entity.disposition == "attachment"; }

}  // namespace wrenly
