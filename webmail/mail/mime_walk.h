#pragma once
// The one walk over a message's MIME structure. The message page renders
// what it visits and the attachment download picks the part it asks for,
// so both number parts alike: the link for part N always fetches part N.
//
// The walk reads the message as RFC 2046 has it: a multipart's parts lie
// between delimiter lines (a line that starts with "--" and the whole
// boundary, followed only by "--" for the last one and by blanks), the line
// break before a delimiter belongs to it, the text before the first
// delimiter and after the closing one is not a part, and a multipart
// without its closing delimiter keeps its last part. A multipart whose
// delimiter never occurs, or that has no boundary, is one leaf part. Leaf
// parts, embedded messages (message/rfc822) included, are numbered 1, 2, ...
// in text order; the walk then descends into an embedded message as into a
// message of its own. Nesting deeper than kMaxMimeDepth levels below the
// message is not walked, nor anything after part kMaxMimeParts. It works
// in place: parts are ranges of the text, never copies.

#include <cstddef>
#include <vector>

#include "webmail/mail/part_headers.h"

namespace wrenly {

inline constexpr int kMaxMimeDepth = 5;
// Leaf parts a walk numbers and visits at most: a page does some work per
// part, a forward per pair of parts, so a crafted message of thousands of
// parts must not make it quadratic.
inline constexpr int kMaxMimeParts = 1000;

enum class MimeEventKind {
    kEnterLevel,       // entity: the multipart whose parts follow, boundary: its delimiter
    kPart,             // entity: a leaf part, sequence: its number
    kMultipart,        // entity: a multipart, boundary: its delimiter, descends: its parts follow
    kEmbeddedMessage,  // entity: the message held by the message/rfc822 part just visited
};

struct MimeEvent {
    MimeEventKind kind = MimeEventKind::kPart;
    const MimeEntity* entity = nullptr;
    const MimeEntity* parent = nullptr;  // the enclosing multipart or message part; null at the top
    const char* boundary = nullptr;      // "--" and the value, NUL-terminated, valid during the call
    int depth = 0;
    int sequence = 0;
    bool descends = false;
};

// Called for each event in text order; returning false ends the walk.
using MimeVisitor = bool (*)(void* context, const MimeEvent& event);

// Told every kMimeProgressBytes of a delimiter search how far it has read,
// so that a caller walking a mapped file can give back the pages behind.
inline constexpr size_t kMimeProgressBytes = 256 * 1024;
struct MimeReadProgress {
    void (*read_up_to)(void* context, const char* position) = nullptr;
    void* context = nullptr;
};

// True when the part starts inside one of the spans (the parts within a
// multipart or an embedded message the caller noted).
bool lies_within(const std::vector<TextSpan>& spans, const MimeEntity& part);

// Walks the message [start, end): its header block, then its body. Returns
// false when the visitor ended the walk or the walk stopped at
// kMaxMimeParts parts.
bool walk_mime_parts(const char* start, const char* end, MimeVisitor visitor, void* context,
                     MimeReadProgress progress = {});

// Part number sequence of the message [start, end); its whole.start is null
// when there is no such part.
MimeEntity find_part_by_sequence(int sequence, const char* start, const char* end, MimeReadProgress progress = {});

}  // namespace wrenly
