#include "webmail/mail/outgoing_message.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/environment.h"
#include "toolkit/tokens.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/socket_transport.h"

namespace wrenly {

namespace {

constexpr char kWordStart[] = "=?utf-8?b?";
constexpr char kWordEnd[] = "?=";
constexpr size_t kWordOverhead = sizeof kWordStart - 1 + sizeof kWordEnd - 1;
// RFC 2047 2: an encoded word is at most 75 characters long.
constexpr size_t kMaxWordLength = 75;
constexpr char kFold[] = "\r\n ";
constexpr size_t kMaxDomainLength = 253;
constexpr size_t kMessageIdRandomBytes = 16;
// RFC 5322 2.1.1: lines should stay within 78 characters.
constexpr size_t kFoldWidth = 78;
// Longer identifiers than any mailer makes are taken for junk.
constexpr size_t kMaxMessageIdLength = 250;

bool has_8bit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Index of what closes the quote or '<' at open (a quoted string's
// backslash escapes skipped), npos when nothing does.
size_t closing_index(std::string_view text, size_t open)
{
    // The caller must already have found a quote or '<' at open, since anything but a quote is
    // taken to close with '>'. A backslash escapes only inside quotes; between angle brackets it
    // is a plain character.
    const char close = text[open] == '"' ? '"' : '>';
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (close == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == close) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string trimmed_blanks(std::string_view text)
{
    // Only spaces are trimmed, which is enough for list pieces because split_address_list has
    // turned their tabs into spaces. Text of nothing but spaces gives an empty string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::string();
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The inside of a quoted string without its escapes; other text unchanged.
std::string unquoted(const std::string& text)
{
    // The quote that opens the text must close at its last character. A name such as "A" "B"
    // therefore comes back as typed, with its quotes.
    if (text.size() < 2 || text[0] != '"' || closing_index(text, 0) != text.size() - 1)
        return text;
    std::string inside;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        inside += text[i];
    }
    return inside;
}

std::string base64_text(std::string_view bytes)
{
    // The length from libsodium includes a terminating NUL, which the resize below drops again.
    // Three bytes need 4 + 1 = 5 characters of room; no bytes need 1 and give an empty string.
    const size_t capacity = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string base64(capacity, '\0');
    sodium_bin2base64(base64.data(), capacity, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    base64.resize(capacity - 1);
    return base64;
}

std::string encoded_word(std::string_view bytes) { return kWordStart + base64_text(bytes) + kWordEnd; }

// Bytes of whole characters from at that fit into a word of room columns.
size_t word_bytes(const std::string& text, size_t at, size_t room)
{
    // Base64 turns 3 bytes into 4 columns, so only whole groups are counted and no word before the
    // last needs a larger room. With room 76 the word limit of 75 applies: 75 - 12 = 63 columns,
    // 15 groups, 45 bytes, a word of 72 columns. Room below 16 gives 0, and the caller has to fold
    // first.
    const size_t limit = room > kWordOverhead ? (std::min(room, kMaxWordLength) - kWordOverhead) / 4 * 3 : 0;
    return utf8_cut_length(text.c_str() + at, limit);
}

bool is_plain_domain(std::string_view name)
{
    // The empty test has to come first, because front() and back() need a character. A bracketed
    // address literal or a name with 8-bit letters is refused, and make_message_id then tries its
    // next choice.
    if (name.empty() || name.size() > kMaxDomainLength || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// RFC 5322 3.2.3 atext, less what readers take for an encoded word.
bool is_plain_word(std::string_view word)
{
    static constexpr std::string_view kAtextSymbols = "!#$%&'*+-/=?^_`{|}~";
    return !word.empty() && !word.starts_with("=?") && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kAtextSymbols.find(c) != std::string_view::npos;
    });
}

std::vector<std::string_view> blank_separated_words(std::string_view text)
{
    // The views point into text, so the string behind them must outlive them; phrase_text keeps
    // its converted copy for that reason. Two blanks in a row give end == at, and no empty word is
    // added.
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// RFC 2045 5.1: a type and a subtype of token characters.
bool is_plain_media_type(std::string_view type)
{
    // The slash is itself in the set, so "a/b/c" is refused, as is "text/plain; charset=x" for its
    // semicolon and blank. CR and LF fail the c > ' ' test, which keeps an accepted type on its
    // header line.
    static constexpr std::string_view kTspecials = "()<>@,;:\\\"/[]?=";
    const size_t slash = type.find('/');
    auto is_token = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return c > ' ' && c < 0x7F && kTspecials.find(c) == std::string_view::npos;
        });
    };
    return slash != std::string_view::npos && is_token(type.substr(0, slash)) && is_token(type.substr(slash + 1));
}

// The file name without a directory part (old browsers sent whole paths)
// or control characters.
std::string clean_file_name(std::string_view name)
{
    // Either slash ends a directory part, so "C:\docs\a.txt" becomes "a.txt". A name that ends in
    // a slash leaves nothing and becomes "attachment".
    const size_t slash = name.find_last_of("/\\");
    const std::string utf8 = utf8_text(slash == std::string_view::npos ? name : name.substr(slash + 1));
    std::string clean;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean += c;
    }
    return clean.empty() ? "attachment" : clean;
}

// The parameter key="name" or, for a name that cannot be quoted as it is,
// RFC 2231 key*0*=utf-8''... sections, each on a line of its own.
std::string name_parameter(std::string_view key, const std::string& name)
{
    const bool quotable = std::all_of(name.begin(), name.end(), [](char c) {
        return c >= ' ' && c < 0x7F && c != '"' && c != '\\';
    });
    if (quotable)
        return ";\r\n " + std::string(key) + "=\"" + name + "\"";
    static constexpr std::string_view kAttrSymbols = "!#$&+-.^_`|~";
    std::vector<std::string> sections(1, "utf-8''");
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           kAttrSymbols.find(c) != std::string_view::npos;
        const std::string piece = plain ? std::string(1, c) : std::string("%") + byte_to_hex(byte);
        // " key*NN*=" and the closing ";" leave this much of 76 columns.
        if (sections.back().size() + piece.size() > kEncodedLineWidth - key.size() - 8)
            sections.emplace_back();
        sections.back() += piece;
    }
    std::string out;
    for (size_t i = 0; i < sections.size(); ++i)
        out += ";\r\n " + std::string(key) + "*" + std::to_string(i) + "*=" + sections[i];
    return out;
}

bool ends_line(std::string_view text, size_t next)
{
    // The end of the text counts as a line end. A CR counts only with an LF after it, since a lone
    // CR is data that quoted_printable_text writes as =0D.
    return next >= text.size() || text[next] == '\n' || (text[next] == '\r' && next + 1 < text.size() &&
                                                          text[next + 1] == '\n');
}

// RFC 2047 "=?utf-8?b?...?=" words of whole characters of utf8 from
// column, folded with CR LF and a space so that no line passes 76 columns.
std::string encoded_words(const std::string& utf8, size_t column)
{
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const size_t taken = word_bytes(utf8, at, kEncodedLineWidth > column ? kEncodedLineWidth - column : 0);
        if (taken > 0) {
            const std::string word = encoded_word(std::string_view(utf8).substr(at, taken));
            out += word;
            column += word.size();
            at += taken;
        }
        // White space between two encoded words is no part of the text.
        if (at < utf8.size()) {
            out += kFold;
            column = 1;
        }
    }
    return out;
}

// The text cut before each blank: "a  b" gives "a", " ", " b".
std::vector<std::string_view> pieces_before_blanks(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at + 1), text.size());
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// label and the identifiers, a blank between two, folded before one that
// would take its line past 78 columns.
std::string identifier_line(const char* label, const std::vector<std::string>& ids)
{
    std::string line = label;
    size_t column = line.size();
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && column + 1 + ids[i].size() > kFoldWidth) {
            line += kFold;
            column = 1;
        } else if (i > 0) {
            line += ' ';
            ++column;
        }
        line += ids[i];
        column += ids[i].size();
    }
    return line;
}

}  // namespace

std::vector<std::string> split_address_list(const char* list)
{
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        std::string trimmed = trimmed_blanks(piece);
        if (!trimmed.empty())
            pieces.push_back(trimmed);
        piece.clear();
    };
    // A null list is read as an empty one and gives no pieces. The list "Sales, EU" <s>; t gives
    // two: the comma is copied along with its quoted string, and only the semicolon separates.
    const std::string_view text = list ? list : "";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',' || text[i] == ';') {
            flush();
            continue;
        }
        // A quoted string or a bracketed address goes whole into the piece.
        const size_t close = text[i] == '"' || text[i] == '<' ? closing_index(text, i) : std::string_view::npos;
        // Without a closing character only the quote or bracket itself is copied, so separators
        // after it still split the list.
        const size_t last = close == std::string_view::npos ? i : close;
        for (size_t k = i; k <= last; ++k)
            piece += text[k] == '\t' ? ' ' : text[k];
        i = last;
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return pieces;
}

MailRecipient read_recipient(std::string_view piece)
{
    MailRecipient recipient;
    const std::string_view text = trimmed_line_breaks(piece);
    recipient.typed = text;
    // typed is already set here, so the caller can still show what was refused while the empty
    // address marks it as unusable.
    if (!is_single_line(text))
        return recipient;
    size_t open = std::string_view::npos;
    size_t close = std::string_view::npos;
    // Quoted strings are jumped over, so a '<' inside a quoted name is not taken for the address.
    // The first bracket that closes ends the search; whatever follows its '>' stays in typed but
    // reaches neither address nor name.
    for (size_t i = 0; i < text.size() && open == std::string_view::npos; ++i) {
        const size_t end = text[i] == '"' || text[i] == '<' ? closing_index(text, i) : std::string_view::npos;
        if (text[i] == '<' && end != std::string_view::npos) {
            open = i;
            close = end;
        } else if (end != std::string_view::npos) {
            i = end;
        }
    }
    if (open == std::string_view::npos) {
        recipient.address = text;
        return recipient;
    }
    recipient.address = trimmed_blanks(text.substr(open + 1, close - open - 1));
    recipient.name = unquoted(trimmed_blanks(text.substr(0, open)));
    return recipient;
}

std::string recipient_header_text(const MailRecipient& recipient, size_t column)
{
    if (!has_8bit(recipient.name))
        return recipient.typed;
    std::string out = phrase_text(recipient.name, column);
    const std::string address = "<" + recipient.address + ">";
    // Only the last line of the folded name counts for the room left. Without a fold that line
    // also holds the column characters already in front of the name.
    const size_t end = out.rfind('\n');
    const size_t last = end == std::string::npos ? column + out.size() : out.size() - end - 1;
    out += last + 1 + address.size() > kEncodedLineWidth ? kFold : " ";
    return out + address;
}

std::string phrase_text(std::string_view name, size_t column)
{
    const std::string utf8 = utf8_text(name);
    const std::vector<std::string_view> words = blank_separated_words(utf8);
    std::string out;
    for (size_t i = 0; i < words.size();) {
        // A run of words that cannot stand as they are is encoded whole:
        // the blanks inside it go into the encoded text, while the blank
        // beside a plain word stays a blank (RFC 2047 6.2 drops only the
        // white space between two encoded words).
        const bool plain = is_plain_word(words[i]);
        size_t next = i + 1;
        std::string piece(words[i]);
        for (; !plain && next < words.size() && !is_plain_word(words[next]); ++next)
            piece += " " + std::string(words[next]);
        // Every piece but the first has a blank in front of it, which takes one column.
        size_t start = out.empty() ? column : column + 1;
        std::string written = plain ? piece : header_text(piece, start);
        if (!out.empty()) {
            // Text that starts with a fold means header_text found no room for even one word. It
            // is treated as not fitting, so that the fold is not written twice.
            const bool fits = start + first_line_width(written) <= kEncodedLineWidth && !written.starts_with(kFold);
            out += fits ? " " : kFold;
            if (!fits) {
                // The fold ends in a space, so the new line starts at column 1. The piece is
                // written again because the larger room changes where its encoded words are cut. A
                // plain word wider than the line is left whole.
                start = 1;
                written = plain ? piece : header_text(piece, start);
            }
        }
        out += written;
        const size_t end = written.rfind('\n');
        column = end == std::string::npos ? start + written.size() : written.size() - end - 1;
        i = next;
    }
    return out;
}

std::string header_text(std::string_view text, size_t column)
{
    const std::string utf8 = utf8_text(text);
    return has_8bit(utf8) ? encoded_words(utf8, column) : utf8;
}

std::string unstructured_header_text(std::string_view text, size_t column)
{
    const std::string utf8 = utf8_text(text);
    if (has_8bit(utf8))
        return encoded_words(utf8, column);
    std::string out;
    size_t line = column;
    for (const std::string_view piece : pieces_before_blanks(utf8)) {
        // A line of blanks alone may not be made (RFC 5322 3.2.2), so only
        // a blank with a word after it starts a folded line.
        if (piece.size() > 1 && piece.front() == ' ' && !out.empty() && line + piece.size() > kFoldWidth) {
            out += "\r\n";
            line = 0;
        }
        if (line + piece.size() > kMaxMailLineLength)
            return encoded_words(utf8, column);
        out += piece;
        line += piece.size();
    }
    return out;
}

bool needs_quoted_printable(std::string_view text)
{
    size_t line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // RFC 5321 2.3.8: a CR on its own may not travel in the data.
        if (static_cast<unsigned char>(c) >= 0x80 || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            return true;
        // The count restarts at each LF, and the CR of a CR LF is not counted. A line of exactly
        // 998 characters passes; the 999th returns true.
        if (c == '\n')
            line = 0;
        else if (c != '\r' && ++line > kMaxMailLineLength)
            return true;
    }
    return false;
}

std::string quoted_printable_text(std::string_view text)
{
    const std::string utf8 = utf8_text(text);
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        if (c == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        }
        const bool blank = c == ' ' || c == '\t';
        // RFC 2045 6.7: blanks at the end of a line would be lost in transport.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && !ends_line(utf8, i + 1));
        const std::string piece = literal ? std::string(1, static_cast<char>(c)) : std::string("=") + byte_to_hex(c);
        const size_t length = piece.size();
        // A soft line break "=" ends every line that goes on.
        if (column + length > kEncodedLineWidth - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += length;
    }
    return out;
}

std::string utf8_text(std::string_view text) { return header_text_to_utf8(text.data(), text.size()); }

std::string attachment_part(const MailAttachment& attachment)
{
    const std::string name = clean_file_name(attachment.name);
    const std::string type = is_plain_media_type(attachment.type) ? attachment.type : "application/octet-stream";
    std::string part = "Content-type: " + type + name_parameter("name", name) + "\r\n";
    part += "Content-Transfer-Encoding: base64\r\n";
    part += "Content-Disposition: attachment" + name_parameter("filename", name) + "\r\n\r\n";
    const std::string base64 = base64_text(attachment.bytes);
    // 57 bytes fill one line of 76 characters, so 100 bytes give 136 characters in lines of 76 and
    // 60. An attachment without bytes adds no line after the headers.
    for (size_t at = 0; at < base64.size(); at += kEncodedLineWidth)
        part += base64.substr(at, kEncodedLineWidth) + "\r\n";
    return part;
}

// find gives npos for text without a fold, and the minimum turns that into the whole length.
size_t first_line_width(const std::string& text) { return std::min(text.find('\r'), text.size()); }

std::vector<std::string> message_ids(std::string_view value)
{
    std::vector<std::string> ids;
    for (size_t open = value.find('<'); open != std::string_view::npos; open = value.find('<', open + 1)) {
        const size_t close = value.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view id = value.substr(open + 1, close - open - 1);
        const bool plain = std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7F && c != '<'; });
        if (!id.empty() && id.size() <= kMaxMessageIdLength && plain)
            ids.push_back("<" + std::string(id) + ">");
    }
    return ids;
}

std::vector<std::string> threading_header_lines(const MailThreading& threading)
{
    std::vector<std::string> lines;
    if (!threading.in_reply_to.empty())
        lines.push_back(identifier_line("In-Reply-To: ", threading.in_reply_to));
    if (!threading.references.empty())
        lines.push_back(identifier_line("References: ", threading.references));
    return lines;
}

std::string make_message_id(std::string_view sender_address)
{
    // The bare address is expected here: with "Name <addr>" the host would keep its '>' and fail
    // the domain test. An address without '@' leaves the host empty, which fails it too.
    const size_t at = sender_address.rfind('@');
    std::string host = at == std::string_view::npos ? "" : std::string(sender_address.substr(at + 1));
    if (!is_plain_domain(host))
        host = platform_machine_name();
    if (!is_plain_domain(host))
        host = "localhost";
    // libsodium returns 1 when it is already initialised, so only a negative result is a failure.
    // This must come before the random bytes are drawn.
    if (sodium_init() < 0)
        return std::string();
    unsigned char random[kMessageIdRandomBytes];
    // Two digits for each of the 16 bytes and the NUL that sodium_bin2hex writes make 33
    // characters.
    char hex[2 * kMessageIdRandomBytes + 1];
    randombytes_buf(random, sizeof random);
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return "<" + std::string(hex) + "@" + host + ">";
}

}  // namespace wrenly
