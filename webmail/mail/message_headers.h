#pragma once
// Lookups in a message's header block: single-line and folded values, the
// content type and boundary, RFC 2047 encoded words, the subject, addresses
// and dates shown by the inbox, the delete confirmation and the message page.
//
// Each lookup takes the header text (as the POP3 client caches it for one
// message) and searches it as one text. A header name is given with its
// colon and one space ("Subject: ") and matches only at the start of a line,
// ASCII case-insensitively, so "To: " never finds the value of "Reply-To:".
// A null or empty header text gives nothing (null) or the lookup's default.
//
// Results live in storage of each lookup's own that its next call replaces
// (a "shared buffer"): print or copy a result before calling the same lookup
// again. Texts meant for a page are UTF-8 and not yet HTML-escaped, except
// hdr_email_html, whose result is HTML.

#include <string>

namespace wrenly {

class Pop3Client;

inline constexpr int kFoldedValueCapacity = 1024;
inline constexpr int kMaxFoldedLines = 20;
inline constexpr char kNoSubject[] = "* No subject specified *";
inline constexpr char kNoFromAddress[] = "no-from-address";
inline constexpr char kNoSender[] = "* No Sender *";
inline constexpr char kNoDate[] = "01 Jan 1970 00:00:00";

// The value of a one-line header: the text after the name to the end of its
// line (continuation lines are not joined). Null when the header is absent.
const char* header_field_value(const char* headers, const char* name);

// The value of a header that may continue on further lines that begin with a
// space (a tab does not continue it), for at most 20 lines, joined without a
// separator and without the leading spaces of each continuation. A line that
// would make the value reach 1024 bytes is skipped whole. Null when the
// header is absent; the shared 1024-byte area otherwise (possibly empty).
const char* folded_header_value(const char* headers, const char* name);

// header_field_value of "Content-Transfer-Encoding: " (its shared buffer).
const char* transfer_encoding_of(const char* headers);
// The Content-Type field's media type, lower-case, without parameters and
// comments (shared buffer), or null when there is no such field.
const char* content_type_of(const char* headers);
// The charset parameter of the Content-Type field (shared buffer), or null.
const char* content_charset_of(const char* headers);
// The boundary parameter of the Content-Type field, the whole field read as
// RFC 2045 writes parameters (folded, quoted, in any order), without "--".
// Shared buffer; null when there is none.
const char* message_boundary(const char* headers);
// "--" and message_boundary (shared buffer), or null.
const char* boundary_delimiter_line(const char* headers);
// True when the message has a non-empty boundary and a multipart/ type.
bool is_multipart_message(const char* headers);

// The value with every RFC 2047 encoded word decoded to UTF-8 and the text
// around them kept (white space between two adjacent words is dropped),
// led by a tag naming the first known character set found, searched in this
// order: "=?iso-" [ISO], "=?utf-8" [UTF], "=?windows-1252" [UTF],
// "=?unicode-1-1-utf-7" [UNI]. A malformed word stays as written. When none
// of these occurs the value itself is returned (unchanged, not copied);
// otherwise the shared buffer.
const char* decode_encoded_word(const char* value);

// The value with every RFC 2047 encoded word decoded to UTF-8 (no tag) and
// the text around them read as header_text_to_utf8 reads it. For values
// taken from anywhere (parameters, file names), not only header lines.
std::string decode_header_words(const char* value);

// The text of a header in UTF-8 with its encoded words decoded as the
// subject's are: decode_encoded_word (tag included) when it holds "=?iso",
// "=?utf-8", "=?windows-1252" or "=?unicode-1-1-utf-7" (any letter case),
// else the text as header_text_to_utf8 reads it.
std::string decoded_header_text(const char* value);

// A header's value unfolded as RFC 5322 does, its encoded words decoded
// (without decode_encoded_word's tag), in UTF-8, without blanks at either
// end; empty when the header is absent. The caller owns the result.
std::string header_display_text(const char* headers, const char* name);

// The subject (its folded lines joined as RFC 5322 unfolds them) in UTF-8
// with its encoded words decoded; without "*** SPAM *** " when strip_spam_tag
// is set and something follows the tag; "* No subject specified *" when
// there is no Subject header. Shared buffer; never null.
const char* message_subject(const char* headers, bool strip_spam_tag);

// The bare address of a folded address header (from the first address to
// the end of the header when it holds several), or "no-from-address".
// Shared buffer; never null.
const char* header_address_text(const char* headers, const char* name);

// The address header as an escaped mailto: link with the display name
// (decoded as decoded_header_text decodes it) or the address cut to width
// characters (see the inbox and message pages for
// the widths used), "* No Sender *" when the header is empty or "<>", the
// escaped text without a link when it has no '@'. Null for an empty name.
// Shared buffer.
const char* hdr_email_html(const char* headers, const char* name, int width, const char* css_class);

// The Date header without its weekday and zone ("Tue, 04 Jul 2006 09:15:00
// +0100" gives "4 Jul 2006 09:15:00"), "01 Jan 1970 00:00:00" when it is
// absent or empty. Shared buffer; never null.
const char* message_date_text(const char* headers);

// The inbox's Date column: the time of day for a message of today (local
// time), else "04/Jul/2006"; empty when the date has another shape. Shared
// buffer; never null.
const char* inbox_date_text(const char* headers);

// --- The same lookups on the client's cached header block of message n ---
//
// Each reads client.header_block(n) (one TOP per message, however many
// lookups). When n <= 0, the client is not logged in or the block is absent
// or empty, a lookup gives nothing (null) or, for the subject, the address
// and the dates of n > 0, its default; hdr_email_html gives null for n <= 0.

const char* header_field_value(Pop3Client& client, const char* name, int n);
const char* folded_header_value(Pop3Client& client, const char* name, int n);
const char* transfer_encoding_of(Pop3Client& client, int n);
const char* content_type_of(Pop3Client& client, int n);
const char* message_boundary(Pop3Client& client, int n);
const char* boundary_delimiter_line(Pop3Client& client, int n);
bool is_multipart_message(Pop3Client& client, int n);
const char* message_subject(Pop3Client& client, int n, bool strip_spam_tag);
const char* header_address_text(Pop3Client& client, const char* name, int n);
const char* hdr_email_html(Pop3Client& client, const char* name, int n, int width, const char* css_class);
// hdr_email_html of "From: ", "To: " and "Cc: " with the CSS class "a".
const char* hdr_from_html(Pop3Client& client, int n, int width);
const char* hdr_to_html(Pop3Client& client, int n, int width);
const char* hdr_cc_html(Pop3Client& client, int n, int width);
// Null for n <= 0.
const char* message_date_text(Pop3Client& client, int n);
const char* inbox_date_text(Pop3Client& client, int n);

}  // namespace wrenly
