#include "guestbook/book_page.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guestbook/data_file.h"
#include "guestbook/feed.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/page_frame.h"
#include "guestbook/post_signature.h"
#include "guestbook/sanitizer.h"
#include "guestbook/spam_guard.h"
#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

constexpr char kMaskedAt[] = "[antispam.insert.an.@.sign.here]";

// "<a href="script?book=book&key=pos">label</a>" with the script escaped.
void print_book_link(const char* script, const char* book, const char* key, int position, const char* label)
{
    std::fputs("<a href=\"", stdout);
    print_html_escaped(script);
    std::printf("?book=%s&%s&pos=%i\">%s</a>", book, key, position, label);
}

// People never see the trap field (the style sheet hides it, keyboards and
// screen readers skip it), robots that fill every field do.
void print_trap_fields(const char* book, const char* address)
{
    std::printf("<div class=trap><label for=\"%s\" aria-hidden=\"true\">Leave this field empty</label>"
                "<input type=\"text\" id=\"%s\" name=\"%s\" value=\"\" tabindex=\"-1\" autocomplete=\"off\"></div>\n",
                kHoneypotField, kHoneypotField, kHoneypotField);
    std::printf("<input type=\"hidden\" name=\"%s\" value=\"%s\">\n", kStampField,
                make_form_stamp(book, address, now_epoch()).c_str());
}

void print_entry_form(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    std::fputs("<form action=\"", stdout);
    print_html_escaped(request.script);
    std::printf("?book=%s", request.book);
    if (s.secure_post) {
        std::printf("&sig=%s", make_post_signature(s.signature_seed, now_epoch()).c_str());
    }
    std::fputs("\" name=\"form\" method=\"post\" enctype=\"multipart/form-data\" accept-charset=\"utf-8\">\n",
               stdout);
    if (s.spam_trap) {
        print_trap_fields(request.book, request.remote_address);
    }
    std::fputs("<div align=\"center\"><center>\n", stdout);
    std::printf("<table border=\"1\" cellspacing=\"0\" width=\"%i\" bordercolor=\"#808080\">\n", s.table_width);
    const struct {
        const char* label;
        const char* name;
    } inputs[] = {{"Name", "name"}, {"Email (Optional)", "email"}};
    for (const auto& input : inputs) {
        std::fputs("<tr>\n", stdout);
        std::printf("<td class=cellback width=\"%i\">%s</td>\n", kLabelWidth, input.label);
        std::printf("<td class=cellback width=\"%i\"><input TYPE=\"text\" aria-label=\"%s\" NAME=\"%s\" SIZE=\"%i\" "
                    "/></td>\n",
                    request.value_width, input.label, input.name, 30);
        std::fputs("</tr>\n", stdout);
    }
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback width=\"%i\">Message</td>\n", kLabelWidth);
    std::printf("<td class=cellback width=\"%i\"><textarea aria-label=\"Message\" NAME=\"message\" COLS=\"%i\" "
                "ROWS=\"%i\" /></textarea></td>\n",
                request.value_width, request.text_area_columns, 3);
    std::fputs("</tr>\n", stdout);
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback width=\"%i\" valign=\"middle\" align=\"center\"><input TYPE=\"submit\" VALUE=\" "
                "Submit \"/></td>\n",
                kLabelWidth);
    std::printf("<td class=cellback width=\"%i\" align=\"center\">", request.value_width);
    std::printf("Links are %s allowed&nbsp;-&nbsp;HTML code is %s allowed", s.allow_links ? "" : "not",
                s.allow_html ? "" : "not");
    std::fputs("</td>\n</tr>\n</table>\n</center><br>\n\n</span>\n", stdout);
}

void print_footer(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    std::printf("<div class=menu><small>%s%s&nbsp;&nbsp;&nbsp;", kProductVersion, kProductNotice);
    if (s.help_index[0] != '\0') {
        std::fputs("<a href=\"", stdout);
        print_html_escaped(request.script);
        std::printf("?book=%s&helpindex\">Help</a> - ", request.book);
    }
    std::printf("<a href=\"%s\">Brindle Website</a> - ", kWebsiteUrl);
    print_book_link(request.script, request.book, "admin", s.record_count, "Administration Page");
    std::fputs("</small>\n", stdout);
    std::fputs("</div>", stdout);
    std::fputs("</center></div>\n</form>\n", stdout);
    std::fputs("</fieldset>\n</body>\n</html>\n", stdout);
}

void print_date_row(const RecordText& text, int value_width)
{
    std::fputs("<tr>\n", stdout);
    std::printf("<td class=cellback width=\"%i\">Date</td>", kLabelWidth);
    std::printf("<td class=cellback width=\"%i\">%s at ", value_width,
                format_time("l jS F Y", parse_record_date(text.date)));
    print_html_escaped(text.time);
    std::fputs("</td></tr>\n", stdout);
}

// Records written before the pages declared UTF-8 hold windows-1252 text.
std::string page_text(const char* field) { return utf8_or_windows_1252(field, std::strlen(field)); }

int two_digits(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

bool is_digits(const char* text, int count)
{
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

RecordLayout record_layout_of(const BookRequest& request)
{
    RecordLayout layout;
    layout.table_width = request.settings.table_width;
    layout.value_width = request.value_width;
    layout.links_allowed = request.settings.allow_links;
    layout.html_allowed = request.settings.allow_html;
    layout.ip_shown = request.settings.show_ip_address;
    return layout;
}

void render_book_page(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    render_titled_page_start(s, "", "", feed_link_line(request.script, request.book));
    std::printf(" (%i entries)</b></legend>\n", s.record_count);
    if (request.entry_held) {
        std::fputs("<center><b>Thank you - your entry will be shown once the administrator has approved it</b>"
                   "</center><p>\n", stdout);
    }
    print_entry_form(request);
    render_paging_menu(request.script, request.book, s.record_count, s.records_per_page, request.position);
    render_record_range(s.data_file, record_layout_of(request), s.records_per_page, s.record_count, request.position);
    render_paging_menu(request.script, request.book, s.record_count, s.records_per_page, request.position);
    print_footer(request);
    finish_request(nullptr, 0);
}

void render_paging_menu(const char* script, const char* book, int count, int per_page, int position)
{
    if (count <= 0) {
        return;
    }
    std::fputs("<center><small>", stdout);
    std::fputs("<div class=menu>", stdout);
    if (position < count) {
        print_book_link(script, book, "prev", count, "|&lt;&lt;");
        std::fputs("&nbsp;&nbsp;", stdout);
        const int newer = position > count - per_page ? count : position + per_page;
        print_book_link(script, book, "prev", newer, "Previous Page");
        std::fputs("&nbsp;&nbsp;", stdout);
    } else {
        std::fputs("|&lt;&lt;&nbsp;&nbsp;Previous Page&nbsp;&nbsp;", stdout);
    }
    std::fputs("<a href=\"/\">&nbsp;&nbsp;Home&nbsp;&nbsp;</a>&nbsp;&nbsp;", stdout);
    // A page that reaches the oldest entry is the last: a Next Page there
    // would only show entry 1 again.
    if (position - per_page < 1) {
        std::fputs("Next Page&nbsp;&nbsp;&gt;&gt;|", stdout);
    } else {
        print_book_link(script, book, "next", position - per_page, "Next Page");
        std::fputs("&nbsp;&nbsp;", stdout);
        print_book_link(script, book, "next", 1, "&gt;&gt;|");
    }
    std::fputs("</div>", stdout);
    std::fputs("</small></center><p>\n", stdout);
}

void render_record_range(const char* data_file, const RecordLayout& layout, int per_page, int count, int position)
{
    if (count <= 0) {
        return;
    }
    std::FILE* file = std::fopen(data_file, "rb");
    if (file == nullptr) {
        render_message_block("Cannot open datafile");
        finish_request(nullptr, 1);
    }
    const std::vector<int> held = read_held_positions(data_file);
    for (int n = position; n > position - per_page && n > 0; --n) {
        if (!is_held(held, n)) {
            render_record(file, layout, n);
        }
    }
    std::fclose(file);
    std::fflush(stdout);
}

void render_record(std::FILE* data_file, const RecordLayout& layout, int n)
{
    GuestbookRecord record;
    if (!read_record(data_file, n, &record)) {
        return;
    }
    std::fputs("<div align=\"center\">", stdout);
    std::printf("<table border=\"1\" cellspacing=\"0\" width=\"%i\" bordercolor=\"#808080\">\n", layout.table_width);
    if (record.date[0] == '\0') {
        std::fputs("<tr>\n", stdout);
        std::printf("<td class=cellback width=\"%i\">Record %i</td><td width=\"%i\">This record is empty or "
                    "deleted</td>\n",
                    kLabelWidth, n < 1 ? 1 : n, layout.value_width);
        std::fputs("</tr>\n", stdout);
    } else {
        RecordText text;
        read_record_text(record, &text);
        print_date_row(text, layout.value_width);
        if (layout.ip_shown) {
            render_field_row(text.ip, "IP Address", layout.value_width);
        }
        const std::string name = page_text(text.name);
        const std::string email = page_text(text.email);
        if (!email.empty()) {
            render_contact_row(email.c_str(), name.c_str(), layout.value_width);
        } else {
            render_field_row(name.c_str(), "Name", layout.value_width);
        }
        sanitize_message(page_text(text.message).c_str(), "Message", layout.links_allowed, layout.html_allowed,
                         layout.value_width);
    }
    std::fputs("</table></div>\n", stdout);
    std::fputs("<br>\n", stdout);
}

void render_field_row(const char* value, const char* label, int value_width)
{
    if (value == nullptr || *value == '\0') {
        std::printf("<tr><td class=cellback width=\"%i\">%s</td><td class=cellback width=\"%i\">&nbsp;</td></tr>\n",
                    kLabelWidth, label, value_width);
        return;
    }
    std::printf("<tr><td class=cellback width=\"%i\">%s</td><td class=cellback width=\"%i\">", kLabelWidth, label,
                value_width);
    print_html_escaped(value);
    std::fputs("</td></tr>\n", stdout);
}

void render_contact_row(const char* email, const char* name, int value_width)
{
    std::printf("<tr><td width=\"%i\">%s</td>", kLabelWidth, "Contact");
    std::printf("<td width=\"%i\">", value_width);
    std::fputs("<a href=\"mailto:", stdout);
    for (const char* c = email; *c != '\0'; ++c) {
        if (*c == '@') {
            std::fputs(kMaskedAt, stdout);
        } else {
            print_html_escaped(c, 1);
        }
    }
    std::fputs("\">", stdout);
    print_html_escaped(name);
    std::fputs("</a>", stdout);
    std::fputs("</td></tr>\n", stdout);
}

std::time_t parse_record_date(const char* text)
{
    if (text == nullptr || std::strlen(text) != 10 || text[2] != '/' || text[5] != '/' || !is_digits(text, 2) ||
        !is_digits(text + 3, 2) || !is_digits(text + 6, 4)) {
        return 0;
    }
    std::tm fields{};
    fields.tm_sec = 1;
    fields.tm_isdst = -1;
    const int day = two_digits(text);
    const int month = two_digits(text + 3);
    const int year = two_digits(text + 6) * 100 + two_digits(text + 8);
    if (day >= 1 && day <= 31) {
        fields.tm_mday = day;
    }
    if (month >= 1 && month <= 12) {
        fields.tm_mon = month - 1;
    }
    if (year > 0) {
        fields.tm_year = year - 1900;
    }
    const std::time_t moment = std::mktime(&fields);
    return moment < 0 ? 0 : moment;
}

}  // namespace brindle
