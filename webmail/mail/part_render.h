#pragma once
// Part renderers: the rows of the message table for one MIME part or one
// undivided message. Everything is written to standard output.
//
// Text from a message never reaches the page as it stands: text is decoded
// by its part's own transfer encoding, converted to UTF-8 from its charset
// (windows-1252 when it has none), and HTML-escaped; HTML mail is written
// into a sandboxed iframe's srcdoc; values in links are percent-encoded.
//
// Ranges are [start, end) of the message text; a NUL inside ends them. A
// range of fewer than two characters writes nothing (except for
// print_base64_lines). A column count below 1 counts as 1.

#include <string>

#include "webmail/mail/part_headers.h"

namespace wrenly {

inline constexpr int kDefaultMaxLineLength = 120;
inline constexpr int kMinMaxLineLength = 11;
inline constexpr int kBase64LineLength = 76;
// Larger base64 images are offered as a link instead of being embedded.
inline constexpr long kMaxEmbeddedImageLength = 102400;

// Process-wide MaxLineLength (raised to 11 when lower) and Debug setting.
void set_part_render_settings(int max_line_length, bool debug);
bool part_render_debug();

// Decodes the base64 text of [start, end) into bytes (empty when nothing
// decodes); every byte of the range is read, a NUL among them skipped.
void decode_base64_range(const char* start, const char* end, std::string& bytes);

// What a part shows on the page: its type, its name as attachment_name
// gives it (cut to 260 bytes at a character boundary; empty when it names
// none and is no embedded message with a subject), its charset (cut to 256
// characters) and transfer encoding.
struct PartFacts {
    std::string type;
    std::string file_name;
    std::string charset;
    TransferEncoding encoding = TransferEncoding::kIdentity;
};
PartFacts read_part_facts(const MimeEntity& part, int sequence);

// The bytes of [start, end) decoded by encoding and read in charset (null
// or empty: windows-1252), as UTF-8.
std::string decode_part_text(const char* start, const char* end, TransferEncoding encoding, const char* charset);

// Where a part's links lead: the message, the part's number, the script
// address and the session token.
struct PartLink {
    int message = 0;
    int sequence = 0;
    const char* script = "";
    const char* session = "";
};

// One part's rows: a header cell with the part's number, type and download
// link, then the decoded content by type (an attachment, and a type the
// page cannot show, as a download link).
void print_mime_row(const MimeEntity& part, const PartLink& link, int columns);
// A part not shown (an alternative of the one shown): its header cell with
// its download link, and an empty content cell.
void print_part_link_row(const MimeEntity& part, const PartLink& link, int columns);

// Rows for a message without MIME parts. charset may be null.
void print_plaintext_row(const char* start, const char* end, int columns, bool folding,
                         TransferEncoding encoding, const char* charset);
void print_html_row(const char* start, const char* end, int columns, TransferEncoding encoding,
                    const char* charset);
void print_quoted_text_row(const char* start, const char* end, int columns, bool folding, const char* charset);

// Escaped text with http, https and ftp addresses made into links; a link
// is never split by the folding (one that does not fit the rest of the line
// starts a new one).
void print_plaintext(const char* start, const char* end, bool folding, const char* charset);
// Escaped text, decoded by encoding, with links as print_plaintext makes
// them when links is set: how decoded text parts, untyped blocks and parts
// of other types are shown.
void print_text_block(const char* start, const char* end, bool folding, TransferEncoding encoding,
                      const char* charset, bool links);
// The inside of an HTML document (its body), decoded by encoding, in a
// sandboxed iframe that runs no script and loads nothing remote.
void print_html_part(const char* start, const char* end, TransferEncoding encoding, const char* charset);
// The base64 characters of the range (nothing else), a line feed after
// every line_length of them.
void print_base64_lines(const char* start, const char* end, int line_length);

}  // namespace wrenly
