#pragma once
// A visitor's new entry: the posted form is read and checked, it passes the
// form's trap and the link limit (spam_guard.h), the name, e-mail and
// message are scanned for banned keywords as a reader sees them (a hit
// blocks the poster's address and refuses the post), the record is
// appended under the book's lock after the rate limit admits it (and, with
// Moderate, held), the event logged and the alert started. The fields are
// stored as the browser sent them.

#include "guestbook/book_settings.h"

namespace brindle {

inline constexpr int kNameLogCapacity = 256;

// For a POST (method compared without regard to case) that no earlier
// action took: with SecurePost on, a sig that does not match today refuses
// with "Either your session has timed-out or you are blocked from posting"
// (exit 1). The form's failures end the request with the error page (exit 0;
// exit 1 when the data file cannot be written). On success RecordCount and
// the position become the new entry's number and the function returns, so
// the book page follows. Returns at once for any other method.
void post_entry(BookRequest* request);

// At least one character before the first '@', at least four after it and
// at least two after the last '.', which lies after the '@'.
bool is_valid_email(const char* text);

}  // namespace brindle
