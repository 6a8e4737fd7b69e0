#pragma once
// The one walk over a message's MIME structure. The message page renders
// what it visits and the attachment download picks the part it asks for,
// so both number parts alike: the link for part N always fetches part N.
//
// The walk cuts the text at every occurrence of the boundary (searched
// ASCII case-insensitively as a plain substring), descends into nested
// multipart parts at most kMaxMimeDepth levels below the message, and
// numbers the leaf parts 1, 2, ... in text order. A nested multipart is
// walked only within its own part, so a boundary that is a substring of an
// outer one cannot make the walk revisit the rest of the message. It works
// in place: blocks are ranges of the text, never copies.

#include <cstddef>

#include "webmail/mail/part_headers.h"

namespace wrenly {

inline constexpr int kMaxMimeDepth = 5;
// A longer nested boundary value is cut to this many characters.
inline constexpr int kMaxBoundaryLength = 256;

enum class MimeEventKind {
    kEnterLevel,                // text: the level's text, boundary: its delimiter
    kBlock,                     // text: the block, type: its content type (start null: untyped)
    kPart,                      // text: a typed non-multipart block, sequence: its number
    kMultipart,                 // boundary: the nested delimiter, nested: its text (null: no body)
    kMultipartWithoutBoundary,  // text: the block
    kUntyped,                   // text: the block, sequence: the number the next part gets
};

// A block is typed when it begins with CR LF (it directly follows the
// boundary line) and its header block has a "Content-type: " field.
struct MimeEvent {
    MimeEventKind kind = MimeEventKind::kBlock;
    TextSpan text;
    TextSpan type;
    TextSpan nested;
    const char* boundary = nullptr;  // NUL-terminated, valid during the call
    int depth = 0;
    int sequence = 0;
    bool descends = false;  // kMultipart: the walk enters it (depth below the limit)
};

// Called for each event in text order; returning false ends the walk.
using MimeVisitor = bool (*)(void* context, const MimeEvent& event);

// Walks [start, end) with the delimiter boundary ("--" and the value; null
// or empty for a message without parts, which is one untyped block). Leading
// CR and LF of each level's text are skipped; the text before the first
// boundary and after the last one is never a part. Returns false when the
// visitor ended the walk.
bool walk_mime_parts(const char* start, const char* end, const char* boundary, MimeVisitor visitor,
                     void* context);

// The block of part number sequence (its header block and body, as it
// stands in the text), or a null span when there is no such part.
// Told every kMimeProgressBytes of a boundary search how far it has read,
// so that a caller walking a mapped file can give back the pages behind.
inline constexpr size_t kMimeProgressBytes = 256 * 1024;
struct MimeReadProgress {
    void (*read_up_to)(void* context, const char* position) = nullptr;
    void* context = nullptr;
};

TextSpan find_part_by_sequence(int sequence, const char* start, const char* end, const char* boundary,
                               MimeReadProgress progress = {});

}  // namespace wrenly
