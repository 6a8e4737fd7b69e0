// The MIME decoder on a whole message: header block and body as a mailer
// or an attacker wrote them.
#include "fuzz/fuzz_input.h"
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
    wrenly::decode_mime_text(message.data(), message.data() + message.size(), 1, 3, "/w", "S");
    return 0;
}
