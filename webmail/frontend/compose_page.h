#pragma once
// The Compose Message form (empty for a new message, prefilled for a reply)
// and the sendmail action that its form posts to.

#include "webmail/frontend/request_context.h"

namespace wrenly {

// Checks the session again, then writes the form posting to sendmail. to,
// from and subject are query values as received (percent-encoded, may be
// null): they are decoded, "Re: " is put before the subject once, and all
// three are escaped into their fields. From defaults to the session's user.
// For a message above 0 (a reply) the text area holds
// quoted_original(message, uid), whose error pages end the request first.
// Ends the request.
[[noreturn]] void render_compose_page(const RequestContext& request, const char* to, const char* from,
                                      const char* subject, int message = 0, const char* uid = nullptr);

// Reads the posted form (emfr, emto, emcc, embc, emsu, text), sends it
// through SMTPServer:SMTPPort and ends the request with the "Send Success"
// alert or an error page; nothing is sent when a field check fails. The
// caller has checked SMTPServer, SMTPFilter and the POST method.
[[noreturn]] void handle_send_request(const RequestContext& request);

// The answer to a sendmail post whose session has expired: the
// session-expired page with the posted To, Cc, Subject and message below it
// in a read-only form (escaped), so that nothing typed is lost. Ends the
// request.
[[noreturn]] void render_unsent_mail_page(const RequestContext& request);

}  // namespace wrenly
