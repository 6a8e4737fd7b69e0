#pragma once
// The setup form of a book and the editors of its two spam lists (the IP
// block file and the banned keyword file). Each needs the remote address to
// pass SetupFilter and IPFilter; every successful save shows the
// administration page.

#include "guestbook/book_settings.h"
#include "guestbook/multipart_form.h"

namespace brindle {

// Every character is a digit, a space, '*', '.' or '?' (an empty text
// passes).
bool is_valid_ip_filter_text(const char* text);

// The setup form with the values in force; ends the process with exit 0.
[[noreturn]] void render_setup_page(const BookRequest& request);

// Applies the posted setup fields in the order ac, al, ah, sf (on when
// present), tw (200-975), rp (1-100), bt, cs, if (only with
// is_valid_ip_filter_text), sa (0-2); an absent or empty text or number
// keeps the setting.
void apply_setup_form(const RequestBody& body, BookSettings* settings);

// Action steps of the dispatcher; each returns at once when its query key
// is absent.
// blockfilter / keywords: the list editor, or for a POST the save of the
// posted text over the list file (replaced as a whole).
void edit_block_list(BookRequest* request);
void edit_keyword_list(BookRequest* request);
// setup (before the book creation): SetupFilter for every request; a POST
// also needs IPFilter and saves the form. Other methods return.
void submit_setup(BookRequest* request);
// setup (after the position): IPFilter, then the setup page.
void show_setup_page(BookRequest* request);

}  // namespace brindle
