#include "guestbook/multipart_form.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "guestbook/page_frame.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr std::size_t kMaxFieldName = 2046;
constexpr char kDisposition[] = "content-disposition: ";
constexpr std::size_t kDispositionLength = sizeof(kDisposition) - 1;
constexpr std::size_t kHeaderLineCapacity = 256;

bool equal_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::size_t rfind_nocase(std::string_view text, std::string_view needle)
{
    if (needle.empty() || text.size() < needle.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = text.size() - needle.size() + 1; i-- > 0;) {
        if (equal_nocase(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The parts between the opening boundary line and the CR LF "--" before the
// closing boundary; empty when the body does not have that frame.
std::string_view form_content(std::string_view body, std::string_view boundary)
{
    const std::size_t closing = rfind_nocase(body, boundary);
    if (closing == std::string_view::npos || closing < 4) {
        return {};
    }
    const std::size_t end = closing - 4;
    if (body.size() < 2 + boundary.size() || body.substr(0, 2) != "--" ||
        !equal_nocase(body.substr(2, boundary.size()), boundary)) {
        return {};
    }
    std::size_t start = 2 + boundary.size();
    if (body.substr(start, 2) == "\r\n") {
        start += 2;
    }
    return start < end ? body.substr(start, end - start) : std::string_view();
}

// The value when the part's Content-Disposition line names the field.
bool part_value(std::string_view part, std::string_view quoted_name, std::string* value)
{
    if (find_nocase(part, kDisposition) == std::string_view::npos || part.size() <= kDispositionLength) {
        return false;
    }
    const std::size_t line_feed = part.find('\n', kDispositionLength);
    if (line_feed == std::string_view::npos) {
        return false;
    }
    std::string_view header = part.substr(kDispositionLength, line_feed - kDispositionLength);
    header = header.substr(0, kHeaderLineCapacity);
    while (!header.empty() && (header.back() == '\r' || header.back() == '\n')) {
        header.remove_suffix(1);
    }
    if (find_nocase(header, quoted_name) == std::string_view::npos) {
        return false;
    }
    const std::size_t start = line_feed + 3;
    value->assign(start < part.size() ? part.substr(start) : std::string_view());
    return true;
}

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
    const std::string_view boundary = body.boundary;
    const std::string_view content = form_content(std::string_view(body.bytes, body.length), boundary);
    if (content.empty()) {
        return false;
    }
    const std::string separator = "\r\n--" + std::string(boundary);
    const std::string quoted_name = std::string("name=\"") + name + "\"";
    for (const std::string_view part : split_on_separator(content, separator)) {
        if (part_value(part, quoted_name, value)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> split_on_separator(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start)) {
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size() + 2;
        if (start > text.size()) {
            start = text.size();
            break;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace brindle
