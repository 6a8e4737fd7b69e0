#include "webmail/frontend/mailbox_login.h"

#include <strings.h>

#include <cstring>

#include "toolkit/html_escape.h"
#include "webmail/frontend/account_policy.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_style.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

// RFC 2449 section 8 and RFC 3206: the codes a server may put first in a
// refusal, and what each means for a webmail that logs in on every page.
struct ResponseCode {
    const char* code;
    const char* meaning;
};

constexpr ResponseCode kResponseCodes[] = {
    {"[LOGIN-DELAY]", "the server lets this mailbox log in only so often, and every page logs in"},
    {"[IN-USE]", "another session holds the mailbox"},
    {"[AUTH]", "the server refused the user name or password"},
    {"[SYS/TEMP]", "a passing problem at the server, retry later"},
    {"[SYS/PERM]", "a lasting problem at the server, ask its administrator"},
};

constexpr char kRefusal[] = "-ERR";

// The server's refusal of USER or PASS for the page, escaped: its text
// after "-ERR" and, for a known response code, what it means. Empty when
// no refusal came (the connection broke or the reply timed out).
std::string refusal_text(const char* reply)
{
    if (!reply || strncasecmp(reply, kRefusal, std::strlen(kRefusal)) != 0) {
        return "";
    }
    std::string text(trimmed_line_breaks(reply + std::strlen(kRefusal)));
    text.erase(0, text.find_first_not_of(' '));
    std::string out = "The server said: " + html_escaped(text.c_str());
    for (const ResponseCode& code : kResponseCodes) {
        // Codes are hierarchical ("SYS/TEMP" under "SYS"), matched whole here.
        if (strncasecmp(text.c_str(), code.code, std::strlen(code.code)) == 0) {
            out += std::string(" (") + code.meaning + ")";
        }
    }
    return out;
}

// Escaping happens here because a message may quote the mail server's reply, and callers print
// problem as it is.
MailboxLogin insecure(std::string* problem, const std::string& message)
{
    *problem = html_escaped(message.c_str());
    return MailboxLogin::kInsecure;
}

}  // namespace

std::string joined_refusal(const char* message, const std::string& refusal, const char* separator)
{
    return refusal.empty() ? std::string(message) : message + std::string(separator) + refusal;
}

MailboxLogin open_mailbox(Pop3Client& client, const WebmailSettings& settings, const SessionCredentials& credentials,
                          std::string* problem)
{
    // A token made before POPHosts was narrowed names a server no longer
    // allowed.
    if (!is_pop_host_allowed(settings.pop_hosts, credentials.host)) {
        return MailboxLogin::kNoGreeting;
    }
    const auto security = static_cast<TransportSecurity>(settings.pop_security);
    if (security == TransportSecurity::kInvalid) {
        return insecure(problem, "POPSecurity must be none, starttls or tls");
    }
    client.set_port(settings.pop_port);
    client.set_host(credentials.host);
    client.set_reply_deadline(settings.reply_timeout);
    client.set_reply_limit(static_cast<size_t>(settings.max_post_bytes));
    client.set_tls_ca_file(settings.tls_ca_file);
    if (!client.connect_and_read_greeting(security == TransportSecurity::kTls)) {
        return client.has_tls_failure() ? insecure(problem, client.tls_failure_message()) : MailboxLogin::kNoGreeting;
    }
    if (security == TransportSecurity::kStartTls) {
        switch (client.pop3_stls()) {
        case Pop3Client::StlsStart::kNotOffered:
            return insecure(problem, "The mail server does not offer STLS, so nothing was sent in the clear");
        case Pop3Client::StlsStart::kRefused:
            return insecure(problem,
                            "The mail server refused STLS: " + std::string(trimmed_line_breaks(client.reply_buffer())));
        case Pop3Client::StlsStart::kTlsFailed:
            return insecure(problem, client.tls_failure_message());
        case Pop3Client::StlsStart::kStarted:
            break;
        }
    }
    if (!client.pop3_user(credentials.user) || !client.pop3_pass(credentials.password)) {
        *problem = refusal_text(client.reply_buffer());
        return MailboxLogin::kRefused;
    }
    return MailboxLogin::kOpen;
}

void open_mailbox_or_fail(Pop3Client& client, const RequestContext& request, const MailboxErrorPages& pages)
{
    const WebmailSettings& settings = request.settings;
    std::string problem;
    switch (open_mailbox(client, settings, request.credentials, &problem)) {
    case MailboxLogin::kNoGreeting:
        render_error_page(pages.no_greeting, settings.css_file, pages.no_greeting_status_line && settings.raw_cgi);
    case MailboxLogin::kRefused:
        render_error_page(joined_refusal(pages.refused, problem, "<br>").c_str(), settings.css_file, settings.raw_cgi);
    case MailboxLogin::kInsecure:
        render_error_page(problem.c_str(), settings.css_file, settings.raw_cgi);
    case MailboxLogin::kOpen:
        break;
    }
}

}  // namespace wrenly
