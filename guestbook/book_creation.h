#pragma once
// The first request of a book whose data file does not exist: the creation
// is refused, confirmed, or done (settings written, the book bound to the
// site it was created from, the welcome record written).

#include "guestbook/book_settings.h"

namespace brindle {

// Returns at once when the data file exists. Otherwise refuses ("Create-OFF"
// when AllowNewBooks is off, "Create-Denied" when IPFilter refuses,
// "Forgery-Denied" for a request from another site; exit 1). With
// confirm=yes and a valid "create" token ("Forgery-Denied" otherwise) it
// creates the data file exclusively with the welcome record and, under its
// lock, saves the book's settings, binds a non-local HTTP_HOST as Host and
// writes Locked False and RecordCount 1. Without confirm=yes, a book whose
// section names its own DataFile is created the same way but without
// writing its settings; any other book gets RecordCount 0 and the
// confirmation page, whose link carries the "create" token (exit 0). A
// created book returns with the position at RecordCount; when another
// request created the file first, the book's settings are read again as
// that one left them.
// "Error: Couldn't open data file" and exit 1 when the file can neither be
// created nor opened.
void create_missing_book(BookRequest* request);

// True for an HTTP_HOST that does not bind a new book: empty, "localhost"
// (any case) or "127.0.0.1", with or without a port.
bool is_local_host(const char* http_host);

}  // namespace brindle
