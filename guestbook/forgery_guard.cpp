#include "guestbook/forgery_guard.h"

#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "toolkit/date_time.h"
#include "toolkit/key_file.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

static_assert(crypto_auth_KEYBYTES == kKeyFileSize);
constexpr std::size_t kTokenDigits = 2 * crypto_auth_BYTES;
// Today and the day before: a page loaded before midnight still works after it.
constexpr int kDaysAccepted = 2;

char g_key_path[kPathCapacity + 1] = "";
unsigned char g_key[kKeyFileSize];
bool g_key_loaded = false;

bool ensure_key()
{
    if (!g_key_loaded) {
        g_key_loaded = load_or_create_key(g_key_path, g_key);
    }
    return g_key_loaded;
}

std::string mac_input(const char* book, const char* action, std::time_t day)
{
    return std::string(book) + "\n" + action + "\n" + format_time("Ymd", day);
}

// The MAC of input in hexadecimal; empty when there is no key.
std::string mac_hex(const std::string& input)
{
    if (!ensure_key()) {
        return std::string();
    }
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(input.data()), input.size(), g_key);
    char hex[kTokenDigits + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

// True when hex (either letter case) is the MAC of input.
bool mac_matches(const char* hex, const std::string& input)
{
    unsigned char mac[crypto_auth_BYTES];
    std::size_t length = 0;
    return hex != nullptr && std::strlen(hex) == kTokenDigits && ensure_key() &&
           sodium_hex2bin(mac, sizeof mac, hex, kTokenDigits, nullptr, &length, nullptr) == 0 &&
           length == sizeof mac &&
           crypto_auth_verify(mac, reinterpret_cast<const unsigned char*>(input.data()), input.size(), g_key) == 0;
}

// The ':' keeps stamps apart from forgery tokens: no book name holds one.
std::string stamp_input(const char* book, const char* address, const std::string& seconds)
{
    return "stamp:" + std::string(book) + "\n" + (address ? address : "") + "\n" + seconds;
}

const char* environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The scheme's default port is left out of an Origin, and of a Host header
// by most clients, so "host" and "host:80" name the same site.
std::string without_default_port(const std::string& authority, const std::string& scheme)
{
    const std::string default_port = scheme == "https" ? ":443" : ":80";
    const bool has_default = authority.size() > default_port.size() &&
                             authority.compare(authority.size() - default_port.size(), default_port.size(),
                                               default_port) == 0;
    return has_default ? authority.substr(0, authority.size() - default_port.size()) : authority;
}

bool origin_names_another_host(const char* origin, const char* http_host)
{
    const std::string text = origin;
    const std::size_t separator = text.find("://");
    if (text.empty() || strcasecmp(origin, "null") == 0) {
        return false;
    }
    if (separator == std::string::npos) {
        return true;
    }
    const std::string scheme = text.substr(0, separator);
    const std::string origin_host = without_default_port(text.substr(separator + 3), scheme);
    const std::string own_host = without_default_port(http_host, scheme);
    return strcasecmp(origin_host.c_str(), own_host.c_str()) != 0;
}

[[noreturn]] void refuse_forgery(const BookRequest& request, const char* action)
{
    refuse_request(request, kForgeryDenied, "Forgery-Denied", 1, action);
}

}  // namespace

void set_forgery_key_path(const char* key_path)
{
    copy_bounded(g_key_path, key_path, kPathCapacity);
    g_key_loaded = false;
}

std::string make_forgery_token(const char* book, const char* action, std::time_t moment)
{
    return mac_hex(mac_input(book, action, moment));
}

std::string make_form_stamp(const char* book, const char* address, std::time_t moment)
{
    const std::string seconds = std::to_string(static_cast<long long>(moment));
    const std::string mac = mac_hex(stamp_input(book, address, seconds));
    return mac.empty() ? mac : seconds + "." + mac;
}

std::time_t form_stamp_moment(const char* stamp, const char* book, const char* address)
{
    const char* dot = stamp ? std::strchr(stamp, '.') : nullptr;
    if (dot == nullptr || dot == stamp || dot - stamp > 19) {
        return -1;
    }
    const std::string seconds(stamp, dot);
    if (seconds.find_first_not_of("0123456789") != std::string::npos ||
        !mac_matches(dot + 1, stamp_input(book, address, seconds))) {
        return -1;
    }
    return static_cast<std::time_t>(std::stoll(seconds));
}

std::string forgery_query_item(const char* book, const char* action)
{
    return "&ft=" + make_forgery_token(book, action, now_epoch());
}

bool check_forgery_token(const char* token, const char* book, const char* action, std::time_t moment)
{
    for (int days = 0; days < kDaysAccepted; ++days) {
        if (mac_matches(token, mac_input(book, action, noon_days_before(moment, days)))) {
            return true;
        }
    }
    return false;
}

bool is_from_another_site(const char* sec_fetch_site, const char* origin, const char* http_host)
{
    const char* site = sec_fetch_site ? sec_fetch_site : "";
    if (strcasecmp(site, "cross-site") == 0 || strcasecmp(site, "same-site") == 0) {
        return true;
    }
    return origin_names_another_host(origin ? origin : "", http_host ? http_host : "");
}

void require_own_site(const BookRequest& request, const char* action)
{
    if (is_from_another_site(environment_value("HTTP_SEC_FETCH_SITE"), environment_value("HTTP_ORIGIN"),
                             request.http_host)) {
        refuse_forgery(request, action);
    }
}

void require_forgery_token(const BookRequest& request, const char* action)
{
    require_own_site(request, action);
    if (!check_forgery_token(query_field_value("ft"), request.book, action, now_epoch())) {
        refuse_forgery(request, action);
    }
}

}  // namespace brindle
