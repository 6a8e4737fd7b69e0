#include "webmail/frontend/login.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/config.h"
#include "toolkit/date_time.h"
#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/response.h"
#include "webmail/frontend/account_policy.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/frontend/page_frame.h"
#include "webmail/frontend/page_style.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

// Written by earlier versions at logout, and cleared by their next login.
constexpr char kExpiredKey[] = "SessionExpired";
// The local time of the last logout: every token sealed at or before it is
// over, whatever logins come later.
constexpr char kLogoutKey[] = "LoggedOutAt";
constexpr int kLabelWidth = 120;
constexpr int kInputSize = 45;
constexpr char kNoConnectionHeading[] = "Can't connect to remote server on the specified port";

// One row drives the reading of one field. absent_message also serves for a value with line
// breaks, empty_message for a multipart field sent without content.
struct LoginField {
    const char* name;
    const char* absent_message;
    const char* empty_message;
    char* destination;
};

// User ann on host mail gives "ann@mail". The same text names the configuration section and the
// account in the event log, so changing it would orphan the marks already stored.
std::string account_section(const char* user, const char* host) { return std::string(user) + "@" + host; }

bool is_session_marked_expired(const char* config_path, const char* user, const char* host)
{
    // Starting at 0 makes "not expired" the answer whenever the lookup stores nothing.
    int expired = 0;
    config_get_bool(config_path, account_section(user, host).c_str(), kExpiredKey, &expired);
    return expired != 0;
}

// At most this many accounts keep a logout mark; the oldest go first.
constexpr std::size_t kMaxLogoutMarks = 1000;

// Drops the marks of the accounts that logged out longest ago, so that the
// INI file stays bounded however many accounts log in and out.
void drop_oldest_logout_marks(const char* config_path)
{
    std::vector<std::pair<std::string, std::string>> marks;  // moment, section
    for (const std::string& section : config_section_names(config_path)) {
        const char* moment =
            section.find('@') != std::string::npos ? config_get_string(config_path, section.c_str(), kLogoutKey) : "";
        if (moment != nullptr && *moment != '\0') {
            marks.emplace_back(moment, section);
        }
    }
    if (marks.size() <= kMaxLogoutMarks) {
        return;
    }
    std::sort(marks.begin(), marks.end());
    for (std::size_t i = 0; i < marks.size() - kMaxLogoutMarks; ++i) {
        config_set_string(config_path, marks[i].second.c_str(), nullptr, nullptr);
    }
}

void mark_logout(const char* config_path, const char* user, const char* host, const char* moment)
{
    if (*user != '\0' && *host != '\0') {
        config_set_string(config_path, account_section(user, host).c_str(), kLogoutKey, moment);
        drop_oldest_logout_marks(config_path);
    }
}

// The account's logout moment (14 digits), empty when it never logged out.
std::string logout_moment(const char* config_path, const char* user, const char* host)
{
    const char* moment = config_get_string(config_path, account_section(user, host).c_str(), kLogoutKey);
    return moment != nullptr ? moment : "";
}

// An earlier version's logout mark becomes a logout moment, so that its
// tokens stay over once the mark is gone. Only a marked account is written:
// a login leaves no section behind.
void convert_expired_mark(const char* config_path, const char* user, const char* host)
{
    if (is_session_marked_expired(config_path, user, host)) {
        mark_logout(config_path, user, host, local_timestamp());
        config_set_string(config_path, account_section(user, host).c_str(), kExpiredKey, "");
    }
}

// The token's login time: now, or the second after the account's logout
// when that is later, so that a login in the second of a logout still gives
// a token the logout does not end.
std::string login_moment(const char* config_path, const char* user, const char* host)
{
    const std::string logout = logout_moment(config_path, user, host);
    const std::time_t logged_out = logout.empty() ? -1 : parse_timestamp14(logout.c_str());
    const std::time_t now = now_epoch();
    return format_time("YmdHis", logged_out >= now ? logged_out + 1 : now);
}

// Only value is escaped, since it can be text the user typed; label, type and name are printed as
// they are and must be fixed strings.
void write_login_input_row(const char* label, const char* type, const char* name, const char* value)
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback width=\"%ipx\">&nbsp;%s</td>\n", kLabelWidth, label);
    std::printf("<td class=cellback><input TYPE=\"%s\" aria-label=\"%s\" NAME=\"%s\" SIZE=\"%i\" VALUE=\"%s\"/></td>\n",
                type, label, name, kInputSize, html_escaped(value).c_str());
    std::fputs("</tr>\n", stdout);
}

// Reads one login field into destination (kTextCapacity + 1 bytes). A CR
// or LF would reach a POP3 command line or an INI line, so such a value is
// refused like a malformed field.
void read_login_field(const PostedForm& form, const LoginField& field)
{
    HeapString value = nullptr;
    const int found = posted_form_field(&form, field.name, &value);
    // The search runs only for a field that was found, because value is still null otherwise.
    const bool malformed = found && std::strpbrk(value, "\r\n") != nullptr;
    if (found && !malformed) {
        copy_bounded(field.destination, value, kTextCapacity);
    }
    // Every field is wiped, since this code also reads the password. It must happen before the
    // free, while strlen can still measure the text.
    if (value != nullptr) {
        sodium_memzero(value, std::strlen(value));
    }
    heap_string_free(&value);
    // A URL-encoded form may lack a field: destination then keeps the empty string the caller put
    // there, and the POP3 login decides. The check waits until value is freed because fail_request
    // does not return.
    if (malformed || (form.is_multipart && !found)) {
        fail_request(field.absent_message);
    }
    if (form.is_multipart && *field.destination == '\0') {
        fail_request(field.empty_message);
    }
}

// Asks the POP3 server whether the password is right before sealing
// anything, so that a session token always stands for a real mailbox. A
// refusal shows the login page again, password emptied.
const char* verified_session_token(const RequestContext& request, const char* host, const char* user,
                                   char* password)
{
    SessionCredentials typed;
    copy_bounded(typed.host, host, kTextCapacity);
    copy_bounded(typed.user, user, kTextCapacity);
    copy_bounded(typed.password, password, kTextCapacity);
    Pop3Client client;
    std::string problem;
    const MailboxLogin login = open_mailbox(client, request.settings, typed, &problem);
    sodium_memzero(typed.password, sizeof typed.password);
    if (login == MailboxLogin::kOpen) {
        client.pop3_quit();
    }
    const std::string account = account_section(user, host);
    log_event_detail(request.log_path, request.client_address, login == MailboxLogin::kOpen ? "Login" : "Login-Failed",
                     account.c_str(), 1);
    if (login != MailboxLogin::kOpen) {
        sodium_memzero(password, kTextCapacity + 1);
        const WebmailSettings& settings = request.settings;
        if (login == MailboxLogin::kInsecure) {
            render_error_page(problem.c_str(), settings.css_file, settings.raw_cgi);
        }
        // The heading is also the page's title, so no markup joins the two.
        const std::string heading =
            login == MailboxLogin::kNoGreeting
                ? std::string(kNoConnectionHeading)
                : joined_refusal("Invalid userid/password or mailbox is busy - refresh or retry", problem, " - ");
        render_login_page(user, host, heading.c_str(), request.script_url, settings.css_file, settings.cache_control,
                          settings.raw_cgi);
    }
    convert_expired_mark(request.config_path, user, host);
    SessionCredentials sealed;
    copy_bounded(sealed.timestamp, login_moment(request.config_path, user, host).c_str(), kTimestampLength);
    copy_bounded(sealed.host, host, kTextCapacity);
    copy_bounded(sealed.user, user, kTextCapacity);
    copy_bounded(sealed.password, password, kTextCapacity);
    copy_bounded(sealed.client_address, request.client_address, kTextCapacity);
    const char* token = seal_session_token(sealed);
    sodium_memzero(sealed.password, sizeof sealed.password);
    return token;
}

// A host outside POPHosts is never asked: a server of the visitor's own
// that says yes to any password would otherwise give a session.
void refuse_unlisted_host(const RequestContext& request, const char* host, const char* user, char* password)
{
    if (is_pop_host_allowed(request.settings.pop_hosts, host)) {
        return;
    }
    sodium_memzero(password, kTextCapacity + 1);
    const WebmailSettings& settings = request.settings;
    log_event({request.log_path, 1, request.client_address, "Login-Failed", account_section(user, host).c_str(),
               "host not in POPHosts"});
    render_login_page(user, host, kNoConnectionHeading, request.script_url, settings.css_file, settings.cache_control,
                      settings.raw_cgi);
}

}  // namespace

// heading is written into the page unescaped, so callers must pass fixed or already escaped text.
// user and host are escaped in their rows.
void render_login_page(const char* user, const char* host, const char* heading, const char* script_url,
                       const char* style_sheet_url, int cache_level, bool raw)
{
    const bool plain = page_style().plain_browser;
    send_page_head(kProductName, 0, cache_level, style_sheet_url, heading, "POP Login Details", raw);
    write_head_meta_lines();
    std::fputs("</head>\n", stdout);
    write_focus_script_and_body("0");
    std::fputs("<table width=\"100%\" height=\"70%\" border=0><tr><td align=\"center\" valign=\"middle\">\n", stdout);
    std::printf("<form action=\"%s?action=login\" name=\"form\" method=\"post\" enctype=\"multipart/form-data\">\n",
                html_escaped(script_url).c_str());
    std::fputs("<div align=\"center\"><center>\n", stdout);
    // A plain browser gets colours and spacing as table attributes; others get a style sheet
    // class.
    std::fputs("<table ", stdout);
    std::fputs(plain ? "bgcolor=\"darkblue\" border=0 cellspacing=3 cellpadding=2" : "class=login cellspacing=\"0\"",
               stdout);
    std::fputs(" width=\"500px\" bordercolor=\"#808080\">\n", stdout);
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback colspan=2><center><b>%s:</b> %s</center></td>\n", "Wrenly", heading);
    std::fputs("</tr>\n", stdout);
    write_login_input_row("Mail Sever Name", "text", "hostname", host);
    write_login_input_row("UserName", "text", "userid", user);
    write_login_input_row("Password", "password", "password", "");
    std::fputs("<tr><td colspan=2 class=cellback>", stdout);
    std::fputs("<center><input TYPE=\"submit\" VALUE=\" Login \" />\n", stdout);
    std::printf("<br><small>%s - <a href=\"%s\">Wrenly Website</a></small>", kProductName, kProductWebsite);
    std::fputs("</td></tr>\n", stdout);
    std::fputs("</div>\n</form>\n", stdout);
    std::fputs("</table>\n", stdout);
    std::fputs("</td></tr></table>\n", stdout);
    std::fputs("</span></body>\n</html>\n", stdout);
    finish_request(nullptr, 0);
}

bool is_session_logged_out(const char* config_path, const SessionCredentials& credentials)
{
    if (is_session_marked_expired(config_path, credentials.user, credentials.host)) {
        return true;
    }
    const std::string logout = logout_moment(config_path, credentials.user, credentials.host);
    return !logout.empty() && std::strcmp(credentials.login_timestamp, logout.c_str()) <= 0;
}

void handle_login_post(const RequestContext& request)
{
    if (request_content_length() < 0) {
        fail_request("Submitted content length was zero");
    }
    PostedForm form;
    read_posted_form(&form, request.settings.max_post_bytes, fail_request);
    if (form.is_multipart && form.body.boundary[0] == '\0') {
        free_posted_form(&form);
        fail_request("Empty MIME boundary in POST");
    }
    char host[kTextCapacity + 1] = "";
    char user[kTextCapacity + 1] = "";
    char password[kTextCapacity + 1] = "";
    const LoginField fields[] = {
        {"userid", "Error in submitted User ID", "No user ID submitted - try again", user},
        {"password", "Error in submitted password", "No password submitted - try again", password},
        {"hostname", "Error in submitted Mail host", "No host name submitted - try again", host},
    };
    for (const LoginField& field : fields) {
        read_login_field(form, field);
    }
    if (form.body.bytes != nullptr) {
        sodium_memzero(form.body.bytes, form.body.length);
    }
    free_posted_form(&form);
    refuse_unlisted_host(request, host, user, password);
    const char* token = verified_session_token(request, host, user, password);
    sodium_memzero(password, sizeof password);
    if (token == nullptr) {
        fail_request("Unable to start a session - the session key can't be read or stored");
    }
    redirect_to_inbox(request.settings.new_messages_first ? 0 : 1, request.script_url, token,
                      request.settings.raw_cgi, 0);
}

void handle_logout(const RequestContext& request)
{
    mark_logout(request.config_path, request.credentials.user, request.credentials.host, local_timestamp());
    send_redirect(request.script_url, request.settings.raw_cgi);
}

}  // namespace wrenly
