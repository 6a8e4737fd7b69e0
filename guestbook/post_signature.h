#pragma once
// The SecurePost form signature: the date of the day the entry form was
// written ("Ymd"), scrambled with the generator seeded by SignatureSeed and
// written as 16 uppercase hexadecimal digits. A post must return it in the
// sig query value on the same day.

#include <ctime>
#include <string>

namespace brindle {

// The signature for the day of moment (local time).
std::string make_post_signature(unsigned seed, std::time_t moment);

// True when sig unscrambles to the date of moment's day; false for a null
// or empty sig and for any other text.
bool check_post_signature(const char* sig, unsigned seed, std::time_t moment);

}  // namespace brindle
