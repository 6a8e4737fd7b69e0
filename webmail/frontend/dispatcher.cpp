#include "webmail/frontend/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/access_filter.h"
#include "toolkit/date_time.h"
#include "toolkit/event_log.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/response.h"
#include "webmail/frontend/account_policy.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/attachment_download.h"
#include "webmail/frontend/compose_page.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/inbox_page.h"
#include "webmail/frontend/list_editor.h"
#include "webmail/frontend/list_files.h"
#include "webmail/frontend/login.h"
#include "webmail/frontend/message_page.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/session_gate.h"
#include "webmail/frontend/setup_page.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

// How old a token may be before a page issues a fresh one.
constexpr double kTokenRefreshSeconds = 60;

constexpr char kLoginHeading[] = "Enter Email Login Details";

// A row's handler ends the request when its conditions hold and returns
// when they fail, so that the chain goes on with the next row.
using ActionHandler = void (*)(RequestContext* request);

struct ActionRow {
    const char* action;
    ActionHandler handler;
};

// AdminFilter, then AdminUsers: an address filter alone admits anyone who
// logs in from an admitted address.
void require_admin_address(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    require_permitted_address(request.client_address, settings.admin_filter, request.log_path, settings.css_file,
                              settings.raw_cgi);
    if (!is_admin_user(settings.admin_users, request.credentials)) {
        const std::string account = std::string(request.credentials.user) + "@" + request.credentials.host;
        log_event_detail(request.log_path, request.client_address, "Admin-Denied", account.c_str(), 1);
        const std::string message =
            "User \"" + html_escaped(request.credentials.user) + "\" is not permitted to access this page";
        render_error_page(message.c_str(), settings.css_file, settings.raw_cgi);
    }
}

ClientAccess client_access(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    ClientAccess access;
    access.administrator = ip_matches_filter(settings.admin_filter, request.client_address, false) == 1 &&
                           is_admin_user(settings.admin_users, request.credentials);
    access.sender = ip_matches_filter(settings.smtp_filter, request.client_address, false) == 1;
    return access;
}

// Sending needs a server, a client inside SMTPFilter and a posted form.
void handle_sendmail(RequestContext* request)
{
    const WebmailSettings& settings = request->settings;
    if (settings.smtp_server[0] == '\0') {
        render_error_page("No outbound SMTP server is configured", settings.css_file, settings.raw_cgi);
    }
    require_permitted_address(request->client_address, settings.smtp_filter, request->log_path, settings.css_file,
                              settings.raw_cgi);
    if (!is_post_request(*request)) {
        render_error_page("Your browser hasn't submitted the data in a way I could understand", settings.css_file,
                          settings.raw_cgi);
    }
    handle_send_request(*request);
}

// eif, eaf and esf.
void handle_list_editor(RequestContext* request)
{
    require_admin_address(*request);
    edit_list_file(*request, query_field_value("action"));
}

void handle_reply(RequestContext* request)
{
    render_compose_page(*request, query_field_value("to"), query_field_value("from"), query_has_field("all"),
                        query_field_value("subj"), query_number("msg", 0), query_field_value("uid"));
}

void handle_forward(RequestContext* request)
{
    const int message = query_number("msg", 0);
    if (message > 0) {
        render_forward_page(*request, message, query_field_value("uid"));
    }
}

void handle_send(RequestContext* request) { render_compose_page(*request, nullptr, nullptr, false, nullptr); }

void handle_update(RequestContext* request)
{
    require_admin_address(*request);
    if (is_post_request(*request)) {
        const SettingsSave save =
            save_settings_post(request->config_path, request->program_directory, &request->settings, fail_request);
        if (!save.refused_list_path.empty()) {
            refuse_list_path(save.refused_list_path.c_str(), request->log_path, request->client_address);
        }
        if (!save.refused_field.empty()) {
            fail_request((html_escaped(save.refused_field.c_str()) + " - nothing was saved").c_str());
        }
        if (!save.clamped.empty()) {
            std::string message = "Settings saved";
            for (const std::string& clamped : save.clamped) {
                message += "<br>" + html_escaped(clamped.c_str());
            }
            render_alert_page(message.c_str(), "Settings Saved", request->script_url, request->session_token,
                              request->settings.css_file, request->settings.raw_cgi);
        }
    }
    redirect_to_inbox(0, request->script_url, request->session_token, request->settings.raw_cgi,
                      query_number("top", 0));
}

void handle_setup(RequestContext* request)
{
    require_admin_address(*request);
    render_setup_page(*request);
}

void handle_purge(RequestContext* request)
{
    render_error_page("Purge spam not implemented yet", request->settings.css_file, request->settings.raw_cgi);
}

// Without a message number, a name key and a part number the answer is
// empty. The part is found by its number alone, so an empty name (as pages
// wrote for unnamed parts) still fetches it.
void handle_attachment(RequestContext* request)
{
    const int message = query_number("msg", 0);
    if (message <= 0 || !query_field_value("name") || !query_has_field("seq")) {
        finish_request(nullptr, 0);
    }
    handle_attachment_request(*request, message, query_number("seq", 0));
}

// read, source and headers: one page in three views.
void handle_message_view(RequestContext* request)
{
    const struct {
        const char* action;
        MessageView view;
    } views[] = {{"read", MessageView::kBody}, {"source", MessageView::kSource}, {"headers", MessageView::kHeaders}};
    MessagePageQuery query;
    query.message = query_number("msg", 0);
    if (query.message <= 0) {
        return;
    }
    const char* action = query_field_value("action");
    for (const auto& entry : views) {
        if (strcasecmp(action, entry.action) == 0) {
            query.view = entry.view;
        }
    }
    query.top = query_number("top", 0);
    query.access = client_access(*request);
    render_message_page(*request, query);
}

// confirm=yes in any letter case; a bare "confirm" has no value.
bool is_confirmed()
{
    const char* confirm = query_field_value("confirm");
    return confirm != nullptr && strcasecmp(confirm, "yes") == 0;
}

void handle_delete(RequestContext* request)
{
    const WebmailSettings& settings = request->settings;
    const int n = query_number("msg", 0);
    const int start = query_number("start", 0);
    const int top = query_number("top", 0);
    const char* uid = query_field_value("uid");
    if (uid == nullptr) {
        uid = "";
    }
    if (n > 0 && query_has_field("range")) {
        const int rows = query_number("range", 0);
        if (rows > 0 && is_post_request(*request)) {
            delete_selected_messages(*request, n, rows, start, top);
        }
    } else if (n > 0 && !query_has_field("confirm")) {
        render_delete_confirmation(*request, n, start, top, uid);
    } else if (n > 0 && is_confirmed()) {
        delete_one_message(*request, n, uid);
        redirect_to_inbox(settings.new_messages_first ? start : std::max(start, 1), request->script_url,
                          request->session_token, settings.raw_cgi, std::max(top, n - 1));
    }
    render_error_page("Unknown error deleting message(s)", settings.css_file, settings.raw_cgi);
}

void handle_inbox(RequestContext* request)
{
    inbox(*request, query_number("startpos", 1), query_number("top", 0), client_access(*request));
}

// Tested in this order; the mailbox pages add their rows here.
constexpr ActionRow kActionChain[] = {
    {"sendmail", handle_sendmail},
    {"att", handle_attachment},
    {"eif", handle_list_editor},
    {"eaf", handle_list_editor},
    {"esf", handle_list_editor},
    {"update", handle_update},
    {"setup", handle_setup},
    {"purge", handle_purge},
    {"delete", handle_delete},
    {"read", handle_message_view},
    {"source", handle_message_view},
    {"headers", handle_message_view},
    {"reply", handle_reply},
    {"forward", handle_forward},
    {"send", handle_send},
    {"inbox", handle_inbox},
};

void set_program_paths(RequestContext* request, const char* program_path)
{
    copy_bounded(request->program_directory, program_directory_of(program_path), kPathCapacity);
    const struct {
        char* destination;
        const char* name;
    } paths[] = {
        {request->config_path, "Wrenly.ini"},
        {request->log_path, "Wrenly.csv"},
        {request->key_path, kSessionKeyFileName},
    };
    for (const auto& path : paths) {
        const std::string full = std::string(request->program_directory) + path.name;
        copy_bounded(path.destination, full.c_str(), kPathCapacity);
    }
    set_default_list_paths(&request->settings, request->program_directory);
}

void read_host_and_method(RequestContext* request)
{
    const char* host = environment_text("HTTP_HOST");
    copy_bounded(request->host_name, *host ? host : environment_text("REMOTE_HOST"), kTextCapacity);
    copy_bounded(request->request_method, environment_text("REQUEST_METHOD"), kTextCapacity);
}

[[noreturn]] void print_console_banner()
{
    set_console_colour(0x1F);
    std::printf("%-80s", (std::string("   ") + kProductName).c_str());
    set_console_colour(0x0F);
    std::printf("\n%s\n", "");
    std::printf("%s\n", "A simple CGI-mode POP3 email client for Apache webservers");
    std::printf("%s\n", "");
    set_console_colour(0x0C);
    std::printf("%s\n", "This is a Win32/CGI application and cannot be run in command-mode");
    set_console_colour(0x0F);
    std::printf("Please visit %s for more information and the latest version.\n\n", kProductWebsite);
    finish_request(nullptr, 0);
}

// A Host header is used in addresses only when it is a plain host name or
// address with an optional port; anything else could steer the redirects.
bool is_plain_host(const char* host)
{
    return *host != '\0' && std::strspn(host,
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                                 std::strlen(host);
}

bool is_served_over_https()
{
    const char* https = environment_text("HTTPS");
    return strcasecmp(https, "on") == 0 || std::strcmp(https, "1") == 0 ||
           strcasecmp(environment_text("REQUEST_SCHEME"), "https") == 0;
}

// The script's address as the browser used it: scheme and host of the
// request, unless the server hands over the whole address in SCRIPT_URI.
void set_script_url(RequestContext* request)
{
    const char* script_uri = environment_text("SCRIPT_URI");
    const char* script_name = environment_text("SCRIPT_NAME");
    if (*script_uri != '\0') {
        copy_bounded(request->script_url, script_uri, kTextCapacity);
        return;
    }
    const char* host = environment_text("HTTP_HOST");
    if (!is_plain_host(host)) {
        host = environment_text("SERVER_NAME");
    }
    if (*host == '\0' && is_plain_host(request->host_name)) {
        host = request->host_name;
    }
    if (*host != '\0' && *script_name != '\0') {
        const std::string url = std::string(is_served_over_https() ? "https://" : "http://") + host + script_name;
        copy_bounded(request->script_url, url.c_str(), kTextCapacity);
    }
}

void refuse_blocked_address(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    if (settings.ip_block_file[0] == '\0' ||
        !is_blocked_by_file(request.client_address, settings.ip_block_file, false, true)) {
        return;
    }
    std::string message =
        "Your IP address (" + html_escaped(request.client_address) + ") is blocked from access to this page<p>";
    if (!log_event_detail(request.log_path, request.client_address, "IP-Banned", request.user_agent, 1)) {
        message += "Unable to log event to log file - file may be locked";
    }
    render_error_page(message.c_str(), settings.css_file, settings.raw_cgi);
}

// Start-up steps up to and including the address gates.
void start_request(RequestContext* request, const char* program_path)
{
    set_program_paths(request, program_path);
    load_query_fields();
    read_host_and_method(request);
    if (request->request_method[0] == '\0' && request->host_name[0] == '\0') {
        print_console_banner();
    }
    WebmailSettings& settings = request->settings;
    load_webmail_settings(request->config_path, &settings);
    set_send_http_headers(settings.send_http_headers);
    copy_bounded(request->user_agent, environment_text("HTTP_USER_AGENT"), kTextCapacity);
    request->plain_browser = is_plain_browser(request->user_agent);
    PageStyle style;
    style.plain_browser = request->plain_browser;
    copy_bounded(style.style_sheet_url, settings.css_file, kPathCapacity);
    style.raw = settings.raw_cgi;
    set_page_style(style);
    copy_bounded(request->client_address, environment_text("REMOTE_ADDR"), kTextCapacity);
    if (request->client_address[0] == '\0') {
        write_error_page("Failed to get your IP address!<br>\t\t\t\t\tYour access rights can't be checked<br>",
                         settings.css_file, settings.raw_cgi);
        finish_request(nullptr, 1);
    }
    request->layout = page_layout_for(settings.screen_resolution);
    request->raw_query = environment_text("QUERY_STRING");
    set_script_url(request);
    if (request->script_url[0] == '\0') {
        render_error_page("This server does not support SCRIPT_URI or SCRIPT_NAME", settings.css_file,
                          settings.raw_cgi);
    }
    refuse_blocked_address(*request);
    require_permitted_address(request->client_address, settings.ip_filter, request->log_path, settings.css_file,
                              settings.raw_cgi);
    set_session_key_path(request->key_path);
}

// A fresh form offers the first server a login may name.
[[noreturn]] void show_login_page(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    const char* host = request.credentials.host;
    const std::string first_host = first_pop_host(settings.pop_hosts);
    render_login_page(request.credentials.user, *host != '\0' ? host : first_host.c_str(), kLoginHeading,
                      request.script_url, settings.css_file, settings.cache_control, settings.raw_cgi);
}

// With a sess key: validates the token, takes the credentials from it,
// honours the logout mark and runs the action chain.
void run_session_actions(RequestContext* request, const char* action)
{
    const char* token = query_field_value("sess");
    const WebmailSettings& settings = request->settings;
    if (!check_session_token(token, settings, request->client_address, request->script_url,
                             settings.css_file)) {
        if (strcasecmp(action, "sendmail") == 0 && is_post_request(*request)) {
            render_unsent_mail_page(*request);
        }
        render_session_expired_page(request->script_url, settings.css_file, settings.raw_cgi);
    }
    request->session_token = token;
    decode_session_credentials(token, &request->credentials);
    const SessionCredentials& credentials = request->credentials;
    if (strcasecmp(action, "login") != 0 && credentials.user[0] != '\0' && credentials.host[0] != '\0' &&
        is_session_logged_out(request->config_path, credentials)) {
        show_login_page(*request);
    }
    // Every page hands on a token issued lately, so that SessionTimeout
    // counts from the session's last use; a token already that fresh stays,
    // so that the links of a page in use keep their addresses.
    const double age = static_cast<double>(now_epoch() - parse_timestamp14(credentials.timestamp));
    const double refresh_age = std::min(kTokenRefreshSeconds, settings.session_timeout / 2);
    if (age >= refresh_age) {
        if (const char* issued = refreshed_session_token(credentials)) {
            request->issued_token = issued;
            request->session_token = request->issued_token.c_str();
        }
    }
    for (const ActionRow& row : kActionChain) {
        if (strcasecmp(action, row.action) == 0) {
            row.handler(request);
        }
    }
}

}  // namespace

bool is_plain_browser(const char* user_agent)
{
    return strncasecmp(user_agent, "Mozilla/3", 9) == 0 || strncasecmp(user_agent, "Mozilla/2", 9) == 0 ||
           find_text_nocase(user_agent, "offbyone;") > 0 || std::strncmp(user_agent, "Links", 5) == 0 ||
           std::strncmp(user_agent, "Lynx", 4) == 0;
}

void run_webmail(const char* program_path)
{
    static RequestContext request;
    start_request(&request, program_path);
    if (query_has_field("action")) {
        const char* value = query_field_value("action");
        const char* action = value ? value : "";
        if (query_has_field("sess")) {
            run_session_actions(&request, action);
        }
        if (strcasecmp(action, "login") == 0 && is_post_request(request)) {
            handle_login_post(request);
        }
        if (strcasecmp(action, "logout") == 0) {
            handle_logout(request);
        }
    }
    show_login_page(request);
}

}  // namespace wrenly
