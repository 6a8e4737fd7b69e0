// A visitor's message as the book page writes it: the sanitiser, and with
// HTML allowed its output written back as a browser parses it. Neither may
// ever hold an event handler, a script address or an element left open.
#include "fuzz/fuzz_input.h"
#include "fuzz/html_check.h"
#include "guestbook/entry_html.h"
#include "guestbook/sanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string message = fuzz_c_text(fuzz_text(data, size));
    // The input's length picks the book's link setting, so that each input
    // is sanitised once per way the page shows it.
    const bool links_allowed = size % 2 == 0;
    std::string plain;
    brindle::append_sanitized_message(plain, message.c_str(), links_allowed, false);
    html_check::require_safe(plain, "sanitised text");

    std::string sanitized;
    brindle::append_sanitized_message(sanitized, message.c_str(), links_allowed, true);
    std::string written;
    brindle::append_entry_html(written, sanitized.data(), sanitized.size());
    html_check::require_safe(written, "entry HTML");
    // The written-back markup may hold any bytes: it is read again.
    std::string raw;
    brindle::append_entry_html(raw, reinterpret_cast<const char*>(data), size);
    html_check::require_safe(raw, "entry HTML of raw bytes");
    return 0;
}
