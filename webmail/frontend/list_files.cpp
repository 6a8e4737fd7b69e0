#include "webmail/frontend/list_files.h"

#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_style.h"

namespace wrenly {

void refuse_list_path(const char* value, const char* log_path, const char* client_address)
{
    log_event_detail(log_path, client_address, "ListFile-Denied", value, 1);
    const std::string message =
        "The list file must be a .txt file in the program directory: " + html_escaped(value);
    fail_request(message.c_str());
}

}  // namespace wrenly
