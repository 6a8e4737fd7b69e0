/*
 * Deletes messages from a POP3 mailbox, either one after a confirmation page or the ticked rows of
 * an inbox page together. A message number holds only within one mailbox session, so each path
 * compares the unique id the page carried with the one the server gives now before it sends DELE.
 * Deletions stay pending until QUIT, so success is reported only after the server confirms QUIT,
 * and RSET takes back a selection that fails halfway.
 */
#include "webmail/frontend/delete_pages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/text.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/frontend/page_style.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

constexpr char kUnknownError[] = "Unknown error deleting message(s)";

constexpr char kRefusedLogin[] = "Invalid userid/password or mailbox busy - retry";

// The server commits deletions only when it answers QUIT with +OK.
bool quit_confirmed(Pop3Client& client)
{
    client.pop3_quit();
    // The reply has to be looked at before the transport is closed. A connection that is no longer
    // usable counts as unconfirmed, whatever the reply buffer holds.
    const bool confirmed = client.is_usable() && std::strncmp(client.reply_buffer(), "+OK", 3) == 0;
    client.close_transport();
    return confirmed;
}

// The status line is written only when the caller asks for it and the raw_cgi setting is on.
[[noreturn]] void fail_deletion(const RequestContext& request, const char* message, bool with_status_line)
{
    render_error_page(message, request.settings.css_file, with_status_line && request.settings.raw_cgi);
}

[[noreturn]] void fail_message_deletion(const RequestContext& request, int n)
{
    const std::string message = "Error deleting message \"" + std::to_string(n) + "\"<br>\n";
    fail_deletion(request, message.c_str(), false);
}

std::string link_token(const RequestContext& request)
{
    std::string token;
    append_url_encoded(token, request.session_token);
    return token;
}

// Only a field named exactly n stands for box n, so that a tick on message
// 1 never counts for 17. False when box n was not ticked; otherwise its
// value (the message's id, as the inbox wrote it) in *value.
bool ticked_box_value(const PostedForm& form, int n, std::string* value)
{
    const std::string name = std::to_string(n);
    value->clear();
    if (form.is_multipart) {
        const std::string disposition = "Content-Disposition: form-data; name=\"" + name + "\"";
        // The closing quote is part of the search text, so looking for name="1" does not stop at
        // name="17".
        if (find_nocase(std::string_view(form.body.bytes, form.body.length), disposition) == std::string_view::npos) {
            return false;
        }
        // The quoted name is present, and the lookup tries it first.
        HeapString text = nullptr;
        if (posted_form_field(&form, name.c_str(), &text)) {
            *value = text;
        }
        heap_string_free(&text);
        return true;
    }
    for (int i = 0; i < form.field_count; ++i) {
        const char* field = form.fields[i];
        // The character after the number must end the name. For n = 1 the field "17=abc" matches
        // on its first character, but then 7 follows instead of = and it is passed over.
        if (field != nullptr && std::strncmp(field, name.c_str(), name.size()) == 0 &&
            (field[name.size()] == '=' || field[name.size()] == '\0')) {
            std::string text = field[name.size()] == '=' ? field + name.size() + 1 : "";
            url_decode(text.data(), true, ' ');
            // Decoding shortens the text inside its buffer while text.size() stays the same, so
            // the value is taken up to the terminator and not by size.
            value->assign(text.c_str());
            return true;
        }
    }
    return false;
}

// An empty uid means the page had no id to compare, and the number alone decides. A failed UIDL
// gives an empty id, which differs from any uid that was sent, so it counts as a changed mailbox.
bool is_same_message(Pop3Client& client, int n, const std::string& uid)
{
    return uid.empty() || message_unique_id(client, n) == uid;
}

// A ticked box: the message number and the id the inbox wrote for it.
struct TickedBox {
    int n = 0;
    std::string uid;
};

// The ticked boxes among the rows of the page that posted the form, and no
// other number.
std::vector<TickedBox> ticked_boxes(const PostedForm& form, int first, int rows, bool newest_first)
{
    std::vector<TickedBox> boxes;
    const int step = newest_first ? -1 : 1;
    // With first 40, 20 rows and newest first this tries 40 down to 21. With first 5 it stops
    // after 1, as there is no message 0.
    for (int i = 0, n = first; i < rows && n >= 1; ++i, n += step) {
        TickedBox box{n, std::string()};
        if (ticked_box_value(form, n, &box.uid)) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Leaves the mailbox as it was rather than half of the selection gone, and
// ends the request with the failure's page.
[[noreturn]] void abandon_deletion(const RequestContext& request, Pop3Client& client, PostedForm* form, int n,
                                   bool mailbox_changed)
{
    // RSET must come before QUIT: it unmarks the messages whose DELE was already accepted, which
    // QUIT would otherwise remove for good. The form is freed here because control never returns
    // to the caller.
    client.send_command("RSET");
    client.pop3_quit();
    free_posted_form(form);
    if (mailbox_changed) {
        fail_deletion(request, kMailboxChanged, true);
    }
    fail_message_deletion(request, n);
}

// With pipelining every id is checked before the first DELE goes out, so
// that no DELE of a message that changed is ever sent.
void send_ticked_deletions_together(const RequestContext& request, Pop3Client& client, PostedForm* form,
                        const std::vector<TickedBox>& boxes)
{
    std::vector<std::string> checks;
    for (const TickedBox& box : boxes) {
        // Boxes without an id are skipped because is_same_message asks no UIDL for them either.
        // The batch and the checks after it have to name the same messages in the same order.
        if (!box.uid.empty()) {
            checks.push_back(numbered_command("UIDL", box.n));
        }
    }
    client.send_pipelined(checks);
    for (const TickedBox& box : boxes) {
        if (!is_same_message(client, box.n, box.uid)) {
            abandon_deletion(request, client, form, box.n, true);
        }
    }
    // Mirrors the calls delete_selected_messages makes next: DELE and NOOP for each box, then two
    // more NOOPs. Boxes 9 and 7 give DELE 9, NOOP, DELE 7, NOOP, NOOP, NOOP. A change to either
    // sequence needs the same change in the other.
    std::vector<std::string> deletions;
    for (const TickedBox& box : boxes) {
        deletions.push_back(numbered_command("DELE", box.n));
        deletions.push_back("NOOP");
    }
    deletions.insert(deletions.end(), {"NOOP", "NOOP"});
    client.send_pipelined(deletions);
}

}  // namespace

std::string message_unique_id(Pop3Client& client, int n)
{
    // "+OK n id": the id runs from the second space to the line end.
    const char* reply = client.send_command_with_number("UIDL", n);
    if (reply == nullptr) {
        return "";
    }
    const std::string line(reply, std::strcspn(reply, "\r\n"));
    // In "+OK 3 abc" the spaces are at 3 and 5, so the id is "abc" from position 6. A reply
    // without a second space gives an empty id.
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    return second == std::string::npos ? "" : line.substr(second + 1);
}

void render_delete_confirmation(const RequestContext& request, int n, int start, int top, const char* uid)
{
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = kRefusedLogin});
    const int count = client.pop3_stat();
    // Numbers run from 1 to the count STAT reported, so an empty mailbox refuses each n.
    if (n <= 0 || count < n) {
        fail_deletion(request, "Message delete out of range", false);
    }
    if (!is_same_message(client, n, uid)) {
        fail_deletion(request, kMailboxChanged, true);
    }
    const std::string token = link_token(request);
    std::string query = "action=delete&msg=" + std::to_string(n) + "&start=" + std::to_string(start) +
                        "&top=" + std::to_string(top);
    // uid may be empty but not null. An empty one is left out of the link, so the confirming
    // request has no id to compare.
    if (*uid != '\0') {
        query += "&uid=";
        append_url_encoded(query, uid);
    }
    query += "&sess=" + token;
    // Date, sender and subject are read from the server, so they have to be collected before QUIT.
    const std::string date = html_escaped(message_date_text(client, n));
    const char* sender_html = hdr_email_html(client, "From: ", n, 0, "a");
    const std::string sender = sender_html ? sender_html : "";
    const std::string subject = html_escaped(message_subject(client, n, false));
    // This text continues the confirm link that render_confirm_page opens. The </a> after the
    // number ends that link, which leaves the subject, sender and date outside it.
    const std::string text = "deletion of message " + std::to_string(n) + "</a><p>Subject: " + subject +
                             "<p>Sender: " + sender + "<p>Date: " + date;
    client.pop3_quit();
    client.close_transport();
    render_confirm_page(text.c_str(), "Delete Message", request.script_url, query.c_str(), token.c_str(),
                        request.settings.css_file, request.settings.raw_cgi);
}

// Returns only when the deletion is confirmed; each failure ends the request with its page. There
// is no upper range check here: a number beyond the mailbox is left for the server to refuse.
void delete_one_message(const RequestContext& request, int n, const char* uid)
{
    if (n <= 0) {
        fail_message_deletion(request, n);
    }
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = kRefusedLogin, .no_greeting_status_line = false});
    if (!is_same_message(client, n, uid)) {
        client.pop3_quit();
        fail_deletion(request, kMailboxChanged, true);
    }
    if (!client.pop3_dele(n)) {
        client.pop3_quit();
        fail_message_deletion(request, n);
    }
    if (!quit_confirmed(client)) {
        fail_message_deletion(request, n);
    }
}

void delete_selected_messages(const RequestContext& request, int first, int rows, int start, int top)
{
    PostedForm form;
    read_posted_form(&form, request.settings.max_post_bytes, fail_request);
    Pop3Client client;
    open_mailbox_or_fail(client, request, {.refused = "Can't access the mailbox - it may be busy"});
    client.set_command_log(request.log_path);
    client.enable_command_log();
    const std::vector<TickedBox> boxes = ticked_boxes(form, first, rows, request.settings.new_messages_first);
    // CAPA is asked only when something is ticked, and before can_pipeline is consulted. Without
    // pipelining, the loop below checks each id right before its DELE.
    const bool together = !boxes.empty() && client.pop3_capa() && client.can_pipeline();
    if (together) {
        send_ticked_deletions_together(request, client, &form, boxes);
    }
    for (const TickedBox& box : boxes) {
        if (!together && !is_same_message(client, box.n, box.uid)) {
            abandon_deletion(request, client, &form, box.n, true);
        }
        if (!client.pop3_dele(box.n)) {
            // Messages marked earlier in the loop are restored too, so the selection is deleted as
            // a whole or not at all.
            abandon_deletion(request, client, &form, box.n, false);
        }
        client.pop3_noop();
    }
    client.pop3_noop();
    client.pop3_noop();
    free_posted_form(&form);
    if (!quit_confirmed(client)) {
        fail_deletion(request, kUnknownError, true);
    }
    redirect_to_inbox(start, request.script_url, request.session_token, request.settings.raw_cgi, top);
}

// text and query go into the page as they are, so the caller must have escaped or encoded them;
// title and script_url are escaped here. The link adds confirm=yes to the query. Neither
// script_url nor token may be null, and when one of them is empty the page offers Home, since an
// inbox link needs both.
void render_confirm_page(const char* text, const char* title, const char* script_url, const char* query,
                         const char* token, const char* style_sheet_url, bool raw)
{
    const std::string url = html_escaped(script_url);
    write_status_and_headers(raw);
    std::fputs("<html lang=\"en\"><head>", stdout);
    std::printf("<title>%s</title>\n", html_escaped(title).c_str());
    write_head_meta_lines();
    write_style_sheet_line(style_sheet_url);
    std::fputs("</head>\n", stdout);
    std::fputs(page_style().plain_browser ? "<body bgcolor=\"#000000\" text=\"#ffffff\" vlink=\"silver\" "
                                            "link=\"#9999ff\">\n"
                                          : "<body>\n",
               stdout);
    std::printf("<center><br><br><br><b><small><a href=\"%s?%s&confirm=yes\" onMouseover=\"window.status='Click to "
                "Confirm Deletion of This Message'; return true\" onMouseout=\"window.status=' '; return "
                "true\">\r\n",
                url.c_str(), query);
    std::printf("Click to confirm %s</a></small><br><br>\n", text);
    std::fputs("<a href=\"javascript:history.back()\">Go Back</a>", stdout);
    if (script_url[0] == '\0' || token[0] == '\0') {
        std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s\">Home</a>\n", url.c_str());
    } else {
        std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s?action=inbox&msg=0&sess=%s\">Inbox</a>\n", url.c_str(), token);
    }
    std::fputs("</b></body></html>", stdout);
    finish_request(nullptr, 0);
}

}  // namespace wrenly
