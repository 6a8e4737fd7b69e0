#include "webmail/mail/mime_walk.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>

namespace wrenly {

namespace {

struct FoldedHash {
    size_t operator()(char c) const { return static_cast<size_t>(tolower(static_cast<unsigned char>(c))); }
};
struct FoldedEqual {
    bool operator()(char a, char b) const
    {
        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
    }
};
// Boyer-Moore keeps each search linear, whatever a hostile boundary and body
// look like; searches resume at the cursor, so one level reads its text once.
using BoundarySearcher = std::boyer_moore_searcher<const char*, FoldedHash, FoldedEqual>;

struct WalkState {
    MimeVisitor visitor;
    void* context;
    int sequence = 0;
};

const char* find_boundary(const BoundarySearcher& searcher, const char* from, const char* end, size_t length)
{
    if (end - from < static_cast<std::ptrdiff_t>(length))
        return nullptr;
    const auto hit = searcher(from, end);
    return hit.first == end ? nullptr : hit.first;
}

bool begins_with_line_break(TextSpan block)
{
    return block.end - block.start >= 2 && block.start[0] == '\r' && block.start[1] == '\n';
}

bool is_multipart_type(TextSpan type)
{
    return type.end - type.start >= 10 && strncasecmp(type.start, "multipart/", 10) == 0;
}

bool walk_level(WalkState& state, const char* start, const char* end, const char* boundary, int depth);

// A typed block: a leaf part, or a multipart to descend into.
bool visit_typed_block(WalkState& state, TextSpan block, TextSpan type, int depth)
{
    MimeEvent event;
    event.text = block;
    event.type = type;
    event.depth = depth;
    if (!is_multipart_type(type)) {
        event.kind = MimeEventKind::kPart;
        event.sequence = ++state.sequence;
        return state.visitor(state.context, event);
    }
    const TextSpan value = find_part_header_value(block.start, block.end, "content-type: ", "boundary=");
    if (!value.start) {
        event.kind = MimeEventKind::kMultipartWithoutBoundary;
        return state.visitor(state.context, event);
    }
    const size_t value_length = static_cast<size_t>(value.end - value.start);
    std::string nested_boundary = "--";
    nested_boundary.append(value.start, value_length < kMaxBoundaryLength ? value_length : kMaxBoundaryLength);
    const char* body = read_part_headers(block.start, block.end).body;
    event.kind = MimeEventKind::kMultipart;
    event.boundary = nested_boundary.c_str();
    event.nested = body ? TextSpan{body, block.end} : TextSpan{};
    event.descends = body && depth < kMaxMimeDepth;
    if (!state.visitor(state.context, event))
        return false;
    return !event.descends || walk_level(state, body, block.end, nested_boundary.c_str(), depth + 1);
}

bool visit_block(WalkState& state, TextSpan block, int depth)
{
    MimeEvent event;
    event.kind = MimeEventKind::kBlock;
    event.text = block;
    event.depth = depth;
    if (begins_with_line_break(block))
        event.type = find_part_header_value(block.start, block.end, "content-type: ", nullptr);
    if (!state.visitor(state.context, event))
        return false;
    if (event.type.start)
        return visit_typed_block(state, block, event.type, depth);
    event.kind = MimeEventKind::kUntyped;
    event.sequence = state.sequence + 1;
    return state.visitor(state.context, event);
}

bool walk_level(WalkState& state, const char* start, const char* end, const char* boundary, int depth)
{
    if (!start || end <= start || !*start)
        return true;
    MimeEvent enter;
    enter.kind = MimeEventKind::kEnterLevel;
    enter.text = TextSpan{start, end};
    enter.boundary = boundary ? boundary : "";
    enter.depth = depth;
    if (!state.visitor(state.context, enter))
        return false;
    const char* block_start = start;
    while (block_start < end && (*block_start == '\r' || *block_start == '\n'))
        ++block_start;
    const size_t length = boundary ? strlen(boundary) : 0;
    if (length == 0)
        return visit_block(state, TextSpan{block_start, end}, depth);
    const BoundarySearcher searcher(boundary, boundary + length);
    const char* next = find_boundary(searcher, block_start, end, length);
    if (!visit_block(state, TextSpan{block_start, next ? next : end}, depth))
        return false;
    while (next) {
        block_start = next + length;
        next = find_boundary(searcher, block_start, end, length);
        // The text after the last occurrence (the epilogue) is not a part.
        if (!next)
            return true;
        if (!visit_block(state, TextSpan{block_start, next}, depth))
            return false;
    }
    return true;
}

struct PartSearch {
    int sequence;
    TextSpan found;
};

bool stop_at_part(void* context, const MimeEvent& event)
{
    PartSearch* search = static_cast<PartSearch*>(context);
    if (event.kind != MimeEventKind::kPart || event.sequence != search->sequence)
        return true;
    search->found = event.text;
    return false;
}

}  // namespace

bool walk_mime_parts(const char* start, const char* end, const char* boundary, MimeVisitor visitor, void* context)
{
    WalkState state{visitor, context};
    return walk_level(state, start, end, boundary, 0);
}

TextSpan find_part_by_sequence(int sequence, const char* start, const char* end, const char* boundary)
{
    PartSearch search{sequence, TextSpan{}};
    if (sequence > 0 && boundary && *boundary)
        walk_mime_parts(start, end, boundary, stop_at_part, &search);
    return search.found;
}

}  // namespace wrenly
