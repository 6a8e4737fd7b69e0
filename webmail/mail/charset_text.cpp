#include "webmail/mail/charset_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <string_view>
#include <strings.h>

namespace wrenly {

namespace {

constexpr char kFallbackCharset[] = "WINDOWS-1252";
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr size_t kMaxCharsetName = 40;

// Names mail uses that iconv knows by another name, or that mailers write
// for a wider set than they name.
struct CharsetAlias {
    const char* mail_name;
    const char* iconv_name;
};
constexpr CharsetAlias kAliases[] = {
    {"unicode-1-1-utf-7", "UTF-7"},
    // Python reads us-ascii words that carry 8-bit bytes as UTF-8.
    {"us-ascii", "UTF-8"},
    {"ascii", "UTF-8"},
    {"utf8", "UTF-8"},
    // Korean mailers label CP949 text with the name of its base set.
    {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601", "CP949"},
    {"euc-kr", "CP949"},
    // Chinese mailers label GBK text gb2312; GB18030 reads both.
    {"gb2312", "GB18030"},
    {"gbk", "GB18030"},
    {"x-gbk", "GB18030"},
    {"cp936", "GB18030"},
    {"euc-cn", "GB18030"},
    // iconv's SHIFT_JIS reads the backslash and the tilde as yen and overline.
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"x-sjis", "CP932"},
    {"sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"windows-31j", "CP932"},
    // The -i and -e forms name the text's direction, not other letters.
    {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"x-mac-cyrillic", "MACCYRILLIC"},
    {"x-unknown", kFallbackCharset},
    {"unknown-8bit", kFallbackCharset},
};

// Only plain names reach iconv_open: its "//" suffixes would change how it
// treats bad bytes.
bool is_plain_charset_name(std::string_view name)
{
    if (name.empty() || name.size() > kMaxCharsetName)
        return false;
    for (const char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

// The iconv name of a charset label, without the language RFC 2231 adds
// after "*" ("utf-8*en").
std::string iconv_name_of(const char* charset)
{
    if (!charset)
        return kFallbackCharset;
    std::string_view name(charset);
    name = name.substr(0, name.find('*'));
    if (!is_plain_charset_name(name))
        return kFallbackCharset;
    for (const CharsetAlias& alias : kAliases)
        if (name.size() == strlen(alias.mail_name) && strncasecmp(alias.mail_name, name.data(), name.size()) == 0)
            return alias.iconv_name;
    return std::string(name);
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
// Converters kept for the request; a message rarely uses more charsets.
constexpr size_t kCachedConverters = 8;

// A converter by the name it was asked for; kNoConverter for a name iconv
// does not know, so that it is not looked up again.
struct CachedConverter {
    std::string name;
    iconv_t converter = kNoConverter;
};

CachedConverter g_converters[kCachedConverters];
size_t g_next_converter = 0;

// Opening a converter costs more than most conversions, so one per name
// serves the whole request.
iconv_t cached_converter(const char* name)
{
    for (const CachedConverter& cached : g_converters)
        if (!cached.name.empty() && strcasecmp(cached.name.c_str(), name) == 0)
            return cached.converter;
    CachedConverter& slot = g_converters[g_next_converter];
    g_next_converter = (g_next_converter + 1) % kCachedConverters;
    if (slot.converter != kNoConverter)
        iconv_close(slot.converter);
    slot.name = name;
    slot.converter = iconv_open("UTF-8", name);
    return slot.converter;
}

iconv_t open_converter(const std::string& name)
{
    iconv_t converter = cached_converter(name.c_str());
    if (converter == kNoConverter)
        converter = cached_converter(kFallbackCharset);
    // A use cut short must not leave shift state for the next one.
    if (converter != kNoConverter)
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    return converter;
}

void convert_all(iconv_t converter, char* in, size_t in_left, std::string& out)
{
    char chunk[4096];
    while (in_left > 0) {
        char* out_pos = chunk;
        size_t out_left = sizeof chunk;
        const size_t done = iconv(converter, &in, &in_left, &out_pos, &out_left);
        out.append(chunk, static_cast<size_t>(out_pos - chunk));
        if (done != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or a sequence cut off at the end: one replacement per bad byte.
        out += kReplacement;
        ++in;
        --in_left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out_pos = chunk;
    size_t out_left = sizeof chunk;
    iconv(converter, nullptr, nullptr, &out_pos, &out_left);
    out.append(chunk, static_cast<size_t>(out_pos - chunk));
}

size_t length_before_nul(const char* bytes, size_t length)
{
    const void* nul = memchr(bytes, '\0', length);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
}

// A NUL byte is no text a page can show, and must not end what follows it.
std::string without_nul(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

std::string converted_text(const char* bytes, size_t length, const char* charset)
{
    std::string out;
    const std::string name = iconv_name_of(charset);
    // The common case needs no conversion, only the check.
    if (strcasecmp(name.c_str(), "utf-8") == 0 && is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    iconv_t converter = open_converter(name);
    if (converter == kNoConverter)
        return out;
    std::string input(bytes, length);
    out.reserve(length + length / 8);
    convert_all(converter, input.data(), input.size(), out);
    return out;
}

}  // namespace

std::string text_to_utf8(const char* bytes, size_t length, const char* charset)
{
    if (!bytes || length == 0)
        return std::string();
    return without_nul(converted_text(bytes, length, charset));
}

std::string header_text_to_utf8(const char* bytes, size_t length)
{
    if (!bytes)
        return std::string();
    length = length_before_nul(bytes, length);
    if (is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    return text_to_utf8(bytes, length, kFallbackCharset);
}

}  // namespace wrenly
