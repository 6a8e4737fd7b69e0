// The MIME decoder on a whole message: header block and body as a mailer
// or an attacker wrote them, with the boundary the header names.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_decoder.h"
#include "webmail/mail/part_render.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_page_output();
    wrenly::set_part_render_settings(120, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string message = fuzz_text(data, size);
    const size_t blank = message.find("\r\n\r\n");
    const std::string headers = message.substr(0, blank == std::string::npos ? message.size() : blank + 2);
    const std::string body = blank == std::string::npos ? std::string() : message.substr(blank + 2);
    const char* boundary = wrenly::boundary_delimiter_line(headers.c_str());
    const std::string delimiter = boundary ? boundary : "";
    wrenly::decode_mime_text(headers.c_str(), body.c_str(), delimiter.c_str(), 1, 3, "/w", "S");
    return 0;
}
