#pragma once
// The log-in that opens a page's POP3 session: every page that shows or
// changes the mailbox connects afresh with the credentials of its session
// token.

#include "webmail/frontend/request_context.h"

namespace wrenly {

class Pop3Client;

inline constexpr char kNoConnectionMessage[] = "Can't connect to remote server on specified port";

enum class MailboxLogin {
    kOpen,        // logged in
    kNoGreeting,  // no connection, or no greeting within the reply deadline
    kRefused,     // USER or PASS refused or unanswered
};

// A page's error pages for a mailbox that does not open. The no-greeting
// page carries the RawCGI status line only when no_greeting_status_line is
// set; the refused page always does.
struct MailboxErrorPages {
    const char* no_greeting = kNoConnectionMessage;
    const char* refused = "";
    bool no_greeting_status_line = true;
};

// Connects client to the credentials' host on the POPPort setting, reads the
// greeting and logs in: USER, then PASS when USER was accepted. Every reply
// may take ReplyTimeout seconds.
MailboxLogin open_mailbox(Pop3Client& client, const WebmailSettings& settings, const SessionCredentials& credentials);

// open_mailbox; when the mailbox does not open, ends the request with the
// page's error page for the failure.
void open_mailbox_or_fail(Pop3Client& client, const RequestContext& request, const MailboxErrorPages& pages);

}  // namespace wrenly
