#pragma once
// The checks a new entry passes besides the keyword scan: the form's trap
// (a field only robots fill and a sealed stamp of the time the form was
// made), the number of links in the message and the number of posts from
// one address within a window. Each refusal is logged as "Post-Refused"
// with its reason: "honeypot", "token", "too-fast", "links" or "rate".

#include <ctime>
#include <string>

#include "guestbook/book_settings.h"

namespace brindle {

// Form fields of the trap: the field people leave empty, and the stamp.
inline constexpr char kHoneypotField[] = "homepage";
inline constexpr char kStampField[] = "stamp";
// A stamp older than this is refused: the form was not loaded for this post.
inline constexpr int kStampLifetimeSeconds = 86400;

inline constexpr char kRateRefusal[] = "Too many entries from your address - please wait a few minutes";

// The reason a trapped post is refused, or null when it passes: "honeypot"
// when the field holds anything, "token" when the stamp is missing, not
// this book's and this address's or older than kStampLifetimeSeconds,
// "too-fast" when it is less than min_seconds old at now.
const char* trap_reason(const char* book, const char* address, const std::string& honeypot, const char* stamp,
                        int min_seconds, std::time_t now);

// The number of links in a message: each anchor tag, and each bare address
// (http://, https://, ftp://, www.) outside tags and anchors; or, when more,
// the anchors of the book page's writing of it (links made, HTML as
// html_allowed).
int count_links(const char* message, bool html_allowed);

// With SpamTrap on, refuses a post that trap_reason names with the page of
// a failed form signature (exit 1).
void refuse_trapped_post(const BookRequest& request, const std::string& honeypot, const char* stamp);

// Refuses a message with more than MaxLinks links (0: no limit).
void refuse_link_flood(const BookRequest& request, const char* message);

// Run under the book's lock: false when the address (loopback is exempt)
// has PostsPerAddress posts (0: no limit) within the last PostWindowMinutes
// in the side file "<data file>.posts"; otherwise the post is added there
// (entries older than the window dropped) and true returned, also when the
// side file cannot be written.
bool admit_by_rate(const BookSettings& settings, const char* address, std::time_t now);

// Logs the rate refusal and ends with kRateRefusal (exit 0).
[[noreturn]] void refuse_by_rate(const BookRequest& request);

// True for the address that the keyword block and the rate limit spare.
bool is_loopback_address(const char* address);

}  // namespace brindle
