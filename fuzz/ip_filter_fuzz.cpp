// The address filters of the settings (IPFilter, AdminFilter, SMTPFilter)
// and the range and pattern matchers under them, on any filter text and
// any address text. The input is the filter, 0x01 and the address.
#include "fuzz/fuzz_input.h"
#include "toolkit/access_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [first, second] = fuzz_two_texts(data, size);
    const std::string filter = fuzz_c_text(first);
    const std::string address = fuzz_c_text(second);
    for (const char* client : {address.c_str(), "127.0.0.1", "10.0.0.1", "255.255.255.255"}) {
        ip_matches_filter(filter.c_str(), client, false);
        ip_matches_filter(filter.c_str(), client, true);
        ip_pattern_match(filter.c_str(), client);
        ip_in_cidr(filter.c_str(), client);
    }
    is_valid_ip_text(filter.c_str(), true);
    is_valid_ip_text(address.c_str(), false);
    is_valid_ip_list(filter.c_str());
    parse_ipv4(address.c_str());
    if (filter.size() <= 5 && address.size() <= 5)
        octet_pattern_match(filter.c_str(), address.c_str());
    return 0;
}
