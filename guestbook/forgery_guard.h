#pragma once
// Requests that change a book must come from the guestbook's own pages. The
// administrator's rights come from the client address alone, so any page the
// administrator opens could otherwise act for them. Every link and form that
// changes something carries "ft", a MAC (libsodium crypto_auth under the
// key in Brindle.key) of "<book>\n<action>\n<local day as Ymd>"; a token of
// the day before is still accepted. And no administration or creation
// request may come from another site: Sec-Fetch-Site "cross-site" or
// "same-site", or an Origin that names another host than HTTP_HOST.

#include <ctime>
#include <string>

#include "guestbook/book_settings.h"

namespace brindle {

inline constexpr char kForgeryKeyFileName[] = "Brindle.key";
inline constexpr char kForgeryDenied[] =
    "This request did not come from this guestbook's own pages - go back, reload and retry";

// Names the key file (normally the program directory + kForgeryKeyFileName);
// it is read, or made with mode 0600, on first use.
void set_forgery_key_path(const char* key_path);

// The token of book and action for the day of moment: 64 lowercase
// hexadecimal digits; empty when the key can neither be read nor made.
std::string make_forgery_token(const char* book, const char* action, std::time_t moment);

// The entry form's time stamp for a visitor at address: "<moment as
// decimal seconds>.<MAC>", the MAC (64 hexadecimal digits) taken over
// "stamp:<book>\n<address>\n<seconds>" under the same key, so that a stamp
// serves only the visitor it was made for; empty when there is no key.
std::string make_form_stamp(const char* book, const char* address, std::time_t moment);

// The moment sealed in a stamp of book for address; -1 when the stamp is
// missing, has another shape, belongs to another book or address or its
// MAC does not match.
std::time_t form_stamp_moment(const char* stamp, const char* book, const char* address);

// "&ft=" and make_forgery_token for now, the last item of a link's query;
// "&ft=" alone when there is no key (the request is then refused).
std::string forgery_query_item(const char* book, const char* action);

// True when token (either letter case) is the token of book and action for
// the day of moment or the day before.
bool check_forgery_token(const char* token, const char* book, const char* action, std::time_t moment);

// True when the request's Sec-Fetch-Site is "cross-site" or "same-site"
// (any case), or its Origin names a host (with port) other than http_host.
// Absent values, Sec-Fetch-Site "same-origin" or "none" and the Origin
// "null" (which names no host) say nothing against the request.
bool is_from_another_site(const char* sec_fetch_site, const char* origin, const char* http_host);

// Refuses (event "Forgery-Denied" with the action as detail, kForgeryDenied,
// exit 1) a request that is_from_another_site by HTTP_SEC_FETCH_SITE and
// HTTP_ORIGIN.
void require_own_site(const BookRequest& request, const char* action);

// require_own_site, then refuses the same way a request whose ft query value
// does not pass check_forgery_token for the book and action now.
void require_forgery_token(const BookRequest& request, const char* action);

}  // namespace brindle
