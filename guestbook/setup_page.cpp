#include "guestbook/setup_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/admin_pages.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/page_frame.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/list_file_rule.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

constexpr char kSetupAction[] = "setup";
constexpr int kLabelPercent = 30;
constexpr int kValuePercent = 70;
constexpr int kInputSize = 30;
constexpr int kMinSetupTableWidth = 200;
constexpr int kMaxAlertLevel = 2;
constexpr double kListColumnsPerPixel = 0.098;

using PathSetting = char (BookSettings::*)[kPathCapacity + 1];

struct ListEditor {
    const char* action;  // the query key and the form's action
    PathSetting file;
    const char* heading;
    const char* setup_denied_event;
    const char* absent_message;
    const char* update_error;
};

constexpr ListEditor kBlockListEditor = {
    "blockfilter", &BookSettings::ip_block_file, "Edit IP Blockfile", "BlockfilterEdit-Denied",
    "Error submitting updated IP blockfilter data", "Error updating IP blockfilter file",
};
constexpr ListEditor kKeywordListEditor = {
    "keywords", &BookSettings::keyword_file, "Edit SPAM Keywords", "Setup-Denied",
    "Error submitting updated keyword data", "Error updating keyword file",
};

struct NumberField {
    const char* name;
    int BookSettings::*setting;
    int low;
    int high;
};

struct FlagField {
    const char* name;
    bool BookSettings::*setting;
};

struct TextField {
    const char* name;
    char* (*target)(BookSettings*);
    bool (*is_acceptable)(const char*);
};

bool accept_any(const char*) { return true; }
char* title_of(BookSettings* s) { return s->title; }
char* css_file_of(BookSettings* s) { return s->css_file; }
char* ip_filter_of(BookSettings* s) { return s->ip_filter; }

void print_label_cell(const char* label) { std::printf("<td class=cellback width=\"%i%%\">%s</td>\n", kLabelPercent, label); }

void print_text_row(const char* label, const char* type, const char* name, const char* value, const char* close)
{
    std::fputs("<tr>\n", stdout);
    print_label_cell(label);
    std::printf("<td class=cellback width=\"%i%%\"><input TYPE=\"%s\" aria-label=\"%s\" NAME=\"%s\" SIZE=\"%i\" "
                "value=\"",
                kValuePercent, type, label, name, kInputSize);
    print_html_escaped(value);
    std::printf("\"%s></td>\n", close);
    std::fputs("</tr>\n", stdout);
}

void print_number_row(const char* label, const char* name, int value)
{
    std::fputs("<tr>\n", stdout);
    print_label_cell(label);
    std::printf("<td class=cellback width=\"%i%%\"><input TYPE=\"text\" aria-label=\"%s\" NAME=\"%s\" SIZE=\"%i\" "
                "value=\"%i\" /></td>\n",
                kValuePercent, label, name, kInputSize, value);
    std::fputs("</tr>\n", stdout);
}

void print_alert_level_row(int level)
{
    static const char* const options[] = {">(0) No email alerts", ">(1) If email was input",
                                          ">(2) Alert on all events"};
    std::fputs("<tr>\n", stdout);
    const char* label = "SMTP Alert Level";
    print_label_cell(label);
    std::printf("<td class=cellback width=\"%i%%\">", kValuePercent);
    std::printf("<select aria-label=\"%s\" name=\"sa\">\n", label);
    for (int i = 0; i <= kMaxAlertLevel; ++i) {
        std::printf("<option value=\"%i\"%s%s\n", i, i == level ? " selected=\"selected\"" : "", options[i]);
    }
    std::fputs("</select>\n</td>\n", stdout);
    std::fputs("</tr>\n", stdout);
}

void print_check_row(const char* label, const char* name, bool on)
{
    std::fputs("<tr>\n", stdout);
    print_label_cell(label);
    std::printf("<td class=cellback width=\"%i%%\"><input type=\"checkbox\" aria-label=\"%s\" name=\"%s\"%s></td>\n",
                kValuePercent, label, name, on ? " checked=\"true\"" : "");
    std::fputs("</tr>\n", stdout);
}

void print_link_row(const BookRequest& request, const char* label, const char* action, const char* text)
{
    std::fputs("<tr>\n", stdout);
    print_label_cell(label);
    std::printf("<td class=cellback width=\"%i%%\"><a href=\"", kValuePercent);
    print_html_escaped(request.script);
    std::printf("?%s&book=%s\">%s</a></td>\n", action, request.book, text);
    std::fputs("</tr>\n", stdout);
}

void print_form_start(const BookRequest& request, const char* action, const char* method)
{
    std::fputs("<form action=\"", stdout);
    print_html_escaped(request.script);
    std::printf("?book=%s&%s%s\" name=\"form\" method=\"%s\" enctype=\"multipart/form-data\">\n", request.book,
                action, forgery_query_item(request.book, action).c_str(), method);
    std::fputs("<div align=\"center\"><center>\n", stdout);
    std::printf("<table border=\"1\" cellspacing=\"0\" width=\"%i\" bordercolor=\"#808080\">\n",
                request.settings.table_width);
}

void print_page_end() { std::fputs("</div>", stdout); std::fputs("</center></div>\n</form>\n</fieldset></span>\n</body>\n</html>\n", stdout); }

void print_book_link(const BookRequest& request, const char* query_after_book, const char* label)
{
    std::fputs("<a href=\"", stdout);
    print_html_escaped(request.script);
    std::printf("?book=%s%s\">%s</a>", request.book, query_after_book, label);
}

void require_setup_filter(const BookRequest& request, GateRefusal refusal, const char* event)
{
    require_permitted_address(request, request.settings.setup_filter, refusal, event, 1);
}

void require_ip_filter(const BookRequest& request)
{
    require_permitted_address(request, request.settings.ip_filter, GateRefusal::page, "Admin-Denied", 1);
}

void apply_number(const RequestBody& body, const NumberField& field, BookSettings* settings)
{
    std::string value;
    if (!get_multipart_field(body, field.name, &value) || value.empty()) {
        return;
    }
    const long number = std::strtol(value.c_str(), nullptr, 10);
    settings->*field.setting = static_cast<int>(number < field.low ? field.low : number > field.high ? field.high : number);
}

void apply_text(const RequestBody& body, const TextField& field, BookSettings* settings)
{
    std::string value;
    if (!get_multipart_field(body, field.name, &value) || value.empty() || !field.is_acceptable(value.c_str())) {
        return;
    }
    copy_bounded(field.target(settings), value.c_str(), kTextCapacity);
}

[[noreturn]] void render_list_editor(const BookRequest& request, const ListEditor& editor)
{
    const BookSettings& s = request.settings;
    render_page_head(s.css_file, s.title, editor.heading);
    std::fputs("<span class=css>\n", stdout);
    std::fputs("<fieldset width=\"100%\"><legend><b>", stdout);
    print_html_escaped(s.title);
    std::fputs("</b></legend>\n", stdout);
    std::printf("<h2><center>%s</center></h2>", editor.heading);
    print_form_start(request, editor.action, "post");
    std::fputs("<tr>\n<td class=cellback width=\"100%\" valign=\"middle\" align=\"center\">\n", stdout);
    std::printf("<TEXTAREA aria-label=\"%s\" name=\"text\" rows=\"10\" cols=\"%i\" wrap=\"off\">\n", editor.heading,
                static_cast<int>(s.table_width * kListColumnsPerPixel));
    std::string content;
    if (read_file_text(s.*editor.file, &content)) {
        print_html_escaped(content.data(), static_cast<ssize_t>(content.size()));
    }
    std::fputs("</TEXTAREA>\n</td>\n</tr>\n", stdout);
    std::fputs("<tr>\n<td class=cellback width=\"100%\" valign=\"middle\" align=\"center\"><input TYPE=\"submit\" "
               "VALUE=\" Submit \"/>",
               stdout);
    std::fputs("&nbsp;&nbsp;&nbsp;<a href=\"javascript:history.back()\">Go Back</a>", stdout);
    std::fputs("</td>\n</tr>\n</table><p>\n", stdout);
    std::printf("<div class=menu><small>%s%s&nbsp;&nbsp;&nbsp;<a href=\"%s\">Brindle Website</a></small>\n",
                kProductVersion, kProductNotice, kWebsiteUrl);
    print_page_end();
    finish_request(nullptr, 0);
}

// The posted text replaces the list file as a whole, byte for byte.
[[noreturn]] void save_list(BookRequest* request, const ListEditor& editor)
{
    RequestBody body;
    read_multipart_body(&body);
    std::string text;
    const bool found = get_multipart_field(body, "text", &text);
    free_request_body(&body);
    if (!found) {
        fail_request(editor.absent_message, 0);
    }
    const char* path = request->settings.*editor.file;
    if (*path == '\0' || text.empty() || !save_list_file(path, text.data(), static_cast<long>(text.size()))) {
        fail_request(editor.update_error, 0);
    }
    request->settings.allow_links = true;
    render_admin_page(*request);
}

// Only a plain *.txt file of the program directory that is not the book's
// data or log: the setting must never let an editor read a key or replace
// the program.
void require_list_file(BookRequest* request, const ListEditor& editor)
{
    BookSettings& s = request->settings;
    char* path = s.*editor.file;
    if (*path == '\0') {
        return;
    }
    const std::string permitted = permitted_list_path(path, request->program_directory, {s.data_file, s.log_file});
    if (permitted.empty()) {
        refuse_request(*request, "The list file must be a .txt file in the program directory: " + html_escaped(path),
                       "ListFile-Denied", 1, path);
    }
    copy_bounded(path, permitted.c_str(), kPathCapacity);
}

void edit_list(BookRequest* request, const ListEditor& editor)
{
    if (!query_has_field(editor.action)) {
        return;
    }
    require_setup_filter(*request, GateRefusal::page, editor.setup_denied_event);
    require_ip_filter(*request);
    require_own_site(*request, editor.action);
    require_list_file(request, editor);
    if (is_post_request()) {
        require_forgery_token(*request, editor.action);
        save_list(request, editor);
    }
    render_list_editor(*request, editor);
}

}  // namespace

bool is_valid_ip_filter_text(const char* text)
{
    for (const char* c = text ? text : ""; *c != '\0'; ++c) {
        if (!(*c >= '0' && *c <= '9') && std::strchr(" *.?", *c) == nullptr) {
            return false;
        }
    }
    return true;
}

void render_setup_page(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    render_titled_page_start(s, "Setup Page", "Setup - ");
    std::fputs("</b></legend>\n", stdout);
    print_form_start(request, kSetupAction, "POST");
    print_text_row("Book Title", "input", "bt", s.title, "/");
    print_text_row("IP Filter", "text", "if", s.ip_filter, " /");
    print_text_row("CSS URL", "text", "cs", s.css_file, " /");
    print_number_row("Records Per Page", "rp", s.records_per_page);
    print_number_row("Table Width (px)", "tw", s.table_width);
    print_alert_level_row(s.smtp_alert_level);
    print_check_row("Allow New Books", "ac", s.allow_new_books);
    print_check_row("Allow Links", "al", s.allow_links);
    print_check_row("Allow HTML", "ah", s.allow_html);
    print_check_row("Block SPAM", "sf", s.spam_filter);
    print_link_row(request, "Spam Filter", "keywords", "Edit Spam Keywords");
    print_link_row(request, "IP Blockfile", "blockfilter", "Edit IP Blockfile");
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback width=\"%i%%\" valign=\"middle\" align=\"center\"><input TYPE=\"submit\" "
                "VALUE=\" Submit \"/></td>\n",
                kLabelPercent);
    std::printf("<td class=cellback width=\"%i%%\"><a href=\"javascript:history.back()\">Go Back</a></td>\n",
                kValuePercent);
    std::fputs("</tr>\n", stdout);
    std::fputs("</table><p>\n", stdout);
    std::printf("<div class=menu><small>%s%s&nbsp;&nbsp;&nbsp;<a href=\"%s\">Brindle Website</a> - ", kProductVersion,
                kProductNotice, kWebsiteUrl);
    print_book_link(request, "", "Guestbook");
    std::fputs(" - ", stdout);
    print_book_link(request, "&admin", "Administration Page");
    std::fputs("</small>\n", stdout);
    print_page_end();
    finish_request(nullptr, 0);
}

void apply_setup_form(const RequestBody& body, BookSettings* settings)
{
    static const FlagField flags[] = {
        {"ac", &BookSettings::allow_new_books},
        {"al", &BookSettings::allow_links},
        {"ah", &BookSettings::allow_html},
        {"sf", &BookSettings::spam_filter},
    };
    static const NumberField sizes[] = {
        {"tw", &BookSettings::table_width, kMinSetupTableWidth, kMaxTableWidth},
        {"rp", &BookSettings::records_per_page, 1, kMaxRecordsPerPage},
    };
    static const TextField texts[] = {
        {"bt", title_of, accept_any},
        {"cs", css_file_of, accept_any},
        {"if", ip_filter_of, is_valid_ip_filter_text},
    };
    std::string value;
    for (const FlagField& field : flags) {
        settings->*field.setting = get_multipart_field(body, field.name, &value);
    }
    for (const NumberField& field : sizes) {
        apply_number(body, field, settings);
    }
    for (const TextField& field : texts) {
        apply_text(body, field, settings);
    }
    apply_number(body, {"sa", &BookSettings::smtp_alert_level, 0, kMaxAlertLevel}, settings);
}

void edit_block_list(BookRequest* request) { edit_list(request, kBlockListEditor); }

void edit_keyword_list(BookRequest* request) { edit_list(request, kKeywordListEditor); }

void submit_setup(BookRequest* request)
{
    if (!query_has_field(kSetupAction)) {
        return;
    }
    require_setup_filter(*request, GateRefusal::setup_page, "Setup-Denied");
    if (!is_post_request()) {
        return;
    }
    require_ip_filter(*request);
    require_forgery_token(*request, kSetupAction);
    RequestBody body;
    read_multipart_body(&body);
    apply_setup_form(body, &request->settings);
    free_request_body(&body);
    save_book_settings(request->ini_path, request->book, request->settings);
    set_page_widths(request);
    render_admin_page(*request);
}

void show_setup_page(BookRequest* request)
{
    if (!query_has_field(kSetupAction)) {
        return;
    }
    require_ip_filter(*request);
    require_own_site(*request, kSetupAction);
    render_setup_page(*request);
}

}  // namespace brindle
