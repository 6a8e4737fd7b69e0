#pragma once
// What one sendmail post may make the webmail build and send: each
// forwarded part once, and a whole message no larger than a post may be.

#include <string>
#include <vector>

#include "webmail/mail/outgoing_message.h"

namespace wrenly {

// The numbers without repeats, each where it first stands: a number given
// twice would fetch and attach the part twice.
std::vector<int> distinct_numbers(const std::vector<int>& numbers);

// The bytes the text and the attachments take in the outgoing message: the
// text as it stands and each attachment in base64 lines of 76 characters
// ended by CR LF (headers and boundaries left out).
long long outgoing_content_bytes(const std::string& text, const std::vector<MailAttachment>& attachments);

// The page's text when content_bytes exceed limit, else empty.
std::string oversized_message_text(long long content_bytes, long long limit);

}  // namespace wrenly
