#include "guestbook/sanitizer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "guestbook/allowed_tags.h"
#include "guestbook/entry_html.h"
#include "toolkit/html_escape.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr const char* kDirectLinkPrefixes[] = {"http://", "https://", "ftp://", "mailto:"};
constexpr const char* kSafeSchemes[] = {"http", "https", "ftp", "mailto"};
constexpr const char* kUrlAttributes[] = {"href", "src"};
constexpr char kCommentOpen[] = "<!--";

bool is_link_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string_view text_from_position(const SanitizerPass& pass)
{
    return {pass.text + pass.position, pass.length - pass.position};
}

bool is_attribute_name(const std::string& name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != ':') {
            return false;
        }
    }
    return true;
}

// A relative address, or one whose scheme is on the safe list. Browsers drop
// tabs, line breaks and leading control characters before they read the
// scheme, and decode character references first, so those count too: an
// '&' ahead of the scheme's end may hide a ':'.
bool is_safe_url(const std::string& value)
{
    std::string scheme;
    for (const char c : value) {
        if (static_cast<unsigned char>(c) <= ' ') {
            continue;
        }
        if (c == '/' || c == '?' || c == '#') {
            return scheme.find('&') == std::string::npos;
        }
        if (c == ':') {
            for (const char* safe : kSafeSchemes) {
                if (strcasecmp(scheme.c_str(), safe) == 0) {
                    return true;
                }
            }
            return false;
        }
        scheme += c;
    }
    return scheme.find('&') == std::string::npos;
}

bool is_kept_attribute(const std::string& name, const std::string& value)
{
    if (!is_attribute_name(name) || strncasecmp(name.c_str(), "on", 2) == 0) {
        return false;
    }
    for (const char* attribute : kUrlAttributes) {
        if (strcasecmp(name.c_str(), attribute) == 0) {
            return is_safe_url(value);
        }
    }
    return true;
}

void append_without_line_breaks(std::string& out, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i];
        }
    }
}

// One attribute from the pass position on: its name, its value (without
// quotes) and whether it is complete (a quoted value was closed).
struct Attribute {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string name;
    std::string value;
    bool complete = true;
};

Attribute read_attribute(SanitizerPass* pass)
{
    const char* text = pass->text;
    std::size_t& at = pass->position;
    Attribute attribute;
    attribute.start = at;
    while (at < pass->length && !is_tag_space(text[at]) && text[at] != '/' && text[at] != '>' &&
           (text[at] != '=' || at == attribute.start)) {
        attribute.name += text[at++];
    }
    std::size_t look = at;
    while (look < pass->length && is_tag_space(text[look])) {
        ++look;
    }
    if (look < pass->length && text[look] == '=') {
        at = look + 1;
        while (at < pass->length && is_tag_space(text[at])) {
            ++at;
        }
        const char quote = at < pass->length && (text[at] == '"' || text[at] == '\'') ? text[at] : '\0';
        if (quote != '\0') {
            const char* close = static_cast<const char*>(std::memchr(text + at + 1, quote, pass->length - at - 1));
            attribute.complete = close != nullptr;
            const std::size_t value_end = close ? static_cast<std::size_t>(close - text) : pass->length;
            attribute.value.assign(text + at + 1, value_end - at - 1);
            at = close ? value_end + 1 : pass->length;
        } else {
            while (at < pass->length && !is_tag_space(text[at]) && text[at] != '>') {
                attribute.value += text[at++];
            }
        }
    }
    attribute.end = at;
    return attribute;
}

// The rest of an open-ended tag, from the pass position to its '>' (or the
// end of the message, where the tag is closed for it).
void append_tag_rest(SanitizerPass* pass, std::string& out)
{
    const char* text = pass->text;
    std::size_t& at = pass->position;
    while (at < pass->length && std::isalnum(static_cast<unsigned char>(text[at]))) {
        out += text[at++];
    }
    // After a kept unquoted value a slash would join the value, so it is
    // written with a space before it.
    std::string closing = ">";
    bool kept_any = false;
    while (at < pass->length && text[at] != '>') {
        if (is_tag_space(text[at])) {
            ++at;
        } else if (text[at] == '/') {
            closing = kept_any || (at > 0 && is_tag_space(text[at - 1])) ? " />" : "/>";
            ++at;
        } else {
            closing = ">";
            const Attribute attribute = read_attribute(pass);
            if (attribute.complete && is_kept_attribute(attribute.name, attribute.value)) {
                out += ' ';
                append_without_line_breaks(out, text + attribute.start, attribute.end - attribute.start);
                kept_any = true;
            }
        }
    }
    out += closing;
    if (at == pass->length) {
        --at;
    }
}

// A bare link at the pass position: appends its anchor and moves the
// position to the character that ended it. False when no link starts here.
bool append_link(SanitizerPass* pass, std::string& out)
{
    bool direct = false;
    for (const char* prefix : kDirectLinkPrefixes) {
        direct = direct || starts_with_nocase(text_from_position(*pass), prefix);
    }
    const std::size_t after_www = pass->position + 4;
    const bool web = !direct && starts_with_nocase(text_from_position(*pass), "www.") && after_www < pass->length &&
                     !is_link_end(pass->text[after_www]);
    if (!direct && !web) {
        return false;
    }
    std::size_t end = pass->position;
    while (end < pass->length && !is_link_end(pass->text[end])) {
        ++end;
    }
    const char* link = pass->text + pass->position;
    const ssize_t length = static_cast<ssize_t>(end - pass->position);
    out += web ? "<a href=\"http://" : "<a href=\"";
    append_html_escaped(out, link, length);
    out += "\">";
    append_html_escaped(out, link, length);
    out += "</a>";
    pass->position = end;
    return true;
}

// A '>' that ends an open comment (the two characters before it are "--").
bool closes_comment(const SanitizerPass& pass, const std::string& out)
{
    return pass.comment_open && out.size() >= 2 && out.compare(out.size() - 2, 2, "--") == 0;
}

}  // namespace

bool match_allowed_tag(SanitizerPass* pass, std::string& out)
{
    for (const AllowedTag& tag : kAllowedTags) {
        if (!starts_with_nocase(text_from_position(*pass), tag.text)) {
            continue;
        }
        out += tag.text;
        const std::size_t length = std::strlen(tag.text);
        if (std::strcmp(tag.text, kCommentOpen) == 0) {
            pass->comment_open = true;
        }
        if (tag.open_ended) {
            pass->position += length;
            append_tag_rest(pass, out);
        } else {
            pass->position += length - 1;
        }
        return tag.open_ended;
    }
    out += "&lt;";
    return false;
}

void append_sanitized_message(std::string& out, const char* message, bool links_allowed, bool html_allowed)
{
    SanitizerPass pass;
    pass.text = message;
    pass.length = std::strlen(message);
    while (pass.position < pass.length) {
        const char c = pass.text[pass.position];
        if (c == '\n') {
            out += "<br>";
        } else if (c == '<') {
            if (html_allowed) {
                match_allowed_tag(&pass, out);
            } else {
                out += "&lt;";
            }
        } else if (c == '>') {
            const bool closing = closes_comment(pass, out);
            out += closing ? ">" : "&gt;";
            pass.comment_open = pass.comment_open && !closing;
        } else if ((c == 'f' || c == 'h' || c == 'm' || c == 'w') && links_allowed && append_link(&pass, out)) {
            continue;
        } else if (c != '\r') {
            out += c;
        }
        ++pass.position;
    }
    if (pass.comment_open) {
        out += "-->";
    }
}

std::string message_cell_html(const char* message, bool links_allowed, bool html_allowed)
{
    std::string cell;
    append_sanitized_message(cell, message, links_allowed, html_allowed);
    if (html_allowed) {
        std::string written_back;
        append_entry_html(written_back, cell.data(), cell.size());
        cell.swap(written_back);
    }
    return cell;
}

void sanitize_message(const char* message, const char* label, bool links_allowed, bool html_allowed,
                      int value_width)
{
    if (message == nullptr || *message == '\0') {
        std::printf("<tr><td class=cellback width=\"%i\">%s</td><td width=\"%i\">&nbsp;</td></tr>\n", kLabelWidth,
                    label, value_width);
        return;
    }
    const std::string cell = message_cell_html(message, links_allowed, html_allowed);
    std::printf("<tr><td class=cellback width=\"%i\" valign=\"top\">%s</td>", kLabelWidth, label);
    std::printf("<td class=cellback width=\"%i\">", value_width);
    std::fputs(cell.c_str(), stdout);
    std::fputs("</td></tr>\n", stdout);
}

}  // namespace brindle
