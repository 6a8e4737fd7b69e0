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
// ends the process (exit code 0). No temporary directory, a message without
// boundary and a part that does not exist give an empty response;
// connection and login failures end with the error page.
[[noreturn]] void handle_attachment_request(const RequestContext& request, int message, int sequence);

// Writes the part [start, end) (its header block and body) as a response:
// Content-type, a Content-disposition line (inline for image and text types
// when inline is allowed) with the part's file name or, for an unnamed part,
// the name unnamed_part_name gives it with sequence, the no-sniff and
// sandbox lines, the length, then the body, decoded when the part is
// base64. A null part writes nothing. The type and the ASCII file name are
// cut to characters that cannot leave their header line or quotes; a name
// that lost characters there also goes whole, percent-encoded, in
// filename*=UTF-8''. The body is read, decoded and written in pieces; when
// the part lies in map, the pages read are given back as it goes.
void write_attachment_response(TextSpan part, bool inline_allowed, int sequence, const FileMap* map = nullptr);

// The part [start, end) as write_attachment_response sends it: its type,
// its file name (or the unnamed part's name) and its bytes, decoded when it
// is base64. Empty for a null or empty part.
MailAttachment part_attachment(TextSpan part, int sequence);
// The file name part_attachment gives the part, without decoding its bytes.
std::string part_attachment_name(TextSpan part, int sequence);

}  // namespace wrenly
