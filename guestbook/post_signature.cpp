#include "guestbook/post_signature.h"

#include <cstring>

#include "toolkit/date_time.h"
#include "toolkit/text.h"
#include "toolkit/tokens.h"

namespace brindle {

namespace {

constexpr int kDateLength = 8;

// "Ymd" of the moment's day in a buffer one byte longer for the scrambler.
void copy_day(char (&day)[kDateLength + 1], std::time_t moment)
{
    copy_bounded(day, format_time("Ymd", moment), kDateLength);
}

}  // namespace

std::string make_post_signature(unsigned seed, std::time_t moment)
{
    char day[kDateLength + 1];
    copy_day(day, moment);
    seed_random(seed);
    scramble_text(day, kDateLength);
    const char* hex = hex_encode_bytes(day, kDateLength);
    return hex ? hex : "";
}

bool check_post_signature(const char* sig, unsigned seed, std::time_t moment)
{
    if (sig == nullptr || *sig == '\0') {
        return false;
    }
    char day[kDateLength + 1];
    copy_day(day, moment);
    seed_random(seed);
    char* bytes = hex_decode_text(sig);
    if (bytes == nullptr) {
        return false;
    }
    const int length = static_cast<int>(std::strlen(sig) / 2);
    scramble_text(bytes, length);
    return length == kDateLength && std::memcmp(bytes, day, kDateLength) == 0;
}

}  // namespace brindle
