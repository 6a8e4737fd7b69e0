// A MIME part's header block on any text: its type and parameters, its
// file name, and its fields as the renderers and the download read them.
#include "fuzz/fuzz_input.h"
#include "webmail/mail/mime_parameters.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    const char* start = text.data();
    const char* end = start + text.size();
    const wrenly::MimeEntity entity = wrenly::read_mime_entity(start, end, "text/plain");
    wrenly::attachment_name(entity, 1);
    std::string value;
    wrenly::parameter_text(wrenly::parse_structured_field(text), "name", &value);
    wrenly::find_header_field(entity.headers, "Content-Type", &value);
    return 0;
}
