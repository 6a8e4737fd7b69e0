#include "webmail/mail/charset_text.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <strings.h>

namespace wrenly {

namespace {

constexpr char kFallbackCharset[] = "WINDOWS-1252";
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr size_t kMaxCharsetName = 40;

// Names mail uses that iconv knows by another name.
struct CharsetAlias {
    const char* mail_name;
    const char* iconv_name;
};
constexpr CharsetAlias kAliases[] = {
    {"unicode-1-1-utf-7", "UTF-7"},
    {"x-unknown", kFallbackCharset},
    {"unknown-8bit", kFallbackCharset},
};

// Only plain names reach iconv_open: its "//" suffixes would change how it
// treats bad bytes.
bool is_plain_charset_name(const char* name)
{
    const size_t n = strlen(name);
    if (n == 0 || n > kMaxCharsetName)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

const char* iconv_name_of(const char* charset)
{
    if (!charset || !is_plain_charset_name(charset))
        return kFallbackCharset;
    for (const CharsetAlias& alias : kAliases)
        if (strcasecmp(alias.mail_name, charset) == 0)
            return alias.iconv_name;
    return charset;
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

iconv_t open_converter(const char* charset)
{
    iconv_t converter = cached_converter(iconv_name_of(charset));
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

}  // namespace

std::string text_to_utf8(const char* bytes, size_t length, const char* charset)
{
    std::string out;
    if (!bytes)
        return out;
    length = length_before_nul(bytes, length);
    if (length == 0)
        return out;
    // The common case needs no conversion, only the check.
    if (charset && strcasecmp(charset, "utf-8") == 0 && is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    iconv_t converter = open_converter(charset);
    if (converter == kNoConverter)
        return out;
    std::string input(bytes, length);
    out.reserve(length + length / 8);
    convert_all(converter, input.data(), input.size(), out);
    return out;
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
