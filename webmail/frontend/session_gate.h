#pragma once
// The checks every page with a session makes before it acts, and the page
// that sends an expired session back to the login.

#include "webmail/frontend/settings.h"

namespace wrenly {

// 1 for a valid token, 0 for an absent, expired or foreign-address one:
// valid while it was issued at most SessionTimeout seconds ago and its
// session logged in at most SessionMaxHours ago.
// A token that does not open or has a wrong marker, or one without its
// client address, ends the request with the invalid-session error page
// (written without the status line).
int check_session_token(const char* token, const WebmailSettings& settings, const char* client_address,
                        const char* script_url, const char* style_sheet_url);

// 1 when check_session_token accepts the token; otherwise ends the request
// with render_session_expired_page.
int require_valid_session(const char* token, const WebmailSettings& settings, const char* client_address,
                          const char* script_url, const char* style_sheet_url, bool raw);

// The session-expired page up to the end of its notice, left open for the
// caller to add to and close.
void write_session_expired_notice(const char* script_url, const char* style_sheet_url, bool raw);

// The page with the links back to the login; ends the request.
[[noreturn]] void render_session_expired_page(const char* script_url, const char* style_sheet_url, bool raw);

}  // namespace wrenly
