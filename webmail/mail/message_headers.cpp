#include "webmail/mail/message_headers.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/response.h"
#include "toolkit/text.h"
#include "webmail/mail/address_list.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/mime_parameters.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

constexpr size_t kMaxNameLength = 254;
// Longer words are left as written, so that one search for a word's end
// never reads far into a hostile header.
constexpr size_t kMaxEncodedWord = 8192;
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

const char* text_end(const char* text) { return text + strlen(text); }

bool is_wsp(char c) { return c == ' ' || c == '\t'; }

const char* skip_wsp(const char* p)
{
    while (is_wsp(*p))
        ++p;
    return p;
}

// A header line "name:" matches the name given with its colon ("Subject: "),
// ASCII case-insensitively, with optional blanks before and after the colon.
const char* value_after_name(const char* line, std::string_view field)
{
    if (strncasecmp(line, field.data(), field.size()) != 0)
        return nullptr;
    const char* colon = skip_wsp(line + field.size());
    return *colon == ':' ? skip_wsp(colon + 1) : nullptr;
}

// The value start of the header name at the start of a line of the header
// block (which ends at its first empty line), or null.
const char* find_header(const char* headers, const char* name)
{
    if (!headers || !*headers || !name || !*name)
        return nullptr;
    std::string_view field(name, strnlen(name, kMaxNameLength));
    field = field.substr(0, field.find(':'));
    while (!field.empty() && is_wsp(field.back()))
        field.remove_suffix(1);
    if (field.empty())
        return nullptr;
    for (const char* line = headers; *line && *line != '\r' && *line != '\n';) {
        if (const char* value = value_after_name(line, field))
            return value;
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

std::string decode_q_bytes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            // An '=' without two hexadecimal digits stays, as Python keeps it.
            out += text[i];
        }
    }
    return out;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// B text read as Python's email reads it: other characters are skipped,
// padding ends the text, missing padding is supplied; one character too
// many for a byte leaves the text as written.
std::string decode_b_bytes(std::string_view text)
{
    std::string out;
    unsigned bits = 0;
    int values = 0;
    int pads = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0) {
            if (c == '=' && values >= 2 && values + ++pads >= 4)
                break;
            continue;
        }
        pads = 0;
        bits = (bits << 6) | static_cast<unsigned>(value);
        if (++values == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            values = 0;
        }
    }
    if (values == 1)
        return std::string(text);
    if (values >= 2)
        out += static_cast<char>(bits >> (values == 2 ? 4 : 10));
    if (values == 3)
        out += static_cast<char>(bits >> 2);
    return out;
}

// Where each "?=" of a value starts, so that finding the ends of its words
// reads the value once.
std::vector<size_t> word_closes(std::string_view value)
{
    std::vector<size_t> closes;
    for (size_t at = value.find("?="); at != std::string_view::npos; at = value.find("?=", at + 1))
        closes.push_back(at);
    return closes;
}

size_t next_close(const std::vector<size_t>& closes, size_t from)
{
    const auto it = std::lower_bound(closes.begin(), closes.end(), from);
    return it == closes.end() ? std::string_view::npos : *it;
}

struct EncodedWord {
    std::string charset;  // without its RFC 2231 language
    std::string bytes;
    size_t end = 0;  // just after its "?="
};

// Reads the encoded word that starts at "=?" as Python's email does: it ends
// at the first "?=" (at the next one when that "?=" begins a Q escape
// "=XX"), and splits at '?' into exactly charset, letter and text.
bool read_encoded_word(std::string_view value, size_t at, const std::vector<size_t>& closes, EncodedWord& word)
{
    const size_t start = at + 2;
    size_t close = next_close(closes, start);
    if (close == std::string_view::npos)
        return false;
    size_t end = close + 2;
    const std::string_view first = value.substr(start, close - start);
    if (end + 1 < value.size() && hex_digit_value(value[end]) >= 0 && hex_digit_value(value[end + 1]) >= 0 &&
        std::count(first.begin(), first.end(), '?') < 2) {
        close = std::min(next_close(closes, end), value.size());
        end = std::min(close + 2, value.size());
    }
    if (end - at > kMaxEncodedWord)
        return false;
    const std::string_view inner = value.substr(start, close - start);
    const size_t charset_end = inner.find('?');
    const size_t letter_end = charset_end == std::string_view::npos ? charset_end : inner.find('?', charset_end + 1);
    if (letter_end != charset_end + 2 || inner.find('?', letter_end + 1) != std::string_view::npos)
        return false;
    const char letter = static_cast<char>(inner[charset_end + 1] | 0x20);
    const std::string_view text = inner.substr(letter_end + 1);
    if (letter == 'q')
        word.bytes = decode_q_bytes(text);
    else if (letter == 'b')
        word.bytes = decode_b_bytes(text);
    else
        return false;
    const std::string_view charset = inner.substr(0, charset_end);
    word.charset = charset.substr(0, charset.find('*'));
    word.end = end;
    return true;
}

// True when the text holds "=?charset?q?...?=" somewhere: Python's email
// then splits the text at its first "=?", so a word glued to text decodes.
bool holds_word_pattern(std::string_view text)
{
    for (size_t at = text.find("=?"); at != std::string_view::npos; at = text.find("=?", at + 1)) {
        const size_t mark = text.find('?', at + 2);
        if (mark == std::string_view::npos || mark + 2 >= text.size())
            return false;
        const char letter = static_cast<char>(text[mark + 1] | 0x20);
        if ((letter == 'q' || letter == 'b') && text[mark + 2] == '?')
            return text.find("?=", mark + 3) != std::string_view::npos;
    }
    return false;
}

struct DecodedWords {
    std::string text;
    std::vector<std::string> charsets;  // of the words decoded, in order
};

// Adjacent words of one charset are converted together: a mailer may cut a
// character between them. White space between two words is not text.
struct WordDecoder {
    DecodedWords out;
    std::string literal;  // raw text since the last word
    bool in_words = false;
    std::string charset;
    std::string bytes;
};

void end_words(WordDecoder& decoder)
{
    if (decoder.in_words)
        decoder.out.text += text_to_utf8(decoder.bytes.data(), decoder.bytes.size(), decoder.charset.c_str());
    decoder.bytes.clear();
    decoder.in_words = false;
}

void end_literal(WordDecoder& decoder)
{
    decoder.out.text += header_text_to_utf8(decoder.literal.data(), decoder.literal.size());
    decoder.literal.clear();
}

void add_word(WordDecoder& decoder, const EncodedWord& word)
{
    const bool adjacent = decoder.in_words && decoder.literal.find_first_not_of(" \t") == std::string::npos;
    if (adjacent)
        decoder.literal.clear();
    if (!adjacent || strcasecmp(decoder.charset.c_str(), word.charset.c_str()) != 0) {
        end_words(decoder);
        end_literal(decoder);
        decoder.charset = word.charset;
        decoder.in_words = true;
    }
    decoder.bytes += word.bytes;
    decoder.out.charsets.push_back(word.charset);
}

size_t token_end(std::string_view value, size_t at)
{
    const size_t end = value.find_first_of(" \t", at);
    return end == std::string_view::npos ? value.size() : end;
}

// The value with every encoded word decoded and the text around them read as
// header_text_to_utf8 reads it, as Python's email reads unstructured text.
DecodedWords decode_words(std::string_view value)
{
    WordDecoder decoder;
    const std::vector<size_t> closes = word_closes(value);
    for (size_t at = 0; at < value.size();) {
        size_t end = at + 1;
        if (is_wsp(value[at])) {
            end = value.find_first_not_of(" \t", at);
            end = end == std::string_view::npos ? value.size() : end;
        } else if (value.compare(at, 2, "=?") == 0) {
            EncodedWord word;
            if (read_encoded_word(value, at, closes, word)) {
                add_word(decoder, word);
                at = word.end;
                continue;
            }
            end = token_end(value, at);
        } else {
            end = token_end(value, at);
            const std::string_view token = value.substr(at, end - at);
            if (holds_word_pattern(token))
                end = at + token.find("=?");
        }
        decoder.literal.append(value.substr(at, end - at));
        at = end;
    }
    end_words(decoder);
    end_literal(decoder);
    return decoder.out;
}

// The tag of the first charset, in the order of kCharsetTags, among the
// words decoded; null when none has one.
const char* charset_tag_of(const std::vector<std::string>& charsets)
{
    for (const CharsetTag& entry : kCharsetTags)
        for (const std::string& charset : charsets)
            if (starts_with_nocase(charset, entry.introducer + 2))
                return entry.tag;
    return nullptr;
}

std::u32string without_leading(std::u32string text, char32_t c)
{
    const size_t n = text.find_first_not_of(c);
    return n == std::u32string::npos ? std::u32string() : text.substr(n);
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
    // A quoted local part may hold '@'; the domain cannot.
    const size_t at = address.rfind(U'@');
    if (width == 0)
        return address;
    if (width < 0)
        return first_chars(address.substr(0, at), -static_cast<long>(width));
    const long shown = std::max<long>(static_cast<long>(at), width);
    return first_chars(address, shown) + (static_cast<long>(address.size()) > width ? ellipsis : U"");
}

// The header's value unfolded, without blanks at its end.
std::string address_header_value(const char* headers, const char* name)
{
    std::string value = unfolded_header_value(headers, name);
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

// The first mailbox of the list that has a domain: the one linked and
// replied to. False when there is none.
bool first_mailbox(const std::string& value, Mailbox& mailbox)
{
    for (Mailbox& candidate : address_list_mailboxes(value)) {
        if (candidate.address.find('@') != std::string::npos) {
            mailbox = std::move(candidate);
            return true;
        }
    }
    return false;
}

std::string email_html(const char* headers, const char* name, int width, const char* css_class)
{
    const std::string value = address_header_value(headers, name);
    if (value.empty() || value == "<>")
        return kNoSender;
    std::string html;
    Mailbox mailbox;
    if (!first_mailbox(value, mailbox)) {
        const std::u32string text = utf8_to_code_points(header_text_to_utf8(value.data(), value.size()));
        const std::u32string e = without_leading(without_leading(without_leading(text, U'"'), U'\''), U'<');
        append_html_escaped(html, decoded_header_text(code_points_to_utf8(e).c_str()).c_str());
        return html;
    }
    const std::u32string address = utf8_to_code_points(header_text_to_utf8(mailbox.address.data(), mailbox.address.size()));
    const std::u32string shown_name = utf8_to_code_points(decoded_header_text(mailbox.name.c_str()));
    html = "<a class=\"";
    append_html_escaped(html, css_class);
    html += "\" href=\"mailto:";
    append_html_escaped(html, code_points_to_utf8(address).c_str());
    html += "\">";
    const std::u32string link_text = address_link_text(shown_name + address, address, shown_name.size(), width);
    append_html_escaped(html, code_points_to_utf8(link_text).c_str());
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
    if (!find_header(headers, name))
        return nullptr;
    return store(shared, unfolded_header_value(headers, name));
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
        if (!is_wsp(*p))
            break;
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
    const StructuredField field = parse_structured_field(value);
    const std::string* parameter = raw_parameter(field, name);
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

std::string decode_header_words(const char* value) { return value ? decode_words(value).text : std::string(); }

const char* decode_encoded_word(const char* value)
{
    static std::string shared;
    if (!value || !*value)
        return value;
    const DecodedWords words = decode_words(value);
    if (words.charsets.empty())
        return value;
    const char* tag = charset_tag_of(words.charsets);
    return store(shared, (tag ? tag : "") + words.text);
}

std::string header_display_text(const char* headers, const char* name)
{
    std::string value = decode_words(unfolded_header_value(headers, name)).text;
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

std::string decoded_header_text(const char* value)
{
    const DecodedWords words = decode_words(value);
    const char* tag = charset_tag_of(words.charsets);
    return (tag ? tag : "") + words.text;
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
    Mailbox mailbox;
    if (!first_mailbox(address_header_value(headers, name), mailbox))
        return store(shared, kNoFromAddress);
    return store(shared, header_text_to_utf8(mailbox.address.data(), mailbox.address.size()));
}

const char* hdr_email_html(const char* headers, const char* name, int width, const char* css_class)
{
    static std::string shared;
    return name && *name ? store(shared, email_html(headers, name, width, css_class)) : nullptr;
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
    if (n <= 0)
        return nullptr;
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
