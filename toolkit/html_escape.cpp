#include "toolkit/html_escape.h"

#include <cstdio>
#include <cstring>

#include "toolkit/tokens.h"

namespace {

// The entity for a byte that must not reach a page as it stands, or null.
const char* html_entity(unsigned char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

bool is_unreserved(unsigned char c)
{
    // Spelled out as ASCII ranges, so the result does not depend on the locale as isalnum would.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

size_t text_length(const char* text, ssize_t length)
{
    // Any negative length, not just -1, means a NUL-terminated text. Otherwise at most length
    // bytes are looked at, so the text needs no NUL.
    if (length < 0)
        return strlen(text);
    const void* nul = memchr(text, '\0', static_cast<size_t>(length));
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(length);
}

void append_percent_byte(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    // The byte must be unsigned: a negative char would give an index outside the digits. For 0xE9
    // the high half is 14 and the low half 9, which gives "%E9".
    out += digits[c >> 4];
    out += digits[c & 15];
}

}  // namespace

void append_html_escaped(std::string& out, const char* text, ssize_t length)
{
    if (!text)
        return;
    const size_t n = text_length(text, length);
    for (size_t i = 0; i < n; ++i) {
        const char* entity = html_entity(static_cast<unsigned char>(text[i]));
        if (entity)
            out += entity;
        else
            out += text[i];
    }
}

std::string html_escaped(const char* text)
{
    std::string out;
    append_html_escaped(out, text);
    return out;
}

void print_html_escaped(const char* text, ssize_t length)
{
    if (!text)
        return;
    const size_t n = text_length(text, length);
    size_t run = 0;  // start of the bytes not yet written
    for (size_t i = 0; i < n; ++i) {
        const char* entity = html_entity(static_cast<unsigned char>(text[i]));
        if (!entity)
            continue;
        // Unchanged bytes go out in one run before each entity. For "a<b" this writes "a" at i =
        // 1, then the entity, and run becomes 2, leaving "b" for the write after the loop.
        fwrite(text + run, 1, i - run, stdout);
        fputs(entity, stdout);
        run = i + 1;
    }
    fwrite(text + run, 1, n - run, stdout);
}

void print_html_escaped_char(char c)
{
    const char* entity = html_entity(static_cast<unsigned char>(c));
    if (entity)
        fputs(entity, stdout);
    else if (c)
        putc(c, stdout);
}

void append_url_encoded(std::string& out, const char* text, ssize_t length)
{
    if (!text)
        return;
    const size_t n = text_length(text, length);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_unreserved(c))
            out += static_cast<char>(c);
        else
            append_percent_byte(out, c);
    }
}

void print_url_encoded(const char* text, ssize_t length)
{
    // The whole result is built in memory first and then written with one call; a null text leaves
    // it empty and writes nothing.
    std::string encoded;
    append_url_encoded(encoded, text, length);
    fwrite(encoded.data(), 1, encoded.size(), stdout);
}

std::string script_string_text(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("\\\"'<>&", c) != nullptr) {
            out += "\\x";
            out += byte_to_hex(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
