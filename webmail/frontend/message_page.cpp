#include "webmail/frontend/message_page.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/retrieved_message.h"
#include "webmail/frontend/session_gate.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_decoder.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

constexpr int kRefreshSeconds = 300;
constexpr int kColumns = 3;
constexpr int kTextAreaRows = 25;
constexpr int kTextAreaColumns = 120;
constexpr int kAddressWidth = 40;
constexpr int kCcWidth = 100;
constexpr char kEmptyMessage[] = "* This email contained no message *";
constexpr char kRefusedLogin[] = "Invalid userid/password or mailbox is busy - refresh or retry";

struct PageLinks {
    std::string script;  // escaped for the attribute
    std::string token;   // percent-encoded
    int message;
};

std::string copied(const char* text) { return text ? text : ""; }

const char* view_heading(MessageView view)
{
    switch (view) {
    case MessageView::kSource:
        return "Message Source";
    case MessageView::kHeaders:
        return "Message Headers";
    case MessageView::kBody:
        break;
    }
    return "Message";
}

// The address of a header for the reply link, empty when the message has none.
std::string reply_address(Pop3Client& client, const char* name, int n)
{
    const std::string address = copied(header_address_text(client, name, n));
    return address == kNoFromAddress ? "" : address;
}

void print_view_link(const PageLinks& links, const char* action, const char* label)
{
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=%s&msg=%i&sess=%s\">%s</a>\n", links.script.c_str(),
                action, links.message, links.token.c_str(), label);
}

// "&msg=", the message's number, its unique id (when the server gives one)
// and the session: what a page that fetches the message again needs.
std::string message_query(Pop3Client& client, const PageLinks& links)
{
    std::string query = "&msg=" + std::to_string(links.message);
    const std::string uid = message_unique_id(client, links.message);
    if (!uid.empty()) {
        query += "&uid=";
        append_url_encoded(query, uid.c_str());
    }
    return query + "&sess=" + links.token;
}

// The reply links carry the addresses and the subject (decoded, without
// the page's charset tag) percent-encoded; the compose page decodes them.
// The message's number and unique id let the reply page fetch the
// original again for its quote, subject and threading, and for Reply all
// (all=1) its other To and Cc addresses: a query value is cut at 255
// characters, a list of addresses must not be.
void print_reply_links(Pop3Client& client, const PageLinks& links, const char* subject)
{
    const std::string from = reply_address(client, "From: ", links.message);
    if (from.empty()) {
        return;
    }
    const std::string to = reply_address(client, "To: ", links.message);
    const char* headers = client.header_block(links.message);
    std::string href = links.script + "?action=reply&to=";
    append_url_encoded(href, from.c_str());
    if (!to.empty()) {
        href += "&from=";
        append_url_encoded(href, to.c_str());
    }
    const std::string reply_subject = header_display_text(headers, "Subject: ");
    if (!reply_subject.empty()) {
        href += "&subj=";
        append_url_encoded(href, reply_subject.c_str());
    }
    const std::string query = message_query(client, links);
    const std::string title = html_escaped(subject);
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s%s\" title=\"Reply to %s\">Reply</a>\n", href.c_str(),
                query.c_str(), title.c_str());
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s&all=1%s\" title=\"Reply to all of %s\">Reply all</a>\n",
                href.c_str(), query.c_str(), title.c_str());
}

// The forward link names the message by number and unique id alone; the
// forward page fetches it again for everything it fills in.
void print_forward_link(Pop3Client& client, const PageLinks& links, const char* subject)
{
    const std::string href = links.script + "?action=forward" + message_query(client, links);
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s\" title=\"Forward %s\">Forward</a>\n", href.c_str(),
                html_escaped(subject).c_str());
}

void print_navigation(Pop3Client& client, const MessagePageQuery& query, const PageLinks& links,
                      const char* subject)
{
    const char* script = links.script.c_str();
    const char* token = links.token.c_str();
    std::fputs("<tr><td colspan=\"3\" class=\"cellheader\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
               "<b><span class=navigation>\n",
               stdout);
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=inbox&start=%i&top=%i&sess=%s\">Inbox</a>\n", script,
                links.message, query.top, token);
    if (query.view != MessageView::kBody) {
        print_view_link(links, "read", "Message");
    }
    if (query.view != MessageView::kSource) {
        print_view_link(links, "source", "Source");
    }
    if (query.view != MessageView::kHeaders) {
        print_view_link(links, "headers", "Headers");
    }
    // The unique id lets the deletion refuse a message renumbered meanwhile.
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=delete%s\">Delete</a>\n", links.script.c_str(),
                message_query(client, links).c_str());
    if (query.access.sender && links.message > 0) {
        print_reply_links(client, links, subject);
        print_forward_link(client, links, subject);
    }
    if (query.access.administrator) {
        std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=setup&sess=%s\">Setup</a>\n", script, token);
    }
    std::printf("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s?action=logout&sess=%s\">Logout</a>\n", script, token);
    std::fputs("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"javascript:history.back()\">Back</a>\n", stdout);
    std::fputs("&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"/\">Home</a>\n", stdout);
    std::fputs("</span></b>\n<span class=message>\n</font></td></tr>\n", stdout);
}

void print_header_rows(Pop3Client& client, int n, const char* subject)
{
    std::printf("<tr><td colspan=\"3\" class=\"cellheader\"><b>Message %i:</b> %s</font></td></tr>\n", n,
                html_escaped(subject).c_str());
    const std::string to = copied(hdr_to_html(client, n, kAddressWidth));
    const std::string from = copied(hdr_from_html(client, n, kAddressWidth));
    const std::string date = n > 0 ? html_escaped(message_date_text(client, n)) : "";
    std::printf("<tr>\n<td class=\"cellheader\"><b>To: </b>%s</td>\n", to.c_str());
    std::printf("<td class=\"cellheader\"><b>From: </b>%s</td>\n", from.c_str());
    std::printf("<td class=\"cellheader\"><b>Date: </b>%s</td>\n</tr>\n", date.c_str());
    const std::string cc = copied(hdr_cc_html(client, n, kCcWidth));
    if (!cc.empty() && strcasecmp(cc.c_str(), kNoSender) != 0) {
        std::printf("<tr>\n<td class=\"cellheader\" colspan=\"3\" ><b>Cc: </b>%s</td>\n", cc.c_str());
    }
}

// Raw message text shown as it stands: escaped, carriage returns and NUL
// bytes left out. The view's heading names the area.
void print_raw_text_area(MessageView view, TextSpan text)
{
    std::printf("<tr><td colspan=\"3\">\n<pre><TEXTAREA wrap=OFF aria-label=\"%s\" name=\"text\" rows=\"%i\" "
                "cols=\"%i\">",
                view_heading(view), kTextAreaRows, kTextAreaColumns);
    for (const char* run = text.start; run && run < text.end;) {
        const char* end = run;
        while (end < text.end && *end != '\r' && *end != '\0') {
            ++end;
        }
        print_html_escaped(run, end - run);
        run = end < text.end ? end + 1 : end;
    }
    std::fputs("</TEXTAREA>\n</pre></td></tr>\n", stdout);
}

TextSpan whole_text(const char* text) { return TextSpan{text, text ? text + std::strlen(text) : nullptr}; }

// The whole message, header block and body, as the server sent it.
void print_source(Pop3Client& client, int n)
{
    RetrievedMessage retrieved;
    retrieve_message(client, n, &retrieved);
    print_raw_text_area(MessageView::kSource, retrieved.text);
    release_message(&retrieved);
}

// The header block of a TOP reply without the server's status line.
const char* without_status_line(const char* reply)
{
    if (!reply || std::strncmp(reply, "+OK", 3) != 0) {
        return reply;
    }
    const char* line_end = std::strchr(reply, '\n');
    return line_end ? line_end + 1 : "";
}

bool is_blank_text(TextSpan text)
{
    for (const char* p = text.start; p < text.end; ++p) {
        if (!std::strchr(" \t\r\n", *p)) {
            return false;
        }
    }
    return true;
}

// The message walked in a map of its file, the pages read given back as
// the walk goes, so that a large message costs little memory.
void print_decoded_body(Pop3Client& client, const RequestContext& request, int n)
{
    set_part_render_settings(request.settings.max_line_length, request.settings.debug);
    RetrievedMessage retrieved;
    if (!retrieve_message(client, n, &retrieved)) {
        return;
    }
    const MimeEntity message = read_mime_entity(retrieved.text.start, retrieved.text.end, "text/plain");
    if (!is_multipart(message) && is_blank_text(message.body)) {
        print_plaintext_row(kEmptyMessage, kEmptyMessage + std::strlen(kEmptyMessage), kColumns, true,
                            TransferEncoding::kIdentity, nullptr);
    } else {
        decode_mime_text(retrieved.text.start, retrieved.text.end, n, kColumns, request.script_url,
                         request.session_token, MimeReadProgress{give_back_pages_read, &retrieved.map});
    }
    release_message(&retrieved);
}

void print_content(Pop3Client& client, const RequestContext& request, MessageView view, int n)
{
    if (n <= 0) {
        if (view != MessageView::kBody) {
            print_raw_text_area(view, TextSpan{});
        }
        return;
    }
    switch (view) {
    case MessageView::kSource:
        print_source(client, n);
        break;
    case MessageView::kHeaders:
        print_raw_text_area(view, whole_text(without_status_line(client.header_block(n))));
        break;
    case MessageView::kBody:
        print_decoded_body(client, request, n);
        break;
    }
}

void print_footer()
{
    std::printf("<tr><td colspan=\"3\" class=cellheader ><small><center>%s&nbsp;&nbsp;&nbsp;"
                "<a href=\"%s\">Wrenly Website</a></center></small>\n</td></tr></table>\n",
                kProductName, kProductWebsite);
    std::fflush(stdout);
}

void write_page_start(const RequestContext& request, MessageView view)
{
    const WebmailSettings& settings = request.settings;
    const std::string title =
        html_escaped(request.credentials.user) + " on " + html_escaped(request.credentials.host);
    send_page_head(kProductName, kRefreshSeconds, settings.cache_control, html_escaped(settings.css_file).c_str(), title.c_str(),
                   view_heading(view), settings.raw_cgi);
    write_head_meta_lines();
    std::fputs("</head>\n", stdout);
    std::fflush(stdout);
    std::fputs(page_style().plain_browser ? "<body bgcolor=\"#000000\" text=\"#000000\" vlink=\"silver\" "
                                            "link=\"#9999ff\">\n"
                                          : "<body>\n",
               stdout);
    std::fputs("<table align=\"center\" border=\"1\" bgcolor=\"#ffffff\">\n", stdout);
}

}  // namespace

void render_message_page(const RequestContext& request, const MessagePageQuery& query)
{
    const WebmailSettings& settings = request.settings;
    require_valid_session(request.session_token, settings, request.client_address,
                          request.script_url, settings.css_file, settings.raw_cgi);
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = kRefusedLogin});
    const int count = client.pop3_stat();
    const int n = query.message > count ? count : query.message;
    write_page_start(request, query.view);
    std::string escaped_token;
    append_url_encoded(escaped_token, request.session_token);
    const PageLinks links{html_escaped(request.script_url), escaped_token, n};
    const std::string subject = n > 0 ? copied(message_subject(client, n, settings.remove_spam_tags)) : "";
    print_navigation(client, query, links, subject.c_str());
    print_header_rows(client, n, subject.c_str());
    print_content(client, request, query.view, n);
    print_footer();
    client.pop3_quit();
    client.close_transport();
    std::fputs("</span></body>\n<!- Yet another cache IE bugfix -->\n"
               "<head><meta http-equiv=\"pragma\" content=\"no-cache\"></head>\n</html>",
               stdout);
    finish_request(nullptr, 0);
}

}  // namespace wrenly
