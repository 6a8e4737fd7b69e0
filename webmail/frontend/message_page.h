#pragma once
// The pages that show one message of the mailbox: decoded, as raw source
// or as its raw header block, each inside the navigation table.

#include "webmail/frontend/request_context.h"

namespace wrenly {

enum class MessageView { kBody, kSource, kHeaders };

// What the dispatcher works out for a message page besides the request.
struct MessagePageQuery {
    MessageView view = MessageView::kBody;
    int message = 0;             // msg, above 0; cut to the mailbox's count
    int top = 0;                 // top, 0 or more
    ClientAccess access;         // Setup link for an administrator, Reply for a sender
};

// Checks the session again, logs in to the POP3 server of the request's
// credentials, writes the whole page and ends the process (exit code 0).
// Connection and login failures end with the error page.
[[noreturn]] void render_message_page(const RequestContext& request, const MessagePageQuery& query);

}  // namespace wrenly
