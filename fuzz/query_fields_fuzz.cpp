// The query string as a browser or an attacker sends it: split into fields,
// looked up by prefix as the dispatchers look up their keys, and decoded.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "toolkit/request.h"

namespace {

// Keys of both programs, and names that stress the prefix rule.
constexpr const char* kNames[] = {"action", "sess", "msg", "start", "top", "seq", "name", "book",
                                  "prev", "next", "pos", "a", "", "actionx", "ACTION", "=", "%"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string query = fuzz_c_text(fuzz_text(data, size));
    set_fuzz_environment("QUERY_STRING", query);
    load_query_fields();
    for (const char* name : kNames) {
        query_has_field(name);
        const char* value = query_field_value(name);
        if (value == nullptr)
            continue;
        // A value is part of the query the server delivered.
        if (std::strstr(query.c_str(), value) == nullptr)
            __builtin_trap();
        HeapString copy = nullptr;
        heap_string_set(&copy, value);
        if (copy != nullptr && std::strlen(url_decode(copy, true, ' ')) > std::strlen(value))
            __builtin_trap();
        heap_string_free(&copy);
        heap_string_set(&copy, value);
        if (copy != nullptr)
            url_decode_keep_plus(copy, false, '?');
        heap_string_free(&copy);
    }
    return 0;
}
