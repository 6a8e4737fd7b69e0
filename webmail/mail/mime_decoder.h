#pragma once
// The MIME decoder of the message page: cuts a message body at its boundary,
// numbers the parts (the same walk the attachment download uses) and writes
// each part's rows through the part renderers, to standard output.

namespace wrenly {

class Pop3Client;

// The rows of a whole message body. headers is the message's header block
// (for a message without boundary: its Content-type, charset and transfer
// encoding choose how the one block is shown), body the text after it,
// boundary the delimiter ("--" and the value) or null/empty for a message
// without parts. columns is the colspan of every row; script and session go
// into attachment links. With the Debug setting (set_part_render_settings)
// numbered HTML comments trace the walk.
void decode_mime_text(const char* headers, const char* body, const char* boundary, int message, int columns,
                      const char* script, const char* session);

// decode_mime_text with the client's cached header block of message n
// (nothing when it has none). body is the NUL-terminated body text
// (Pop3Client::message_body_text); boundary as above.
void decode_mime_block(Pop3Client& client, int message, const char* body, const char* boundary, int columns,
                       const char* script, const char* session);

}  // namespace wrenly
