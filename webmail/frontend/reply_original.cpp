#include "webmail/frontend/reply_original.h"

#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/mail/reply_quote.h"

namespace wrenly {

namespace {

constexpr char kRefusedLogin[] = "Invalid userid/password or mailbox is busy - refresh or retry";

std::string copied(const char* text) { return text ? text : ""; }

}  // namespace

std::string quoted_original(const RequestContext& request, int n, const char* uid)
{
    const WebmailSettings& settings = request.settings;
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = kRefusedLogin});
    // A deletion in another session renumbers the mailbox: quoting whatever
    // now has the number would put another message into the reply.
    const bool moved = uid && *uid && message_unique_id(client, n) != uid;
    const char* headers = moved ? nullptr : client.header_block(n);
    if (!headers) {
        client.pop3_quit();
        client.close_transport();
        render_error_page(kMailboxChanged, settings.css_file, settings.raw_cgi);
    }
    const std::string boundary = copied(boundary_delimiter_line(headers));
    const std::string text = original_text(headers, client.message_body_text(n), boundary.c_str());
    const std::string date = header_display_text(headers, "Date: ");
    const std::string sender = header_display_text(headers, "From: ");
    client.pop3_quit();
    client.close_transport();
    return text.empty() ? std::string() : quoted_reply(date, sender, text);
}

}  // namespace wrenly
