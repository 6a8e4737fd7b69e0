#pragma once
// The inbox page: one page of the mailbox, newest or oldest first, with a
// Delete link and a check box per message, paging links and the new-mail
// marker carried by the top value of the links.

#include "webmail/frontend/request_context.h"
#include "webmail/frontend/settings.h"

namespace wrenly {

class Pop3Client;

// Where the paging links of the menu row lead, in the order they are shown.
enum InboxTarget { kInboxStart, kPreviousPage, kInboxMiddle, kNextPage, kInboxEnd, kInboxTargetCount };

// One page of a mailbox of count messages. Rows are first, first - 1, ...
// down to last + 1 when newest first; first, first + 1, ... up to last
// otherwise (none for an empty mailbox). top is the received top raised to
// the highest number the page shows.
struct InboxPaging {
    int first = 0;
    int last = 0;
    int top = 0;
    int targets[kInboxTargetCount] = {};
};

// The page for a requested start (negative counts as 0; above count, count)
// and rows per page (at least 1).
InboxPaging inbox_paging(int count, int start, int rows, bool newest_first, int top);

// Checks the session again, logs in to the POP3 server of the token and
// writes the whole page for start and top (query values); ends the request.
// No host, no greeting: error page. A refused login: the message block in
// the page already begun, which then ends unclosed.
[[noreturn]] void inbox(const RequestContext& request, int start, int top, ClientAccess access);

// Writes the table row of message n (one TOP through the header cache, one
// LIST n and one UIDL n for the id that its Delete link and check box
// carry); every header value escaped. url is the script URL escaped
// for an attribute, token the session token encoded for a link.
void render_inbox_row(Pop3Client& client, int n, int first, const char* url, const char* token, int top,
                      bool strip_spam_tag, const PageLayout& layout);

}  // namespace wrenly
