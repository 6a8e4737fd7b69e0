#pragma once
// The administration pages: a book browsed record by record with its menu,
// lock and unlock, and deleting a record after a confirmation (the record is
// blanked and the data file compacted under the book's lock). The dispatcher
// has applied the start-up gates; the actions here check IPFilter themselves.

#include "guestbook/book_page.h"
#include "guestbook/book_settings.h"

namespace brindle {

// The administration page for request.position: the legend ("Empty
// Database" or "Record p of n"), the menu, the lock notice of a locked book
// or the record, and the footer. Ends the process with exit 0 (exit 0 or 1
// after the message blocks of render_single_record).
[[noreturn]] void render_admin_page(const BookRequest& request);

// The record navigation (for a non-empty book), a Delete link when suffix
// is "&admin" (any case), and the Guestbook, Home, Lock, Unlock and Setup
// links. Every navigation link carries the suffix.
void render_admin_menu(const char* script, const char* book, int record_count, int position, const char* suffix);

// Record position of the data file as a table. "Error: Record p doesn't
// exist" and exit 0 when the position is above the count or the book is
// empty; "Cannot open datafile" and exit 1 when the file cannot be read.
void render_single_record(const char* data_file, int position, int record_count, const RecordLayout& layout);

// Action step: with lock or unlock in the query, checks IPFilter
// ("Lock-Denied", exit 1), stores Locked (on when lock is present, also
// together with unlock) and shows the administration page. Returns at once
// otherwise.
void lock_or_unlock(BookRequest* request);

// Action step: with admin in the query, checks IPFilter ("Admin-Denied",
// exit 1); with delete asks for the confirmation or, with confirm=yes,
// deletes the record at the position (logged "Admin-Delete"), keeping the
// lock state the book had; with approve (and its forgery token) removes the
// held mark of the record at the position (logged "Admin-Approve"); then
// shows the administration page, which lists the held entries. Returns at
// once without admin.
void administer_book(BookRequest* request);

}  // namespace brindle
