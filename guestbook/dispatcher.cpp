#include "guestbook/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/admin_pages.h"
#include "guestbook/book_creation.h"
#include "guestbook/book_page.h"
#include "guestbook/book_repair.h"
#include "guestbook/data_file.h"
#include "guestbook/feed.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/help_pages.h"
#include "guestbook/page_frame.h"
#include "guestbook/posting.h"
#include "guestbook/setup_page.h"
#include "guestbook/spam_lists.h"
#include "toolkit/event_log.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

constexpr char kDefaultBook[] = "Brindle";

// Each step of the action order ends the request or returns so that the
// next one runs. The list editors and the setup form come before the book
// creation; lock, setup page, administration and posting after the position.
using ActionStep = void (*)(BookRequest* request);

void copy_environment(char* destination, const char* name) { copy_bounded(destination, environment_text(name), kTextCapacity); }

void set_program_paths(BookRequest* request, const char* program_path)
{
    const std::string directory = program_directory_of(program_path);
    copy_bounded(request->program_directory, directory.c_str(), kPathCapacity);
    copy_bounded(request->ini_path, (directory + kIniFileName).c_str(), kPathCapacity);
    set_forgery_key_path((directory + kForgeryKeyFileName).c_str());
    set_directory_defaults(&request->settings, request->program_directory);
}

bool is_console_use()
{
    return std::getenv("REQUEST_URI") == nullptr && std::getenv("REQUEST_METHOD") == nullptr &&
           std::getenv("HTTP_HOST") == nullptr;
}

void select_book(BookRequest* request)
{
    if (!query_has_field("book")) {
        copy_bounded(request->book, kDefaultBook, kTextCapacity);
        return;
    }
    const char* value = query_field_value("book");
    if (value == nullptr || *value == '\0') {
        fail_request("You must specify a book to access as &book=name", 1);
    }
    char name[kTextCapacity + 1];
    copy_bounded(name, value, kTextCapacity);
    url_decode_keep_plus(name, true, ' ');
    if (!is_valid_book_name(name)) {
        fail_request("Valid book names can only contain A..Z and 0..9", 1);
    }
    copy_bounded(request->book, name, kTextCapacity);
}

void load_settings(BookRequest* request)
{
    BookSettings& s = request->settings;
    if (!set_book_defaults(&s, request->program_directory, request->book)) {
        fail_request("Error: Book name too long", 1);
    }
    set_error_style_sheet(s.css_file);
    if (!file_exists(request->ini_path)) {
        bootstrap_config_file(request->ini_path, s);
    } else {
        load_book_settings(request->ini_path, request->book, &s);
        set_error_style_sheet(s.css_file);
    }
}

// The administration works on a locked book; a feed never does, even with
// the administration's key in its query.
void refuse_when_offline(const BookRequest& request)
{
    if (!request.settings.locked || (query_has_field("admin") && !query_has_field("feed"))) {
        return;
    }
    const std::string message =
        "The guestbook is temporarily offline - Please try again later<p><small>(<a href=\"" +
        html_escaped(request.script) + "?admin&book=" + request.book + "\">Administrator control</a>)</small><br>";
    fail_request(message.c_str(), 0);
}

void refuse_blocked_address(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    if (s.ip_block_file[0] == '\0' || !is_ip_blocked(request.remote_address, s.ip_block_file)) {
        return;
    }
    std::string message = "Your IP address is blocked from further access to this page<p>";
    if (!log_event_short(request_log_file(request).c_str(), request.remote_address, "IP-Blocked", 1)) {
        message += "Unable to log event to log file - file may be locked";
    }
    fail_request(message.c_str(), 0);
}

void refuse_foreign_site(BookRequest* request)
{
    BookSettings& s = request->settings;
    load_book_host(request->ini_path, request->book, &s);
    if (s.host[0] == '\0' || request->http_host[0] == '\0' || strcasecmp(s.host, request->http_host) == 0 ||
        std::strcmp(s.host, "*") == 0) {
        return;
    }
    const std::string message = std::string("Guestbook \"") + request->book + "\" doesn't belong to website \"" +
                                html_escaped(request->http_host) + "\"<p>Access is limited to a specific site";
    fail_request(message.c_str(), 1);
}

// Start-up steps; each gate ends the request when it refuses.
void start_request(BookRequest* request, const char* program_path)
{
    set_program_paths(request, program_path);
    load_query_fields();
    if (is_console_use()) {
        run_console_mode();
    }
    copy_environment(request->remote_address, "REMOTE_ADDR");
    if (request->remote_address[0] == '\0') {
        fail_request("Failed to get your remote IP address!<br>\t\t\t\t\tYour access rights cannot be checked<br>", 1);
    }
    if (query_has_field("help")) {
        render_info_page(info_lines(), kInfoLineCount, kWebsiteUrl);
    }
    select_book(request);
    load_settings(request);
    BookSettings& s = request->settings;
    if (query_has_field("helpindex")) {
        serve_help_index(s.help_index, s.css_file);
    }
    if (s.spam_filter && s.keyword_file[0] != '\0') {
        ensure_keyword_file(s.keyword_file);
    }
    set_page_widths(request);
    copy_environment(request->script, "SCRIPT_NAME");
    copy_environment(request->http_host, "HTTP_HOST");
    repair_book(request);
    refuse_when_offline(*request);
    refuse_blocked_address(*request);
    refuse_foreign_site(request);
}

// Without pos the page opens at the newest entries.
void apply_position(BookRequest* request)
{
    const char* pos = query_field_value("pos");
    const int count = request->settings.record_count;
    request->position = pos != nullptr && *pos != '\0' ? position_from_query(pos, count) : count;
}

void write_first_record(BookRequest* request)
{
    BookSettings& s = request->settings;
    if (s.record_count < 1 && write_welcome_record(s.data_file, request->ini_path, request->book, &s.record_count)) {
        request->position = s.record_count;
    }
}

void show_book_page(BookRequest* request) { render_book_page(*request); }

constexpr ActionStep kActionOrder[] = {
    edit_block_list,
    edit_keyword_list,
    submit_setup,
    create_missing_book,
    serve_feed,
    apply_position,
    lock_or_unlock,
    show_setup_page,
    administer_book,
    post_entry,
    write_first_record,
    show_book_page,
};

}  // namespace

void run_guestbook(const char* program_path)
{
    static BookRequest request;
    start_request(&request, program_path);
    for (const ActionStep step : kActionOrder) {
        step(&request);
    }
    finish_request(nullptr, 0);
}

bool is_valid_book_name(const char* name)
{
    // "Config" names the settings' own section, which a book's keys would overwrite.
    if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxBookNameLength ||
        strcasecmp(name, kConfigSection) == 0) {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        const bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        if (!letter && !(*c >= '0' && *c <= '9')) {
            return false;
        }
    }
    return true;
}

int position_from_query(const char* pos, int record_count)
{
    const long value = std::strtol(pos, nullptr, 10);
    const long raised = value < 1 ? 1 : value;
    return raised > record_count ? record_count : static_cast<int>(raised);
}

}  // namespace brindle
