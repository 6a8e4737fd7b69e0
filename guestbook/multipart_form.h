#pragma once
// The guestbook's reader of multipart/form-data bodies: every form of the
// guestbook (entry, setup, list editors) posts this way. Values are taken as
// the browser sent them, with no decoding.

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/request.h"

namespace brindle {

// The largest request body the guestbook reads: an entry is at most 4 KB,
// the lists and the setup form are small too.
inline constexpr long kMaxPostBytes = 64 * 1024;

// True when REQUEST_METHOD is "post" (any case).
bool is_post_request();

// Reads the request body, at most kMaxPostBytes, with the boundary of
// CONTENT_TYPE (the POST reading errors end the request through the error
// page, exit 0). Release it with free_request_body.
void read_multipart_body(RequestBody* body);

// The named field's value. False when the name is longer than 2046
// characters, the body is empty, does not start with "--" and the boundary
// or has no closing boundary, or no part's Content-Disposition line names
// the field; the first part that names it wins (its value may be empty).
// Boundary and name compare without regard to case.
// The body may hold NUL bytes; so may the value.
bool get_multipart_field(const RequestBody& body, const char* name, std::string* value);

// Splits text at each separator; after a separator the two characters that
// end the boundary line are skipped. The text after the last separator is
// the last part. The views point into text.
std::vector<std::string_view> split_on_separator(std::string_view text, std::string_view separator);

}  // namespace brindle
