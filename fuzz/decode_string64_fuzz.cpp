#include <cstring>

#include "fuzz/fuzz_input.h"
#include "toolkit/text.h"
#include "webmail/mail/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    HeapString decoded = nullptr;
    const int count = wrenly::DecodeString64(text.c_str(), &decoded);
    // The count never exceeds what three bytes per four characters allow.
    if (count < 0 || static_cast<size_t>(count) > strlen(text.c_str()) / 4 * 3)
        __builtin_trap();
    heap_string_free(&decoded);
    return 0;
}
