#pragma once
// Which accounts a session may stand for: a login names only a POP3 server
// the operator lists (POPHosts), since any server that says yes to a
// password gives a session; the administrator's pages may further be kept
// to listed users (AdminUsers); and without SMTP authentication a message
// goes out from the session's own address only.

#include <string>

#include "webmail/frontend/session_token.h"
#include "webmail/frontend/settings.h"

namespace wrenly {

// True when pop_hosts (host names or addresses separated by spaces) holds
// "*" or names host, without regard to ASCII letter case. False for an
// empty host.
bool is_pop_host_allowed(const char* pop_hosts, const char* host);

// The first name of pop_hosts, for the login form's host field; empty when
// the list is empty or starts with "*".
std::string first_pop_host(const char* pop_hosts);

// True when admin_users is empty (the address filter alone decides) or one
// of its space-separated names is the session's user or user@host (exact
// comparison).
bool is_admin_user(const char* admin_users, const SessionCredentials& credentials);

// True when SMTPAuth is none: the server cannot tell who sends, so the From
// of every message is the session's own address.
bool is_sender_fixed(const WebmailSettings& settings);

// The session's own address, the default sender: the user name when it
// holds '@', else user@MailDomain or, without that setting, user@ the
// session's POP3 host (an IP address as a literal, user@[192.0.2.1]).
std::string session_address(const WebmailSettings& settings, const SessionCredentials& credentials);

// The From of a message: session_address when is_sender_fixed, else typed
// as it stands.
std::string outgoing_sender(const WebmailSettings& settings, const SessionCredentials& credentials,
                            const std::string& typed);

}  // namespace wrenly
