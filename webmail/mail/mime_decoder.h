#pragma once
// The MIME decoder of the message page: cuts a message body at its boundary,
// numbers the parts (the same walk the attachment download uses) and writes
// each part's rows through the part renderers, to standard output.

namespace wrenly {

// The rows of a whole message body. headers is the message's header block
// (for a message without boundary: its Content-type, charset and transfer
// encoding choose how the one block is shown), body the text after it,
// boundary the delimiter ("--" and the value) or null/empty for a message
// without parts. columns is the colspan of every row; script and session go
// into attachment links. With the Debug setting (set_part_render_settings)
// numbered HTML comments trace the walk.
void decode_mime_text(const char* headers, const char* body, const char* boundary, int message, int columns,
                      const char* script, const char* session);

}  // namespace wrenly
