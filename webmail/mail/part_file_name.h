#pragma once
// The file name of a MIME part, as mailers write it, and the name a part
// without one is given, so that every part has a name to download under.

#include <string>

namespace wrenly {

// The part's file name in UTF-8 (empty when it names none), read from the
// part's header block in [start, end):
// - an RFC 2231 "filename*" of Content-Disposition, else a "name*" of
//   Content-Type: charset'language'percent-encoded text, or continuations
//   "*0*", "*1*" ... (percent-encoded) and "*0", "*1" ... (as written),
//   joined in order and read in the charset of the first;
// - else the "name=" lookup of find_part_header_value (which also finds a
//   later "filename="), its value read as an RFC 2045 quoted string
//   (backslash escapes, ";" inside kept) when it opens with a double quote.
// Bytes outside a named charset are kept when they are UTF-8, else read as
// windows-1252. Control characters are dropped.
std::string part_file_name(const char* start, const char* end);

// "part-<sequence>" and an extension for the media type (".txt" for text,
// ".html", ".png", ".pdf", ".eml" ..., ".bin" for anything else).
std::string unnamed_part_name(const std::string& type, int sequence);

}  // namespace wrenly
