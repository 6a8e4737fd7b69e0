#pragma once
// Wrenly's entry: start-up steps, access gates, the session gate and the
// action chain that hands the request to exactly one handler.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// Serves one CGI request (or prints the console banner when not started by
// a web server) and ends the process: exit code 0, or 1 when REMOTE_ADDR
// is missing. program_path is argv[0].
[[noreturn]] void run_webmail(const char* program_path);

// True for the user agents that get fixed colours instead of style-sheet
// classes (early Mozilla, Links, Lynx, and any agent naming "offbyone;").
bool is_plain_browser(const char* user_agent);

}  // namespace wrenly
