#pragma once
// The first request of a book whose data file does not exist: the creation
// is refused, confirmed, or done (settings written, the book bound to the
// site it was created from, the welcome record written).

#include "guestbook/book_settings.h"

namespace brindle {

// Returns at once when the data file exists. Otherwise refuses ("Create-OFF"
// when AllowNewBooks is off, "Create-Denied" when IPFilter refuses; exit 1),
// writes RecordCount 0 and, without confirm=yes, shows the confirmation page
// (exit 0) unless the book's section names its own DataFile. With
// confirm=yes it saves the book's settings, binds a non-local HTTP_HOST as
// Host, writes Locked False and the welcome record, and returns with
// RecordCount and the position at 1 ("Error: Couldn't open data file" and
// exit 1 when the record cannot be written).
void create_missing_book(BookRequest* request);

// True for an HTTP_HOST that does not bind a new book: empty, "localhost"
// (any case) or "127.0.0.1", with or without a port.
bool is_local_host(const char* http_host);

}  // namespace brindle
