#pragma once
// The pieces of an outgoing message that the standards fix: recipients as
// people type them (RFC 5322 "Name <addr>"), header text with 8-bit bytes
// as RFC 2047 encoded words, the body in 7bit or quoted-printable (RFC
// 2045), and the Message-ID. Texts from the user are read as UTF-8 (any
// that is not valid UTF-8 as windows-1252), the charset every message
// declares.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenly {

// Longest line that RFC 5322 allows, without its CR LF.
inline constexpr size_t kMaxMailLineLength = 998;
// Encoded words and quoted-printable lines stay within this width.
inline constexpr size_t kEncodedLineWidth = 76;

// One recipient (or sender) as typed: a bare address, "Name <addr>" or
// "\"Name, Jr.\" <addr>".
struct MailRecipient {
    std::string address;  // what goes into MAIL FROM / RCPT TO; empty when refused
    std::string name;     // the display name, unquoted; empty without one
    std::string typed;    // the whole form as typed
};

// The pieces of a list separated by "," or ";" outside quoted strings and
// angle brackets (a quote or bracket that is never closed counts as a plain
// character); a tab counts as a space, blanks around each piece are
// dropped, empty pieces skipped.
std::vector<std::string> split_address_list(const char* list);

// The recipient of one piece. A piece that still holds CR or LF once the
// line breaks at its ends are dropped gets an empty address: it is never
// sent.
MailRecipient read_recipient(std::string_view piece);

// The recipient as its header shows it when it starts at column: the typed
// form, or, when the name has 8-bit bytes, phrase_text of the name and
// " <address>" (folded before "<" when it would pass 76 columns).
std::string recipient_header_text(const MailRecipient& recipient, size_t column);

// A display name (read as UTF-8) as an RFC 5322 phrase when it starts at
// column: words of atext stay as they are, each run of other words (8-bit
// bytes, specials, "=?") becomes encoded words as header_text writes them;
// runs of blanks count as one; folded with CR LF and a space so that no
// line passes 76 columns where the words allow.
std::string phrase_text(std::string_view name, size_t column);

// The text (one line, no CR or LF) as a header shows it when it starts at
// column: unchanged when it is ASCII, else RFC 2047 "=?utf-8?b?...?="
// words of whole characters, folded with CR LF and a space so that no line
// passes 76 columns.
std::string header_text(std::string_view text, size_t column);
// Characters of a header text before its first folded line ends.
size_t first_line_width(const std::string& text);
// An unstructured text (a subject; one line, no CR or LF) as its header
// shows it when it starts at column, never cut: header_text when it has
// 8-bit bytes; ASCII folded before a blank (RFC 5322 2.2.3, so unfolding
// gives the text back) where a line would pass 78 columns, and a run
// without blanks that would pass 998 written as encoded words instead.
std::string unstructured_header_text(std::string_view text, size_t column);

// True when the text has a byte above 0x7F, a CR not followed by LF or a
// line (between line breaks, CR not counted) longer than 998 characters:
// such a body goes quoted-printable.
bool needs_quoted_printable(std::string_view text);
// The text (read as UTF-8) in quoted-printable: its line breaks (CR LF or
// LF) as CR LF, lines broken softly at 76 columns, "=", bytes outside
// printable ASCII, a lone CR and blanks before a line break as =XX.
std::string quoted_printable_text(std::string_view text);
// The text read as UTF-8, its line ends and bytes otherwise unchanged.
std::string utf8_text(std::string_view text);

// A file attached to an outgoing message, as the browser sent it.
struct MailAttachment {
    std::string name;   // the file name (UTF-8; any other bytes read as windows-1252)
    std::string type;   // the media type the browser gave
    std::string bytes;
};

// The attachment's MIME part without its boundary line, every line ending
// in CR LF: Content-type (the given type when it is a plain type/subtype,
// else application/octet-stream) with its name, Content-Transfer-Encoding
// base64, Content-Disposition attachment with its filename, an empty line
// and the bytes in base64 lines of 76 characters. A name of printable ASCII
// without quotes or backslashes is written quoted; any other as RFC 2231
// utf-8'' percent-encoded text, continued (*0*, *1* ...) so that no line
// passes 76 columns. Control characters and any directory part of the name
// are dropped; a name left empty is "attachment".
std::string attachment_part(const MailAttachment& attachment);

// Where a reply stands in its thread (RFC 5322 3.6.4): the message
// identifiers, each "<...>", that its In-Reply-To and References hold.
struct MailThreading {
    std::vector<std::string> in_reply_to;
    std::vector<std::string> references;
};

// The message identifiers of a field value in order: each "<" id ">" whose
// id is 1 to 250 printable ASCII characters without blanks, "<" or ">";
// anything else between them (comments, junk) is passed over.
std::vector<std::string> message_ids(std::string_view value);

// The header lines (without CR LF) of the threading: "In-Reply-To: " and
// "References: " with their identifiers, folded between identifiers before
// a line would pass 78 columns; no line for an empty list.
std::vector<std::string> threading_header_lines(const MailThreading& threading);

// "<" 32 random hexadecimal digits (libsodium) "@" host ">": the host is
// the domain of the sender's address when it is a plain domain name, else
// the machine's name, else "localhost". Empty when libsodium cannot start.
std::string make_message_id(std::string_view sender_address);

}  // namespace wrenly
