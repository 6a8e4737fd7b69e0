// Address headers: the HTML must never hold a tag or quote of the sender's.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "webmail/mail/message_headers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_page_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [value, rest] = fuzz_two_texts(data, size);
    const std::string headers = "From: " + value + "\r\n" + rest;
    // The input's length picks the width, so that each input is drawn once.
    constexpr int kWidths[] = {-24, 0, 3, 24, 100};
    const char* html = wrenly::hdr_email_html(headers.c_str(), "From: ", kWidths[size % 5], "a");
    const std::string text = html ? html : "";
    // Only the program's own <a ...> and </a> may appear.
    const size_t open = text.find('<');
    if (open != std::string::npos && text.compare(0, 10, "<a class=\"") != 0)
        __builtin_trap();
    if (open == 0 && text.find('<', 1) != text.size() - 4)
        __builtin_trap();
    wrenly::header_address_text(headers.c_str(), "From: ");
    return 0;
}
