#pragma once
// The public page of a book: the entry form, the paging menu, the entries of
// the current page newest first, the menu again and the footer; and one
// stored record as a small table, which the administration page reuses.
//
// A page for position p shows records p, p - 1, ... down to
// p - RecordsPerPage + 1, never below 1; the newest record is RecordCount.

#include <cstdio>
#include <ctime>

#include "guestbook/book_settings.h"

namespace brindle {

// How records are drawn.
struct RecordLayout {
    int table_width = 600;
    int value_width = 500;
    bool links_allowed = true;
    bool html_allowed = false;
    bool ip_shown = true;
};

// The public page's layout: the IP row only with ShowIPAddress.
RecordLayout record_layout_of(const BookRequest& request);

// The whole book page for request.position; ends the process with exit 0
// (with 1 after "Cannot open datafile").
[[noreturn]] void render_book_page(const BookRequest& request);

// The paging links; nothing when count is 0 or less.
void render_paging_menu(const char* script, const char* book, int count, int per_page, int position);

// Records position, position - 1, ... (per_page of them, above 0) from the
// data file, those held for approval left out. Nothing when count is 0 or less; "Cannot open datafile" in a
// message block and exit 1 when the file cannot be read.
void render_record_range(const char* data_file, const RecordLayout& layout, int per_page, int count, int position);

// Record n of the open data file as a table; nothing when the seek fails, an
// "empty or deleted" row for an empty record.
void render_record(std::FILE* data_file, const RecordLayout& layout, int n);

// A label and a value row; the value HTML-escaped, "&nbsp;" when empty.
void render_field_row(const char* value, const char* label, int value_width);

// The "Contact" row: a mailto link to the address with every '@' masked,
// the name as link text; both escaped.
void render_contact_row(const char* email, const char* name, int value_width);

// A stored "dd/mm/yyyy" as local time (00:00:01 of that day); 0 when the
// text does not have that shape or the moment lies before 1970.
std::time_t parse_record_date(const char* text);

}  // namespace brindle
