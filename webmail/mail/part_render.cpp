#include "webmail/mail/part_render.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "toolkit/html_escape.h"
#include "toolkit/text.h"
#include "webmail/mail/base64.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/quoted_printable.h"

namespace wrenly {

namespace {

constexpr char kInlineNotice[] = "Inline attachment can't be displayed - click link to download";
constexpr char kInvalidHtml[] = "<h4>HTML attachment isn't valid HTML</h4>\n";
constexpr size_t kTypeLimit = 256;
constexpr size_t kFileNameLimit = 260;
// Longer addresses are text: no browser or server takes them.
constexpr size_t kLinkLimit = 2048;
constexpr size_t kMinLinkRemainder = 10;

// The framed document may show its own styles and inline images but loads
// nothing, and its links open outside the webmail. Tables and images laid
// out for a desktop narrow to the frame, so a letter fits a phone.
constexpr char kFrameOpen[] =
    "<iframe sandbox=\"allow-popups allow-popups-to-escape-sandbox\" title=\"HTML message\" "
    "style=\"width:100%;height:40em;border:0\" srcdoc=\"";
constexpr char kFrameDocumentHead[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'\"><base target=\"_blank\">"
    "<style>body{overflow-wrap:anywhere}table,img,video{max-width:100%!important}img{height:auto!important}"
    "</style>";
constexpr char kFrameClose[] = "\"></iframe>\n";

// Schemes that become links in plain text; nothing else (javascript: and
// the like) ever does.
constexpr const char* kLinkSchemes[] = {"http://", "https://", "ftp://"};
constexpr char kLinkDelimiters[] = "\"><\r\n\t ";

struct RenderSettings {
    int max_line_length = kDefaultMaxLineLength;
    bool debug = false;
};
RenderSettings g_settings;

// Position in the current output line, kept by print_folded_text. column counts characters, except
// that a link adds its length in bytes, and it stays 0 while folding is off. near_end tells that
// the next blank may break the line.
struct LineFolder {
    bool folding = false;
    int column = 0;
    bool near_end = false;
};

// Moves the column on and breaks hard at the limit. With the default of 120, columns 111 to 119
// only raise near_end, so that a blank can break the line first; reaching exactly 120 writes a
// line feed even inside a word. A link can carry the column beyond 120 without meeting it, and
// then near_end leaves the break to the next blank.
void count_columns(LineFolder& folder, int advance)
{
    if (!folder.folding)
        return;
    folder.column += advance;
    if (folder.column == g_settings.max_line_length) {
        fputc('\n', stdout);
        folder.column = 0;
    } else if (folder.column > g_settings.max_line_length - 10) {
        folder.near_end = true;
    }
}

// Length of the link starting at text, or 0 when none starts there.
size_t link_length_at(const char* text, size_t remaining)
{
    if (remaining <= kMinLinkRemainder)
        return 0;
    bool is_link = false;
    for (const char* scheme : kLinkSchemes)
        is_link = is_link || starts_with_nocase({text, remaining}, scheme);
    if (!is_link)
        return 0;
    // The delimiter has to lie within this window. Without one the result is 0, and the caller
    // writes the address as ordinary escaped text.
    const size_t limit = remaining < kLinkLimit ? remaining : kLinkLimit;
    // strchr also matches the closing NUL of the delimiter string, so a NUL in the text ends the
    // link too.
    for (size_t i = 0; i < limit; ++i)
        if (strchr(kLinkDelimiters, text[i]))
            return i;
    return 0;
}

// The address is escaped twice, once as an attribute value and once as visible text, because it
// comes straight from the message.
void print_link(const char* link, size_t length)
{
    fputs("<a href=\"", stdout);
    print_html_escaped(link, static_cast<ssize_t>(length));
    fputs("\" rel=\"noreferrer noopener\">", stdout);
    print_html_escaped(link, static_cast<ssize_t>(length));
    fputs("</a>", stdout);
}

// Takes the length from the lead byte: 0xE2 gives 3, an ASCII byte or a stray continuation byte
// gives 1. The result is cut to what is left of the text, so a sequence broken off at the end
// cannot make the caller read past it.
size_t utf8_sequence_length(const std::string& text, size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return n < text.size() - i ? n : text.size() - i;
}

// Writes UTF-8 text escaped, folding by characters (a multi-byte character
// is one column and is never split).
void print_folded_text(const std::string& text, bool folding, bool links)
{
    LineFolder folder;
    folder.folding = folding;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r') {
            if (folder.column > 0)
                --folder.column;
            count_columns(folder, 1);
            ++i;
            continue;
        }
        const bool may_link = links && (c == 'h' || c == 'H' || c == 'f' || c == 'F');
        const size_t link = may_link ? link_length_at(text.data() + i, text.size() - i) : 0;
        if (link > 0) {
            // A link is never split: one that does not fit the rest of the
            // line starts a line of its own.
            if (folder.folding && folder.column > 0 &&
                folder.column + static_cast<int>(link) > g_settings.max_line_length) {
                fputc('\n', stdout);
                folder.column = 0;
                folder.near_end = false;
            }
            print_link(text.data() + i, link);
            count_columns(folder, static_cast<int>(link));
            i += link;
            continue;
        }
        const size_t n = utf8_sequence_length(text, i);
        if (n == 1)
            print_html_escaped_char(c);
        else
            fwrite(text.data() + i, 1, n, stdout);
        if (c == '\n') {
            folder.column = 0;
            folder.near_end = false;
        } else if ((c == ' ' || c == '\t') && folder.folding && folder.near_end) {
            fputc('\n', stdout);
            folder.column = 0;
            folder.near_end = false;
        }
        count_columns(folder, 1);
        i += n;
    }
}

// A null start counts as short, and so does an end before start, because the difference is then
// negative.
bool is_short_range(const char* start, const char* end) { return !start || end - start < 2; }

int column_count(int columns) { return columns < 1 ? 1 : columns; }

void print_debug(const char* text)
{
    if (!g_settings.debug)
        return;
    fputs(text, stdout);
    fflush(stdout);
}

void print_row_header(int columns, const char* title)
{
    printf("<tr><td colspan=\"%i\" class=\"cellheader\"><b>%s</b></td></tr>\n", column_count(columns), title);
    printf("<tr><td colspan=\"%i\">", column_count(columns));
}

// RFC 2045 token characters: what may follow "image/" in a data: address.
bool is_image_type_token(const std::string& type)
{
    // Size 6 is "image/" with nothing after it, which names no type.
    if (!starts_with_nocase(type, "image/") || type.size() == 6)
        return false;
    for (size_t i = 6; i < type.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(type[i]);
        if (c <= 32 || c >= 127 || strchr("()<>@,;:\\\"/[]?=", c))
            return false;
    }
    return true;
}

// A part and where its links lead.
struct ShownPart {
    const MimeEntity* part;
    const PartFacts* facts;
    const PartLink* link;
};

void print_download_link(const ShownPart& shown, bool new_window)
{
    const PartLink& link = *shown.link;
    fputs("<a href=\"", stdout);
    print_html_escaped(link.script);
    printf("?action=att&msg=%i&name=", link.message);
    // An unnamed part is offered under the name its download will carry.
    const std::string& name = shown.facts->file_name;
    print_url_encoded((name.empty() ? unnamed_part_name(shown.facts->type, link.sequence) : name).c_str());
    printf("&seq=%i&sess=", link.sequence);
    print_url_encoded(link.session);
    fputs(new_window ? "\" target=\"_blank\">\n" : "\">\n", stdout);
}

// Parts up to this size are decoded to tell their size; larger ones are
// not read again (the page would hold them), their size is told from the
// length of their text.
constexpr size_t kExactSizeLimit = 64 * 1024;

size_t decoded_size(const MimeEntity& part)
{
    const size_t length = static_cast<size_t>(part.body.end - part.body.start);
    if (part.encoding == TransferEncoding::kIdentity)
        return length;
    if (length > kExactSizeLimit)
        // Base64 lines of 76 characters and CR LF hold 57 bytes.
        return part.encoding == TransferEncoding::kBase64 ? length / 78 * 57 : length;
    std::string bytes;
    if (part.encoding == TransferEncoding::kBase64)
        decode_base64_range(part.body.start, part.body.end, bytes);
    else
        bytes = decode_quoted_printable(part.body.start, part.body.end, QuotedPrintableUse::kBytes);
    return bytes.size();
}

std::string size_text(size_t bytes)
{
    if (bytes < 1024)
        return format_text("%zu bytes", bytes);
    if (bytes < 1024 * 1024)
        return format_text("%.1f KB", static_cast<double>(bytes) / 1024);
    return format_text("%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
}

void print_part_header_cell(const ShownPart& shown, int columns, bool name_unnamed)
{
    const PartFacts& facts = *shown.facts;
    printf("<tr><td colspan=\"%i\" class=\"cellheader\"><b>Message part:%i (", column_count(columns),
           shown.link->sequence);
    print_html_escaped(facts.type.c_str());
    fputs(")\n", stdout);
    if (!facts.file_name.empty() || name_unnamed) {
        fputs("&nbsp;Filename: ", stdout);
        print_download_link(shown, true);
        print_html_escaped(
            (facts.file_name.empty() ? unnamed_part_name(facts.type, shown.link->sequence) : facts.file_name).c_str());
        printf("</a> (%s)\n", size_text(decoded_size(*shown.part)).c_str());
    }
    if (facts.encoding == TransferEncoding::kBase64)
        fputs(" (base64 encoded) ", stdout);
    fputs("</b></td></tr>\n", stdout);
    printf("<tr><td align=left class=message colspan=\"%i\">\n", column_count(columns));
}

void print_image_part(const ShownPart& shown, const char* content, const char* end)
{
    const PartFacts& facts = *shown.facts;
    fputs("<center>\n", stdout);
    print_download_link(shown, true);
    if (facts.encoding != TransferEncoding::kBase64 || !is_image_type_token(facts.type)) {
        printf("<br><h4><center>%s</center></h4><br>", kInlineNotice);
        fputs("</a>\n", stdout);
        return;
    }
    while (end > content && strchr(" \t\r\n", end[-1]))
        --end;
    if (end - content <= kMaxEmbeddedImageLength) {
        fputs("<img src=\"data:", stdout);
        print_html_escaped(facts.type.c_str());
        fputs(";base64,", stdout);
        print_base64_lines(content, end, kBase64LineLength);
        fputs("\" name=\"", stdout);
        print_html_escaped(facts.file_name.c_str());
        fputs("\" alt=\"embedded-image\" >\n", stdout);
    } else {
        print_download_link(shown, false);
        fputs("Click to view image</a>\n", stdout);
    }
    fputs("</center>\n", stdout);
    fputs("</a>\n", stdout);
}

// Types shown as their text; every other type that is not an image or
// HTML (application, audio, video, ...) is offered for download only.
bool is_shown_as_text(const std::string& type)
{
    return starts_with_nocase(type, "text/") || starts_with_nocase(type, "message/") ||
           starts_with_nocase(type, "multipart/");
}

void print_download_notice(const ShownPart& shown)
{
    // The link closes inside the heading: one closed after it would be
    // split by the parser into a second, empty link.
    fputs("<br><h4><center>", stdout);
    print_download_link(shown, true);
    printf("%s</a></center></h4><br>\n", kInlineNotice);
}

// The header lines of an embedded message, above its own parts.
void print_embedded_headers(const MimeEntity& part)
{
    const TextSpan headers = read_part_headers(part.body.start, part.body.end).headers;
    const std::string block = headers.start ? std::string(headers.start, headers.end) : std::string();
    fputs("<pre>", stdout);
    for (const char* name : {"From: ", "Date: ", "Subject: ", "To: "}) {
        const std::string value = header_display_text(block.c_str(), name);
        if (value.empty())
            continue;
        fputs(name, stdout);
        print_html_escaped(value.c_str());
        fputc('\n', stdout);
    }
    fputs("</pre>\n", stdout);
}

enum class PartShape { kImage, kDownload, kEmbeddedMessage, kPlainText, kHtml, kOtherText };

// How a part is shown: an attachment and a type the page cannot show are
// offered for download only.
PartShape part_shape(const ShownPart& shown)
{
    const PartFacts& facts = *shown.facts;
    if (starts_with_nocase(facts.type, "image/"))
        return PartShape::kImage;
    if (is_attachment(*shown.part))
        return PartShape::kDownload;
    if (is_embedded_message(*shown.part) && facts.encoding == TransferEncoding::kIdentity)
        return PartShape::kEmbeddedMessage;
    if (facts.type == "text/plain")
        return PartShape::kPlainText;
    if (facts.type == "text/html")
        return PartShape::kHtml;
    return is_shown_as_text(facts.type) ? PartShape::kOtherText : PartShape::kDownload;
}

void print_part_content(const ShownPart& shown, PartShape shape, const char* content, const char* end)
{
    const PartFacts& facts = *shown.facts;
    const char* charset = facts.charset.c_str();
    switch (shape) {
    case PartShape::kImage:
        print_image_part(shown, content, end);
        break;
    case PartShape::kDownload:
        print_download_notice(shown);
        break;
    case PartShape::kEmbeddedMessage:
        print_embedded_headers(*shown.part);
        break;
    case PartShape::kPlainText:
        fputs("<pre>", stdout);
        if (facts.encoding == TransferEncoding::kIdentity)
            print_plaintext(content, end, true, charset);
        else
            print_text_block(content, end, true, facts.encoding, charset, true);
        fputs("</pre>\n", stdout);
        break;
    case PartShape::kHtml:
        print_html_part(content, end, facts.encoding, charset);
        break;
    case PartShape::kOtherText:
        fputs("<pre>", stdout);
        print_text_block(content, end, false, facts.encoding, charset, false);
        fputs("</pre>\n", stdout);
        break;
    }
}

// The two format arguments are written as they stand, not read as printf formats, so a "%" in them
// is harmless. The excerpt is escaped because it is text from the message.
void print_debug_excerpt(const char* format_start, const char* start, const char* end, size_t length,
                         const char* format_end)
{
    if (!g_settings.debug)
        return;
    const size_t available = static_cast<size_t>(end - start);
    const std::string excerpt = header_text_to_utf8(start, available < length ? available : length);
    fputs(format_start, stdout);
    print_html_escaped(excerpt.c_str());
    fputs(format_end, stdout);
}

}  // namespace

void set_part_render_settings(int max_line_length, bool debug)
{
    // The near-end zone starts ten columns before the limit. At 11 it begins at column 2; at 10 it
    // would begin at column 1, and a blank there would already break the line.
    g_settings.max_line_length = max_line_length < kMinMaxLineLength ? kMinMaxLineLength : max_line_length;
    g_settings.debug = debug;
}

bool part_render_debug() { return g_settings.debug; }

void decode_base64_range(const char* start, const char* end, std::string& bytes)
{
    bytes.clear();
    if (!start || end <= start)
        return;
    bytes.resize(static_cast<size_t>(end - start) / 4 * 3 + 3);
    Base64Decoder decoder;
    const size_t count = decode_base64_piece(&decoder, start, end, bytes.data());
    bytes.resize(count + finish_base64(&decoder, bytes.data() + count));
}

PartFacts read_part_facts(const MimeEntity& part, int sequence)
{
    PartFacts facts;
    facts.type = part.type.substr(0, kTypeLimit);
    facts.file_name = part_file_name(part.whole.start, part.whole.end);
    if (facts.file_name.empty() && is_embedded_message(part))
        facts.file_name = attachment_name(part, sequence);
    facts.file_name.resize(utf8_cut_length(facts.file_name.c_str(), kFileNameLimit));
    facts.charset = part.charset.substr(0, kTypeLimit);
    facts.encoding = part.encoding;
    return facts;
}

std::string decode_part_text(const char* start, const char* end, TransferEncoding encoding, const char* charset)
{
    if (!start || end <= start)
        return std::string();
    if (encoding == TransferEncoding::kIdentity)
        return text_to_utf8(start, static_cast<size_t>(end - start), charset);
    std::string bytes;
    if (encoding == TransferEncoding::kQuotedPrintable)
        bytes = decode_quoted_printable(start, end, QuotedPrintableUse::kDisplay);
    else
        decode_base64_range(start, end, bytes);
    return text_to_utf8(bytes.data(), bytes.size(), charset);
}

void print_mime_row(const MimeEntity& part, const PartLink& link, int columns)
{
    print_debug_excerpt("<!-- ****** ENTER print_mime_row() s(", part.whole.start, part.whole.end, 40, "...) -->\n");
    const PartFacts facts = read_part_facts(part, link.sequence);
    const ShownPart shown{&part, &facts, &link};
    const PartShape shape = part_shape(shown);
    // Every part offered for download shows its name and size, a made-up
    // name for an unnamed one.
    print_part_header_cell(shown, columns, shape == PartShape::kDownload);
    print_part_content(shown, shape, part.body.start, part.body.end);
    fputs("</td></tr>\n", stdout);
}

void print_part_link_row(const MimeEntity& part, const PartLink& link, int columns)
{
    const PartFacts facts = read_part_facts(part, link.sequence);
    const ShownPart shown{&part, &facts, &link};
    print_part_header_cell(shown, columns, true);
    fputs("</td></tr>\n", stdout);
}

void print_plaintext_row(const char* start, const char* end, int columns, bool folding, TransferEncoding encoding,
                         const char* charset)
{
    if (is_short_range(start, end))
        return;
    print_debug("<!-- print_plaintext_row() -->\n");
    print_row_header(columns, "Message: Text");
    fputs("<pre>", stdout);
    if (encoding == TransferEncoding::kIdentity)
        print_plaintext(start, end, folding, charset);
    else
        print_text_block(start, end, folding, encoding, charset, true);
    fputs("</pre>\n", stdout);
    fputs("</td></tr>", stdout);
}

void print_html_row(const char* start, const char* end, int columns, TransferEncoding encoding, const char* charset)
{
    if (is_short_range(start, end))
        return;
    print_debug("<!-- print_html_row() -->\n");
    print_row_header(columns, "Message: HTML");
    print_html_part(start, end, encoding, charset);
    fputs("</td></tr>", stdout);
}

void print_quoted_text_row(const char* start, const char* end, int columns, bool folding, const char* charset)
{
    print_row_header(columns, "Message part: Text*");
    fputs("<pre>", stdout);
    print_text_block(start, end, folding, TransferEncoding::kQuotedPrintable, charset, true);
    fputs("</pre>", stdout);
    fputs("</td></tr>\n", stdout);
}

void print_plaintext(const char* start, const char* end, bool folding, const char* charset)
{
    if (is_short_range(start, end))
        return;
    fputs("\n<!-- print_plaintext() Preformatted text/plain block -->\n", stdout);
    fflush(stdout);
    print_folded_text(text_to_utf8(start, static_cast<size_t>(end - start), charset), folding, true);
}

void print_text_block(const char* start, const char* end, bool folding, TransferEncoding encoding,
                      const char* charset, bool links)
{
    if (is_short_range(start, end))
        return;
    print_folded_text(decode_part_text(start, end, encoding, charset), folding, links);
}

void print_html_part(const char* start, const char* end, TransferEncoding encoding, const char* charset)
{
    if (!start || end <= start)
        return;
    const std::string html = decode_part_text(start, end, encoding, charset);
    const char* s = html.c_str();
    const char* e = s + html.size();
    while (s < e && (*s == '\r' || *s == '\n'))
        ++s;
    if (e - s <= 7)
        return;
    const char* content = s;
    const char* opening = find_nocase_ptr({s, e}, "<body");
    if (!opening)
        opening = find_nocase_ptr({s, e}, "<xbody");
    if (!opening)
        opening = find_nocase_ptr({s, e}, "<html");
    const char* tag_end = opening ? static_cast<const char*>(memchr(opening, '>', static_cast<size_t>(e - opening)))
                                  : nullptr;
    if (tag_end)
        content = tag_end + 1;
    const char* content_end = nullptr;
    for (const char* closing : {"</xbody>", "</body>", "</html>", "<html>"})
        if (!content_end)
            content_end = find_nocase_ptr({content, e}, closing);
    if (!content_end)
        content_end = e;
    if (content_end <= content) {
        fputs(kInvalidHtml, stdout);
        return;
    }
    fputs(kFrameOpen, stdout);
    print_html_escaped(kFrameDocumentHead);
    print_html_escaped(content, content_end - content);
    fputs(kFrameClose, stdout);
}

void print_base64_lines(const char* start, const char* end, int line_length)
{
    if (!start)
        return;
    int written = 0;
    for (const char* p = start; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool is_base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '+' || c == '/' || c == '=';
        if (!is_base64)
            continue;
        fputc(c, stdout);
        if (line_length > 0 && ++written % line_length == 0)
            fputc('\n', stdout);
    }
}

}  // namespace wrenly
