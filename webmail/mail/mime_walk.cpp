#include "webmail/mail/mime_walk.h"

#include <cctype>
#include <cstring>
#include <string>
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A delimiter line found in a multipart's body: where its line break before
// it starts (the end of the part before), and where the next part starts.
struct Delimiter {
    const char* part_end = nullptr;
    const char* next_part = nullptr;
    bool closes = false;
};

// The delimiter at hit (an occurrence of the delimiter text), or false when
// the occurrence is not a delimiter line: not at a line start, or followed
// by more than "--" and blanks.
bool read_delimiter(const char* body, const char* end, const char* hit, size_t length, Delimiter* delimiter)
{
    if (hit > body && hit[-1] != '\n')
        return false;
    const char* p = hit + length;
    delimiter->closes = end - p >= 2 && p[0] == '-' && p[1] == '-';
    if (delimiter->closes)
        p += 2;
    while (p < end && (is_blank(*p) || *p == '\r'))
        ++p;
    if (p < end && *p != '\n')
        return false;
    delimiter->next_part = p < end ? p + 1 : end;
    delimiter->part_end = hit;
    if (delimiter->part_end > body && delimiter->part_end[-1] == '\n')
        --delimiter->part_end;
    if (delimiter->part_end > body && delimiter->part_end[-1] == '\r')
        --delimiter->part_end;
    return true;
}

struct DelimiterSearch {
    const BoundarySearcher& searcher;
    size_t length;
    const char* body;
    const char* end;
    const MimeReadProgress& progress;

    // The next delimiter line at or after from; false when there is none.
    bool next(const char* from, Delimiter* delimiter) const
    {
        for (const char* hit = searcher.find(from, end, progress); hit; hit = searcher.find(hit + 1, end, progress))
            if (read_delimiter(body, end, hit, length, delimiter))
                return true;
        return false;
    }
};

bool walk_entity(WalkState& state, TextSpan text, const char* default_type, const MimeEntity* parent, int depth);

bool visit(WalkState& state, MimeEventKind kind, const MimeEntity& entity, const MimeEntity* parent, int depth,
           const char* boundary = nullptr, bool descends = false)
{
    MimeEvent event;
    event.kind = kind;
    event.entity = &entity;
    event.parent = parent;
    event.boundary = boundary;
    event.depth = depth;
    event.sequence = state.sequence;
    event.descends = descends;
    return state.visitor(state.context, event);
}

// The parts of a multipart whose first delimiter is first.
bool walk_parts(WalkState& state, const MimeEntity& multipart, const DelimiterSearch& search, Delimiter delimiter,
                int depth)
{
    const char* part_default = multipart.type == "multipart/digest" ? "message/rfc822" : "text/plain";
    while (!delimiter.closes) {
        const char* part_start = delimiter.next_part;
        Delimiter next;
        const bool found = search.next(part_start, &next);
        const char* part_end = found ? next.part_end : search.end;
        if (!walk_entity(state, TextSpan{part_start, part_end < part_start ? part_start : part_end}, part_default,
                         &multipart, depth + 1))
            return false;
        if (!found)
            return true;
        delimiter = next;
    }
    return true;
}

// A multipart with a delimiter line: its parts are walked. False in
// *walked when it has none, so that it is read as a leaf instead.
bool walk_multipart(WalkState& state, const MimeEntity& multipart, const MimeEntity* parent, int depth, bool* walked)
{
    const std::string delimiter_text = "--" + multipart.boundary;
    const BoundarySearcher searcher(delimiter_text.c_str());
    const DelimiterSearch search{searcher, delimiter_text.size(), multipart.body.start, multipart.body.end,
                                 state.progress};
    Delimiter first;
    *walked = search.next(multipart.body.start, &first);
    if (!*walked)
        return true;
    const bool descends = depth <= kMaxMimeDepth;
    if (!visit(state, MimeEventKind::kMultipart, multipart, parent, depth, delimiter_text.c_str(), descends))
        return false;
    if (!descends)
        return true;
    if (!visit(state, MimeEventKind::kEnterLevel, multipart, parent, depth, delimiter_text.c_str()))
        return false;
    return walk_parts(state, multipart, search, first, depth);
}

bool walk_entity(WalkState& state, TextSpan text, const char* default_type, const MimeEntity* parent, int depth)
{
    const MimeEntity entity = read_mime_entity(text.start, text.end, default_type);
    if (is_multipart(entity) && !entity.boundary.empty()) {
        bool walked = false;
        const bool go_on = walk_multipart(state, entity, parent, depth, &walked);
        if (walked)
            return go_on;
    }
    if (state.sequence >= kMaxMimeParts)
        return false;
    ++state.sequence;
    if (!visit(state, MimeEventKind::kPart, entity, parent, depth))
        return false;
    // Only an embedded message as it stands can be walked in place.
    if (!is_embedded_message(entity) || entity.encoding != TransferEncoding::kIdentity || depth > kMaxMimeDepth ||
        entity.body.start == entity.body.end)
        return true;
    const MimeEntity message = read_mime_entity(entity.body.start, entity.body.end, "text/plain");
    if (!visit(state, MimeEventKind::kEmbeddedMessage, message, &entity, depth + 1))
        return false;
    return walk_entity(state, entity.body, "text/plain", &entity, depth + 1);
}

struct PartSearch {
    int sequence;
    MimeEntity found;
};

bool stop_at_part(void* context, const MimeEvent& event)
{
    PartSearch* search = static_cast<PartSearch*>(context);
    if (event.kind != MimeEventKind::kPart || event.sequence != search->sequence)
        return true;
    search->found = *event.entity;
    return false;
}

}  // namespace

bool lies_within(const std::vector<TextSpan>& spans, const MimeEntity& part)
{
    for (const TextSpan& span : spans)
        if (part.whole.start >= span.start && part.whole.start < span.end)
            return true;
    return false;
}

bool walk_mime_parts(const char* start, const char* end, MimeVisitor visitor, void* context,
                     MimeReadProgress progress)
{
    if (!start || end <= start)
        return true;
    WalkState state{visitor, context, progress};
    return walk_entity(state, TextSpan{start, end}, "text/plain", nullptr, 0);
}

MimeEntity find_part_by_sequence(int sequence, const char* start, const char* end, MimeReadProgress progress)
{
    PartSearch search{sequence, MimeEntity{}};
    if (sequence > 0)
        walk_mime_parts(start, end, stop_at_part, &search, progress);
    return search.found;
}

}  // namespace wrenly
