#pragma once
// The administrator's form over the settings, posting to the update action.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// Checks the session again, then writes the setup form with the request's
// settings (values escaped) and links to the list editors; ends the request.
[[noreturn]] void render_setup_page(const RequestContext& request);

}  // namespace wrenly
