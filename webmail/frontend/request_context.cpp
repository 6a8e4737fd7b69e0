/*
 * Tests the request method and reads numbers from the query.
 */
#include "webmail/frontend/request_context.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

#include "toolkit/request.h"

namespace wrenly {

bool is_post_request(const RequestContext& request) { return strcasecmp(request.request_method, "POST") == 0; }

int query_number(const char* name, int absent_value)
{
    const char* text = query_field_value(name);
    if (text == nullptr || *text == '\0') {
        return absent_value;
    }
    const long value = std::strtol(text, nullptr, 10);
    // Text such as "abc" or "-3" gives 0, while "12x" gives 12 because strtol stops at the first
    // non-digit.
    return value > 0 && value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace wrenly
