#pragma once
// The header block of one MIME entity (a message or one of its parts) and
// what it says about the content, read as RFC 2045 and RFC 5322 write it
// and as real mailers do. Shared by the walk, the renderers, the attachment
// download and the reply quote.
//
// An entity is a range [start, end) of the message text; nothing here
// reads outside it, and a NUL byte is a byte like any other.

#include <string>

namespace wrenly {

// A range of the message text; start is null for "nothing".
struct TextSpan {
    const char* start = nullptr;
    const char* end = nullptr;
};

// Where an entity's header block and body lie. The header block runs to its
// empty line (CR LF CR LF or LF LF), or to the first line that is neither a
// field ("Name:") nor the continuation of one, where the body then starts;
// an entity that starts with an empty line has no header fields. body is
// end when nothing follows.
struct PartLayout {
    TextSpan headers;
    const char* body = nullptr;
};
PartLayout read_part_headers(const char* start, const char* end);

// The value of the first field called name (without its colon; any letter
// case; blanks before the colon allowed) in the header block, its folded
// lines joined as RFC 5322 unfolds them. False when there is none.
bool find_header_field(TextSpan headers, const char* name, std::string* value);

enum class TransferEncoding { kIdentity, kQuotedPrintable, kBase64 };

// The transfer encoding named by a header value (null counts as identity).
TransferEncoding transfer_encoding_from_name(const char* name);

// One entity as its header block describes it.
struct MimeEntity {
    TextSpan whole;    // header block and body
    TextSpan headers;
    TextSpan body;
    std::string type;  // lower-case type/subtype: the default when absent or not of that shape
    bool typed = false;  // the Content-Type gave the type
    std::string boundary;  // empty when none
    std::string charset;
    std::string disposition;  // lower-case ("attachment", "inline"), empty when absent
    TransferEncoding encoding = TransferEncoding::kIdentity;
};

// Reads the entity in [start, end). default_type is what an entity without
// a usable Content-Type is: "text/plain", or "message/rfc822" inside a
// multipart/digest (RFC 2046).
MimeEntity read_mime_entity(const char* start, const char* end, const char* default_type);

bool is_multipart(const MimeEntity& entity);
bool is_embedded_message(const MimeEntity& entity);
// Content-Disposition: attachment.
bool is_attachment(const MimeEntity& entity);

}  // namespace wrenly
