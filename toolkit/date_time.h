#pragma once
// The toolkit's clock and calendar: local time as seconds since 1970 or as
// broken-down fields, the 14-digit timestamp parser, month names and the
// letter-code formatter. All times are local; only the mail date names its
// offset from UTC.

#include <ctime>

inline constexpr int kFormattedTimeCapacity = 255;

// The current local time as seconds since 1970, -1 when it cannot be
// converted.
std::time_t now_epoch();

// Fills the record's year, month, day, hour, minute and second with the
// current local time and returns it; the other fields are left as they were.
std::tm* now_tm(std::tm* record);

// Noon, local time, of the calendar day that lies days before the day of
// moment (days 0: that day itself), so that a daylight-saving change in
// between shifts no date; -1 when it cannot be converted.
std::time_t noon_days_before(std::time_t moment, int days);

// "YYYYMMDDhhmmss" in local time to seconds since 1970. 0 unless the text is
// exactly 14 decimal digits, or when the conversion fails. A field outside
// its range keeps its default: year above 0 (else 1900), month 1-12 (else
// January), day 1-31 (else 0), hour 0-23, minute 0-59, second 0-60 (else 0).
std::time_t parse_timestamp14(const char* text);

// 1-12 when the first three characters are a short English month name in any
// case ("dec 2005" gives 12); 0 for null, empty or no match.
int month_from_name(const char* text);

// "st", "nd", "rd" for days ending in 1, 2, 3 (except 11-13), else "th".
// A static text.
const char* ordinal_suffix(int day);

// Replaces the first occurrence of token in text by replacement, in place,
// and returns text. Nothing changes when any of the three is null or empty
// or the token does not occur. The buffer must have room for the growth.
char* replace_first(char* text, const char* token, const char* replacement);

// Formats the moment, in local time, by the letter codes below into a shared
// 256-byte buffer that the next call replaces; the result is cut to 255
// characters. Any other character is copied as it is; there is no escape.
// Empty for a null format or one of 256 characters or more.
//   d day 01-31      j day 1-31          D Mon..Sun       l Monday..Sunday
//   w weekday 0-6    S ordinal suffix     z day of year 0-365
//   m month 01-12    M Jan..Dec           F January..December
//   t days in month (February 28)        Y year, 4 digits
//   y year modulo 2000 from 2000 on, else modulo 1900, 2 digits
//   H, G hour 00-23  h hour modulo 12, 00-11 (00 at noon and midnight)
//   g as h without leading zero          i minutes 00-59   s seconds 00-60
//   a "am"/"pm"      A "AM"/"PM"
const char* format_time(const char* format, std::time_t moment);

// format_time("D, jS F Y H:i:s", now_epoch()), e.g. "Tue, 4th July 2006
// 14:05:09"; same shared buffer.
const char* now_long_date();

// The moment in local time as RFC 5322 dates mail, with the real offset
// from UTC: "Wed, 23 Dec 2026 12:27:30 +0100". Same shared buffer as
// format_time; empty when the moment cannot be converted.
const char* format_mail_date(std::time_t moment);
