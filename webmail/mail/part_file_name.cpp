#include "webmail/mail/part_file_name.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "toolkit/text.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/part_headers.h"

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

struct Parameter {
    std::string attribute;
    std::string value;  // a quoted string without its quotes and escapes
};

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

const char* line_end(const char* p, const char* end)
{
    while (p < end && !is_line_break(*p))
        ++p;
    return p;
}

const char* after_line_break(const char* p, const char* end)
{
    if (p < end && *p == '\r')
        ++p;
    if (p < end && *p == '\n')
        ++p;
    return p;
}

// Reads the inside of a quoted string (RFC 2045 / 5322) from just after its
// opening quote into out; returns the position after the closing quote, or
// end when it is not closed.
const char* read_quoted(const char* p, const char* end, std::string* out)
{
    for (; p < end; ++p) {
        if (*p == '"')
            return p + 1;
        if (*p == '\\' && p + 1 < end)
            ++p;
        *out += *p;
    }
    return end;
}

// The value of the field (name with its colon, any letter case) at the
// start of a line of the block, its continuation lines joined as RFC 5322
// unfolds them. False when the field is not there.
bool unfolded_field(TextSpan block, const char* name, std::string* value)
{
    const size_t length = strlen(name);
    for (const char* line = block.start; line < block.end;) {
        const char* stop = line_end(line, block.end);
        const char* next = after_line_break(stop, block.end);
        if (static_cast<size_t>(stop - line) >= length && strncasecmp(line, name, length) == 0) {
            value->assign(line + length, stop);
            while (next < block.end && (*next == ' ' || *next == '\t')) {
                stop = line_end(next, block.end);
                value->append(next, stop);
                next = after_line_break(stop, block.end);
            }
            return true;
        }
        line = next;
    }
    return false;
}

// Position of the next ";" at or after i that is not inside a quoted string.
size_t next_separator(const std::string& text, size_t i)
{
    for (; i < text.size() && text[i] != ';'; ++i) {
        if (text[i] == '"') {
            std::string ignored;
            const char* p = text.data() + i + 1;
            i = static_cast<size_t>(read_quoted(p, text.data() + text.size(), &ignored) - text.data()) - 1;
        }
    }
    return i;
}

size_t skip_blanks(const std::string& text, size_t i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

// The parameters after the field's first item ("attachment", "text/plain").
std::vector<Parameter> parameters_of(const std::string& field)
{
    std::vector<Parameter> parameters;
    for (size_t i = next_separator(field, 0); i < field.size(); i = next_separator(field, i)) {
        i = skip_blanks(field, i + 1);
        const size_t equals = field.find_first_of("=;", i);
        if (equals == std::string::npos || field[equals] != '=')
            continue;
        Parameter parameter;
        parameter.attribute = field.substr(i, equals - i);
        parameter.attribute.erase(parameter.attribute.find_last_not_of(" \t") + 1);
        i = skip_blanks(field, equals + 1);
        if (i < field.size() && field[i] == '"') {
            const char* stop = read_quoted(field.data() + i + 1, field.data() + field.size(), &parameter.value);
            i = static_cast<size_t>(stop - field.data());
        } else {
            const size_t stop = std::min(field.find_first_of("; \t", i), field.size());
            parameter.value = field.substr(i, stop - i);
            i = stop;
        }
        parameters.push_back(parameter);
    }
    return parameters;
}

const Parameter* find_parameter(const std::vector<Parameter>& parameters, const std::string& attribute)
{
    for (const Parameter& parameter : parameters)
        if (strcasecmp(parameter.attribute.c_str(), attribute.c_str()) == 0)
            return &parameter;
    return nullptr;
}

// RFC 2231 %XX escapes as bytes (%00, which would end the text, dropped);
// a "%" without two hex digits stays.
std::string percent_decoded(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            const int byte = hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]);
            if (byte != 0)
                bytes += static_cast<char>(byte);
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Splits "charset'language'text"; without both quotes the whole is text.
std::string text_after_charset(const std::string& value, std::string* charset)
{
    const size_t first = value.find('\'');
    const size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
    if (second == std::string::npos)
        return value;
    *charset = value.substr(0, first);
    return value.substr(second + 1);
}

std::string readable_text(const std::string& bytes, const std::string& charset)
{
    const std::string text = charset.empty() ? header_text_to_utf8(bytes.data(), bytes.size())
                                             : text_to_utf8(bytes.data(), bytes.size(), charset.c_str());
    std::string shown;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            shown += c;
    return shown;
}

// The RFC 2231 value of the attribute: "name*" whole, or its sections
// "name*0" / "name*0*", "name*1" ... up to the first one missing. False
// when neither form occurs.
bool extended_value(const std::vector<Parameter>& parameters, const std::string& name, std::string* text)
{
    std::string charset;
    if (const Parameter* whole = find_parameter(parameters, name + "*")) {
        *text = readable_text(percent_decoded(text_after_charset(whole->value, &charset)), charset);
        return true;
    }
    std::string bytes;
    int sections = 0;
    for (;; ++sections) {
        const std::string section = name + "*" + std::to_string(sections);
        const Parameter* encoded = find_parameter(parameters, section + "*");
        const Parameter* plain = encoded ? nullptr : find_parameter(parameters, section);
        if (!encoded && !plain)
            break;
        if (plain)
            bytes += plain->value;
        else if (sections == 0)
            bytes += percent_decoded(text_after_charset(encoded->value, &charset));
        else
            bytes += percent_decoded(encoded->value);
    }
    if (sections == 0)
        return false;
    *text = readable_text(bytes, charset);
    return true;
}

bool extended_name_of_field(TextSpan block, const char* field, const char* attribute, std::string* name)
{
    std::string value;
    return unfolded_field(block, field, &value) && extended_value(parameters_of(value), attribute, name);
}

// The designed "name=" lookup; a value that opens with a double quote is
// read as the quoted string it is, so an escaped quote or a ";" inside does
// not cut it.
std::string designed_name(const char* start, const char* end)
{
    const TextSpan value = find_part_header_value(start, end, "Content-type: ", "name=");
    if (!value.start)
        return std::string();
    const char* p = value.start;
    while (p > start && strchr(" \t\"", p[-1]))
        --p;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    std::string bytes;
    if (p < end && *p == '"')
        read_quoted(p + 1, line_end(p + 1, end), &bytes);
    else
        bytes.assign(value.start, value.end);
    return readable_text(bytes, "");
}

}  // namespace

std::string part_file_name(const char* start, const char* end)
{
    if (!start || end <= start)
        return std::string();
    const TextSpan block = read_part_headers(start, end).headers;
    std::string name;
    if (extended_name_of_field(block, "Content-Disposition:", "filename", &name) ||
        extended_name_of_field(block, "Content-Type:", "name", &name))
        return name;
    return designed_name(start, end);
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
