#include "guestbook/book_creation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/data_file.h"
#include "guestbook/page_frame.h"
#include "toolkit/config.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

bool has_own_data_file(const BookRequest& request)
{
    const char* data_file = config_get_string(request.ini_path, request.book, "DataFile");
    return data_file != nullptr && *data_file != '\0';
}

[[noreturn]] void ask_for_confirmation(const BookRequest& request)
{
    const std::string text = "creation of database<p>" + html_escaped(request.settings.data_file) +
                             "<p>For new book \"" + request.book + "\"\n";
    std::fputs("Content-type: text/html\n\n", stdout);
    render_confirm_page(text.c_str(), request.script, environment_text("QUERY_STRING"), request.settings.css_file);
}

void create_book(BookRequest* request)
{
    BookSettings& s = request->settings;
    save_book_settings(request->ini_path, request->book, s);
    if (!is_local_host(request->http_host)) {
        config_set_string(request->ini_path, request->book, "Host", request->http_host);
    }
    config_set_bool(request->ini_path, request->book, "Locked", 0);
    s.locked = false;
    if (!write_welcome_record(s.data_file, request->ini_path, request->book, &s.record_count)) {
        const std::string message = "Error: Couldn't open data file " + html_escaped(s.data_file);
        fail_request(message.c_str(), 1);
    }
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
    s.record_count = 0;
    config_set_int(request->ini_path, request->book, "RecordCount", 0);
    if (!is_confirmed()) {
        if (!has_own_data_file(*request)) {
            ask_for_confirmation(*request);
        }
        return;
    }
    create_book(request);
}

}  // namespace brindle
