#include "guestbook/access_gate.h"

#include <cstdlib>
#include <cstring>

#include "guestbook/page_frame.h"
#include "toolkit/access_filter.h"
#include "toolkit/event_log.h"
#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "toolkit/files.h"

namespace brindle {

namespace {

constexpr int kAddressParts = 4;

bool is_four_part_address(const char* address)
{
    int parts = 0;
    const char* part = address;
    while (part != nullptr) {
        const long value = std::strtol(part, nullptr, 10);
        if (++parts > kAddressParts || value < 0 || value > 255) {
            return false;
        }
        part = std::strchr(part, '.');
        part = part ? part + 1 : nullptr;
    }
    return parts == kAddressParts;
}

std::string refusal_message(GateRefusal refusal, const char* address)
{
    const std::string shown = html_escaped(address);
    switch (refusal) {
    case GateRefusal::setup_page:
        return format_text("IP address \"%s\" is not permitted to access the setup page", shown.c_str());
    case GateRefusal::new_book:
        return format_text("Not found: IP address \"%s\" is not permitted to create new files", shown.c_str());
    case GateRefusal::page:
        break;
    }
    return format_text("IP address \"%s\" is not permitted to access this page", shown.c_str());
}

}  // namespace

bool address_passes_filter(const char* filter, const char* address)
{
    if (filter == nullptr || *filter == '\0') {
        return true;
    }
    return address != nullptr && is_four_part_address(address) && ip_matches_filter(filter, address, false) == 1;
}

std::string request_log_file(const BookRequest& request)
{
    if (file_exists(request.settings.data_file)) {
        return request.settings.log_file;
    }
    return std::string(request.program_directory) + kMainLogFileName;
}

void refuse_request(const BookRequest& request, const std::string& message, const char* event, int exit_code,
                    const char* detail)
{
    const std::string log_file = request_log_file(request);
    if (detail != nullptr) {
        log_event_detail(log_file.c_str(), request.remote_address, event, detail, 1);
    } else {
        log_event_short(log_file.c_str(), request.remote_address, event, 1);
    }
    fail_request(message.c_str(), exit_code);
}

void require_permitted_address(const BookRequest& request, const char* filter, GateRefusal refusal, const char* event,
                               int exit_code)
{
    if (!address_passes_filter(filter, request.remote_address)) {
        refuse_request(request, refusal_message(refusal, request.remote_address), event, exit_code);
    }
}

}  // namespace brindle
