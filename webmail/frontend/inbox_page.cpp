#include "webmail/frontend/inbox_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/session_gate.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

constexpr int kNumberWidth = 30;
constexpr int kDateWidth = 70;
constexpr int kSizeWidth = 30;
constexpr int kDeleteWidth = 50;
constexpr int kCheckWidth = 20;
constexpr int kMenuColumns = 7;
constexpr int kTableColumns = 8;
constexpr int kToWidth = -24;
constexpr int kFromWidth = 24;
constexpr int kDateLength = 25;

// The pages declare UTF-8, so the guillemets go out in UTF-8 too.
constexpr char kLeftQuote[] = "\xC2\xAB";
constexpr char kRightQuote[] = "\xC2\xBB";

struct NavigationLink {
    const char* status_text;
    std::string link_text;
};

const NavigationLink kNavigationLinks[kInboxTargetCount] = {
    {"Inbox Start", std::string("|") + kLeftQuote},
    {"Previous Page", std::string(kLeftQuote) + "Prev"},
    {"Jump to Inbox Middle", std::string(kLeftQuote) + "|" + kRightQuote},
    {"Next Page", std::string("Next") + kRightQuote},
    {"Inbox End", std::string(kRightQuote) + "|"},
};

constexpr const char* kScriptLines[] = {
    "<script LANGUAGE=\"JavaScript\">\n//<!--\n",
    "function checkSubmit()\n{\n",
    " window.focus();\n",
    " var ok=confirm(\"Delete all selected messages on this page?\\r\\n\\r\\nThis action cannot be undone!\");\n",
    " if(ok)\n  return true;\n else\n  return false;\n}\n",
    "var checkflag = false;\n",
    "function SetAll(field, flag)\n",
    "{\n  for (i = 0; i < field.length; i++)\n",
    "   field[i].checked = flag;\n",
    "  checkflag = flag;\n }\n",
    "function CheckAll(field)\n{\n",
    " if (checkflag == false)\n {\n",
    "  for (i = 0; i < field.length; i++)\n  {\n",
    "   field[i].checked = true;\n  }\n",
    "  checkflag = true;\n }\n",
    " else\n {\n",
    "  for (i = 0; i < field.length; i++)\n  {\n",
    "   field[i].checked = false;\n  } \n",
    "  checkflag = false;\n }\n",
    " return checkflag;\n}\n",
    "function submitform()\n{\n",
    "if(checkSubmit())\n",
    "  document.inbox.submit();\n}\n",
    "// -->\n</script>\n",
};

constexpr const char* kResetScriptLines[] = {
    "<script language=\"javascript\">\n//<!--\n", "document.inbox.chkall.checked=false;\n", "checkflag=false;\n",
    "SetAll(self.document.inbox,checkflag);\n",   "//-->\n</script>\n",
};

// The links after the paging links; shown when the flag of the row holds.
struct MenuLink {
    const char* action;
    const char* status_text;
    const char* link_text;
    bool ClientAccess::*needed;  // null: always shown
};

const MenuLink kMenuLinks[] = {
    {"send", "Send a New Email", "Send", &ClientAccess::sender},
    {"purge", "Run SpamFilter", "Purge", nullptr},
    {"setup", "Administrator Setup", "Setup", &ClientAccess::administrator},
    {"logout", "Log out of this session", "Logout", nullptr},
};

// State of one page shared by its writers.
struct InboxView {
    std::string url;    // script URL escaped for an attribute
    std::string token;  // session token encoded for a link
    int count = 0;
    InboxPaging paging;
};

void write_lines(const char* const* lines, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        std::fputs(lines[i], stdout);
    }
}

[[noreturn]] void fail_inbox(const RequestContext& request, const char* message)
{
    render_error_page(message, request.settings.css_file, request.settings.raw_cgi);
}

// The page reloads itself every AutoRefreshSecs with the session's fresh
// token, so that a watched inbox stays logged in; while a box is ticked it
// waits, so no selection is lost. Without script, a plain refresh.
void write_refresh(const RequestContext& request, int start, int top)
{
    const int seconds = request.settings.auto_refresh_secs;
    if (seconds <= 0) {
        return;
    }
    std::string url = std::string(request.script_url) + "?action=inbox&start=" + number_text(start) +
                      "&top=" + number_text(top) + "&sess=";
    append_url_encoded(url, request.session_token);
    std::printf("<noscript><meta http-equiv=\"refresh\" content=\"%i; url=%s\"></noscript>\n", seconds,
                html_escaped(url.c_str()).c_str());
    std::printf("<script>\nsetTimeout(function reload() {\n"
                "  if (document.querySelector('input[type=checkbox]:checked')) { setTimeout(reload, 10000); return; }\n"
                "  location.replace(\"%s\");\n}, %i000);\n</script>\n",
                script_string_text(url.c_str()).c_str(), seconds);
}

void write_page_start(const RequestContext& request, int start, int top)
{
    const WebmailSettings& settings = request.settings;
    const std::string subtitle =
        html_escaped(request.credentials.user) + " on " + html_escaped(request.credentials.host);
    send_page_head(kProductName, 0, settings.cache_control, settings.css_file, "Inbox", subtitle.c_str(),
                   settings.raw_cgi);
    write_head_meta_lines();
    write_refresh(request, start, top);
    write_lines(kScriptLines, std::size(kScriptLines));
    std::fputs("</head>\n", stdout);
    std::fputs(page_style().plain_browser
                   ? "<body bgcolor=\"#000000\" text=\"#FFFFFF\" vlink=\"silver\" link=\"#9999ff\">\n"
                   : "<body topmargin=\"0\" leftmargin=\"0\">\n",
               stdout);
    std::fputs("<span class=css>\n", stdout);
}

void write_form_and_table_start(const InboxView& view, int rows, int received_top)
{
    std::printf("<form width=\"100%%\" name=inbox method=\"post\" enctype=\"multipart/form-data\" "
                "action=\"%s?action=delete&msg=%i&range=%i&start=%i&top=%i&sess=%s\">\n",
                view.url.c_str(), view.paging.first, rows, view.paging.first, received_top, view.token.c_str());
    std::fputs("<table ", stdout);
    std::fputs(page_style().plain_browser
                   ? "bgcolor=\"darkblue\" border=0 cellpadding=1 cellspacing=1 bordercolor=\"#000000\""
                   : " class=inbox border=\"1\" cellpadding=\"2\"",
               stdout);
    std::fputs(" width=\"100%\" align=\"center\" cellspacing=\"0\" bordercolor=\"#808080\">\n", stdout);
}

void write_menu_link(const InboxView& view, const char* action, const char* status_text, const char* link_text)
{
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=%s&sess=%s\" onMouseover=\"window.status='%s'; "
                "return true\" onMouseout=\"window.status=' '; return true\">%s</a>\n",
                view.url.c_str(), action, view.token.c_str(), status_text, link_text);
}

void write_menu_row(const InboxView& view, ClientAccess access)
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback colspan=\"1\"><b><a href=\"%s\">%s</a></b></td> ", kProductWebsite, "Wrenly");
    std::printf("<td class=cellback colspan=\"%i\"><b>&nbsp;&nbsp;&nbsp;&nbsp;", kMenuColumns);
    for (int i = 0; i < kInboxTargetCount; ++i) {
        // The arrows read badly aloud: the status text names them, after
        // the visible text, which a spoken command names (WCAG 2.5.3).
        const NavigationLink& link = kNavigationLinks[i];
        std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=inbox&start=%i&top=%i&sess=%s\" "
                    "aria-label=\"%s %s\" onMouseover=\"window.status='%s'; return true\" "
                    "onMouseout=\"window.status=' '; return true\">%s</a>\n",
                    view.url.c_str(), view.paging.targets[i], view.paging.top, view.token.c_str(),
                    link.link_text.c_str(), link.status_text, link.status_text, link.link_text.c_str());
    }
    for (const MenuLink& link : kMenuLinks) {
        if (link.needed == nullptr || access.*link.needed) {
            write_menu_link(view, link.action, link.status_text, link.link_text);
        }
    }
    std::fputs("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"/\" onMouseover=\"window.status='Website Home Page'; return "
               "true\" onMouseout=\"window.status=' '; return true\">Home</a>\n",
               stdout);
    std::fputs("</b>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

void write_status_row(const InboxView& view, const SessionCredentials& credentials)
{
    std::fputs("<tr>\n", stdout);
    std::fputs("<td class=cellback colspan=\"1\"><b>Inbox:</td>\n", stdout);
    std::printf("<td class=cellback colspan=\"%i\">%s on %s:", kMenuColumns, html_escaped(credentials.user).c_str(),
                html_escaped(credentials.host).c_str());
    if (view.paging.top > 0 && view.count > view.paging.top) {
        std::printf("<i><a class=newmsg href=\"%s?action=inbox&start=%i&sess=%s\" onMouseover=\"window.status='New "
                    "messages'; return true\" onMouseout=\"window.status=' '; return true\">*%i messages</a></i>",
                    view.url.c_str(), view.count, view.token.c_str(), view.count);
    } else {
        std::printf("&nbsp;%i messages", view.count);
    }
    std::printf(":&nbsp;Last update: %s</b></td>\n", now_long_date());
    std::fputs("</tr>\n", stdout);
}

void write_column_headings(const PageLayout& layout)
{
    const struct {
        const char* label;
        int width;
    } headings[] = {
        {"Msg#", kNumberWidth},         {"Subject", layout.half_width}, {"To", layout.narrow_width},
        {"From", layout.narrow_width}, {"Date", kDateWidth},           {"Kb", kSizeWidth},
    };
    for (const auto& heading : headings) {
        std::printf("<td class=cellback width=\"%ipx\">%s</td>\n", heading.width, heading.label);
    }
    std::printf("<td class=cellback width=\"%ipx\"><a href=\"javascript: submitform()\" "
                "onMouseover=\"window.status='Delete ALL selected messages (ensure your inbox is recently "
                "refreshed)'; return true\" onMouseout=\"window.status=' '; return true\">Checked</a></td>\n",
                kDeleteWidth);
    std::printf("<td class=cellback width=\"%ipx\"><input type=\"checkbox\" name=chkall "
                "aria-label=\"Check all messages on this page\" onClick=\"this.checked=CheckAll(this.form)\"></td>\n",
                kCheckWidth);
}

// The message numbers of the page's rows, top to bottom.
std::vector<int> row_numbers(const InboxView& view, bool newest_first)
{
    std::vector<int> numbers;
    if (newest_first) {
        for (int n = view.paging.first; n > view.paging.last; --n) {
            numbers.push_back(n);
        }
    } else {
        for (int n = view.paging.first; n <= view.paging.last; ++n) {
            numbers.push_back(n);
        }
    }
    return numbers;
}

// What render_inbox_row asks the server for each row, for one batch.
std::vector<std::string> row_commands(const std::vector<int>& numbers)
{
    std::vector<std::string> commands;
    for (const int n : numbers) {
        commands.push_back(top_command(n));
        commands.push_back(numbered_command("LIST", n));
        commands.push_back(numbered_command("UIDL", n));
    }
    return commands;
}

void write_rows(Pop3Client& client, const InboxView& view, const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    const InboxPaging& paging = view.paging;
    if (view.count <= 0) {
        std::printf("<tr><td class=cellback colspan=\"%i\"><br><center><b>No Messages</b></center><br></td></tr>\n",
                    kTableColumns);
        return;
    }
    const std::vector<int> numbers = row_numbers(view, settings.new_messages_first);
    client.pop3_capa();
    client.send_pipelined(row_commands(numbers));
    for (const int n : numbers) {
        render_inbox_row(client, n, paging.first, view.url.c_str(), view.token.c_str(), paging.top,
                         settings.remove_spam_tags, request.layout);
    }
    write_lines(kResetScriptLines, std::size(kResetScriptLines));
}

void write_footer()
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback colspan=\"%i\">", kTableColumns);
    std::printf("<center><small>%s - <a href=\"%s\">Wrenly Website</a></small></center>", kProductName, kProductWebsite);
    std::fputs("</span></td></tr>\n", stdout);
    std::fputs("</table>\n", stdout);
    std::fputs("</form>\n", stdout);
    std::fputs("</body>\n", stdout);
    std::fputs("<!- Yet another IE bugfix -->\n", stdout);
    std::fputs("<head><meta http-equiv=\"pragma\" content=\"no-cache\"></head>\n", stdout);
    std::fputs("</html>", stdout);
}

}  // namespace

InboxPaging inbox_paging(int count, int start, int rows, bool newest_first, int top)
{
    count = std::max(count, 0);
    rows = std::max(rows, 1);
    start = std::clamp(start, 0, count);
    InboxPaging paging;
    int* targets = paging.targets;
    targets[kInboxMiddle] = std::max(1, count / 2);
    if (newest_first) {
        if (start == 0) {
            start = count;
        }
        // Start 1 (Inbox End, links without a start) is the oldest full
        // page; any other start is where Next Page left off, so that paging
        // through shows every message once. Message 1 alone cannot have a
        // page of its own (start 1 is taken): it joins the page before.
        paging.first = start == 1 ? std::min(count, rows) : start;
        paging.last = std::max(0, paging.first - rows);
        if (paging.last == 1) {
            paging.last = 0;
        }
        targets[kInboxStart] = count;
        targets[kPreviousPage] = std::min(count, paging.first + rows);
        targets[kNextPage] = std::max(1, paging.first - rows);
        targets[kInboxEnd] = 1;
    } else {
        if (start == 0) {
            start = 1;
        }
        paging.first = start;
        paging.last = std::min(start + rows - 1, count);
        targets[kInboxStart] = 1;
        targets[kPreviousPage] = std::max(1, paging.first - rows);
        targets[kNextPage] = std::min(count, paging.first + rows);
        targets[kInboxEnd] = std::max(1, count - rows + 1);
    }
    paging.top = std::max({top, paging.first, paging.last});
    return paging;
}

void inbox(const RequestContext& request, int start, int top, ClientAccess access)
{
    const WebmailSettings& settings = request.settings;
    const SessionCredentials& credentials = request.credentials;
    require_valid_session(request.session_token, settings, request.client_address,
                          request.script_url, settings.css_file, settings.raw_cgi);
    if (credentials.host[0] == '\0') {
        fail_inbox(request, "No host specified");
    }
    Pop3Client client;
    std::string problem;
    const MailboxLogin login = open_mailbox(client, settings, credentials, &problem);
    if (login == MailboxLogin::kNoGreeting) {
        fail_inbox(request, "Can't connect to remote server on the specified port");
    }
    if (login == MailboxLogin::kInsecure) {
        fail_inbox(request, problem.c_str());
    }
    write_page_start(request, start, top);
    if (login == MailboxLogin::kRefused) {
        render_message_block(
            joined_refusal("Invalid userid/password or mailbox is busy - refresh or retry", problem, "<br>").c_str());
        finish_request(nullptr, 0);
    }
    InboxView view;
    view.url = html_escaped(request.script_url);
    append_url_encoded(view.token, request.session_token);
    view.count = client.pop3_stat();
    view.paging = inbox_paging(view.count, start, settings.inbox_rows, settings.new_messages_first, top);
    write_form_and_table_start(view, settings.inbox_rows, top);
    write_menu_row(view, access);
    write_status_row(view, credentials);
    write_column_headings(request.layout);
    write_rows(client, view, request);
    std::fflush(stdout);
    write_footer();
    std::fflush(stdout);
    client.pop3_quit();
    client.close_transport();
    finish_request(nullptr, 0);
}

void render_inbox_row(Pop3Client& client, int n, int first, const char* url, const char* token, int top,
                      bool strip_spam_tag, const PageLayout& layout)
{
    std::fputs("<tr onMouseOver=\"this.className='highlight'\" onMouseOut=\"this.className='normal'\">\n", stdout);
    std::printf("<td class=cellback width=\"%ipx\" align=\"right\">", kNumberWidth);
    if (is_multipart_message(client, n)) {
        std::fputs(kRightQuote, stdout);
    }
    std::printf("&nbsp;&nbsp;%i </td>\n", n);
    const std::string subject = html_escaped(message_subject(client, n, strip_spam_tag));
    std::printf("<td class=cellback width=\"%ipx\">", layout.half_width);
    std::printf("<a class=\"a\" href=\"%s?action=read&msg=%i&top=%i&sess=%s\"  onMouseover=\"window.status='Read "
                "message #%i'; return true\" onMouseout=\"window.status=' '; return true\">%s</a></td>\n",
                url, n, top, token, n, subject.c_str());
    const char* to = hdr_to_html(client, n, kToWidth);
    std::printf("<td class=cellback width=\"%ipx\">%s</td>\n", layout.narrow_width, to ? to : "");
    const char* from = hdr_from_html(client, n, kFromWidth);
    std::printf("<td class=cellback width=\"%ipx\">%s</td>\n", layout.narrow_width, from ? from : "");
    const char* date = inbox_date_text(client, n);
    std::printf("<td class=cellback width=\"%ipx\">", kDateWidth);
    print_html_escaped(date, static_cast<ssize_t>(strnlen(date, kDateLength)));
    std::fputs("</td>\n", stdout);
    std::printf("<td class=cellback width=\"%ipx\" align=\"right\">%.1f</td>\n", kSizeWidth, client.message_size_kb(n));
    const std::string uid = message_unique_id(client, n);
    std::string link_uid;
    append_url_encoded(link_uid, uid.c_str());
    std::printf("<td class=cellback width=\"%ipx\" align=\"center\"><a class=\"a\" "
                "href=\"%s?action=delete&msg=%i&start=%i&top=%i&uid=%s&sess=%s\" onMouseover=\"window.status='Delete "
                "message %i'; return true\" onMouseout=\"window.status=' '; return true\">Delete</a></td>\n",
                kDeleteWidth, url, n, first, top, link_uid.c_str(), token, n);
    std::printf("<td class=cellback width=\"%ipx\"><input type=\"checkbox\" name=\"%i\" value=\"%s\" "
                "aria-label=\"%s\"></td>\n",
                kCheckWidth, n, html_escaped(uid.c_str()).c_str(), subject.c_str());
    std::fputs("</tr>\n", stdout);
    std::fflush(stdout);
}

}  // namespace wrenly
