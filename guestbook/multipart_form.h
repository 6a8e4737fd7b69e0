#pragma once
// The guestbook's reader of multipart/form-data bodies: every form of the
// guestbook (entry, setup, list editors) posts this way. Values are taken as
// the browser sent them, with no decoding.

#include <string>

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

// The named field's value, read by the toolkit's multipart reader with
// boundary and name compared without regard to case. False when the name is
// longer than 2046 characters, the body is empty, or no whole part is
// posted under the name; the first part that is wins (its value may be
// empty). The body may hold NUL bytes; so may the value.
bool get_multipart_field(const RequestBody& body, const char* name, std::string* value);

}  // namespace brindle
