#include "webmail/frontend/mailbox_login.h"

#include "webmail/frontend/alert_pages.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

MailboxLogin open_mailbox(Pop3Client& client, const WebmailSettings& settings, const SessionCredentials& credentials)
{
    client.set_port(settings.pop_port);
    client.set_host(credentials.host);
    client.set_reply_deadline(settings.reply_timeout);
    if (!client.connect_and_read_greeting()) {
        return MailboxLogin::kNoGreeting;
    }
    if (!client.pop3_user(credentials.user) || !client.pop3_pass(credentials.password)) {
        return MailboxLogin::kRefused;
    }
    return MailboxLogin::kOpen;
}

void open_mailbox_or_fail(Pop3Client& client, const RequestContext& request, const MailboxErrorPages& pages)
{
    const WebmailSettings& settings = request.settings;
    switch (open_mailbox(client, settings, request.credentials)) {
    case MailboxLogin::kNoGreeting:
        render_error_page(pages.no_greeting, settings.css_file, pages.no_greeting_status_line && settings.raw_cgi);
    case MailboxLogin::kRefused:
        render_error_page(pages.refused, settings.css_file, settings.raw_cgi);
    case MailboxLogin::kOpen:
        break;
    }
}

}  // namespace wrenly
