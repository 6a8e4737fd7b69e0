#include "webmail/mail/part_headers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/html_escape.h"
#include "toolkit/text.h"

namespace wrenly {

namespace {

constexpr size_t kMultilineValueLimit = 256;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

const char* end_before_nul(const char* start, const char* end)
{
    const void* nul = memchr(start, '\0', static_cast<size_t>(end - start));
    return nul ? static_cast<const char*>(nul) : end;
}

const char* skip_chars(const char* p, const char* end, const char* set)
{
    while (p < end && *p && strchr(set, *p))
        ++p;
    return p;
}

const char* line_end(const char* p, const char* end)
{
    while (p < end && !is_line_break(*p))
        ++p;
    return p;
}

const char* next_line(const char* p, const char* end) { return skip_chars(line_end(p, end), end, "\r\n"); }

const char* find_char_in(const char* start, const char* end, char c)
{
    return static_cast<const char*>(memchr(start, c, static_cast<size_t>(end - start)));
}

const char* find_line_starting_with(TextSpan block, const char* field)
{
    for (const char* line = block.start; line < block.end; line = next_line(line, block.end))
        if (starts_with_nocase({line, block.end}, field))
            return line;
    return nullptr;
}

// The value of a parameter found at p, within its line.
TextSpan parameter_value_at(const char* p, const char* block_end)
{
    const char* scope_end = line_end(p, block_end);
    const char* value = skip_chars(p, scope_end, " \t\"");
    const char* stop = find_char_in(value, scope_end, ';');
    if (!stop)
        stop = find_char_in(value, scope_end, '"');
    if (!stop)
        stop = find_char_in(value, scope_end, ' ');
    if (!stop)
        stop = scope_end;
    while (stop > value && strchr("\" \t", stop[-1]))
        --stop;
    return TextSpan{value, stop};
}

const char* copy_to_shared(std::string& shared, TextSpan span)
{
    if (!span.start)
        return nullptr;
    shared.assign(span.start, static_cast<size_t>(span.end - span.start));
    return shared.c_str();
}

}  // namespace

bool span_equals_nocase(TextSpan span, const char* text)
{
    const size_t n = strlen(text);
    return span.start && static_cast<size_t>(span.end - span.start) == n && strncasecmp(span.start, text, n) == 0;
}

PartLayout read_part_headers(const char* start, const char* end)
{
    PartLayout layout;
    if (!start || end <= start)
        return layout;
    const char* headers = skip_chars(start, end, "\r\n");
    const char* blank = find_nocase_ptr({headers, end}, "\r\n\r\n");
    // The NUL that ends the text early is looked for only up to the empty
    // line, so that a large body is not read for the header block.
    const char* text_end = end_before_nul(headers, blank ? blank : end);
    if (blank && text_end == blank) {
        layout.headers = TextSpan{headers, blank};
        layout.body = blank + 4;
    } else {
        layout.headers = TextSpan{headers, text_end};
    }
    return layout;
}

TextSpan find_part_header_value(const char* start, const char* end, const char* field, const char* parameter)
{
    if (!start || !field)
        return TextSpan{};
    const TextSpan block = read_part_headers(start, end).headers;
    const char* line = find_line_starting_with(block, field);
    if (!line)
        return TextSpan{};
    const char* line_stop = line_end(line, block.end);
    const char* value = skip_chars(line + strlen(field), line_stop, " \t");
    if (line_stop - value == 1 && *value == ';') {
        line = next_line(line, block.end);
        if (line >= block.end)
            return TextSpan{};
        line_stop = line_end(line, block.end);
        value = skip_chars(line, line_stop, " \t");
    }
    if (!parameter) {
        const char* semicolon = find_char_in(value, line_stop, ';');
        return TextSpan{value, semicolon ? semicolon : line_stop};
    }
    const char* hit = find_nocase_ptr({value, line_stop}, parameter);
    if (!hit)
        hit = find_nocase_ptr({line_stop, block.end}, parameter);
    if (!hit)
        return TextSpan{};
    return parameter_value_at(hit + strlen(parameter), block.end);
}

const char* part_header_value(const char* start, const char* end, const char* field, const char* parameter)
{
    static std::string shared;
    return copy_to_shared(shared, find_part_header_value(start, end, field, parameter));
}

const char* get_multiline_value(const char* start, const char* end, const char* field)
{
    static std::string shared;
    if (!start || !field || !*field || end <= start)
        return nullptr;
    end = end_before_nul(start, end);
    const char* text = skip_chars(start, end, "\r\n");
    if (text >= end)
        return nullptr;
    // A line that ends in ";" carries its parameters on into the next line.
    const char* logical_end = find_nocase_ptr({text, end}, "\r\n");
    while (logical_end && logical_end > text && logical_end[-1] == ';')
        logical_end = end - logical_end > 3 ? find_nocase_ptr({logical_end + 3, end}, "\r\n") : nullptr;
    if (!logical_end)
        logical_end = end;
    const char* hit = find_nocase_ptr({text, logical_end}, field);
    const size_t field_length = strlen(field);
    if (!hit || hit >= logical_end - field_length)
        return nullptr;
    const char* value = hit + field_length;
    if (static_cast<size_t>(logical_end - value) > kMultilineValueLimit)
        logical_end = value + kMultilineValueLimit;
    value = skip_chars(value, logical_end, " ");
    value = skip_chars(value, logical_end, "\"");
    const char* stop = find_char_in(value, logical_end, '"');
    if (!stop)
        stop = find_char_in(value, logical_end, ';');
    copy_to_shared(shared, TextSpan{value, stop ? stop : logical_end});
    fputs("<!-- get_multiline_value(", stdout);
    print_html_escaped(field);
    fputs(") is returning [", stdout);
    print_html_escaped(shared.c_str());
    fputs("] -->\n", stdout);
    return shared.c_str();
}

}  // namespace wrenly
