#include "webmail/mail/quoted_printable.h"

#include "toolkit/text.h"

namespace wrenly {

namespace {

// The byte "=XX" at p names, or -1.
int encoded_byte(const char* p, const char* end)
{
    if (end - p < 3)
        return -1;
    const int high = hex_digit_value(p[1]);
    const int low = high >= 0 ? hex_digit_value(p[2]) : -1;
    return low >= 0 ? high * 16 + low : -1;
}

// Length of the soft line break at p ("=" and CR LF, LF or CR, or "=" at
// the very end), or 0.
int soft_break_length(const char* p, const char* end)
{
    if (end - p == 1)
        return 1;
    if (p[1] == '\r' && end - p >= 3 && p[2] == '\n')
        return 3;
    return p[1] == '\r' || p[1] == '\n' ? 2 : 0;
}

}  // namespace

std::string decode_quoted_printable(const char* start, const char* end, QuotedPrintableUse use)
{
    std::string out;
    if (!start || end <= start)
        return out;
    out.reserve(static_cast<size_t>(end - start));
    for (const char* p = start; p < end;) {
        if (*p != '=') {
            out += *p++;
            continue;
        }
        const int value = encoded_byte(p, end);
        if (value >= 0) {
            const bool shown_as_written = use == QuotedPrintableUse::kDisplay && value == 0;
            if (shown_as_written)
                out.append(p, 3);
            else if (use == QuotedPrintableUse::kBytes || value != '\r')
                out += static_cast<char>(value);
            p += 3;
        } else if (const int soft = soft_break_length(p, end)) {
            p += soft;
        } else {
            out += *p++;
        }
    }
    return out;
}

}  // namespace wrenly
