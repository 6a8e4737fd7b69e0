#include "guestbook/book_creation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/data_file.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/page_frame.h"
#include "toolkit/config.h"
#include "toolkit/date_time.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

constexpr char kCreateAction[] = "create";

bool has_own_data_file(const BookRequest& request)
{
    const char* data_file = config_get_string(request.ini_path, request.book, "DataFile");
    return data_file != nullptr && *data_file != '\0';
}

[[noreturn]] void ask_for_confirmation(const BookRequest& request)
{
    const std::string text = "creation of database<p>" + html_escaped(request.settings.data_file) +
                             "<p>For new book \"" + request.book + "\"\n";
    print_content_type();
    render_confirm_page(text.c_str(), request.script, environment_text("QUERY_STRING"), request.settings.css_file,
                        forgery_query_item(request.book, kCreateAction).c_str());
}

// The values in force become the book's settings; a book made from a site
// other than this machine is bound to it.
void save_new_book_settings(BookRequest* request)
{
    save_book_settings(request->ini_path, request->book, request->settings);
    if (!is_local_host(request->http_host)) {
        config_set_string(request->ini_path, request->book, "Host", request->http_host);
    }
    config_set_bool(request->ini_path, request->book, "Locked", 0);
    request->settings.locked = false;
}

// The data file is made with its welcome record; RecordCount and, for a
// confirmed creation, the settings and the site binding are written while
// it is locked, so no request sees the book half-made. A request that finds
// the file made by another one meanwhile shows the book as that one left it.
void create_book(BookRequest* request, bool save_settings)
{
    BookSettings& s = request->settings;
    bool created = false;
    SharedFile lock = create_book_file(s.data_file, make_welcome_record(now_epoch()), &created);
    if (!is_open(lock)) {
        const std::string message = "Error: Couldn't open data file " + html_escaped(s.data_file);
        fail_request(message.c_str(), 1);
    }
    if (created) {
        if (save_settings) {
            save_new_book_settings(request);
        }
        config_set_int(request->ini_path, request->book, "RecordCount", 1);
        s.record_count = 1;
    } else {
        // The maker of the file wrote them under this lock.
        config_refresh(request->ini_path);
        load_book_settings(request->ini_path, request->book, &s);
        set_page_widths(request);
    }
    close_shared_file(&lock);
    request->position = s.record_count;
}

}  // namespace

bool is_local_host(const char* http_host)
{
    const std::string host = http_host ? http_host : "";
    const std::size_t colon = host.rfind(':');
    const std::string name = colon == std::string::npos || host.find(':') != colon ? host : host.substr(0, colon);
    return name.empty() || strcasecmp(name.c_str(), "localhost") == 0 || name == "127.0.0.1";
}

void create_missing_book(BookRequest* request)
{
    BookSettings& s = request->settings;
    if (file_exists(s.data_file)) {
        return;
    }
    if (!s.allow_new_books) {
        const std::string message = std::string("A book called \"") + request->book +
                                    "\" doesn't exist yet<p>The administrator has disabled the creation of new books";
        refuse_request(*request, message, "Create-OFF", 1);
    }
    require_permitted_address(*request, s.ip_filter, GateRefusal::new_book, "Create-Denied", 1);
    require_own_site(*request, kCreateAction);
    if (is_confirmed()) {
        require_forgery_token(*request, kCreateAction);
        create_book(request, true);
    } else if (has_own_data_file(*request)) {
        create_book(request, false);
    } else {
        s.record_count = 0;
        config_set_int(request->ini_path, request->book, "RecordCount", 0);
        ask_for_confirmation(*request);
    }
}

}  // namespace brindle
