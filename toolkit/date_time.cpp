#include "toolkit/date_time.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/clock.h"
#include "toolkit/text.h"

namespace {

const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int kTimestampLength = 14;

char g_formatted[kFormattedTimeCapacity + 1];

// Does not check its input: parse_timestamp14 has made sure of the digits first. "2006" builds up
// as 2, 20, 200, 2006.
int digits_value(const char* text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int field_or_default(int value, int low, int high, int fallback)
{
    return value >= low && value <= high ? value : fallback;
}

int two_digit_year(int year) { return year >= 2000 ? year % 2000 : year % 1900; }

int twelve_hour(int hour) { return hour % 12; }

// The text of one code letter; a letter that is no code stands for itself.
std::string code_text(char code, const std::tm& t)
{
    // The table lookups need a record filled by localtime_r, which keeps tm_wday in 0-6 and tm_mon
    // in 0-11.
    switch (code) {
    case 'd': return format_text("%2.2i", t.tm_mday);
    case 'j': return format_text("%i", t.tm_mday);
    case 'D': return kShortWeekdays[t.tm_wday];
    case 'l': return kWeekdays[t.tm_wday];
    case 'w': return format_text("%i", t.tm_wday);
    case 'S': return ordinal_suffix(t.tm_mday);
    case 'z': return format_text("%i", t.tm_yday);
    case 'm': return format_text("%2.2i", t.tm_mon + 1);
    case 'M': return kShortMonths[t.tm_mon];
    case 'F': return kMonths[t.tm_mon];
    case 't': return format_text("%i", kDaysInMonth[t.tm_mon]);
    case 'Y': return format_text("%4.4i", t.tm_year + 1900);
    case 'y': return format_text("%2.2i", two_digit_year(t.tm_year + 1900));
    case 'H':
    case 'G': return format_text("%2.2i", t.tm_hour);
    case 'h': return format_text("%2.2i", twelve_hour(t.tm_hour));
    case 'g': return format_text("%i", twelve_hour(t.tm_hour));
    case 'i': return format_text("%2.2i", t.tm_min);
    case 's': return format_text("%2.2i", t.tm_sec);
    case 'a': return t.tm_hour < 12 ? "am" : "pm";
    case 'A': return t.tm_hour < 12 ? "AM" : "PM";
    default: return std::string(1, code);
    }
}

}  // namespace

std::time_t now_epoch()
{
    std::tm record{};
    now_tm(&record);
    // -1 lets mktime work out whether daylight saving applies; the 0 left by the initializer would
    // claim standard time and put summer results an hour off.
    record.tm_isdst = -1;
    return std::mktime(&record);
}

std::tm* now_tm(std::tm* record)
{
    const ClockFields now = platform_local_time();
    record->tm_year = now.year - 1900;
    record->tm_mon = now.month - 1;
    record->tm_mday = now.day;
    record->tm_hour = now.hour;
    record->tm_min = now.minute;
    record->tm_sec = now.second;
    return record;
}

std::time_t noon_days_before(std::time_t moment, int days)
{
    std::tm t{};
    if (localtime_r(&moment, &t) == nullptr) {
        return -1;
    }
    // The day may drop to zero or below; mktime carries it into earlier months. 3 March less 5
    // days is day -2, which becomes 26 February in a common year.
    t.tm_mday -= days;
    t.tm_hour = 12;
    t.tm_min = 0;
    t.tm_sec = 0;
    // The flag from localtime_r belongs to the starting day, and the target day may lie on the
    // other side of a clock change.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::time_t parse_timestamp14(const char* text)
{
    // The exact length must be known before the fixed offsets below are read.
    if (text == nullptr || std::strlen(text) != kTimestampLength) {
        return 0;
    }
    for (int i = 0; i < kTimestampLength; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
    }
    std::tm record{};
    record.tm_year = field_or_default(digits_value(text, 4), 1, 9999, 1900) - 1900;
    record.tm_mon = field_or_default(digits_value(text + 4, 2), 1, 12, 1) - 1;
    // The range check ignores the month's length, so mktime settles the rest: 31 April becomes 1
    // May, and day 0 becomes the last day of the month before.
    record.tm_mday = field_or_default(digits_value(text + 6, 2), 1, 31, 0);
    record.tm_hour = field_or_default(digits_value(text + 8, 2), 0, 23, 0);
    record.tm_min = field_or_default(digits_value(text + 10, 2), 0, 59, 0);
    record.tm_sec = field_or_default(digits_value(text + 12, 2), 0, 60, 0);
    record.tm_isdst = -1;
    const std::time_t moment = std::mktime(&record);
    return moment == -1 ? 0 : moment;
}

int month_from_name(const char* text)
{
    if (is_empty(text)) {
        return 0;
    }
    for (int month = 0; month < 12; ++month) {
        // A text shorter than three characters differs at its terminator, so "de" matches no
        // month.
        if (strncasecmp(text, kShortMonths[month], 3) == 0) {
            return month + 1;
        }
    }
    return 0;
}

const char* ordinal_suffix(int day)
{
    const int last = day % 10;
    // Looks at the last two digits first, so 12 and 112 give "th" although they end in 2, while 22
    // falls through to "nd".
    if ((day % 100 >= 10 && day % 100 <= 20) || last == 0 || last >= 4) {
        return "th";
    }
    return last == 1 ? "st" : last == 2 ? "nd" : "rd";
}

char* replace_first(char* text, const char* token, const char* replacement)
{
    if (is_empty(text) || is_empty(token) || is_empty(replacement)) {
        return text;
    }
    char* found = std::strstr(text, token);
    if (found == nullptr) {
        return text;
    }
    const size_t token_length = std::strlen(token);
    const size_t replacement_length = std::strlen(replacement);
    // The tail moves before the replacement is written, or a longer replacement would overwrite
    // it. Putting "Tuesday" in place of "{d}" shifts the tail four bytes right; the + 1 takes the
    // terminator along, and memmove copes with the overlap.
    std::memmove(found + replacement_length, found + token_length, std::strlen(found + token_length) + 1);
    std::memcpy(found, replacement, replacement_length);
    return text;
}

const char* format_time(const char* format, std::time_t moment)
{
    // Cleared before the checks, so a refused format returns an empty text and not the previous
    // result.
    g_formatted[0] = '\0';
    std::tm t{};
    if (format == nullptr || std::strlen(format) > kFormattedTimeCapacity || localtime_r(&moment, &t) == nullptr) {
        return g_formatted;
    }
    for (const char* c = format; *c != '\0'; ++c) {
        // The room left is worked out anew for each character because one letter can grow to nine
        // ("Wednesday"): 255 of them could otherwise ask for 2295 characters.
        append_bounded(g_formatted, code_text(*c, t).c_str(),
                       kFormattedTimeCapacity - static_cast<int>(std::strlen(g_formatted)));
    }
    return g_formatted;
}

const char* now_long_date() { return format_time("D, jS F Y H:i:s", now_epoch()); }

const char* format_mail_date(std::time_t moment)
{
    std::tm t{};
    if (localtime_r(&moment, &t) == nullptr) {
        g_formatted[0] = '\0';
        return g_formatted;
    }
    format_time("D, d M Y H:i:s", moment);
    // Zones lie within a day of UTC, so the offset has four digits.
    const int offset_minutes = static_cast<int>(t.tm_gmtoff / 60 % (24 * 60));
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    const std::string zone = format_text(" %c%02d%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    append_bounded(g_formatted, zone.c_str(), kFormattedTimeCapacity - static_cast<int>(std::strlen(g_formatted)));
    return g_formatted;
}
