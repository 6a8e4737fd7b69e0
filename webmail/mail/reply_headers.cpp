#include "webmail/mail/reply_headers.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "webmail/mail/part_headers.h"

namespace wrenly {

namespace {

std::string field_value(const char* headers, const char* name)
{
    std::string value;
    if (headers)
        find_header_field(TextSpan{headers, headers + std::strlen(headers)}, name, &value);
    return value;
}

bool has_field(const char* headers, const char* name)
{
    std::string value;
    return headers && find_header_field(TextSpan{headers, headers + std::strlen(headers)}, name, &value);
}

std::string trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string();
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The bare address of one list piece, or empty when it has none.
std::string bare_address(const std::string& piece)
{
    std::string address = read_recipient(piece).address;
    if (piece.find('<') == std::string::npos) {
        // A group's display name ends at its colon (RFC 5322 3.4).
        const size_t colon = address.rfind(':');
        if (colon != std::string::npos)
            address.erase(0, colon + 1);
        address = trimmed(address.substr(0, address.find('(')));
    }
    const bool usable = address.find('@') != std::string::npos && address.find_first_of(" \t") == std::string::npos;
    return usable ? address : std::string();
}

std::vector<std::string> field_addresses(const char* headers, const char* name)
{
    std::vector<std::string> addresses;
    for (const std::string& piece : split_address_list(field_value(headers, name).c_str())) {
        std::string address = bare_address(piece);
        if (!address.empty())
            addresses.push_back(std::move(address));
    }
    return addresses;
}

bool holds_address(const std::vector<std::string>& addresses, const std::string& address)
{
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const std::string& a) { return strcasecmp(a.c_str(), address.c_str()) == 0; });
}

}  // namespace

MailThreading reply_threading(const char* headers)
{
    MailThreading threading;
    const std::vector<std::string> own = message_ids(field_value(headers, "Message-ID"));
    if (!own.empty())
        threading.in_reply_to.push_back(own.front());
    if (has_field(headers, "References")) {
        threading.references = message_ids(field_value(headers, "References"));
    } else {
        const std::vector<std::string> parent = message_ids(field_value(headers, "In-Reply-To"));
        if (parent.size() == 1)
            threading.references = parent;
    }
    threading.references.insert(threading.references.end(), threading.in_reply_to.begin(),
                                 threading.in_reply_to.end());
    return threading;
}

std::vector<std::string> reply_all_addresses(const char* headers, const std::vector<std::string>& own_addresses)
{
    std::vector<std::string> left_out = field_addresses(headers, "From");
    left_out.insert(left_out.end(), own_addresses.begin(), own_addresses.end());
    std::vector<std::string> addresses;
    for (const char* name : {"To", "Cc"}) {
        for (const std::string& address : field_addresses(headers, name)) {
            if (!holds_address(left_out, address) && !holds_address(addresses, address))
                addresses.push_back(address);
        }
    }
    return addresses;
}

}  // namespace wrenly
