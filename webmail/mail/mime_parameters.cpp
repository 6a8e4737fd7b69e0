#include "webmail/mail/mime_parameters.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "toolkit/text.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/message_headers.h"

namespace wrenly {

namespace {

// More sections than any real name needs; a hostile field cannot make the
// join run long.
constexpr int kMaxSections = 100;

struct Reader {
    std::string_view text;
    size_t at = 0;

    bool done() const { return at >= text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips a comment, nested as RFC 5322 nests them, from its "(".
void skip_comment(Reader& r)
{
    int depth = 0;
    for (; !r.done(); ++r.at) {
        const char c = r.text[r.at];
        if (c == '\\' && r.at + 1 < r.text.size()) {
            ++r.at;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            ++r.at;
            return;
        }
    }
}

void skip_blanks_and_comments(Reader& r)
{
    while (!r.done()) {
        if (is_blank(r.peek()))
            ++r.at;
        else if (r.peek() == '(')
            skip_comment(r);
        else
            return;
    }
}

// The inside of a quoted string, from its opening quote; an unclosed one
// runs to the end.
std::string read_quoted(Reader& r)
{
    std::string out;
    for (++r.at; !r.done(); ++r.at) {
        const char c = r.text[r.at];
        if (c == '"') {
            ++r.at;
            break;
        }
        if (c == '\\' && r.at + 1 < r.text.size())
            ++r.at;
        out += r.text[r.at];
    }
    return out;
}

// An unquoted item: up to a blank, ";", a comment or a quote. Mailers put
// "=" and "/" in unquoted boundaries, so only these end it.
std::string read_token(Reader& r, const char* stops)
{
    const size_t start = r.at;
    // strchr finds a NUL byte at the end of stops: a NUL is part of a token.
    while (!r.done() && !is_blank(r.peek()) && (r.peek() == '\0' || !strchr(stops, r.peek())))
        ++r.at;
    return std::string(r.text.substr(start, r.at - start));
}

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first item: a media type may carry blanks or comments around its "/".
std::string read_first_item(Reader& r)
{
    std::string item;
    for (skip_blanks_and_comments(r); !r.done() && r.peek() != ';'; skip_blanks_and_comments(r)) {
        if (r.peek() == '"')
            item += read_quoted(r);
        else
            item += read_token(r, ";(\"");
    }
    return lower_case(item);
}

// One "name = value" from r's position; false when no name stands there.
bool read_parameter(Reader& r, MimeParameter* parameter)
{
    skip_blanks_and_comments(r);
    parameter->name = lower_case(read_token(r, ";=(\""));
    skip_blanks_and_comments(r);
    if (parameter->name.empty() || r.peek() != '=')
        return false;
    ++r.at;
    skip_blanks_and_comments(r);
    parameter->value = r.peek() == '"' ? read_quoted(r) : read_token(r, ";(\"");
    return true;
}

// Moves past what is left of a parameter that could not be read.
void skip_to_separator(Reader& r)
{
    while (!r.done() && r.peek() != ';') {
        if (r.peek() == '"')
            read_quoted(r);
        else if (r.peek() == '(')
            skip_comment(r);
        else
            ++r.at;
    }
}

std::string percent_decoded(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            // A NUL would end the name early.
            if (high * 16 + low != 0)
                bytes += static_cast<char>(high * 16 + low);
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

std::string without_controls(const std::string& text)
{
    std::string shown;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            shown += c;
    return shown;
}

std::string readable_text(const std::string& bytes, const std::string& charset)
{
    return without_controls(charset.empty() ? header_text_to_utf8(bytes.data(), bytes.size())
                                            : text_to_utf8(bytes.data(), bytes.size(), charset.c_str()));
}

// RFC 2231: "name*" whole, or the sections from "name*0" on, up to the
// first one missing.
bool extended_text(const StructuredField& field, const std::string& name, std::string* text)
{
    std::string charset;
    if (const std::string* whole = raw_parameter(field, (name + "*").c_str())) {
        *text = readable_text(percent_decoded(text_after_charset(*whole, &charset)), charset);
        return true;
    }
    std::string bytes;
    int sections = 0;
    for (; sections < kMaxSections; ++sections) {
        const std::string section = name + "*" + std::to_string(sections);
        const std::string* encoded = raw_parameter(field, (section + "*").c_str());
        const std::string* plain = encoded ? nullptr : raw_parameter(field, section.c_str());
        if (!encoded && !plain)
            break;
        if (plain)
            bytes += *plain;
        else if (sections == 0)
            bytes += percent_decoded(text_after_charset(*encoded, &charset));
        else
            bytes += percent_decoded(*encoded);
    }
    if (sections == 0)
        return false;
    *text = readable_text(bytes, charset);
    return true;
}

}  // namespace

StructuredField parse_structured_field(std::string_view text)
{
    StructuredField field;
    Reader r{text};
    field.value = read_first_item(r);
    while (!r.done()) {
        if (r.peek() == ';') {
            ++r.at;
            continue;
        }
        MimeParameter parameter;
        if (read_parameter(r, &parameter))
            field.parameters.push_back(std::move(parameter));
        else
            skip_to_separator(r);
    }
    return field;
}

const std::string* raw_parameter(const StructuredField& field, const char* name)
{
    for (const MimeParameter& parameter : field.parameters)
        if (strcasecmp(parameter.name.c_str(), name) == 0)
            return &parameter.value;
    return nullptr;
}

bool parameter_text(const StructuredField& field, const char* name, std::string* text)
{
    if (extended_text(field, name, text) && !text->empty())
        return true;
    const std::string* plain = raw_parameter(field, name);
    if (!plain || plain->empty())
        return false;
    *text = without_controls(decode_header_words(plain->c_str()));
    return !text->empty();
}

}  // namespace wrenly
