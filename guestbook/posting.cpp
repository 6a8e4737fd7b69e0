#include "guestbook/posting.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "guestbook/alert.h"
#include "guestbook/data_file.h"
#include "guestbook/multipart_form.h"
#include "guestbook/page_frame.h"
#include "guestbook/post_signature.h"
#include "guestbook/spam_guard.h"
#include "guestbook/spam_lists.h"
#include "toolkit/date_time.h"
#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

constexpr std::size_t kNameCapacity = sizeof(GuestbookRecord::name);

// The checked fields of the entry form.
struct EntryForm {
    std::string name;
    std::string email;
    bool email_present = false;
    std::string message;
    std::string honeypot;
    std::string stamp;
};

void refuse_bad_signature(const BookRequest& request)
{
    const char* sig = query_field_value("sig");
    if (!check_post_signature(sig, request.settings.signature_seed, now_epoch())) {
        fail_request("Either your session has timed-out or you are blocked from posting<p>Go back and try again", 1);
    }
}

EntryForm read_entry_form(const RequestBody& body)
{
    EntryForm form;
    if (!get_multipart_field(body, "name", &form.name)) {
        fail_request("Could not retrieve posted name data", 0);
    }
    if (form.name.empty()) {
        fail_request("You must enter a name", 0);
    }
    form.email_present = get_multipart_field(body, "email", &form.email);
    if (!form.email.empty() && !is_valid_email(form.email.c_str())) {
        fail_request("The email address is invalid - please try again", 0);
    }
    if (!get_multipart_field(body, "message", &form.message) || form.message.empty()) {
        fail_request("You must enter a message", 0);
    }
    get_multipart_field(body, kHoneypotField, &form.honeypot);
    get_multipart_field(body, kStampField, &form.stamp);
    return form;
}

// The scan runs on what a reader sees of every field a page shows, so an
// encoded or disguised keyword cannot slip through, nor one in the name.
void refuse_banned_keyword(const BookRequest& request, const EntryForm& form)
{
    const BookSettings& s = request.settings;
    if (!s.spam_filter) {
        return;
    }
    const std::string keyword = find_banned_keyword(s.keyword_file, {form.name, form.email, form.message});
    if (keyword.empty()) {
        return;
    }
    log_event_detail(s.log_file, request.remote_address, "Keyword-Blocked", keyword.c_str(), 1);
    if (is_loopback_address(request.remote_address)) {
        const std::string text = "Banned keyword IP block triggered but will not apply to " +
                                 html_escaped(request.remote_address) + "<p>";
        fail_request(text.c_str(), 0);
    }
    block_ip_address(s.ip_block_file, request.remote_address, now_epoch());
    const std::string text =
        "Banned word or phrase \"" + html_escaped(keyword.c_str()) + "\" detected<p>Your IP address will be blocked";
    fail_request(text.c_str(), 0);
}

}  // namespace

void post_entry(BookRequest* request)
{
    if (!is_post_request()) {
        return;
    }
    BookSettings& s = request->settings;
    if (s.secure_post) {
        refuse_bad_signature(*request);
    }
    RequestBody body;
    read_multipart_body(&body);
    const EntryForm form = read_entry_form(body);
    free_request_body(&body);
    refuse_trapped_post(*request, form.honeypot, form.stamp.c_str());
    refuse_link_flood(*request, form.message.c_str());
    refuse_banned_keyword(*request, form);

    const std::time_t moment = now_epoch();
    const std::string name = form.name.substr(0, utf8_cut_length(form.name.c_str(), kNameCapacity));
    const GuestbookRecord record =
        make_record(moment, request->remote_address, name.c_str(), form.email.c_str(), form.message.c_str());
    AppendHooks hooks;
    hooks.admit = [&] { return admit_by_rate(s, request->remote_address, moment); };
    if (s.moderate) {
        hooks.stored = [&](int n) {
            std::vector<int> held = read_held_positions(s.data_file);
            held.push_back(n);
            request->entry_held = write_held_positions(s.data_file, held);
        };
    }
    const int number = append_record(s.data_file, record, request->ini_path, request->book, hooks);
    if (number == 0) {
        refuse_by_rate(*request);
    }
    if (number < 1) {
        const std::string text = "Error: Couldn't open data file " + html_escaped(s.data_file);
        fail_request(text.c_str(), 1);
    }
    s.record_count = number;
    request->position = number;
    const std::string logged_name = form.name.substr(0, utf8_cut_length(form.name.c_str(), kNameLogCapacity));
    log_event_detail(s.log_file, request->remote_address, "New-Entry", logged_name.c_str(), 1);
    if (s.smtp_alert_level > 0) {
        AlertPost post;
        post.moment = moment;
        post.name = name.c_str();
        post.email_present = form.email_present;
        post.record_number = number;
        send_alert(post, *request);
    }
}

bool is_valid_email(const char* text)
{
    const std::string email = text ? text : "";
    const std::size_t at = email.find('@');
    const std::size_t dot = email.find_last_of('.');
    const std::size_t length = email.size();
    return length >= 6 && at != std::string::npos && at >= 1 && at <= length - 5 && dot != std::string::npos &&
           dot > at && dot <= length - 3;
}

}  // namespace brindle
