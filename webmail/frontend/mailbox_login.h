#pragma once
// The log-in that opens a page's POP3 session: every page that shows or
// changes the mailbox connects afresh with the credentials of its session
// token, secured as POPSecurity says.

#include <string>

#include "webmail/frontend/request_context.h"

namespace wrenly {

class Pop3Client;

inline constexpr char kNoConnectionMessage[] = "Can't connect to remote server on specified port";

enum class MailboxLogin {
    kOpen,        // logged in
    kNoGreeting,  // no connection, or no greeting within the reply deadline
    kRefused,     // USER or PASS refused or unanswered
    kInsecure,    // the connection could not be secured as POPSecurity asks; nothing was sent in the clear
};

// A page's error pages for a mailbox that does not open. The no-greeting
// page carries the RawCGI status line only when no_greeting_status_line is
// set; the refused page always does.
struct MailboxErrorPages {
    const char* no_greeting = kNoConnectionMessage;
    const char* refused = "";
    bool no_greeting_status_line = true;
};

// kNoGreeting, with nothing sent, when POPHosts does not allow the
// credentials' host. Otherwise connects client to that host on the POPPort
// setting, reads the
// greeting and logs in: USER, then PASS when USER was accepted. Every reply
// may take ReplyTimeout seconds and hold MaxPostBytes (a message more when
// its status line announces its size). With POPSecurity tls the connection runs
// TLS from its first byte; with starttls, CAPA must list STLS and STLS must
// succeed before USER. The server's certificate must verify (TLSCAFile or
// the system's store) for the host name. For kInsecure, *problem holds the
// message for the page, HTML-escaped; for kRefused, the server's refusal
// (its text after "-ERR", and what an RFC 2449/3206 response code such as
// [LOGIN-DELAY] or [IN-USE] means), HTML-escaped, or empty when no
// refusal came.
MailboxLogin open_mailbox(Pop3Client& client, const WebmailSettings& settings, const SessionCredentials& credentials,
                          std::string* problem);

// message, then separator and refusal (open_mailbox's text of a refused
// login) when there is one.
std::string joined_refusal(const char* message, const std::string& refusal, const char* separator);

// open_mailbox; when the mailbox does not open, ends the request with the
// page's error page for the failure (for kInsecure, an error page with the
// problem, status line included when RawCGI is on; for kRefused, the page's
// refused text with the server's refusal after it).
void open_mailbox_or_fail(Pop3Client& client, const RequestContext& request, const MailboxErrorPages& pages);

}  // namespace wrenly
