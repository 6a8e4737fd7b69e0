#pragma once
// The header block of one MIME part and the lookups of its fields, shared by
// the part renderers, the MIME decoder and the attachment download.
//
// A part is a range [start, end) of the message text; nothing here reads
// outside the range, and a NUL inside it ends it early.

namespace wrenly {

// A range of the message text; start is null for "nothing".
struct TextSpan {
    const char* start = nullptr;
    const char* end = nullptr;
};

// Where a part's header block and body lie. Leading CR and LF are skipped;
// the header block runs to the first CR LF CR LF (or, without one, to the
// end of the part, with no body); the body starts just after it.
struct PartLayout {
    TextSpan headers;
    const char* body = nullptr;  // null when the part has no empty line
};
PartLayout read_part_headers(const char* start, const char* end);

// The value of a header field of the part, as a range of the text (start
// null when there is none). field is matched at the start of a line, ASCII
// case-insensitively, and includes the colon and the space after it
// ("Content-type: "). A field whose value is a lone ";" continues on the
// next line. Without parameter the value runs to its first ";". With
// parameter ("name=", "boundary=") the parameter is looked for in the value,
// then anywhere in the rest of the header block (so "name=" also finds a
// later "filename="); its value skips spaces, tabs and double quotes and
// ends before the first ";" of its line, else before the first double
// quote, else before the first space, without trailing quotes and blanks.
TextSpan find_part_header_value(const char* start, const char* end, const char* field,
                                const char* parameter);

// find_part_header_value copied into a shared buffer that the next call
// replaces; null when there is none. parameter may be null.
const char* part_header_value(const char* start, const char* end, const char* field,
                              const char* parameter);

// The value of field on the first logical line of the text (a line ending
// in ";" continues on the next), at most 256 characters, without leading
// spaces and double quotes, ending before the first double quote or else
// the first ";". Shared buffer replaced by the next call; null when the
// field is not on that line. Each value found is also written to standard
// output as an HTML comment, escaped.
const char* get_multiline_value(const char* start, const char* end, const char* field);

// True when [start, end) equals text, ASCII case-insensitively.
bool span_equals_nocase(TextSpan span, const char* text);

}  // namespace wrenly
