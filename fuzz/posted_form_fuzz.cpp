// Request bodies as the programs read them from standard input: URL-encoded
// and multipart forms through the toolkit's reader, and the multipart body
// through the guestbook's own reader as well. The input is the boundary of
// CONTENT_TYPE, byte 0x01 and the body; the first byte of the boundary part
// picks the content type.
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "guestbook/multipart_form.h"
#include "toolkit/request.h"

namespace {

constexpr const char* kNames[] = {"name", "email", "message", "book", "action", "text", "sess", "emto",
                                  "", "n", "NAME", "name\"", "message2", "emfp"};

[[noreturn]] void unexpected_error_page(const char* message)
{
    std::fprintf(stderr, "error page: %s\n", message);
    std::abort();
}

bool lies_within(const std::string& value, const RequestBody& body)
{
    return value.empty() || std::string_view(body.bytes, body.length).find(value) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [head, body] = fuzz_two_texts(data, size);
    if (body.empty())
        return 0;
    const bool multipart = head.empty() || head[0] % 2 == 0;
    const std::string boundary = fuzz_c_text(head.empty() ? head : head.substr(1));
    const std::string content_type = multipart ? "multipart/form-data; boundary=" + boundary
                                               : "application/x-www-form-urlencoded" + boundary;
    set_fuzz_environment("CONTENT_TYPE", content_type);
    set_fuzz_environment("CONTENT_LENGTH", std::to_string(body.size()));
    set_standard_input(body);

    PostedForm form;
    read_posted_form(&form, 1 << 20, unexpected_error_page);
    HeapString value = nullptr;
    for (const char* name : kNames) {
        if (posted_form_field(&form, name, &value) == 1 && multipart) {
            if (!lies_within(std::string(value, std::strlen(value)), form.body))
                __builtin_trap();
        }
        std::string field;
        if (brindle::get_multipart_field(form.body, name, &field) && !lies_within(field, form.body))
            __builtin_trap();
        find_multipart_field(std::string_view(form.body.bytes, form.body.length), form.body.boundary, name, &value);
        for (const std::string& part : posted_form_values(&form, name)) {
            if (!lies_within(part, form.body))
                __builtin_trap();
        }
    }
    heap_string_free(&value);
    free_posted_form(&form);
    return 0;
}
