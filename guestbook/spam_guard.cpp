#include "guestbook/spam_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "guestbook/access_gate.h"
#include "guestbook/forgery_guard.h"
#include "guestbook/page_frame.h"
#include "guestbook/sanitizer.h"
#include "toolkit/access_filter.h"
#include "toolkit/date_time.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr char kRefusedEvent[] = "Post-Refused";
constexpr char kTrapRefusal[] = "Either your session has timed-out or you are blocked from posting<p>Go back and try again";
constexpr const char* kBareLinkStarts[] = {"http://", "https://", "ftp://", "www."};


bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool is_bare_link_at(const char* message, const char* at)
{
    if (at > message && is_word_char(at[-1])) {
        return false;
    }
    for (const char* start : kBareLinkStarts) {
        if (starts_with_nocase(at, start)) {
            return true;
        }
    }
    return false;
}

// "<a" followed by white space, '/' or '>' (or the end), in either case: an
// HTML parser reads "<a/href=x>" as an anchor too.
bool is_anchor_tag(const char* tag, const char* name)
{
    const std::size_t length = std::strlen(name);
    return strncasecmp(tag, name, length) == 0 && (tag[length] == '\0' || tag[length] == '>' || tag[length] == '/' ||
                                                   std::isspace(static_cast<unsigned char>(tag[length])));
}

// The anchors of the message as the book page writes it, bare links made.
int count_written_anchors(const char* message, bool html_allowed)
{
    const std::string cell = message_cell_html(message, true, html_allowed);
    int anchors = 0;
    for (size_t at = cell.find("<a"); at != std::string::npos; at = cell.find("<a", at + 2)) {
        anchors += is_anchor_tag(cell.c_str() + at + 1, "a") ? 1 : 0;
    }
    return anchors;
}

std::string rate_file_path(const BookSettings& settings) { return std::string(settings.data_file) + ".posts"; }

}  // namespace

bool is_loopback_address(const char* address) { return address != nullptr && std::strcmp(address, "127.0.0.1") == 0; }

const char* trap_reason(const char* book, const char* address, const std::string& honeypot, const char* stamp,
                        int min_seconds, std::time_t now)
{
    if (!honeypot.empty()) {
        return "honeypot";
    }
    const std::time_t made = form_stamp_moment(stamp, book, address);
    if (made < 0 || now - made > kStampLifetimeSeconds) {
        return "token";
    }
    return now - made < min_seconds ? "too-fast" : nullptr;
}

int count_links(const char* message, bool html_allowed)
{
    if (message == nullptr) {
        return 0;
    }
    int links = 0;
    bool in_anchor = false;
    for (const char* at = message; at != nullptr && *at != '\0';) {
        if (*at == '<') {
            if (is_anchor_tag(at + 1, "a")) {
                ++links;
                in_anchor = true;
            } else if (is_anchor_tag(at + 1, "/a")) {
                in_anchor = false;
            }
            const char* end = std::strchr(at, '>');
            at = end ? end + 1 : at + std::strlen(at);
        } else if (!in_anchor && is_bare_link_at(message, at)) {
            ++links;
            while (*at != '\0' && *at != '<' && !std::isspace(static_cast<unsigned char>(*at))) {
                ++at;
            }
        } else {
            ++at;
        }
    }
    // The link maker also links what the scan above passes over (an
    // address after a letter, mailto:), so what the page writes counts too.
    return std::max(links, count_written_anchors(message, html_allowed));
}

void refuse_trapped_post(const BookRequest& request, const std::string& honeypot, const char* stamp)
{
    const BookSettings& s = request.settings;
    if (!s.spam_trap) {
        return;
    }
    const char* reason =
        trap_reason(request.book, request.remote_address, honeypot, stamp, s.min_seconds_to_post, now_epoch());
    if (reason != nullptr) {
        refuse_request(request, kTrapRefusal, kRefusedEvent, 1, reason);
    }
}

void refuse_link_flood(const BookRequest& request, const char* message)
{
    const int limit = request.settings.max_links;
    if (limit <= 0 || count_links(message, request.settings.allow_html) <= limit) {
        return;
    }
    const std::string text = format_text("Your message holds too many links - at most %i are allowed", limit);
    refuse_request(request, text, kRefusedEvent, 0, "links");
}

bool admit_by_rate(const BookSettings& settings, const char* address, std::time_t now)
{
    if (settings.posts_per_address <= 0 || is_loopback_address(address)) {
        return true;
    }
    const std::string path = rate_file_path(settings);
    // An IPv6 holder has its whole /64 to post from, so it counts as one.
    const std::string poster = poster_network(address);
    const std::time_t oldest = now - static_cast<std::time_t>(settings.post_window_minutes) * 60;
    std::string text;
    std::string kept;
    int posts = 0;
    read_file_text(path.c_str(), &text);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || std::strtoll(line.c_str() + space + 1, nullptr, 10) <= oldest) {
            continue;
        }
        kept += line + "\n";
        posts += line.compare(0, space, poster) == 0 && poster.size() == space ? 1 : 0;
    }
    if (posts >= settings.posts_per_address) {
        return false;
    }
    // A state file that cannot be written counts nobody rather than refusing everyone.
    kept += poster + " " + std::to_string(static_cast<long long>(now)) + "\n";
    static_cast<void>(write_file(path.c_str(), kept.data(), static_cast<long>(kept.size()), true));
    return true;
}

void refuse_by_rate(const BookRequest& request) { refuse_request(request, kRateRefusal, kRefusedEvent, 0, "rate"); }

}  // namespace brindle
