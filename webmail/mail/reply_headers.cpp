#include "webmail/mail/reply_headers.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "webmail/mail/address_list.h"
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

// The addresses of a field's mailboxes that have a domain, groups' included.
std::vector<std::string> field_addresses(const char* headers, const char* name)
{
    std::vector<std::string> addresses;
    for (const Mailbox& mailbox : address_list_mailboxes(field_value(headers, name))) {
        if (mailbox.address.find('@') != std::string::npos)
            addresses.push_back(mailbox.address);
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
