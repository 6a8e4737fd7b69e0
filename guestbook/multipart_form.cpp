#include "guestbook/multipart_form.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "guestbook/page_frame.h"

namespace brindle {

namespace {

constexpr std::size_t kMaxFieldName = 2046;

}  // namespace

bool is_post_request()
{
    const char* method = std::getenv("REQUEST_METHOD");
    return method != nullptr && strcasecmp(method, "post") == 0;
}

void read_multipart_body(RequestBody* body) { read_post_body(body, kMaxPostBytes, fail_post_request); }

bool get_multipart_field(const RequestBody& body, const char* name, std::string* value)
{
    if (name == nullptr || std::strlen(name) > kMaxFieldName || body.bytes == nullptr || body.length == 0) {
        return false;
    }
    const std::vector<FormPart> parts = multipart_form_parts(std::string_view(body.bytes, body.length), body.boundary,
                                                             name, MultipartMatch{.ignore_case = true, .opens_with_delimiter = true});
    if (parts.empty()) {
        return false;
    }
    value->assign(parts.front().file.bytes);
    return true;
}

}  // namespace brindle
