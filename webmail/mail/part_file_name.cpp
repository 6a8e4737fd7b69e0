#include "webmail/mail/part_file_name.h"

#include <cstring>
#include <strings.h>

#include "toolkit/text.h"
#include "toolkit/utf8_text.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_parameters.h"

namespace wrenly {

namespace {

// Longer types first: the first row whose type starts the part's wins.
struct TypeExtension {
    const char* type;
    const char* extension;
};
constexpr TypeExtension kExtensions[] = {
    {"text/html", ".html"},        {"text/calendar", ".ics"}, {"text/", ".txt"},
    {"image/jpeg", ".jpg"},        {"image/png", ".png"},     {"image/gif", ".gif"},
    {"application/pdf", ".pdf"},   {"application/zip", ".zip"}, {"message/rfc822", ".eml"},
};
constexpr char kOtherExtension[] = ".bin";

constexpr char kMessageExtension[] = ".eml";
// Room for a file system's longest name with the extension.
constexpr size_t kMaxSubjectName = 200;

std::string field_name_parameter(TextSpan headers, const char* field, const char* parameter)
{
    std::string value;
    std::string name;
    if (!find_header_field(headers, field, &value) || !parameter_text(parse_structured_field(value), parameter, &name))
        return std::string();
    return name;
}

// The subject of the message an entity holds, fit for a file name.
std::string embedded_subject(const MimeEntity& part)
{
    const TextSpan headers = read_part_headers(part.body.start, part.body.end).headers;
    std::string subject;
    if (!find_header_field(headers, "Subject", &subject))
        return std::string();
    subject = decode_header_words(subject.c_str());
    std::string name;
    for (const char c : subject)
        name += strchr("/\\:*?\"<>|", c) || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
    name.resize(utf8_cut_length(name.c_str(), kMaxSubjectName));
    return name;
}

}  // namespace

std::string part_file_name(const char* start, const char* end)
{
    if (!start || end <= start)
        return std::string();
    const TextSpan headers = read_part_headers(start, end).headers;
    const std::string name = field_name_parameter(headers, "Content-Disposition", "filename");
    return name.empty() ? field_name_parameter(headers, "Content-Type", "name") : name;
}

std::string attachment_name(const MimeEntity& part, int sequence)
{
    std::string name = part_file_name(part.whole.start, part.whole.end);
    if (name.empty() && is_embedded_message(part) && part.encoding == TransferEncoding::kIdentity) {
        name = embedded_subject(part);
        if (!name.empty())
            name += kMessageExtension;
    }
    return name.empty() ? unnamed_part_name(part.type, sequence) : name;
}

std::string unnamed_part_name(const std::string& type, int sequence)
{
    const char* extension = kOtherExtension;
    for (const TypeExtension& row : kExtensions) {
        if (strncasecmp(type.c_str(), row.type, strlen(row.type)) == 0) {
            extension = row.extension;
            break;
        }
    }
    return "part-" + std::to_string(sequence) + extension;
}

}  // namespace wrenly
