#pragma once
// The administrator's editors of the three filter lists (IP block file,
// banned addresses, spam keywords): a GET shows the file in a text area, a
// POST of that form replaces the file and returns to the setup page.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// The editor page for the list file with the heading; the file's content
// is shown escaped (a missing file gives an empty text area). The form
// posts back to the same query. Ends the request.
[[noreturn]] void render_list_editor(const RequestContext& request, const char* list_path, const char* heading);

// For a POST: replaces the list file with the posted field "text" as sent
// (atomically: readers see the old file or the new one). Returns 1 when the
// request is to go on to the setup page (also for a GET, an empty path or a
// URL-encoded post without "text", which write nothing); every other
// failure ends the request with an error page.
int save_list_editor_post(const RequestContext& request, const char* list_path);

// The eif, eaf and esf actions (by action name, any letter case) after the
// caller's address and session checks: the editor for a GET, the save and
// the redirect to the setup page for a POST. Returns for any other action.
void edit_list_file(const RequestContext& request, const char* action);

}  // namespace wrenly
