#pragma once
// The original message for the reply and forward forms: the Reply and
// Forward links name the message by number (and unique id), and the form
// fetches it again, as sendmail does for the parts a forward carries, so
// nothing is kept between requests.

#include <string>
#include <vector>

#include "webmail/frontend/request_context.h"
#include "webmail/mail/outgoing_message.h"

namespace wrenly {

// A part of the original that the forward form offers to carry along.
struct ForwardedPart {
    int sequence = 0;  // as walk_mime_parts numbers it
    std::string name;  // as part_attachment names it (UTF-8, not escaped)
};

// The forward form's contents for message n.
struct ForwardedOriginal {
    std::string subject;  // "Fwd: " and the original's subject
    std::string text;     // forwarded_text of its headers and original_text
    std::string uid;      // its unique id; empty when the server gives none
    std::vector<ForwardedPart> parts;  // forwarded_part_numbers, named
};

// The reply form's contents for message n.
struct RepliedOriginal {
    std::string quote;          // quoted_reply of its Date, its From and original_text; empty without readable text
    std::string subject;        // its subject decoded (header_display_text), without a display tag
    MailThreading threading;    // reply_threading of its headers
    std::vector<std::string> recipients;  // reply_all_addresses of its headers
};

// Logs in as the request's session and returns message n for the reply,
// own_addresses (the user's) left out of its recipients. With a non-empty uid, message n must still have that unique id. Ends the
// request with an error page when the mailbox does not open or n is no
// longer the message the link was made for. The session has been checked.
RepliedOriginal replied_original(const RequestContext& request, int n, const char* uid,
                                 const std::vector<std::string>& own_addresses);

// Message n for the forward form, with the same checks and error pages as
// replied_original.
ForwardedOriginal forwarded_original(const RequestContext& request, int n, const char* uid);

// The parts numbered sequences of message n as attachments
// (part_attachment), fetched again with the same checks and error pages as
// replied_original; a number that names no part of the message ends the
// request with the mailbox-changed page too.
std::vector<MailAttachment> forwarded_attachments(const RequestContext& request, int n, const char* uid,
                                                  const std::vector<int>& sequences);

}  // namespace wrenly
