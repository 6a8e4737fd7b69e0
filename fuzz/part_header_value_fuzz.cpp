// Part header lookups on any text: field and parameter as the renderers
// and the download ask for them.
#include "fuzz/fuzz_input.h"
#include "webmail/mail/part_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    const char* start = text.data();
    const char* end = start + text.size();
    for (const char* parameter : {static_cast<const char*>(nullptr), "name=", "boundary=", "charset="})
        wrenly::part_header_value(start, end, "Content-type: ", parameter);
    wrenly::part_header_value(start, end, "Content-Transfer-Encoding: ", nullptr);
    wrenly::read_part_headers(start, end);
    return 0;
}
