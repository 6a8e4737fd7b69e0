#pragma once
// The MIME decoder of the message page: walks a message's structure (the
// same walk the attachment download uses, so part numbers agree) and writes
// each part's rows through the part renderers, to standard output.

#include "webmail/mail/mime_walk.h"

namespace wrenly {

// The rows of a whole message [start, end): its header block, then its
// body. A message that is one text or HTML part gets the rows of a message
// without parts; of a multipart/alternative only one version is shown (the
// last HTML one, else the last plain one, else the last), the others as
// their download links. columns is the colspan of every row; script and
// session go into attachment links. With the Debug setting
// (set_part_render_settings) numbered HTML comments trace the walk.
// progress hears how far the walk has read (for a mapped message).
void decode_mime_text(const char* start, const char* end, int message, int columns, const char* script,
                      const char* session, MimeReadProgress progress = {});

}  // namespace wrenly
