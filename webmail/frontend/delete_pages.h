#pragma once
// Deleting messages: the confirmation page of a single deletion, the
// confirmed deletion, and the deletion of the boxes ticked on an inbox page.
// Each request is one POP3 session; the server removes messages only when it
// answers QUIT, so a deletion counts as done only after that answer.

#include <string>

#include "webmail/frontend/request_context.h"

namespace wrenly {

class Pop3Client;

// The page for a link whose message is no longer where the link says.
inline constexpr char kMailboxChanged[] = "The mailbox has changed since this page was shown - refresh and retry";

// The server's unique id of message n (UIDL n), which stays with the message
// when a deletion in another session renumbers the mailbox; empty when the
// server gives none. The inbox carries it in each Delete link (uid) and check
// box (value), and the deletions below refuse a number whose id differs.
std::string message_unique_id(Pop3Client& client, int n);

// Logs in, checks that n is a message of the mailbox (and, with a non-empty
// uid, still the one the link was made for) and writes the page naming its
// subject, sender and date (escaped) with the link that repeats the request
// with confirm=yes; start, top and uid are carried in that link. Ends the
// request (error pages for no greeting, a refused login, n out of range and
// a changed mailbox).
[[noreturn]] void render_delete_confirmation(const RequestContext& request, int n, int start, int top,
                                             const char* uid);

// Deletes message n (refused when uid is non-empty and differs from the
// message's id) and returns once the server has confirmed DELE and QUIT.
// Every failure ends the request with its error page, so nothing is
// reported as deleted that was not.
void delete_one_message(const RequestContext& request, int n, const char* uid);

// Reads the posted inbox form and deletes exactly the ticked messages among
// the rows of the page that posted it (rows numbers from first, downward
// when newest first), then redirects to the inbox at start and top. A box
// whose non-empty value is not the message's id, or a refused DELE, undoes
// the session's marks (RSET), so that nothing is deleted, and ends with an
// error page; an unconfirmed QUIT also ends with an error page. Ends the
// request.
[[noreturn]] void delete_selected_messages(const RequestContext& request, int first, int rows, int start,
                                           int top);

// The confirmation page: a link to script_url?query&confirm=yes whose
// words are "Click to confirm " and text (HTML, its own "</a>" closes the
// link), Go Back, and Inbox (Home when the URL or token is empty). query
// must be safe in an attribute. Ends the request.
[[noreturn]] void render_confirm_page(const char* text, const char* title, const char* script_url, const char* query,
                                      const char* token, const char* style_sheet_url, bool raw);

}  // namespace wrenly
