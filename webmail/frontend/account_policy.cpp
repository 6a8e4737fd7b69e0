#include "webmail/frontend/account_policy.h"

#include <cstring>
#include <strings.h>

#include "webmail/mail/smtp_client.h"

namespace wrenly {

namespace {

constexpr char kListSeparators[] = " \t";
constexpr char kAnyHost[] = "*";

// Calls visit with each name of the list until it answers true; true then.
template <typename Visit>
bool any_listed_name(const char* list, Visit visit)
{
    const std::string text = list != nullptr ? list : "";
    size_t start = text.find_first_not_of(kListSeparators);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(kListSeparators, start);
        if (visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
            return true;
        }
        start = end == std::string::npos ? end : text.find_first_not_of(kListSeparators, end);
    }
    return false;
}

}  // namespace

bool is_pop_host_allowed(const char* pop_hosts, const char* host)
{
    if (host == nullptr || *host == '\0') {
        return false;
    }
    return any_listed_name(pop_hosts, [host](const std::string& name) {
        return name == kAnyHost || strcasecmp(name.c_str(), host) == 0;
    });
}

std::string first_pop_host(const char* pop_hosts)
{
    std::string first;
    any_listed_name(pop_hosts, [&first](const std::string& name) {
        first = name == kAnyHost ? "" : name;
        return true;
    });
    return first;
}

bool is_admin_user(const char* admin_users, const SessionCredentials& credentials)
{
    const std::string account = std::string(credentials.user) + "@" + credentials.host;
    const bool has_names = any_listed_name(admin_users, [](const std::string&) { return true; });
    return !has_names || any_listed_name(admin_users, [&](const std::string& name) {
        return name == credentials.user || name == account;
    });
}

std::string session_address(const WebmailSettings& settings, const SessionCredentials& credentials)
{
    const char* user = credentials.user;
    if (*user == '\0' || std::strchr(user, '@') != nullptr) {
        return user;
    }
    const char* domain = *settings.mail_domain ? settings.mail_domain : credentials.host;
    // RFC 5321 4.1.3: an address as a domain is written as a literal.
    const bool address = std::strspn(domain, "0123456789.") == std::strlen(domain) || std::strchr(domain, ':');
    return std::string(user) + "@" + (address ? "[" + std::string(domain) + "]" : std::string(domain));
}

bool is_sender_fixed(const WebmailSettings& settings)
{
    return static_cast<SmtpAuth>(settings.smtp_auth) == SmtpAuth::kNone;
}

std::string outgoing_sender(const WebmailSettings& settings, const SessionCredentials& credentials,
                            const std::string& typed)
{
    return is_sender_fixed(settings) ? session_address(settings, credentials) : typed;
}

}  // namespace wrenly
