#pragma once
// The download of one part of a message: the whole message is fetched
// again, the part is found by its sequence number with the walk the
// message page numbers its parts with, and the response is that part alone.

#include "toolkit/files.h"
#include "webmail/frontend/request_context.h"
#include "webmail/mail/outgoing_message.h"
#include "webmail/mail/part_headers.h"

namespace wrenly {

// Fetches message into a private temporary file (removed before the
// response is written), finds part number sequence and answers with it;
// ends the process (exit code 0). No temporary directory and a part that
// does not exist give an empty response; connection and login failures end
// with the error page.
[[noreturn]] void handle_attachment_request(const RequestContext& request, int message, int sequence);

// Writes the part as a response: Content-type, a Content-disposition line
// (inline for image and text types when inline is allowed) with the name
// attachment_name gives it, the no-sniff and sandbox lines, the length,
// then the body with its transfer encoding undone (base64,
// quoted-printable; other bodies byte for byte). A part that was not found
// (whole.start null) writes nothing. The type and the ASCII file name are
// cut to characters that cannot leave their header line or quotes; a name
// that lost characters there also goes whole, percent-encoded, in
// filename*=UTF-8''. The body is read, decoded and written in pieces; when
// the part lies in map, the pages read are given back as it goes.
void write_attachment_response(const MimeEntity& part, bool inline_allowed, int sequence,
                               const FileMap* map = nullptr);

// The part as write_attachment_response sends it: its type, its name and
// its bytes. Empty for a part that was not found.
MailAttachment part_attachment(const MimeEntity& part, int sequence);
// The name part_attachment gives the part, without decoding its bytes.
std::string part_attachment_name(const MimeEntity& part, int sequence);

}  // namespace wrenly
