#pragma once
// An independent reader of the markup the programs write for a visitor's
// text, strict where a browser is lenient: every '<' starts a whole tag,
// every attribute name is a plain word and never an event handler, no
// address attribute carries a scheme other than http, https, ftp or mailto
// (after the character references a browser would decode), and every
// element that is opened is closed, in order.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace html_check {

inline bool is_void_element(const std::string& name)
{
    return name == "br" || name == "hr" || name == "img";
}

inline std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value as a browser's URL parser gets it: character references
// decoded, tabs and line breaks dropped, control characters and spaces at
// the start dropped.
inline std::string decoded_url(const std::string& value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            text += value[i];
            continue;
        }
        const size_t end = value.find(';', i);
        if (end == std::string::npos) {
            text += value[i];
            continue;
        }
        const std::string name = value.substr(i + 1, end - i - 1);
        long code = -1;
        if (name.size() > 1 && name[0] == '#')
            code = (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, nullptr, 16)
                                                      : std::strtol(name.c_str() + 1, nullptr, 10);
        else if (name == "colon")
            code = ':';
        else if (name == "Tab")
            code = '\t';
        else if (name == "NewLine")
            code = '\n';
        else if (name == "amp")
            code = '&';
        if (code < 0 || code > 0x7F) {
            text += value[i];
            continue;
        }
        text += static_cast<char>(code);
        i = end;
    }
    std::string url;
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r' && !(url.empty() && static_cast<unsigned char>(c) <= ' '))
            url += c;
    return url;
}

// True when the address has a scheme (letters, digits, '+', '-', '.'
// before the first ':', which comes before any '/', '?' or '#') that is not
// one of the safe four.
inline bool has_unsafe_scheme(const std::string& value)
{
    const std::string url = decoded_url(value);
    const size_t colon = url.find(':');
    if (colon == std::string::npos || url.find_first_of("/?#") < colon)
        return false;
    const std::string scheme = lower(url.substr(0, colon));
    return scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "mailto";
}

inline bool is_url_attribute(const std::string& name)
{
    return name == "href" || name == "src" || name == "action" || name == "formaction" || name == "background" ||
           name == "lowsrc" || name == "dynsrc" || name == "data" || name == "poster" || name == "xlink:href";
}

// Null when the markup passes, otherwise what is wrong with it.
inline const char* fault(const std::string& html)
{
    std::vector<std::string> open;
    size_t i = 0;
    const auto at_space = [&] { return i < html.size() && std::isspace(static_cast<unsigned char>(html[i])); };
    while (i < html.size()) {
        if (html[i] == '>')
            return "stray '>'";
        if (html[i] != '<') {
            ++i;
            continue;
        }
        ++i;
        const bool closing = i < html.size() && html[i] == '/';
        if (closing)
            ++i;
        std::string name;
        while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i])))
            name += html[i++];
        if (name.empty())
            return "'<' that starts no tag";
        name = lower(name);
        while (true) {
            while (at_space())
                ++i;
            if (i >= html.size())
                return "tag left open at the end";
            if (html[i] == '>')
                break;
            if (closing)
                return "attribute in an end tag";
            std::string attribute;
            while (i < html.size() && !at_space() && html[i] != '=' && html[i] != '>')
                attribute += html[i++];
            for (const char c : attribute)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != ':')
                    return "attribute name that is not a plain word";
            attribute = lower(attribute);
            if (attribute.empty())
                return "empty attribute name";
            if (attribute.compare(0, 2, "on") == 0)
                return "event-handler attribute";
            if (attribute == "style" || attribute == "srcdoc")
                return "style or srcdoc attribute";
            std::string value;
            if (i < html.size() && html[i] == '=') {
                ++i;
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    const char quote = html[i++];
                    const size_t end = html.find(quote, i);
                    if (end == std::string::npos)
                        return "unclosed attribute quote";
                    value = html.substr(i, end - i);
                    i = end + 1;
                    if (value.find('<') != std::string::npos || value.find('>') != std::string::npos)
                        return "angle bracket inside an attribute value";
                } else {
                    while (i < html.size() && !at_space() && html[i] != '>')
                        value += html[i++];
                    if (value.find_first_of("\"'<=`") != std::string::npos)
                        return "unquoted attribute value with a quote or '<'";
                }
            }
            if (is_url_attribute(attribute) && has_unsafe_scheme(value))
                return "script or other unsafe URL";
        }
        ++i;
        if (is_void_element(name)) {
            if (closing)
                return "end tag of a void element";
            continue;
        }
        if (!closing) {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return "end tag that closes no open element";
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? nullptr : "unclosed tag";
}

// Stops the run with the markup on standard error when it fails the check.
inline void require_safe(const std::string& html, const char* what)
{
    const char* problem = fault(html);
    if (problem != nullptr) {
        std::fprintf(stderr, "%s: %s in:\n%s\n", what, problem, html.c_str());
        std::abort();
    }
}

}  // namespace html_check
