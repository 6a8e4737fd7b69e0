#include "guestbook/admin_pages.h"

#include <cstdio>
#include <string>
#include <vector>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/book_repair.h"
#include "guestbook/data_file.h"
#include "guestbook/entry_binding.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/page_frame.h"
#include "toolkit/config.h"
#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr char kAdminSuffix[] = "&admin";
constexpr char kLockAction[] = "lock";
constexpr char kUnlockAction[] = "unlock";
constexpr char kDeleteAction[] = "delete";
constexpr char kAdminAction[] = "admin";
constexpr char kApproveAction[] = "approve";

void print_script(const char* script) { print_html_escaped(script); }

// before, a link to the record at position (the suffix is program text), after.
void print_record_link(const char* script, const char* book, const char* key, int position, const char* suffix,
                       const char* label, const char* before, const char* after)
{
    std::fputs(before, stdout);
    std::fputs("<a href=\"", stdout);
    print_script(script);
    std::printf("?book=%s&%s&pos=%i%s\">%s</a>%s", book, key, position, suffix, label, after);
}

// query_tail is program text or a forgery token item.
void print_plain_link(const char* script, const char* query_before_book, const char* book,
                      const std::string& query_tail, const char* label)
{
    std::fputs("&nbsp;&nbsp;<a href=\"", stdout);
    print_script(script);
    std::printf("?%sbook=%s%s\">%s</a>&nbsp;&nbsp;", query_before_book, book, query_tail.c_str(), label);
}

[[noreturn]] void ask_to_confirm_deletion(const BookRequest& request)
{
    const std::string text = format_text("confirm deletion of record %i in \"%s\"\n", request.position, request.book);
    print_content_type();
    const std::string tail = entry_query_item(request.settings.data_file, request.position) +
                             forgery_query_item(request.book, kDeleteAction);
    render_confirm_page(text.c_str(), request.script, environment_text("QUERY_STRING"), request.settings.css_file,
                        tail.c_str());
}

// Under the book's lock: record n must still be the entry the link was made
// for, so that a reloaded address finds it gone rather than acting on the
// entry that took its number.
void require_same_entry(const BookRequest& request, SharedFile* lock, int n)
{
    if (is_same_entry(request.settings.data_file, n)) {
        return;
    }
    close_shared_file(lock);
    const std::string message = format_text(
        "Error: Record %i is no longer the entry this link was made for - it was deleted or changed already", n);
    fail_request(message.c_str(), 0);
}

// Under the book's lock, after a dead deletion's work is finished: reads
// the lock state into the settings (a deletion still running when this
// request started had the book locked only for its compaction) and returns
// RecordCount as the file holds it. A record n that is not there ends the
// request with the refusal of blank_record.
int prepare_deletion(BookRequest* request, SharedFile* lock, int n)
{
    BookSettings& s = request->settings;
    // The settings as the file holds them now, under the lock.
    config_refresh(request->ini_path);
    finish_dead_compaction(*request, lock);
    int was_locked = 0;
    config_get_bool(request->ini_path, request->book, "Locked", &was_locked);
    s.locked = was_locked != 0;
    const int mended = mend_record_count(*lock, request->ini_path, request->book);
    const int count = mended >= 0 ? mended : read_record_count(request->ini_path, request->book);
    if (n < 1 || n > count) {
        close_shared_file(lock);
        blank_record(s.data_file, n, count);
    }
    return count;
}

// Blanks record n and compacts the file under the book's lock; Locked is on
// meanwhile so that visitors get the offline page, and goes back to what it
// was, so a book an administrator had locked stays locked. RecordCount is
// written before the book opens again. The compaction marker lets the next
// request finish the work when this one is killed in between.
void delete_record(BookRequest* request, int n)
{
    BookSettings& s = request->settings;
    SharedFile lock = lock_data_file(s.data_file, false);
    if (!is_open(lock)) {
        const std::string message = "Error: Couldn't open data file " + html_escaped(s.data_file);
        fail_request(message.c_str(), 1);
    }
    int count = prepare_deletion(request, &lock, n);
    require_same_entry(*request, &lock, n);
    if (!mark_compaction(s.data_file, s.locked)) {
        close_shared_file(&lock);
        const std::string message =
            "Error: Couldn't write file " + html_escaped(compaction_marker_path(s.data_file).c_str());
        fail_request(message.c_str(), 1);
    }
    config_set_bool(request->ini_path, request->book, "Locked", 1);
    blank_record(s.data_file, n, count);
    const std::string error = compact_data_file(s.data_file, &count, &lock);
    if (error.empty()) {
        config_set_int(request->ini_path, request->book, "RecordCount", count);
    }
    config_set_bool(request->ini_path, request->book, "Locked", s.locked);
    unmark_compaction(s.data_file);
    close_shared_file(&lock);
    if (!error.empty()) {
        fail_request(error.c_str(), 1);
    }
    log_event_detail(s.log_file, request->remote_address, "Admin-Delete", std::to_string(n).c_str(), 1);
    s.record_count = count;
    request->position = count < n + 1 ? count : n + 1;
}

// Removes record n's held mark under the book's lock.
void approve_record(const BookRequest& request, int n)
{
    const BookSettings& s = request.settings;
    SharedFile lock = lock_data_file(s.data_file, false);
    if (!is_open(lock)) {
        const std::string message = "Error: Couldn't open data file " + html_escaped(s.data_file);
        fail_request(message.c_str(), 1);
    }
    require_same_entry(request, &lock, n);
    std::vector<int> held = read_held_positions(s.data_file);
    std::erase(held, n);
    const bool written = write_held_positions(s.data_file, held);
    close_shared_file(&lock);
    if (!written) {
        const std::string message = "Error: Couldn't write " + html_escaped(held_file_path(s.data_file).c_str());
        fail_request(message.c_str(), 1);
    }
    log_event_detail(s.log_file, request.remote_address, "Admin-Approve", std::to_string(n).c_str(), 1);
}

// The held entries: a link to each, and for the record shown its Approve
// and Delete links.
void print_held_entries(const BookRequest& request)
{
    const std::vector<int> held = read_held_positions(request.settings.data_file);
    if (held.empty()) {
        return;
    }
    // The count as a number, so the entries' links never read as one figure.
    std::printf("<center><small><div class=menu>%zu awaiting approval:", held.size());
    for (const int n : held) {
        print_record_link(request.script, request.book, "prevrec", n, kAdminSuffix, std::to_string(n).c_str(), " ", "");
    }
    std::fputs("</div>", stdout);
    if (is_held(held, request.position)) {
        std::printf("<div class=menu><b>Entry %i is held</b>", request.position);
        print_plain_link(request.script, "admin&approve&", request.book,
                         format_text("&pos=%i", request.position) +
                             entry_query_item(request.settings.data_file, request.position) +
                             forgery_query_item(request.book, kApproveAction),
                         "Approve");
        print_record_link(request.script, request.book, "delete", request.position, kAdminSuffix, "Delete", "", "");
        std::fputs("</div>", stdout);
    }
    std::fputs("</small></center><p>\n", stdout);
}

}  // namespace

void render_admin_page(const BookRequest& request)
{
    const BookSettings& s = request.settings;
    render_page_head(s.css_file, s.title, "Administration");
    std::fputs("<body class=pagebody>\n", stdout);
    std::printf("<fieldset width=\"100%%\"><legend><b>Administer %s - ", request.book);
    print_html_escaped(s.title);
    std::fputs(" - ", stdout);
    if (s.record_count <= 0) {
        std::fputs("Empty Database</b></legend>\n", stdout);
    } else {
        std::printf("Record %i of %i</b></legend>\n", request.position, s.record_count);
    }
    std::fputs("<h2><center>Guestbook Administration</center></h2>", stdout);
    render_admin_menu(request.script, request.book, s.record_count, request.position, kAdminSuffix);
    if (s.locked) {
        std::printf("<center><b>Database \"%s\" is locked - use \"Unlock\" to unlock it<p>", request.book);
    } else if (s.record_count > 0) {
        print_held_entries(request);
        RecordLayout layout = record_layout_of(request);
        layout.ip_shown = true;
        render_single_record(s.data_file, request.position, s.record_count, layout);
    }
    std::fputs("<div class=menu>", stdout);
    std::printf("<center><small>%s%s&nbsp;&nbsp;&nbsp;<a href=\"%s\">%s</a></small></center>\n", kProductVersion,
                kProductNotice, kWebsiteUrl, kWebsiteUrl);
    std::fputs("</div>", stdout);
    std::fputs("</fieldset></body></html>", stdout);
    finish_request(nullptr, 0);
}

void render_admin_menu(const char* script, const char* book, int record_count, int position, const char* suffix)
{
    std::fputs("<center><small>", stdout);
    std::fputs("<div class=menu>", stdout);
    if (record_count > 0) {
        if (position < record_count) {
            print_record_link(script, book, "prevrec", record_count, suffix, "|&lt;&lt;", "", "&nbsp;&nbsp;");
            const int newer = position + 1 < record_count ? position + 1 : record_count;
            print_record_link(script, book, "prevrec", newer, suffix, "Newer Entry", "&nbsp;&nbsp;", "&nbsp;&nbsp;");
        } else {
            std::fputs("|&lt;&lt;&nbsp;&nbsp;Newer Entry&nbsp;&nbsp;", stdout);
        }
        if (strcasecmp(suffix, kAdminSuffix) == 0) {
            print_record_link(script, book, "delete", position, suffix, "Delete", "&nbsp;&nbsp;", "&nbsp;&nbsp;");
        }
    }
    print_plain_link(script, "", book, "", "Guestbook");
    std::fputs("&nbsp;&nbsp;<a href=\"/\">Home</a>&nbsp;&nbsp;", stdout);
    print_plain_link(script, "admin&lock&", book, forgery_query_item(book, kLockAction), "Lock");
    print_plain_link(script, "admin&unlock&", book, forgery_query_item(book, kUnlockAction), "Unlock");
    print_plain_link(script, "setup&", book, "", "Setup");
    if (record_count > 0) {
        if (position < 2) {
            std::fputs("&nbsp;&nbsp;Older Entry&nbsp;&nbsp;&gt;&gt;|", stdout);
        } else {
            print_record_link(script, book, "nextrec", position - 1, suffix, "Older Entry", "&nbsp;&nbsp;",
                              "&nbsp;&nbsp;");
            print_record_link(script, book, "prevrec", 1, suffix, "&gt;&gt;|", "&nbsp;&nbsp;", "");
        }
    }
    std::fputs("</div>", stdout);
    std::fputs("</small></center><p>\n", stdout);
}

void render_single_record(const char* data_file, int position, int record_count, const RecordLayout& layout)
{
    if (record_count < position || record_count <= 0) {
        render_message_block(format_text("Error: Record %i doesn't exist", position).c_str());
        finish_request(nullptr, 0);
    }
    std::FILE* file = std::fopen(data_file, "rb");
    if (file == nullptr) {
        render_message_block("Cannot open datafile");
        finish_request(nullptr, 1);
    }
    render_record(file, layout, position);
    std::fclose(file);
    std::fflush(stdout);
}

void lock_or_unlock(BookRequest* request)
{
    const bool lock = query_has_field("lock");
    if (!lock && !query_has_field("unlock")) {
        return;
    }
    require_permitted_address(*request, request->settings.ip_filter, GateRefusal::page, "Lock-Denied", 1);
    require_forgery_token(*request, lock ? kLockAction : kUnlockAction);
    // Under the book's lock, after any dead deletion's state is put back, so
    // that no compaction restores an older state over this one.
    SharedFile book_lock = lock_data_file(request->settings.data_file, false);
    if (is_open(book_lock)) {
        finish_dead_compaction(*request, &book_lock);
    }
    config_set_bool(request->ini_path, request->book, "Locked", lock);
    close_shared_file(&book_lock);
    request->settings.locked = lock;
    render_admin_page(*request);
}

void administer_book(BookRequest* request)
{
    if (!query_has_field("admin")) {
        return;
    }
    require_permitted_address(*request, request->settings.ip_filter, GateRefusal::page, "Admin-Denied", 1);
    const bool deletion = query_has_field("delete");
    require_own_site(*request, deletion ? kDeleteAction : kAdminAction);
    if (query_has_field(kApproveAction)) {
        require_forgery_token(*request, kApproveAction);
        approve_record(*request, request->position);
    } else if (deletion) {
        if (!is_confirmed()) {
            ask_to_confirm_deletion(*request);
        }
        require_forgery_token(*request, kDeleteAction);
        delete_record(request, request->position);
    }
    render_admin_page(*request);
}

}  // namespace brindle
