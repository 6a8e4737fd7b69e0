#pragma once
// The login page, the login and logout actions, and the SessionExpired mark
// of each user@host section of the configuration file.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// The login form with host and user filled in (escaped) and an empty
// password; ends the request.
[[noreturn]] void render_login_page(const char* user, const char* host, const char* heading,
                                    const char* script_url, const char* style_sheet_url, int cache_level,
                                    bool raw);

// True when section user@host of the configuration file marks the session
// expired.
bool is_session_marked_expired(const char* config_path, const char* user, const char* host);

// The login POST: reads userid, password and hostname, makes a token for
// the client address, clears the user@host mark and redirects to the inbox.
// Form errors end the request with the error page.
[[noreturn]] void handle_login_post(const RequestContext& request);

// Marks user@host of the request's credentials expired (when both are
// known) and redirects to the script URL.
[[noreturn]] void handle_logout(const RequestContext& request);

}  // namespace wrenly
