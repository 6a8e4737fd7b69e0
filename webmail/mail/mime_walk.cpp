/*
 * Cuts a message text into blocks at its boundary and reports each one to a visitor, recursing
 * into nested multiparts. walk_level finds the blocks, visit_block decides whether each is typed,
 * and visit_typed_block numbers a leaf or calls walk_level again on the nested text. One WalkState
 * is shared by all levels, so numbering runs on across them. A false from the visitor is passed up
 * through every level and ends the walk at once; find_part_by_sequence uses this to stop at the
 * part it wants.
 */
#include "webmail/mail/mime_walk.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace wrenly {

namespace {

// tolower is defined only for unsigned char values and EOF, so a byte above 127 has to be cast
// before the call.
unsigned char fold(char c) { return static_cast<unsigned char>(tolower(static_cast<unsigned char>(c))); }

// Knuth-Morris-Pratt over ASCII-folded bytes: each search reads every byte
// at most twice whatever a hostile boundary and body look like, and
// searches resume at the cursor, so one level reads its text once. While no
// prefix is matched, memchr skips to the next candidate first byte.
struct BoundarySearcher {
    // Must not be empty, because the search reads pattern[0]; walk_level handles an empty boundary
    // before it builds a searcher.
    std::string pattern;  // folded
    // fallback[i] is the length of the longest proper prefix of the pattern that also ends its
    // first i bytes. For "--x" it is 0, 0, 1, 0. In the text "---x" the third "-" fails against
    // "x", falls back from 2 to 1, matches again as the second "-", and the "x" then completes a
    // match at offset 1.
    std::vector<size_t> fallback;

    explicit BoundarySearcher(const char* boundary)
    {
        for (const char* p = boundary; *p; ++p)
            pattern += static_cast<char>(fold(*p));
        fallback.assign(pattern.size() + 1, 0);
        size_t k = 0;
        for (size_t i = 1; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k])
                k = fallback[k];
            if (pattern[i] == pattern[k])
                ++k;
            fallback[i + 1] = k;
        }
    }

    // The first occurrence in [from, end), reporting to progress after every
    // kMimeProgressBytes read.
    const char* find(const char* from, const char* end, const MimeReadProgress& progress) const
    {
        // Kept across pieces so that a boundary lying over a piece border is still found. The
        // match can then start before the piece, up to one byte less than the pattern length
        // behind the last reported position.
        size_t matched = 0;
        for (const char* piece = from; piece < end;) {
            const size_t left = static_cast<size_t>(end - piece);
            const char* piece_end = piece + (progress.read_up_to && left > kMimeProgressBytes ? kMimeProgressBytes : left);
            if (const char* found = find_in_piece(piece, piece_end, &matched))
                return found;
            piece = piece_end;
            // The end of the text is not reported: 600 KiB without a match are read as 256, 256
            // and 88 KiB, with two reports. Positions can also go back between searches, since a
            // nested level reads again a block that the outer search has already passed.
            if (progress.read_up_to && piece < end)
                progress.read_up_to(progress.context, piece);
        }
        return nullptr;
    }

    // Searches on from *matched bytes of the pattern matched before from.
    const char* find_in_piece(const char* from, const char* end, size_t* matched) const
    {
        const size_t n = pattern.size();
        // memchr compares exact bytes, so skipping on a letter would miss its other case.
        // Delimiters that begin with "-" can use it.
        const bool can_skip = !isalpha(static_cast<unsigned char>(pattern[0]));
        for (const char* p = from; p < end; ++p) {
            if (*matched == 0 && can_skip) {
                p = static_cast<const char*>(memchr(p, pattern[0], static_cast<size_t>(end - p)));
                if (!p)
                    return nullptr;
            }
            const char c = static_cast<char>(fold(*p));
            while (*matched > 0 && c != pattern[*matched])
                *matched = fallback[*matched];
            if (c == pattern[*matched])
                ++*matched;
            if (*matched == n)
                return p + 1 - n;
        }
        return nullptr;
    }
};

struct WalkState {
    MimeVisitor visitor;
    void* context;
    MimeReadProgress progress;
    // The number of the last leaf part. With a leaf, a multipart of two leaves and another leaf,
    // the numbers are 1, then 2 and 3, then 4; the multipart itself takes none.
    int sequence = 0;
};

bool begins_with_line_break(TextSpan block)
{
    return block.end - block.start >= 2 && block.start[0] == '\r' && block.start[1] == '\n';
}

bool is_multipart_type(TextSpan type)
{
    // The span is not NUL-terminated, so the length is checked before ten bytes are compared.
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
    // This string owns the delimiter that the event and the nested walk point to, so it has to
    // live until walk_level returns.
    std::string nested_boundary = "--";
    nested_boundary.append(value.start, value_length < kMaxBoundaryLength ? value_length : kMaxBoundaryLength);
    const char* body = read_part_headers(block.start, block.end).body;
    event.kind = MimeEventKind::kMultipart;
    event.boundary = nested_boundary.c_str();
    event.nested = body ? TextSpan{body, block.end} : TextSpan{};
    // The message is depth 0, so levels 1 to 5 are entered. A multipart found at depth 5 is
    // reported but not walked, and the leaves inside it get no numbers.
    event.descends = body && depth < kMaxMimeDepth;
    if (!state.visitor(state.context, event))
        return false;
    return !event.descends || walk_level(state, body, block.end, nested_boundary.c_str(), depth + 1);
}

// Reports each block first as kBlock and then once more by its kind, so a visitor sees at least
// two events per block.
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
    // The number is shown but not consumed: a preamble is reported with 1, and the first part
    // after it is also number 1.
    event.sequence = state.sequence + 1;
    return state.visitor(state.context, event);
}

bool walk_level(WalkState& state, const char* start, const char* end, const char* boundary, int depth)
{
    // An empty level counts as finished, not as stopped, so the result is true and the blocks
    // after it are still visited.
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
    // With these skipped, the first block cannot begin with CR LF, which is what keeps the text
    // before the first boundary from counting as typed.
    while (block_start < end && (*block_start == '\r' || *block_start == '\n'))
        ++block_start;
    const size_t length = boundary ? strlen(boundary) : 0;
    if (length == 0)
        return visit_block(state, TextSpan{block_start, end}, depth);
    const BoundarySearcher searcher(boundary);
    const char* next = searcher.find(block_start, end, state.progress);
    // When the boundary does not occur at all, the whole level is visited as one untyped block.
    if (!visit_block(state, TextSpan{block_start, next ? next : end}, depth))
        return false;
    while (next) {
        // Folding keeps the length, so this lands just behind the delimiter. A following CR LF
        // stays in the block, where visit_block needs it to recognise a typed part.
        block_start = next + length;
        next = searcher.find(block_start, end, state.progress);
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

// Compares the number only on kPart events, because an untyped block can carry the same number as
// the part that follows it.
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
    WalkState state{visitor, context, MimeReadProgress{}};
    return walk_level(state, start, end, boundary, 0);
}

TextSpan find_part_by_sequence(int sequence, const char* start, const char* end, const char* boundary,
                               MimeReadProgress progress)
{
    PartSearch search{sequence, TextSpan{}};
    // Part numbers start at 1 and a text without boundary has no parts, so in both cases the walk
    // is spared and the span stays null.
    if (sequence > 0 && boundary && *boundary) {
        WalkState state{stop_at_part, &search, progress};
        walk_level(state, start, end, boundary, 0);
    }
    return search.found;
}

}  // namespace wrenly
