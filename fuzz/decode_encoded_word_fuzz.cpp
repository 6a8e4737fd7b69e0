/*
 * Gives any bytes to the encoded-word decoder, bare and then as the value of a Subject header.
 */
#include "fuzz/fuzz_input.h"
#include "webmail/mail/message_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    wrenly::decode_encoded_word(text.c_str());
    const std::string headers = "Subject: " + text + "\r\n";
    wrenly::message_subject(headers.c_str(), true);
    return 0;
}
