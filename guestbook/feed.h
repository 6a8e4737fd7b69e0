#pragma once
// The book's Atom 1.0 feed (RFC 4287) for ?book=<name>&feed: the newest
// FeedEntries entries that are not held, newest first. Each entry's title
// and author are the poster's name, its content the message as the book
// page shows it (escaped HTML), its updated the record's date and time, its
// id a tag URI (RFC 4151) of the site, the record date and time and the
// record's position.

#include <ctime>
#include <string>

#include "guestbook/book_settings.h"
#include "guestbook/data_file.h"

namespace brindle {

// The book page's <link rel="alternate"> to the feed, for its head.
std::string feed_link_line(const char* script, const char* book);

// A record's local date and time ("d/m/Y", "H:i:s") as RFC 3339 with the
// local offset, e.g. "2026-12-21T10:15:02+01:00"; empty when they do not
// have that shape.
std::string rfc3339_of_record(const char* date, const char* time);

// The tag URI of record n: "tag:<authority>,<Y-m-d>:<book>/<YmdTHis>/<n>".
std::string entry_tag_uri(const char* authority, const char* book, const RecordText& text, int n);

// Text as UTF-8 for XML: kept when it is valid UTF-8, otherwise read as
// windows-1252; control characters, U+FFFE and U+FFFF, which XML 1.0
// forbids, are dropped.
std::string xml_text(const char* text);

// For a request with a feed field: writes the feed (Content-type
// "application/atom+xml; charset=utf-8") and ends the process (exit 0).
// Returns at once otherwise.
void serve_feed(BookRequest* request);

}  // namespace brindle
