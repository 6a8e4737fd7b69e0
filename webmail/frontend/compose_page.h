#pragma once
// The Compose Message form (empty for a new message, prefilled for a reply
// or a forward) and the sendmail action that its form posts to.

#include <string>

#include "webmail/frontend/request_context.h"

namespace wrenly {

// Checks the session again, then writes the form posting to sendmail. to,
// from and subject are query values as received (percent-encoded, may be
// null): they are decoded, "Re: " is put before the subject once, and all
// are escaped into their fields. From defaults to the session's address
// (session_address).
// For a message above 0 (a reply) the form takes replied_original(message,
// uid), whose error pages end the request first: its quote in the text
// area, its subject in place of the query's, its threading in the hidden
// fields emir and emrf and, for reply_all, its other recipients in Cc (From
// and the default sender left out). Ends the request.
[[noreturn]] void render_compose_page(const RequestContext& request, const char* to, const char* from,
                                      bool reply_all, const char* subject, int message = 0,
                                      const char* uid = nullptr);

// Checks the session again, then writes the form for forwarding message
// (forwarded_original(message, uid), whose error pages end the request
// first): From the session's address, To empty, the "Fwd: " subject, the
// forwarded text, and the original's parts as checked boxes (emfp, each
// the part's number) beside its number (emfm) and unique id (emfu). uid is
// the query value as received. Ends the request.
[[noreturn]] void render_forward_page(const RequestContext& request, int message, const char* uid);

// Reads the posted form (emfr, emto, emcc, embc, emsu, text and the
// threading's emir and emrf), sends it through SMTPServer:SMTPPort and ends
// the request with the "Send Success" alert (listing the recipients the
// server refused) or an error page naming what the server or the checks
// refused; nothing is sent when a field check fails. The
// files of emat are attached after the parts checked in emfp, which are
// fetched again from message emfm (forwarded_attachments with emfu, whose
// error pages send nothing). The caller has checked SMTPServer, SMTPFilter
// and the POST method.
[[noreturn]] void handle_send_request(const RequestContext& request);

// The answer to a sendmail post whose session has expired: the
// session-expired page with the posted To, Cc, Subject and message below it
// in a read-only form (escaped), so that nothing typed is lost. Ends the
// request.
[[noreturn]] void render_unsent_mail_page(const RequestContext& request);

}  // namespace wrenly
