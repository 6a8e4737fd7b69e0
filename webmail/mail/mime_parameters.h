#pragma once
// Structured MIME header fields (Content-Type, Content-Disposition) read as
// RFC 2045 and RFC 2231 write them, and as real mailers do: comments
// anywhere between items, quoted strings with escapes, parameters in any
// order, blanks around "=", a missing ";" between two parameters, and
// values split into RFC 2231 sections or percent-encoded in a charset.

#include <string>
#include <string_view>
#include <vector>

namespace wrenly {

struct MimeParameter {
    std::string name;   // lower-case, an RFC 2231 section or "*" suffix kept
    std::string value;  // a quoted string without its quotes and escapes
};

struct StructuredField {
    std::string value;  // the first item, lower-case, without comments and blanks
    std::vector<MimeParameter> parameters;  // in the order written
};

// The unfolded field value (the text after the colon).
StructuredField parse_structured_field(std::string_view text);

// The parameter's value as written (its first occurrence), or null.
const std::string* raw_parameter(const StructuredField& field, const char* name);

// The parameter as a reader means it, in UTF-8: RFC 2231's "name*"
// (charset'language'percent-encoded) or its sections "name*0", "name*0*",
// "name*1" ... joined in order, else the plain "name" with its RFC 2047
// encoded words decoded (mailers write those inside quoted names). An empty
// value counts as absent, so that an empty name never hides another.
// Control characters are dropped. False when there is none.
bool parameter_text(const StructuredField& field, const char* name, std::string* text);

}  // namespace wrenly
