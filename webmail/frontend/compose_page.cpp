#include "webmail/frontend/compose_page.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/response.h"
#include "webmail/frontend/account_policy.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_frame.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/reply_original.h"
#include "webmail/frontend/send_limits.h"
#include "webmail/frontend/session_gate.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/smtp_client.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

constexpr int kTableWidth = 500;
constexpr int kLabelWidth = 50;
constexpr int kInputWidth = 450;
constexpr int kAddressSize = 70;
constexpr int kSubjectSize = 80;
constexpr int kTextColumns = 80;
constexpr int kFieldLimit = 260;

// Lists the chosen files by name and size, each with a button that takes
// it out of the field before the form is sent. Without script the field
// works as before.
constexpr const char* kChosenFilesMarkup[] = {
    "<ul class=\"chosen-files\" aria-live=\"polite\"></ul>\n",
    "<script>\n",
    "(function () {\n",
    "  var input = document.querySelector('input[name=emat]');\n",
    "  var list = document.querySelector('.chosen-files');\n",
    "  function size_text(bytes) {\n",
    "    return bytes < 1024 ? bytes + ' bytes' : (bytes / 1024).toFixed(1) + ' KB';\n",
    "  }\n",
    "  function show() {\n",
    "    list.textContent = '';\n",
    "    Array.prototype.forEach.call(input.files, function (file, index) {\n",
    "      var item = document.createElement('li');\n",
    "      var remove = document.createElement('button');\n",
    "      item.textContent = file.name + ' (' + size_text(file.size) + ') ';\n",
    "      remove.type = 'button';\n",
    "      remove.textContent = 'Remove';\n",
    "      remove.setAttribute('aria-label', 'Remove ' + file.name);\n",
    "      remove.onclick = function () {\n",
    "        var kept = new DataTransfer();\n",
    "        Array.prototype.forEach.call(input.files, function (other, at) {\n",
    "          if (at !== index) kept.items.add(other);\n",
    "        });\n",
    "        input.files = kept.files;\n",
    "        show();\n",
    "        input.focus();\n",
    "      };\n",
    "      item.appendChild(remove);\n",
    "      list.appendChild(item);\n",
    "    });\n",
    "  }\n",
    "  input.addEventListener('change', show);\n",
    "  show();\n",
    "})();\n",
    "</script>",
};

// Plain text for a page: each of its lines escaped, "<br>" before each.
std::string html_lines(const std::string& text)
{
    std::string html;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        html += "<br>" + html_escaped(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    return html;
}

// The designed message, then what the server or the TLS check said.
std::string send_failure_message(const std::string& failure)
{
    std::string message = "Message send failed - recheck and retry";
    if (!failure.empty()) {
        message += html_lines(failure);
    }
    return message;
}

// The designed message, then every recipient the server refused.
std::string send_success_message(const std::vector<RefusedRecipient>& refused)
{
    std::string message = "The message was sent successfully";
    if (!refused.empty()) {
        message += "<br>but not to these recipients, which the server refused:";
    }
    for (const RefusedRecipient& recipient : refused) {
        message += html_lines(recipient.address + ": " + recipient.reply);
    }
    return message;
}

// A query value percent-decoded (control characters as spaces), whole.
std::string decoded_query_value(const char* value)
{
    std::string text = value ? value : "";
    url_decode(text.data(), true, ' ');
    text.resize(std::strlen(text.c_str()));
    return text;
}

// "Re: " and the subject without a leading "re: " of its own, so that it
// gets exactly one.
std::string reply_subject(std::string text)
{
    if (text.size() > 4 && strncasecmp(text.c_str(), "re: ", 4) == 0) {
        text.erase(0, 4);
    }
    return "Re: " + text;
}

void write_menu_row(const std::string& url, const char* token)
{
    std::fputs("<tr><td class=email-cellback colspan=\"2\">\n", stdout);
    std::printf("<b><a href=\"%s\">%s:</a></b>", kProductWebsite, "Wrenly");
    std::fputs("&nbsp;&nbsp;&nbsp;<a href=\"javascript:history.back()\" onMouseover=\"window.status='Previous "
               "page'; return true\" onMouseout=\"window.status=' ';return true\">Go Back</a>",
               stdout);
    std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s?action=inbox&start=0&sess=%s\" onMouseover=\"window.status='Inbox'; "
                "return true\" onMouseout=\"window.status=' ';return true\">Inbox</a>",
                url.c_str(), token);
    std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s?action=logout&sess=%s\" onMouseover=\"window.status='Log out'; "
                "return true\" onMouseout=\"window.status=' ';return true\">Logout</a>",
                url.c_str(), token);
    std::fputs("</td></tr>\n", stdout);
}

// One labelled input row; the value attribute is left out when value is
// null.
void write_input_row(const char* label, const char* name, int size, const std::string* value,
                     bool read_only = false)
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=email-cellback width=\"%ipx\">%s</td>\n", kLabelWidth, label);
    std::printf("<td class=email-cellback width=\"%ipx\"><input TYPE=\"text\" aria-label=\"%s\" NAME=\"%s\" "
                "SIZE=\"%i\"",
                kInputWidth, label, name, size);
    if (value) {
        std::printf(" value=\"%s\"", html_escaped(value->c_str()).c_str());
    }
    std::fputs(read_only ? " readonly /></td>\n" : " /></td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

// The text area, holding the quote of a reply (escaped) below an empty
// first line for the answer.
void write_message_row(const std::string& quote)
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=email-cellback width=\"%ipx\" valign=\"top\">Message:</td>\n", kLabelWidth);
    std::printf("<td class=email-cellback width=\"%ipx\">", kInputWidth);
    // Soft wrapping shows a long line whole and sends it unchanged.
    std::printf("<TEXTAREA wrap=\"soft\" aria-label=\"Message:\" name=\"text\" rows=\"12\" cols=\"%i\">", kTextColumns);
    if (!quote.empty()) {
        // The parser drops a line feed right after the start tag.
        std::fputs("\n\n", stdout);
        print_html_escaped(quote.c_str(), static_cast<ssize_t>(quote.size()));
    }
    std::fputs("</TEXTAREA>\n", stdout);
    std::fputs("</td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

// The parts a forward carries, each a checked box, with the message's
// number and unique id for sendmail to fetch them again.
void write_forwarded_parts_row(int message, const ForwardedOriginal& forward)
{
    if (forward.parts.empty()) {
        return;
    }
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=email-cellback width=\"%ipx\" valign=\"top\">Forward:</td>\n", kLabelWidth);
    std::printf("<td class=email-cellback width=\"%ipx\">", kInputWidth);
    std::printf("<input TYPE=\"hidden\" NAME=\"emfm\" value=\"%i\" />", message);
    std::printf("<input TYPE=\"hidden\" NAME=\"emfu\" value=\"%s\" />\n", html_escaped(forward.uid.c_str()).c_str());
    for (const ForwardedPart& part : forward.parts) {
        std::printf("<label><input TYPE=\"checkbox\" NAME=\"emfp\" value=\"%i\" checked /> %s</label><br>\n",
                    part.sequence, html_escaped(part.name.c_str()).c_str());
    }
    std::fputs("</td>\n</tr>\n", stdout);
}

void write_attachment_row()
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=email-cellback width=\"%ipx\">Attach:</td>\n", kLabelWidth);
    std::printf("<td class=email-cellback width=\"%ipx\"><input TYPE=\"file\" aria-label=\"Attach:\" NAME=\"emat\" "
                "multiple />\n",
                kInputWidth);
    for (const char* line : kChosenFilesMarkup) {
        std::fputs(line, stdout);
    }
    std::fputs("</td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

void write_send_and_footer_rows()
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=email-cellback width=\"%ipx\" valign=\"middle\" align=\"center\"><input TYPE=\"submit\" "
                "VALUE=\" Send \"/></td>\n",
                kLabelWidth);
    std::printf("<td class=email-cellback width=\"%ipx\">", kInputWidth);
    std::fputs("&nbsp;", stdout);
    std::fputs("</td>\n", stdout);
    std::fputs("<tr>\n", stdout);
    std::fputs("<td class=email-cellback colspan=\"2\">", stdout);
    std::printf("<small><center>%s&nbsp;&nbsp;&nbsp;<a href=\"%s\">Wrenly Website</a></center></small>\n\n",
                kProductName, kProductWebsite);
    std::fputs("</span></td></tr>\n", stdout);
    std::fputs("</table></center></form>\n", stdout);
    std::fputs("</td></tr></table>\n", stdout);
    std::fputs("</body></html>", stdout);
}

// A posted field cut to at most limit bytes (limit < 0: whole), never
// inside a UTF-8 character, or fallback when the form has no such field.
// False when it is absent.
bool read_form_field(const PostedForm& form, const char* name, int limit, const char* fallback,
                     std::string* value)
{
    HeapString text = nullptr;
    const bool found = posted_form_field(&form, name, &text) == 1;
    *value = found ? text : fallback;
    heap_string_free(&text);
    if (limit >= 0) {
        value->resize(utf8_cut_length(value->c_str(), static_cast<size_t>(limit)));
    }
    return found;
}

struct OutgoingMail {
    std::string from, to, cc, bcc, subject, text;
    std::vector<MailAttachment> attachments;
    MailThreading threading;
};

// The mail fields of a posted compose form, each whole (the post limit
// bounds them); false when it has no text field. From falls back to
// sender. Only well-formed identifiers of the threading fields are kept,
// so nothing else of them reaches a header.
bool read_outgoing_mail(const PostedForm& form, const std::string& sender, OutgoingMail* mail)
{
    read_form_field(form, "emfr", -1, sender.c_str(), &mail->from);
    read_form_field(form, "emto", -1, "", &mail->to);
    read_form_field(form, "emcc", -1, "", &mail->cc);
    read_form_field(form, "embc", -1, "", &mail->bcc);
    read_form_field(form, "emsu", -1, "", &mail->subject);
    std::string ids;
    read_form_field(form, "emir", -1, "", &ids);
    mail->threading.in_reply_to = message_ids(ids);
    read_form_field(form, "emrf", -1, "", &ids);
    mail->threading.references = message_ids(ids);
    for (const PostedFile& file : posted_form_files(&form, "emat"))
        mail->attachments.push_back({file.name, file.content_type, std::string(file.bytes)});
    return read_form_field(form, "text", -1, "", &mail->text);
}

// A hidden field holding message identifiers, when there are any.
void write_threading_field(const char* name, const std::vector<std::string>& ids)
{
    std::string value;
    for (const std::string& id : ids) {
        value += (value.empty() ? "" : " ") + id;
    }
    if (!value.empty()) {
        std::printf("<input TYPE=\"hidden\" NAME=\"%s\" value=\"%s\" />\n", name, html_escaped(value.c_str()).c_str());
    }
}

// A read-only copy of a field that was not sent, so it can be copied.
void write_kept_row(const char* label, const std::string& value)
{
    std::printf("<tr>\n<td class=email-cellback width=\"%ipx\">%s</td>\n", kLabelWidth, label);
    std::printf("<td class=email-cellback width=\"%ipx\"><input TYPE=\"text\" aria-label=\"%s\" SIZE=\"%i\" "
                "value=\"%s\" readonly /></td>\n</tr>\n",
                kInputWidth, label, kAddressSize, html_escaped(value.c_str()).c_str());
}

void write_kept_message(const OutgoingMail& mail)
{
    std::fputs("<form class=unsent><center>\n<table class=email border=\"1\" cellspacing=\"0\" "
               "bordercolor=\"#808080\">\n",
               stdout);
    std::fputs("<tr><td class=email-cellback colspan=\"2\"><b>Your message was not sent - copy it before you log in "
               "again</b></td></tr>\n",
               stdout);
    write_kept_row("To:", mail.to);
    write_kept_row("CC:", mail.cc);
    write_kept_row("Subject:", mail.subject);
    std::printf("<tr>\n<td class=email-cellback width=\"%ipx\" valign=\"top\">Message:</td>\n", kLabelWidth);
    std::printf("<td class=email-cellback width=\"%ipx\"><TEXTAREA wrap=\"soft\" aria-label=\"Message:\" rows=\"12\" "
                "cols=\"%i\" readonly>",
                kInputWidth, kTextColumns);
    print_html_escaped(mail.text.c_str(), static_cast<ssize_t>(mail.text.size()));
    std::fputs("</TEXTAREA></td>\n</tr>\n</table></center></form>\n", stdout);
}

// What the compose form shows; an empty to or subject leaves that field
// without a value attribute.
struct ComposeForm {
    std::string from, to, cc, subject, text;
    MailThreading threading;
};

// The form posting to sendmail with its fields filled and, for a forward,
// the parts it carries. Ends the request.
[[noreturn]] void write_compose_form(const RequestContext& request, const ComposeForm& fields, int message,
                                     const ForwardedOriginal& forward)
{
    const WebmailSettings& settings = request.settings;
    const bool plain = page_style().plain_browser;
    const std::string url = html_escaped(request.script_url);
    const char* token = request.session_token;
    // No refresh: reloading the form would throw away a message being typed.
    send_page_head(kProductName, 0, settings.cache_control, settings.css_file, "Wrenly", "Compose Message",
                   settings.raw_cgi);
    write_head_meta_lines();
    write_focus_script_and_body("'text'");
    std::printf("<table align=\"center\" height=\"70%%\" width=\"%ipx\" border=0><tr><td align=\"center\" "
                "valign=\"middle\">\n",
                kTableWidth);
    std::printf("<form action=\"%s?admin&action=sendmail&sess=%s\" name=\"form\" method=\"POST\" "
                "enctype=\"multipart/form-data\">\n",
                url.c_str(), token);
    write_threading_field("emir", fields.threading.in_reply_to);
    write_threading_field("emrf", fields.threading.references);
    std::fputs("<center>\n", stdout);
    std::fputs("<table ", stdout);
    std::fputs(plain ? "bgcolor=\"darkblue\" border=0 cellspacing=1 " : "class=email border=\"1\" ", stdout);
    std::fputs("cellspacing=\"0\" bordercolor=\"#808080\">\n", stdout);
    write_menu_row(url, token);
    const std::string empty;
    const std::string sender = outgoing_sender(settings, request.credentials, fields.from);
    write_input_row("From:", "emfr", kAddressSize, &sender, is_sender_fixed(settings));
    write_input_row("To:", "emto", kAddressSize, fields.to.empty() ? nullptr : &fields.to);
    write_input_row("CC:", "emcc", kAddressSize, &fields.cc);
    write_input_row("BCC:", "embc", kAddressSize, &empty);
    write_input_row("Subject:", "emsu", kSubjectSize, fields.subject.empty() ? nullptr : &fields.subject);
    write_message_row(fields.text);
    write_forwarded_parts_row(message, forward);
    write_attachment_row();
    write_send_and_footer_rows();
    finish_request(nullptr, 0);
}

// What a sendmail post asks to forward: the message's number and unique id
// and the numbers of its checked parts (none when it forwards nothing).
struct ForwardRequest {
    int message = 0;
    std::string uid;
    std::vector<int> sequences;
    bool readable = true;
};

// A whole positive decimal number, or 0.
int positive_number(const std::string& text)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && number > 0 && number <= INT_MAX ? static_cast<int>(number) : 0;
}

ForwardRequest read_forward_request(const PostedForm& form)
{
    ForwardRequest forward;
    for (const std::string& value : posted_form_values(&form, "emfp")) {
        forward.sequences.push_back(positive_number(value));
        forward.readable = forward.readable && forward.sequences.back() > 0;
    }
    forward.sequences = distinct_numbers(forward.sequences);
    if (!forward.sequences.empty()) {
        std::string message;
        read_form_field(form, "emfm", kFieldLimit, "", &message);
        read_form_field(form, "emfu", kFieldLimit, "", &forward.uid);
        forward.message = positive_number(message);
        forward.readable = forward.readable && forward.message > 0;
    }
    return forward;
}

}  // namespace

void render_compose_page(const RequestContext& request, const char* to, const char* from, bool reply_all,
                         const char* subject, int message, const char* uid)
{
    const WebmailSettings& settings = request.settings;
    require_valid_session(request.session_token, settings, request.client_address,
                          request.script_url, settings.css_file, settings.raw_cgi);
    ComposeForm fields;
    fields.from = from ? decoded_query_value(from) : session_address(request.settings, request.credentials);
    fields.to = decoded_query_value(to);
    std::string subject_text = decoded_query_value(subject);
    if (message > 0) {
        RepliedOriginal original = replied_original(request, message, decoded_query_value(uid).c_str(),
                                                    {fields.from, session_address(request.settings, request.credentials)});
        fields.text = std::move(original.quote);
        fields.threading = std::move(original.threading);
        subject_text = std::move(original.subject);
        for (const std::string& address : reply_all ? original.recipients : std::vector<std::string>()) {
            fields.cc += (fields.cc.empty() ? "" : ", ") + address;
        }
    }
    fields.subject = subject_text.empty() ? std::string() : reply_subject(subject_text);
    write_compose_form(request, fields, 0, ForwardedOriginal());
}

void render_forward_page(const RequestContext& request, int message, const char* uid)
{
    const WebmailSettings& settings = request.settings;
    require_valid_session(request.session_token, settings, request.client_address,
                          request.script_url, settings.css_file, settings.raw_cgi);
    const ForwardedOriginal forward = forwarded_original(request, message, decoded_query_value(uid).c_str());
    ComposeForm fields;
    fields.from = session_address(request.settings, request.credentials);
    fields.subject = forward.subject;
    fields.text = forward.text;
    write_compose_form(request, fields, message, forward);
}

void handle_send_request(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    PostedForm form;
    read_posted_form(&form, request.settings.max_post_bytes, fail_request);
    if (form.is_multipart && form.body.boundary[0] == '\0') {
        free_posted_form(&form);
        fail_request("Your browser hasn't submitted the data in a way I could understand");
    }
    if (!form.is_multipart && form.field_count == 0) {
        free_posted_form(&form);
        fail_request("One or more fields were blank - check your message and retry");
    }
    OutgoingMail mail;
    const bool has_text = read_outgoing_mail(form, session_address(request.settings, request.credentials), &mail);
    mail.from = outgoing_sender(settings, request.credentials, mail.from);
    const ForwardRequest forward = read_forward_request(form);
    free_posted_form(&form);
    if (form.is_multipart && !has_text) {
        fail_request("No message was entered - check your message and retry");
    }
    if (mail.to.empty() && mail.cc.empty()) {
        fail_request("To: or Cc: is required - check your message and retry");
    }
    if (!forward.readable) {
        fail_request("Your browser hasn't submitted the data in a way I could understand");
    }
    if (!forward.sequences.empty()) {
        // Fetched again now: the form carries only their numbers.
        std::vector<MailAttachment> parts =
            forwarded_attachments(request, forward.message, forward.uid.c_str(), forward.sequences);
        mail.attachments.insert(mail.attachments.begin(), std::make_move_iterator(parts.begin()),
                                std::make_move_iterator(parts.end()));
    }
    const std::string oversized =
        oversized_message_text(outgoing_content_bytes(mail.text, mail.attachments), settings.max_post_bytes);
    if (!oversized.empty()) {
        fail_request(oversized.c_str());
    }
    const SmtpSubmission submission = {static_cast<TransportSecurity>(settings.smtp_security),
                                       static_cast<SmtpAuth>(settings.smtp_auth), request.credentials.user,
                                       request.credentials.password, settings.tls_ca_file,
                                       settings.reply_timeout};
    SendReport report;
    if (!send_mail(settings.smtp_server, settings.smtp_port, mail.from.c_str(), mail.to.c_str(), mail.cc.c_str(),
                   mail.bcc.c_str(), mail.text.c_str(), mail.subject.c_str(), submission, &report,
                   mail.attachments, mail.threading)) {
        fail_request(send_failure_message(report.failure).c_str());
    }
    render_alert_page(send_success_message(report.refused).c_str(), "Send Success", request.script_url,
                      request.session_token, settings.css_file, settings.raw_cgi);
}

void render_unsent_mail_page(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    PostedForm form;
    read_posted_form(&form, settings.max_post_bytes, fail_request);
    OutgoingMail mail;
    read_outgoing_mail(form, std::string(), &mail);
    free_posted_form(&form);
    write_session_expired_notice(request.script_url, settings.css_file, settings.raw_cgi);
    write_kept_message(mail);
    std::fputs("</body></html>", stdout);
    finish_request(nullptr, 0);
}

}  // namespace wrenly
