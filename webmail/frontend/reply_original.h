#pragma once
// The original message for the reply form: the Reply link names the
// message by number (and unique id), and the reply page fetches it again,
// so nothing is kept between requests.

#include <string>

#include "webmail/frontend/request_context.h"

namespace wrenly {

// Logs in as the request's session and returns message n quoted for the
// reply (quoted_reply of its Date, its From and original_text), or an
// empty text when it has no readable text. With a non-empty uid, message
// n must still have that unique id. Ends the request with an error page
// when the mailbox does not open or n is no longer the message the link
// was made for. The session has been checked.
std::string quoted_original(const RequestContext& request, int n, const char* uid);

}  // namespace wrenly
