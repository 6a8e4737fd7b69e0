/*
 * Looks up the content-type field in a text of any bytes.
 */
#include "fuzz/fuzz_input.h"
#include "webmail/mail/part_headers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_page_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    // The end pointer keeps bytes after a NUL in range.
    wrenly::get_multiline_value(text.data(), text.data() + text.size(), "content-type: ");
    return 0;
}
