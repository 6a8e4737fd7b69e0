#pragma once
// Lookups in a message's header block: single-line and folded values, the
// content type and boundary, RFC 2047 encoded words, the subject, addresses
// and dates shown by the inbox, the delete confirmation and the message page.
//
// Each lookup takes the header text (as the POP3 client caches it for one
// message) and searches it as one text, up to its first empty line. A header
// name is given with its colon ("Subject: ") and matches a header line that
// starts with it up to the colon, ASCII case-insensitively, with optional
// blanks before and after the colon ("Subject:foo"), so "To: " never finds
// the value of "Reply-To:". Values are unfolded as RFC 5322 unfolds them (a
// line break followed by a space or tab is removed, the blank kept). A null
// or empty header text gives nothing (null) or the lookup's default.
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

// The value of a header, unfolded. Null when the header is absent.
const char* header_field_value(const char* headers, const char* name);

// The value of a header unfolded over at most 20 lines. A line that would
// make the value reach 1024 bytes is skipped whole. Null when the header is
// absent; the shared 1024-byte area otherwise (possibly empty).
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

// The value with every RFC 2047 encoded word decoded to UTF-8 as Python's
// email reads unstructured text (white space between two adjacent words is
// dropped, adjacent words of one charset are converted together, a word
// glued to text or holding blanks still decodes) and the text around them
// kept, led by a tag when a decoded word's charset begins, searched in this
// order, with "iso-" [ISO], "utf-8" [UTF], "windows-1252" [UTF] or
// "unicode-1-1-utf-7" [UNI]. A malformed word, or one longer than 8192
// characters, stays as written. When no word decodes the value itself is
// returned (unchanged, not copied); otherwise the shared buffer.
const char* decode_encoded_word(const char* value);

// The value with every RFC 2047 encoded word decoded to UTF-8 (no tag) and
// the text around them read as header_text_to_utf8 reads it. For values
// taken from anywhere (parameters, file names), not only header lines.
std::string decode_header_words(const char* value);

// The text of a header in UTF-8 with its encoded words decoded as the
// subject's are: decode_encoded_word's text and tag, the text around the
// words as header_text_to_utf8 reads it.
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

// The address of the first mailbox with a domain of an address header read
// as an RFC 5322 address list, or "no-from-address". Shared buffer; never
// null.
const char* header_address_text(const char* headers, const char* name);

// The first mailbox with a domain of an address header as an escaped
// mailto: link with its display name (decoded as decoded_header_text
// decodes it; a bare address is named by its comments) or the address cut
// to width characters (see the inbox and message pages for the widths
// used), "* No Sender *" when the header is empty or "<>", the escaped text
// without a link when no mailbox has a domain. Null for an empty name.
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
