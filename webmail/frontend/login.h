#pragma once
// The login page, the login and logout actions, and the logout moment of
// each user@host section of the configuration file.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// The login form with host and user filled in (escaped) and an empty
// password; ends the request.
[[noreturn]] void render_login_page(const char* user, const char* host, const char* heading,
                                    const char* script_url, const char* style_sheet_url, int cache_level,
                                    bool raw);

// True when the token of credentials was sealed at or before the last
// logout of its user@host (LoggedOutAt of that section of the configuration
// file), or when the section holds an earlier version's SessionExpired mark.
bool is_session_logged_out(const char* config_path, const SessionCredentials& credentials);

// The login POST: reads userid, password and hostname, makes a token for
// the client address (sealed with the login time, or the second after the
// account's last logout when that is later) and redirects to the inbox. An
// earlier version's SessionExpired mark becomes LoggedOutAt; nothing else
// is written. Form errors end the request with the error page.
[[noreturn]] void handle_login_post(const RequestContext& request);

// Writes the time as LoggedOutAt in user@host of the request's credentials
// (when both are known), which ends every token of the account sealed until
// then, and redirects to the script URL.
[[noreturn]] void handle_logout(const RequestContext& request);

}  // namespace wrenly
