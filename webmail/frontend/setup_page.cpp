#include "webmail/frontend/setup_page.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/text.h"
#include "toolkit/response.h"
#include "webmail/frontend/page_frame.h"
#include "webmail/frontend/page_style.h"
#include "webmail/frontend/session_gate.h"
#include "webmail/mail/smtp_client.h"
#include "webmail/mail/socket_transport.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

constexpr int kLabelWidth = 180;
constexpr int kValueWidth = 460;
constexpr int kTableWidth = 640;
constexpr int kInputSize = 70;


// The leading space separates the attribute from the name in front of it, as write_field_row
// prints this text directly after the closing quote.
std::string checked(bool on) { return on ? " checked" : ""; }

// One table row with an input. The label and the field name are printed unescaped, so they must be
// valid HTML as written, while value has to return text that is already escaped.
struct SetupFieldRow {
    const char* label;
    const char* field;
    const char* input_type;  // null for a check box
    // Null for a check box, whose branch in write_field_row does not use it.
    const char* closing;
    std::string (*value)(const WebmailSettings&);  // escaped text, or the check mark
};

// The closings begin with a quote because write_field_row leaves the value attribute open; without
// it the attribute would run on into the following markup.
constexpr char kTextClosing[] = "\" /></td>\n";
constexpr char kFileClosing[] = "\"/></td>\n";

// The order here is the order on the page. The lambdas capture nothing, which is what lets them
// convert to the plain function pointer in the row. "input" is not a type HTML knows, so browsers
// show those fields as text fields.
const SetupFieldRow kSetupFields[] = {
    {"Access IP Filter", "aif", "text", kTextClosing,
     [](const WebmailSettings& s) { return html_escaped(s.ip_filter); }},
    {"IP Blockfile", "ibf", "input", kFileClosing,
     [](const WebmailSettings& s) { return html_escaped(s.ip_block_file); }},
    {"Address Blockfile", "abf", "input", kFileClosing,
     [](const WebmailSettings& s) { return html_escaped(s.address_block_file); }},
    {"SPAM Blockfile", "sbf", "input", kFileClosing,
     [](const WebmailSettings& s) { return html_escaped(s.spam_block_file); }},
    {"POP Port (110)", "pop", "text", kTextClosing, [](const WebmailSettings& s) { return number_text(s.pop_port); }},
    {"Inbox Rows", "inr", "text", kTextClosing, [](const WebmailSettings& s) { return number_text(s.inbox_rows); }},
    {"Wordwrap Length", "mll", "text", kTextClosing,
     [](const WebmailSettings& s) { return number_text(s.max_line_length); }},
    {"Auto-Refresh Seconds", "ars", "text", kTextClosing,
     [](const WebmailSettings& s) { return number_text(s.auto_refresh_secs); }},
    {"Session Timeout Seconds", "sts", "text", kTextClosing,
     [](const WebmailSettings& s) { return format_text("%.0f", s.session_timeout); }},
    {"CSS File URL", "css", "text", kTextClosing, [](const WebmailSettings& s) { return html_escaped(s.css_file); }},
    {"Auto-Purge SPAM", "aps", nullptr, nullptr, [](const WebmailSettings& s) { return checked(s.auto_purge); }},
    {"Remove SPAM Tags", "spt", nullptr, nullptr, [](const WebmailSettings& s) { return checked(s.remove_spam_tags); }},
    {"Newest Messages First", "nmf", nullptr, nullptr,
     [](const WebmailSettings& s) { return checked(s.new_messages_first); }},
};

// Rows of the TLS settings, after the designed rows.
struct SetupChoiceRow {
    const char* label;
    const char* field;
    const char* const* choices;
    int choice_count;
    int WebmailSettings::*value;  // index into choices; choice_count or more when the file's text is invalid
};

// Uses the same name arrays that settings.cpp matches against, so each text offered here reads
// back as the same index. The constant of the same name in settings.cpp is separate, as both sit
// in unnamed namespaces.
const SetupChoiceRow kSecurityChoices[] = {
    {"POP Security", "pse", kTransportSecurityNames, static_cast<int>(std::size(kTransportSecurityNames)),
     &WebmailSettings::pop_security},
    {"SMTP Security", "sse", kTransportSecurityNames, static_cast<int>(std::size(kTransportSecurityNames)),
     &WebmailSettings::smtp_security},
    {"SMTP Authentication", "sau", kSmtpAuthNames, static_cast<int>(std::size(kSmtpAuthNames)), &WebmailSettings::smtp_auth},
};

// Kept apart from kSetupFields so that it can follow the choice rows, next to the other TLS
// settings.
const SetupFieldRow kCaFileField = {"TLS CA File", "tca", "text", kTextClosing,
                                    [](const WebmailSettings& s) { return html_escaped(s.tls_ca_file); }};

// The limits, who sends, who may log in and who may administer, after the
// TLS rows.
const SetupFieldRow kLaterFields[] = {
    {"Reply Timeout Seconds", "rto", "text", kTextClosing,
     [](const WebmailSettings& s) { return number_text(s.reply_timeout); }},
    {"Max Post Bytes", "mpb", "text", kTextClosing, [](const WebmailSettings& s) { return number_text(s.max_post_bytes); }},
    {"Session Max Hours", "smh", "text", kTextClosing,
     [](const WebmailSettings& s) { return number_text(s.session_max_hours); }},
    {"Mail Domain (empty: the POP3 host)", "mdo", "text", kTextClosing,
     [](const WebmailSettings& s) { return html_escaped(s.mail_domain); }},
    {"POP Hosts", "phl", "text", kTextClosing, [](const WebmailSettings& s) { return html_escaped(s.pop_hosts); }},
    {"Admin Users", "aus", "text", kTextClosing,
     [](const WebmailSettings& s) { return html_escaped(s.admin_users); }},
};

// A row that leads to another action of the program instead of holding an input.
struct SetupLinkRow {
    const char* label;
    const char* action;
    const char* status_script;  // the link's onMouseover and onMouseout attributes
    const char* text;
};

// Each status script starts with a space, since write_link_row prints it directly after the quote
// that closes the href.
const SetupLinkRow kSetupLinks[] = {
    {"IP Blockfile", "eif",
     "  onMouseover=\"window.status='Edit blocked IP address list'; return true\" "
     "onMouseout=\"window.status=' '; return true;\"",
     "Edit IP Block File"},
    {"Address Filter", "eaf",
     "  onMouseover=\"window.status='Edit banned TO: address list'; return true\" "
     "onMouseout=\"window.status=' ';return true;\"",
     "Edit Address Filter"},
    {"Spam Filter", "esf",
     " onMouseover=\"window.status='Edit blocked SPAM keywords'; return true\" "
     "onMouseout=\"window.status=' ';return true;\"",
     "Edit Spam Filter"},
};

void write_label_cell(const char* label)
{
    std::printf("<td class=setup-cellback width=\"%ipx\">%s</td>\n", kLabelWidth, label);
}

// A null input_type selects the check box form, where value supplies the check mark instead of a
// text. The string returned by value lives until the end of the printf call, so passing its c_str
// is enough.
void write_field_row(const SetupFieldRow& row, const WebmailSettings& settings)
{
    std::fputs("<tr>\n", stdout);
    write_label_cell(row.label);
    if (row.input_type != nullptr) {
        std::printf("<td class=setup-cellback width=\"%ipx\"><input TYPE=\"%s\" aria-label=\"%s\" NAME=\"%s\" "
                    "SIZE=\"%i\" value=\"%s%s",
                    kValueWidth, row.input_type, row.label, row.field, kInputSize, row.value(settings).c_str(),
                    row.closing);
    } else {
        std::printf("<td class=setup-cellback width=\"%ipx\"><input type=\"checkbox\" aria-label=\"%s\" "
                    "name=\"%s\"%s></td>\n",
                    kValueWidth, row.label, row.field, row.value(settings).c_str());
    }
    std::fputs("</tr>\n", stdout);
}

// An invalid value stays selected as an empty choice, which the update
// keeps invalid: saving the page must not quietly turn TLS off.
void write_choice_row(const SetupChoiceRow& row, const WebmailSettings& settings)
{
    // The member pointer in the row picks the setting, so one writer serves all three choices.
    const int current = settings.*row.value;
    std::fputs("<tr>\n", stdout);
    write_label_cell(row.label);
    std::printf("<td class=setup-cellback width=\"%ipx\"><select aria-label=\"%s\" NAME=\"%s\">", kValueWidth,
                row.label, row.field);
    // choice_index_of returns the number of choices for an unknown name, so with n choices an
    // index of n lands here. No option in the loop below is then marked as selected.
    if (current < 0 || current >= row.choice_count) {
        std::fputs("<option value=\"\" selected>(not valid in Wrenly.ini)</option>", stdout);
    }
    // The name serves as both the posted value and the visible text, because the update matches
    // names and not indexes.
    for (int i = 0; i < row.choice_count; ++i) {
        std::printf("<option value=\"%s\"%s>%s</option>", row.choices[i], i == current ? " selected" : "",
                    row.choices[i]);
    }
    std::fputs("</select></td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

// Expects script_url already escaped for HTML, as render_setup_page passes it, and escapes nothing
// itself.
void write_link_row(const SetupLinkRow& row, const char* script_url, const char* token)
{
    std::fputs("<tr>\n", stdout);
    write_label_cell(row.label);
    std::printf("<td class=setup-cellback width=\"%ipx\">", kValueWidth);
    std::printf("<a href=\"%s?action=%s&sess=%s\"%s>%s</a>", script_url, row.action, token, row.status_script,
                row.text);
    std::fputs("</td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

}  // namespace

void render_setup_page(const RequestContext& request)
{
    const WebmailSettings& settings = request.settings;
    require_valid_session(request.session_token, settings, request.client_address,
                          request.script_url, settings.css_file, settings.raw_cgi);
    const bool plain = page_style().plain_browser;
    const std::string url = html_escaped(request.script_url);
    const char* token = request.session_token;
    // No refresh: reloading the form would throw away an unsaved edit.
    send_page_head(kProductName, 0, settings.cache_control, settings.css_file, "Wrenly", "Setup Page",
                   settings.raw_cgi);
    write_head_meta_lines();
    write_focus_script_and_body("0");
    std::printf("<form action=\"%s?admin&action=update&sess=%s\" name=\"form\" method=\"POST\" "
                "enctype=\"multipart/form-data\">\n",
                url.c_str(), token);
    std::fputs("<div align=\"center\"><center>\n", stdout);
    std::fputs("<table ", stdout);
    std::fputs(plain ? "bgcolor=\"darkblue\" border=0 cellspacing=1 " : "class=setup border=\"1\" ", stdout);
    std::printf("cellspacing=\"0\" width=\"%ipx\" bordercolor=\"#808080\">\n", kTableWidth);
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=setup-cellback width=\"%ipx\"><big><b>%s - Setup</b></big></td>\n", kLabelWidth, "Wrenly");
    std::printf("<td class=setup-cellback width=\"%ipx\"><b>Running on: %s</b></td>\n", kValueWidth,
                html_escaped(environment_text("SERVER_SOFTWARE")).c_str());
    std::fputs("</tr>\n", stdout);
    for (const SetupFieldRow& row : kSetupFields) {
        write_field_row(row, settings);
    }
    for (const SetupLinkRow& row : kSetupLinks) {
        write_link_row(row, url.c_str(), token);
    }
    for (const SetupChoiceRow& row : kSecurityChoices) {
        write_choice_row(row, settings);
    }
    write_field_row(kCaFileField, settings);
    for (const SetupFieldRow& row : kLaterFields) {
        write_field_row(row, settings);
    }
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=setup-cellback width=\"%ipx\" valign=\"middle\" align=\"center\"><input TYPE=\"submit\" "
                "VALUE=\" Submit \"/></td>\n",
                kLabelWidth);
    std::printf("<td class=setup-cellback width=\"%ipx\">", kValueWidth);
    std::printf("<a href=\"%s?action=inbox&sess=%s\"  onMouseover=\"window.status='Go back to the Inbox'; return "
                "true\" onMouseout=\"window.status=' ';return true\">Inbox</a>",
                url.c_str(), token);
    std::printf("&nbsp;&nbsp;&nbsp;<a href=\"%s?action=logout&sess=%s\"  onMouseover=\"window.status='Log out'; "
                "return true\" onMouseout=\"window.status=' ';return true\">Logout</a>",
                url.c_str(), token);
    std::fputs("</td>\n", stdout);
    std::fputs("</table><p>\n", stdout);
    finish_form_page("</span>\n");
}

}  // namespace wrenly
