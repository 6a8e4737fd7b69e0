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

namespace wrenly {

enum class TransferEncoding { kIdentity, kQuotedPrintable, kBase64 };

inline constexpr int kDefaultMaxLineLength = 120;
inline constexpr int kMinMaxLineLength = 11;
inline constexpr int kBase64LineLength = 76;
// Larger base64 images are offered as a link instead of being embedded.
inline constexpr long kMaxEmbeddedImageLength = 102400;

// Process-wide MaxLineLength (raised to 11 when lower) and Debug setting.
void set_part_render_settings(int max_line_length, bool debug);
bool part_render_debug();

// Decodes the base64 text of [start, end) into bytes (empty when nothing
// decodes). False when the working copy cannot be allocated.
bool decode_base64_range(const char* start, const char* end, std::string& bytes);

// What a part's header block says about its content: the Content-type
// value and its charset= parameter (each cut to 256 characters), the file
// name as part_file_name reads it (cut to 260 bytes at a character
// boundary; empty when absent) and the transfer encoding.
struct PartFacts {
    std::string type;
    std::string file_name;
    std::string charset;
    TransferEncoding encoding = TransferEncoding::kIdentity;
};
PartFacts read_part_facts(const char* start, const char* end);

// The bytes of [start, end) decoded by encoding and read in charset (null
// or empty: windows-1252), as UTF-8 in utf8. False, utf8 empty, when the
// base64 working copy cannot be allocated.
bool decode_part_text(const char* start, const char* end, TransferEncoding encoding, const char* charset,
                      std::string& utf8);

// The transfer encoding named by a header value (null counts as identity).
TransferEncoding transfer_encoding_from_name(const char* name);

// One part's rows: a header cell with the part's number, type and download
// link, then the decoded content by type.
void print_mime_row(int message, const char* start, const char* end, int columns, const char* script,
                    const char* session, int sequence);

// Rows for a message without MIME parts. charset may be null.
void print_plaintext_row(const char* start, const char* end, int columns, bool folding,
                         TransferEncoding encoding, const char* charset);
void print_html_row(const char* start, const char* end, int columns, TransferEncoding encoding,
                    const char* charset);
void print_quoted_text_row(const char* start, const char* end, int columns, bool folding, const char* charset);

// Escaped text with http, https and ftp addresses made into links.
void print_plaintext(const char* start, const char* end, bool folding, const char* charset);
// Quoted-printable decoded, then escaped (no links).
void print_quoted_printable(const char* start, const char* end, bool folding, const char* charset);
// Escaped text, decoded by encoding, without links: how untyped blocks and
// parts of other types are shown.
void print_text_block(const char* start, const char* end, bool folding, TransferEncoding encoding,
                      const char* charset);
// The inside of an HTML document (its body), decoded by encoding, in a
// sandboxed iframe that runs no script and loads nothing remote.
void print_html_part(const char* start, const char* end, TransferEncoding encoding, const char* charset);
// The base64 characters of the range (nothing else), a line feed after
// every line_length of them.
void print_base64_lines(const char* start, const char* end, int line_length);

}  // namespace wrenly
