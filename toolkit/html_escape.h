#pragma once
// Escapers for text from outside written into a page: HTML text and
// attribute values (one escaper serves both: it escapes both quote kinds),
// and percent-encoding for values put into a link's query.
//
// The print_ forms write to standard output; the append_ forms append to a
// caller-owned std::string. A length of -1 means "up to the text's NUL".
// A null text writes or appends nothing.

#include <string>
#include <sys/types.h>

// & < > " ' become &amp; &lt; &gt; &quot; &#39;; every other byte is kept
// (the caller hands in UTF-8). A NUL inside the given length ends the text.
void print_html_escaped(const char* text, ssize_t length = -1);
void append_html_escaped(std::string& out, const char* text, ssize_t length = -1);
// The text escaped as above, as a new string ("" for null).
std::string html_escaped(const char* text);
// One byte, escaped as above (a NUL writes nothing).
void print_html_escaped_char(char c);

// Every byte except the unreserved characters A-Z a-z 0-9 - . _ ~ becomes
// %XX (uppercase hexadecimal), so the result is safe in a query value and in
// an attribute.
void print_url_encoded(const char* text, ssize_t length = -1);
void append_url_encoded(std::string& out, const char* text, ssize_t length = -1);

// The text for a double-quoted string of a script inside a page: every byte
// that could end the string or the script element (\ " ' < > & and the
// control characters) becomes a \xXX escape, the rest is kept.
std::string script_string_text(const char* text);
