#pragma once
// The file name of a MIME part, as mailers write it, and the name a part
// without one is given, so that every part has a name to download under.

#include <string>

#include "webmail/mail/part_headers.h"

namespace wrenly {

// The part's file name in UTF-8 (empty when it names none), read from the
// part's header block in [start, end): the "filename" of Content-Disposition,
// else the "name" of Content-Type, each as parameter_text reads it (RFC 2231
// sections and charsets, RFC 2047 encoded words in a quoted name).
std::string part_file_name(const char* start, const char* end);

// The name a part is offered and downloaded under: its file name, else for
// an embedded message its subject and ".eml", else unnamed_part_name.
std::string attachment_name(const MimeEntity& part, int sequence);

// "part-<sequence>" and an extension for the media type (".txt" for text,
// ".html", ".png", ".pdf", ".eml" ..., ".bin" for anything else).
std::string unnamed_part_name(const std::string& type, int sequence);

}  // namespace wrenly
