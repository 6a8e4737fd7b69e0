#include "webmail/mail/message_headers.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/mime_parameters.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

constexpr size_t kMaxNameLength = 254;
constexpr size_t kMaxEncodedText = 256;
constexpr char kSpamTag[] = "*** SPAM *** ";
constexpr size_t kDateLimit = 25;
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CharsetTag {
    const char* introducer;
    const char* tag;
};
// The search order decides the tag, not the position in the value.
constexpr CharsetTag kCharsetTags[] = {
    {"=?iso-", "[ISO]"},
    {"=?utf-8", "[UTF]"},
    {"=?windows-1252", "[UTF]"},
    {"=?unicode-1-1-utf-7", "[UNI]"},
};
constexpr const char* kSubjectEncodings[] = {"=?iso", "=?utf-8", "=?windows-1252", "=?unicode-1-1-utf-7"};

const char* text_end(const char* text) { return text + strlen(text); }

// The value start of the header name at the start of a line, or null.
const char* find_header(const char* headers, const char* name)
{
    if (!headers || !*headers || !name || !*name)
        return nullptr;
    const size_t length = strnlen(name, kMaxNameLength);
    for (const char* line = headers; *line;) {
        if (strncasecmp(line, name, length) == 0)
            return line + length;
        line = strchr(line, '\n');
        if (!line)
            return nullptr;
        ++line;
    }
    return nullptr;
}

// End of the line that starts at p: its CR LF or LF, or the end of the text.
const char* end_of_line(const char* p)
{
    const char* lf = strchr(p, '\n');
    if (!lf)
        return text_end(p);
    return lf > p && lf[-1] == '\r' ? lf - 1 : lf;
}

const char* next_line_start(const char* line_stop)
{
    if (*line_stop == '\r')
        ++line_stop;
    return *line_stop == '\n' ? line_stop + 1 : line_stop;
}

const char* store(std::string& shared, const std::string& value)
{
    shared = value;
    return shared.c_str();
}

bool contains_nocase(const char* text, const char* needle)
{
    return find_nocase(text, needle) != std::string_view::npos;
}

// The value of a header unfolded as RFC 5322 does: a line break followed by
// white space is removed, the white space kept.
std::string unfolded_header_value(const char* headers, const char* name)
{
    std::string value;
    const char* p = find_header(headers, name);
    if (!p)
        return value;
    for (;;) {
        const char* stop = end_of_line(p);
        value.append(p, static_cast<size_t>(stop - p));
        p = next_line_start(stop);
        if (*p != ' ' && *p != '\t')
            return value;
    }
}

std::string decode_q_text(const char* start, const char* end)
{
    std::string out;
    for (const char* p = start; p < end; ++p) {
        if (*p == '_') {
            out += ' ';
        } else if (*p != '=') {
            out += *p;
        } else if (end - p >= 3 && hex_digit_value(p[1]) >= 0 && hex_digit_value(p[2]) >= 0) {
            out += static_cast<char>(hex_digit_value(p[1]) * 16 + hex_digit_value(p[2]));
            p += 2;
        }
    }
    return out;
}

// Parses "=?charset?e?text?=" at p; on success stores its UTF-8 text and
// returns the position after it, else null.
const char* parse_encoded_word(const char* p, std::string& decoded)
{
    if (p[0] != '=' || p[1] != '?')
        return nullptr;
    const char* charset = p + 2;
    const char* charset_end = charset;
    while (*charset_end && *charset_end != '?' && *charset_end != ' ')
        ++charset_end;
    if (*charset_end != '?' || charset_end == charset)
        return nullptr;
    const char encoding = static_cast<char>(charset_end[1] | 0x20);
    if ((encoding != 'q' && encoding != 'b') || charset_end[2] != '?')
        return nullptr;
    const char* text = charset_end + 3;
    const char* text_stop = text;
    while (*text_stop && *text_stop != '?' && *text_stop != ' ')
        ++text_stop;
    if (text_stop[0] != '?' || text_stop[1] != '=')
        return nullptr;
    // RFC 2231 adds a language after "*": "utf-8*en".
    std::string charset_name(charset, static_cast<size_t>(charset_end - charset));
    charset_name = charset_name.substr(0, charset_name.find('*'));
    const size_t text_length = static_cast<size_t>(text_stop - text);
    std::string bytes;
    if (encoding == 'q')
        bytes = decode_q_text(text, text_stop);
    else
        decode_base64_range(text, text + std::min(text_length, kMaxEncodedText), bytes);
    decoded = text_to_utf8(bytes.data(), bytes.size(), charset_name.c_str());
    return text_stop + 2;
}

bool is_white_space(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

const char* charset_tag_of(const char* value)
{
    for (const CharsetTag& entry : kCharsetTags)
        if (contains_nocase(value, entry.introducer))
            return entry.tag;
    return nullptr;
}

std::u32string without_leading(std::u32string text, char32_t c)
{
    const size_t n = text.find_first_not_of(c);
    return n == std::u32string::npos ? std::u32string() : text.substr(n);
}

// Offset just after the nearest space or '<' before at (0 when none).
size_t address_offset(const std::u32string& text, size_t at)
{
    size_t k = at;
    while (k > 0 && text[k - 1] != U' ' && text[k - 1] != U'<')
        --k;
    return k;
}

std::u32string trimmed_right(std::u32string text, const std::u32string& set)
{
    const size_t n = text.find_last_not_of(set);
    return n == std::u32string::npos ? std::u32string() : text.substr(0, n + 1);
}

// The address that starts the text, without the quotes and brackets around
// it (a mailer may quote the whole address: <"a@example.org">).
std::u32string address_from(const std::u32string& text)
{
    return without_leading(trimmed_right(text, U"'\"\r\n\t> "), U'"');
}

std::u32string first_chars(const std::u32string& text, long n)
{
    return n <= 0 ? std::u32string() : text.substr(0, static_cast<size_t>(n));
}

// The link text of hdr_email_html: the display name before the address, or
// the address itself, cut to width.
std::u32string address_link_text(const std::u32string& e, const std::u32string& address, size_t k, int width)
{
    const std::u32string ellipsis = U"...";
    if (k > 0) {
        long j = static_cast<long>(k) - 1;
        while (j > 0 && std::u32string(U"\"\t< ").find(e[static_cast<size_t>(j)]) != std::u32string::npos)
            --j;
        if (j > 0) {
            const long name_length = j + 1;
            if (width <= 3)
                return first_chars(e, name_length);
            return first_chars(e, std::min<long>(width - 3, name_length)) + (j > width ? ellipsis : U"");
        }
        return width > 3 ? first_chars(e, width - 3) + ellipsis : e;
    }
    const size_t at = address.find(U'@');
    if (width == 0)
        return address;
    if (width < 0)
        return first_chars(address.substr(0, at), -static_cast<long>(width));
    const long shown = std::max<long>(static_cast<long>(at), width);
    return first_chars(address, shown) + (static_cast<long>(address.size()) > width ? ellipsis : U"");
}

std::string email_html(const char* headers, const char* name, int width, const char* css_class)
{
    // Unfolded as the subject is: a fold with a tab, or between two encoded
    // words, keeps the address and the name whole.
    const std::string value = unfolded_header_value(headers, name);
    if (value.empty() || value == "<>")
        return kNoSender;
    const std::string text = header_text_to_utf8(value.data(), value.size());
    std::u32string e = without_leading(without_leading(without_leading(utf8_to_code_points(text), U'"'), U'\''), U'<');
    std::string html;
    const size_t at = e.find(U'@');
    if (at == std::u32string::npos) {
        append_html_escaped(html, decoded_header_text(code_points_to_utf8(e).c_str()).c_str());
        return html;
    }
    const size_t k = address_offset(e, at);
    const std::u32string address = address_from(e.substr(k));
    // The address is found before decoding: a decoded name may hold '@' or '<'.
    const std::u32string shown_name =
        utf8_to_code_points(decoded_header_text(code_points_to_utf8(e.substr(0, k)).c_str()));
    e = shown_name + address;
    html = "<a class=\"";
    append_html_escaped(html, css_class);
    html += "\" href=\"mailto:";
    append_html_escaped(html, code_points_to_utf8(address).c_str());
    html += "\">";
    append_html_escaped(html, code_points_to_utf8(address_link_text(e, address, shown_name.size(), width)).c_str());
    html += "</a>";
    return html;
}

struct InboxDate {
    int day = 0;
    int month = 0;
    int year = 0;
    std::string time_of_day;
};

int small_number(const std::string& digits)
{
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

// Reads "day month year rest"; false when the date has another shape.
bool read_inbox_date(const std::string& text, InboxDate& date)
{
    const size_t first = text.find(' ');
    if (first != 1 && first != 2)
        return false;
    const size_t second = text.find(' ', first + 1);
    if (second == std::string::npos || (second - first != 4 && second - first != 5))
        return false;
    const size_t third = text.find(' ', second + 1);
    if (third == std::string::npos || third - second != 5)
        return false;
    date.day = small_number(text.substr(0, first));
    date.month = month_from_name(text.substr(first + 1, second - first - 1).c_str());
    date.year = small_number(text.substr(second + 1, 4));
    date.time_of_day = text.substr(third + 1);
    date.time_of_day.erase(date.time_of_day.find_last_not_of(' ') + 1);
    return date.day >= 1 && date.day <= 31 && date.month > 0 && date.year >= 0;
}

// The value with its encoded words decoded and the text around them read
// as header_text_to_utf8 reads it.
std::string decoded_words(const char* value)
{
    std::string result;
    std::string literal;
    bool after_word = false;
    const char* p = value;
    while (*p) {
        std::string decoded;
        const char* next = parse_encoded_word(p, decoded);
        if (!next) {
            literal += *p++;
            continue;
        }
        // RFC 2047: white space between adjacent encoded words is not text.
        if (!(after_word && is_white_space(literal)))
            result += header_text_to_utf8(literal.data(), literal.size());
        literal.clear();
        result += decoded;
        after_word = true;
        p = next;
    }
    result += header_text_to_utf8(literal.data(), literal.size());
    return result;
}

// The cached header block of message n, or null when there is none to read.
const char* cached_headers(Pop3Client& client, int n)
{
    if (n <= 0 || !client.is_logged_in())
        return nullptr;
    const char* headers = client.header_block(n);
    return headers && *headers ? headers : nullptr;
}

}  // namespace

const char* header_field_value(const char* headers, const char* name)
{
    static std::string shared;
    const char* value = find_header(headers, name);
    if (!value)
        return nullptr;
    return store(shared, std::string(value, static_cast<size_t>(end_of_line(value) - value)));
}

const char* folded_header_value(const char* headers, const char* name)
{
    static char area[kFoldedValueCapacity];
    area[0] = '\0';
    const char* p = find_header(headers, name);
    if (!p)
        return nullptr;
    size_t used = 0;
    for (int line = 0; line < kMaxFoldedLines; ++line) {
        const char* stop = end_of_line(p);
        const size_t length = static_cast<size_t>(stop - p);
        if (length < kFoldedValueCapacity - used) {
            memcpy(area + used, p, length);
            used += length;
            area[used] = '\0';
        }
        p = next_line_start(stop);
        if (*p != ' ')
            break;
        while (*p == ' ')
            ++p;
    }
    return area;
}

const char* transfer_encoding_of(const char* headers)
{
    return header_field_value(headers, "Content-Transfer-Encoding: ");
}

const char* content_type_of(const char* headers)
{
    static std::string shared;
    std::string value;
    if (!headers || !find_header_field(TextSpan{headers, text_end(headers)}, "Content-Type", &value))
        return nullptr;
    return store(shared, parse_structured_field(value).value);
}

namespace {

// A parameter of the Content-Type field as written, or null.
const char* content_type_parameter(const char* headers, const char* name, std::string& shared)
{
    std::string value;
    if (!headers || !find_header_field(TextSpan{headers, text_end(headers)}, "Content-Type", &value))
        return nullptr;
    const std::string* parameter = raw_parameter(parse_structured_field(value), name);
    return parameter ? store(shared, *parameter) : nullptr;
}

}  // namespace

const char* content_charset_of(const char* headers)
{
    static std::string shared;
    return content_type_parameter(headers, "charset", shared);
}

const char* message_boundary(const char* headers)
{
    static std::string shared;
    return content_type_parameter(headers, "boundary", shared);
}

const char* boundary_delimiter_line(const char* headers)
{
    static std::string shared;
    const char* boundary = message_boundary(headers);
    if (!boundary)
        return nullptr;
    return store(shared, std::string("--") + boundary);
}

bool is_multipart_message(const char* headers)
{
    const char* boundary = message_boundary(headers);
    if (!boundary || !*boundary)
        return false;
    const char* type = content_type_of(headers);
    return type && strncasecmp(type, "multipart/", 10) == 0;
}

std::string decode_header_words(const char* value) { return value ? decoded_words(value) : std::string(); }

const char* decode_encoded_word(const char* value)
{
    static std::string shared;
    const char* tag = value && *value ? charset_tag_of(value) : nullptr;
    if (!tag)
        return value;
    return store(shared, tag + decoded_words(value));
}

std::string header_display_text(const char* headers, const char* name)
{
    std::string value = decoded_words(unfolded_header_value(headers, name).c_str());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

std::string decoded_header_text(const char* value)
{
    for (const char* introducer : kSubjectEncodings)
        if (contains_nocase(value, introducer))
            return decode_encoded_word(value);
    return header_text_to_utf8(value, strlen(value));
}

const char* message_subject(const char* headers, bool strip_spam_tag)
{
    static std::string shared;
    if (!find_header(headers, "Subject: "))
        return store(shared, kNoSubject);
    const std::string value = unfolded_header_value(headers, "Subject: ");
    const size_t tag_length = strlen(kSpamTag);
    const bool tagged = strncasecmp(value.c_str(), kSpamTag, tag_length) == 0 && value.size() > tag_length;
    return store(shared, decoded_header_text(value.c_str() + (strip_spam_tag && tagged ? tag_length : 0)));
}

const char* header_address_text(const char* headers, const char* name)
{
    static std::string shared;
    const std::string value = unfolded_header_value(headers, name);
    std::string text = header_text_to_utf8(value.data(), value.size());
    text.erase(0, text.find_first_not_of('"'));
    text.erase(0, text.find_first_not_of('<'));
    const size_t at = text.find('@');
    if (at == std::string::npos)
        return store(shared, kNoFromAddress);
    const size_t start = text.find_last_of(" <", at);
    std::string address = text.substr(start == std::string::npos ? 0 : start + 1);
    address.erase(address.find_last_not_of("\"\r\n\t> ") + 1);
    address.erase(0, address.find_first_not_of('"'));
    return store(shared, address.empty() ? std::string(kNoFromAddress) : address);
}

const char* hdr_email_html(const char* headers, const char* name, int width, const char* css_class)
{
    static std::string shared;
    const char* result = nullptr;
    if (name && *name)
        result = store(shared, email_html(headers, name, width, css_class));
    check_heap("EXIT hdr_email_html()");
    return result;
}

const char* message_date_text(const char* headers)
{
    static std::string shared;
    const char* value = header_field_value(headers, "Date: ");
    if (!value || !*value)
        return store(shared, kNoDate);
    std::string date = value;
    // The zone goes; a '-' of the date itself cuts it as well.
    size_t zone = date.find('+');
    if (zone == std::string::npos)
        zone = date.find('-');
    date = date.substr(0, std::min(zone, kDateLimit));
    const size_t comma = date.find(',');
    if (comma != std::string::npos)
        date.erase(0, comma + 1);
    date.erase(0, date.find_first_not_of(' '));
    date.erase(0, date.find_first_not_of('0'));
    return store(shared, header_text_to_utf8(date.data(), date.size()));
}

const char* inbox_date_text(const char* headers)
{
    static std::string shared;
    std::string text = message_date_text(headers);
    text.erase(0, text.find_first_not_of(' '));
    InboxDate date;
    if (!read_inbox_date(text, date))
        return store(shared, "");
    std::tm today{};
    now_tm(&today);
    if (date.day == today.tm_mday && date.month == today.tm_mon + 1 && date.year == today.tm_year + 1900)
        return store(shared, date.time_of_day);
    return store(shared, format_text("%2.2i/%s/%4.4i", date.day, kMonthNames[date.month - 1], date.year));
}

const char* header_field_value(Pop3Client& client, const char* name, int n)
{
    return header_field_value(cached_headers(client, n), name);
}

const char* folded_header_value(Pop3Client& client, const char* name, int n)
{
    return folded_header_value(cached_headers(client, n), name);
}

const char* transfer_encoding_of(Pop3Client& client, int n) { return transfer_encoding_of(cached_headers(client, n)); }

const char* content_type_of(Pop3Client& client, int n) { return content_type_of(cached_headers(client, n)); }

const char* message_boundary(Pop3Client& client, int n) { return message_boundary(cached_headers(client, n)); }

const char* boundary_delimiter_line(Pop3Client& client, int n)
{
    return boundary_delimiter_line(cached_headers(client, n));
}

bool is_multipart_message(Pop3Client& client, int n) { return is_multipart_message(cached_headers(client, n)); }

const char* message_subject(Pop3Client& client, int n, bool strip_spam_tag)
{
    return message_subject(cached_headers(client, n), strip_spam_tag);
}

const char* header_address_text(Pop3Client& client, const char* name, int n)
{
    return header_address_text(cached_headers(client, n), name);
}

const char* hdr_email_html(Pop3Client& client, const char* name, int n, int width, const char* css_class)
{
    if (n <= 0) {
        check_heap("EXIT hdr_email_html()");
        return nullptr;
    }
    return hdr_email_html(cached_headers(client, n), name, width, css_class);
}

const char* hdr_from_html(Pop3Client& client, int n, int width) { return hdr_email_html(client, "From: ", n, width, "a"); }

const char* hdr_to_html(Pop3Client& client, int n, int width) { return hdr_email_html(client, "To: ", n, width, "a"); }

const char* hdr_cc_html(Pop3Client& client, int n, int width) { return hdr_email_html(client, "Cc: ", n, width, "a"); }

const char* message_date_text(Pop3Client& client, int n)
{
    return n <= 0 ? nullptr : message_date_text(cached_headers(client, n));
}

const char* inbox_date_text(Pop3Client& client, int n)
{
    return n <= 0 ? nullptr : inbox_date_text(cached_headers(client, n));
}

}  // namespace wrenly
