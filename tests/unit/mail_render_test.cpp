#include "webmail/mail/part_render.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/mail_fixtures.h"
#include "webmail/mail/mime_parameters.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"

namespace {

using wrenly::TransferEncoding;

std::string output_of(const std::function<void()>& body, int max_line_length = 120)
{
    return run_in_child([&] {
               wrenly::set_part_render_settings(max_line_length, false);
               body();
           })
        .out;
}

std::string plaintext(const std::string& text, bool folding = true, const char* charset = "utf-8")
{
    const std::string out = output_of([&] { wrenly::print_plaintext(text.data(), text.data() + text.size(), folding, charset); });
    const std::string marker = "\n<!-- print_plaintext() Preformatted text/plain block -->\n";
    EXPECT_EQ(out.substr(0, marker.size()), marker);
    return out.substr(std::min(marker.size(), out.size()));
}

std::string quoted_printable(const std::string& text, const char* charset = "iso-8859-1")
{
    return output_of([&] {
        wrenly::print_text_block(text.data(), text.data() + text.size(), false, TransferEncoding::kQuotedPrintable,
                                 charset, false);
    });
}

// The rows of a part (its header block, the empty line and its body), as
// part 2 of message 7.
std::string mime_row(const std::string& part, const char* script = "/cgi-bin/wrenly", const char* session = "AB12")
{
    return output_of([&] {
        const wrenly::MimeEntity entity = wrenly::read_mime_entity(part.data(), part.data() + part.size(), "text/plain");
        wrenly::print_mime_row(entity, wrenly::PartLink{7, 2, script, session}, 3);
    });
}

// Lengths of the lines of a text.
std::vector<size_t> line_lengths(const std::string& text)
{
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lengths.push_back(lf - start);
        start = lf + 1;
    }
    lengths.push_back(text.size() - start);
    return lengths;
}

TEST(MailRenderFolding, LongWordsBreakHardAndLinesBreakAtSpaces)
{
    const std::string word(300, 'x');
    EXPECT_EQ(line_lengths(plaintext(word)), (std::vector<size_t>{120, 120, 60}));
    // A line after a line feed of the text loses one column to that line feed.
    EXPECT_EQ(line_lengths(plaintext("a\n" + word)), (std::vector<size_t>{1, 119, 120, 61}));
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word ";
    // The first space after column 110 breaks the line (after "word " number 23).
    const std::vector<size_t> lengths = line_lengths(plaintext(words));
    EXPECT_EQ(lengths[0], 115u);
    EXPECT_EQ(line_lengths(plaintext("short\nlines\nonly\n")), (std::vector<size_t>{5, 5, 4, 0}));
    EXPECT_EQ(plaintext(word, false), word);
}

TEST(MailRenderFolding, MultiByteCharactersCountOnceAndAreNeverSplit)
{
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "\xC3\xA9";  // é
    const std::string out = plaintext(text);
    EXPECT_EQ(out.find('\n'), 240u);  // 120 characters of two bytes each
}

TEST(MailRenderPlaintext, EscapesAndLinksOnlyWebAddresses)
{
    struct Row {
        std::string text;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"a <b> & c", "a &lt;b&gt; &amp; c"},
        {"go http://example.org/path now",
         "go <a href=\"http://example.org/path\" rel=\"noreferrer noopener\">http://example.org/path</a> now"},
        {"FTP://FILES.EXAMPLE.ORG/x end",
         "<a href=\"FTP://FILES.EXAMPLE.ORG/x\" rel=\"noreferrer noopener\">FTP://FILES.EXAMPLE.ORG/x</a> end"},
        {"at the end http://example.org/x", "at the end http://example.org/x"},
        {"javascript:alert(1) here", "javascript:alert(1) here"},
        {"http://e.org/?a=1&b='x'\"><script>",
         "<a href=\"http://e.org/?a=1&amp;b=&#39;x&#39;\" rel=\"noreferrer noopener\">http://e.org/?a=1&amp;b=&#39;x&#39;</a>"
         "&quot;&gt;&lt;script&gt;"},
        {"cr\r\nlf", "cr\nlf"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(plaintext(row.text), row.expected) << row.text;
    const std::string too_long = "http://example.org/" + std::string(2048, 'a') + " x";
    EXPECT_EQ(plaintext(too_long, false), too_long);
}

TEST(MailRenderPlaintext, LinksAreNeverSplitByTheFolding)
{
    const std::string link = "https://example.org/" + std::string(200, 'p');
    const std::string anchor = "<a href=\"" + link + "\" rel=\"noreferrer noopener\">" + link + "</a>";
    // Longer than a line: on a line of its own, whole.
    EXPECT_EQ(plaintext("see " + link + " now"), "see \n" + anchor + " \nnow");
    EXPECT_EQ(plaintext(link + " x"), anchor + " \nx");
    // Quoted-printable text, its soft breaks joined, gets its links too.
    const std::string qp = "go https://example.org/" + std::string(70, 'q') + "=\r\n" + std::string(70, 'r') + " ok";
    const std::string out = output_of([&] {
        wrenly::print_text_block(qp.data(), qp.data() + qp.size(), true, TransferEncoding::kQuotedPrintable, "utf-8",
                                 true);
    });
    EXPECT_NE(out.find("<a href=\"https://example.org/" + std::string(70, 'q') + std::string(70, 'r') + "\""),
              std::string::npos)
        << out;
}

TEST(MailRenderPlaintext, ConvertsCharsetsToUtf8)
{
    EXPECT_EQ(plaintext("caf\xE9 ", false, "iso-8859-1"), "caf\xC3\xA9 ");
    EXPECT_EQ(plaintext("5 \x80 ", false, ""), "5 \xE2\x82\xAC ");           // windows-1252 by default
    EXPECT_EQ(plaintext("5 \x80 ", false, "x-no-such"), "5 \xE2\x82\xAC ");  // unknown: windows-1252
    EXPECT_EQ(plaintext("a\xFF b", false, "utf-8"), "a\xEF\xBF\xBD b");      // invalid byte: U+FFFD
    EXPECT_EQ(plaintext("a\x80 b", false, "utf-8//IGNORE"), "a\xE2\x82\xAC b");
}

TEST(MailRenderQuotedPrintable, DecodesThenEscapes)
{
    EXPECT_EQ(quoted_printable("caf=E9=\r\nvalue=3D1"), "caf\xC3\xA9value=1");
    EXPECT_EQ(quoted_printable("a=00b"), "a=00b");
    EXPECT_EQ(quoted_printable("a=0Db=0dc"), "abc");
    EXPECT_EQ(quoted_printable("soft=\nbreak and=\rcr"), "softbreak andcr");
    EXPECT_EQ(quoted_printable("=3Cscript=3E and =zz"), "&lt;script&gt; and =zz");
}

std::string html_part(const std::string& html, TransferEncoding encoding = TransferEncoding::kIdentity)
{
    return output_of([&] { wrenly::print_html_part(html.data(), html.data() + html.size(), encoding, "utf-8"); });
}

// The framed document, unescaped, or "" when there is no frame.
std::string framed_document(const std::string& out)
{
    const std::string open = "srcdoc=\"";
    const size_t start = out.find(open);
    if (start == std::string::npos)
        return "";
    std::string doc = out.substr(start + open.size(), out.find('"', start + open.size()) - start - open.size());
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, text] : entities)
        for (size_t at = doc.find(entity); at != std::string::npos; at = doc.find(entity, at + text.size()))
            doc.replace(at, entity.size(), text);
    const std::string head = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                             "style-src 'unsafe-inline'\"><base target=\"_blank\">"
                             "<style>body{overflow-wrap:anywhere}table,img,video{max-width:100%!important}"
                             "img{height:auto!important}</style>";
    EXPECT_EQ(doc.substr(0, head.size()), head);
    return doc.substr(std::min(head.size(), doc.size()));
}

TEST(MailRenderHtml, WritesTheBodyIntoASandboxedFrame)
{
    const std::string out = html_part(
        "<html><head><title>T</title></head><body bgcolor=\"white\"><p>One</p></body></html>\n");
    EXPECT_EQ(out.find("<iframe sandbox=\"allow-popups allow-popups-to-escape-sandbox\""), 0u) << out;
    EXPECT_EQ(framed_document(out), "<p>One</p>");
    EXPECT_EQ(find_markup_leak(out), "");
    EXPECT_EQ(framed_document(html_part("just a fragment")), "just a fragment");
    // Without a body element the document starts after its html tag.
    EXPECT_EQ(framed_document(html_part("<html lang=\"en\">First words <b>bold</b></html>")), "First words <b>bold</b>");
    EXPECT_EQ(framed_document(html_part("<html>Hello <i>you</i>")), "Hello <i>you</i>");
    EXPECT_EQ(html_part("<body></body>\n"), "<h4>HTML attachment isn't valid HTML</h4>\n");
    EXPECT_EQ(html_part("<p>"), "");  // seven characters or fewer
}

TEST(MailRenderHtml, DecodesOnlyByItsOwnTransferEncoding)
{
    EXPECT_EQ(framed_document(html_part("<p width=50>x</p>")), "<p width=50>x</p>");
    EXPECT_EQ(framed_document(html_part("<p width=3D50>x=\r\n</p>", TransferEncoding::kQuotedPrintable)),
              "<p width=50>x</p>");
}

TEST(MailRenderHtml, HostileMarkupStaysInsideTheFrame)
{
    const std::string out = html_part("<body onload=\"x()\"><script>alert(1)</script></textarea></iframe>"
                                      "<a href=\"javascript:alert(2)\">a</a>\"'</body>");
    EXPECT_EQ(find_markup_leak(out), "") << out;
    EXPECT_NE(framed_document(out).find("<script>alert(1)</script></textarea></iframe>"), std::string::npos);
    EXPECT_EQ(out.find("<iframe", 1), std::string::npos);
}

TEST(MailRenderPartHeaders, ReadsTypesParametersAndNamesAsRfc2045Writes)
{
    struct Row {
        std::string part;
        const char* type;
        const char* boundary;
        const char* file_name;
    };
    const std::vector<Row> rows = {
        {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a b.pdf\"\r\n\r\nx",
         "application/octet-stream", "", "a b.pdf"},
        {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a b.pdf\r\n\r\nx",
         "application/octet-stream", "", "a"},
        {"Content-Type: multipart/mixed;\r\n\tboundary=\"XYZ\"\r\n\r\n", "multipart/mixed", "XYZ", ""},
        // JavaMail: "; " before the fold; RFC 2046: a quoted boundary folded.
        {"Content-Type: multipart/mixed; \r\n\tboundary=\"----=_Part_0_1\"\r\n\r\n", "multipart/mixed", "----=_Part_0_1", ""},
        {"Content-Type: multipart/mixed; boundary=\"simple\r\n boundary\"\r\n\r\n", "multipart/mixed", "simple boundary", ""},
        {"Content-Type: multipart/signed; boundary=x; protocol=\"application/pgp-signature\"\r\n\r\n",
         "multipart/signed", "x", ""},
        {"Content-Type:multipart/mixed;boundary=b (a comment)\r\n\r\n", "multipart/mixed", "b", ""},
        {"Content-Type: (c) Multipart/Mixed (c); (c) charset=x; boundary = \"q\\\"b\"\r\n\r\n", "multipart/mixed",
         "q\"b", ""},
        {"Content-Type: ;\r\n text/plain; charset=utf-8\r\n\r\n", "text/plain", "", ""},
        {"X-Content-Type: text/html\r\n\r\n", "text/plain", "", ""},
        {"Content-Type: text/plain\r\n\r\nContent-Disposition: x; filename=body.txt", "text/plain", "", ""},
    };
    for (const Row& row : rows) {
        const char* start = row.part.data();
        const char* end = start + row.part.size();
        const wrenly::MimeEntity entity = wrenly::read_mime_entity(start, end, "text/plain");
        EXPECT_EQ(entity.type, row.type) << row.part;
        EXPECT_EQ(entity.boundary, row.boundary) << row.part;
        EXPECT_EQ(wrenly::part_file_name(start, end), row.file_name) << row.part;
    }
}

// Found by the fuzz targets: a NUL byte in a field once stopped the reader
// without moving it on.
TEST(MailRenderPartHeaders, ANulByteInAFieldIsReadPast)
{
    using namespace std::string_literals;
    const std::string part = "Content-Type: text/pl\0ain; name=\"a\0b.txt\"; charset=utf-8\r\n\r\nx"s;
    const wrenly::MimeEntity entity = wrenly::read_mime_entity(part.data(), part.data() + part.size(), "text/plain");
    EXPECT_EQ(entity.charset, "utf-8");
    EXPECT_EQ(wrenly::parse_structured_field("\0"s).value, "\0"s);
    // And a comment that ends in a lone backslash.
    EXPECT_EQ(wrenly::parse_structured_field("text/plain (x\\").value, "text/plain");
}

TEST(MailRenderPartHeaders, HeaderBlockEndsAtItsEmptyLineOrTheFirstLineThatIsNoField)
{
    struct Row {
        std::string part;
        std::string body;
    };
    const std::vector<Row> rows = {
        {"A: 1\r\n folded\r\n\r\nbody\r\n", "body\r\n"},
        {"\r\nno headers\r\n", "no headers\r\n"},
        {"A: 1\r\nSGVsbG8=\r\n", "SGVsbG8=\r\n"},
        {"A: 1\nB : 2\n\nlf\n", "lf\n"},
        {"A: 1\r\n", ""},
    };
    for (const Row& row : rows) {
        const wrenly::PartLayout layout = wrenly::read_part_headers(row.part.data(), row.part.data() + row.part.size());
        EXPECT_EQ(std::string(layout.body, row.part.data() + row.part.size()), row.body) << row.part;
    }
    const std::string folded = "Subject: a\r\n\tb\r\nB : 2\r\n\r\n";
    const wrenly::PartLayout layout = wrenly::read_part_headers(folded.data(), folded.data() + folded.size());
    std::string value;
    EXPECT_TRUE(wrenly::find_header_field(layout.headers, "subject", &value));
    EXPECT_EQ(value, "a\tb");
    EXPECT_TRUE(wrenly::find_header_field(layout.headers, "B", &value));
    EXPECT_EQ(value, "2");
}

TEST(MailRenderMimeRow, AttachmentsAreLinkedWithEncodedValues)
{
    const std::string pdf = "Content-Type: application/pdf; name=\"r&d \\\"x\\\".pdf\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n";
    const std::string out = mime_row(pdf, "/cgi-bin/wrenly\"x", "AB&12");
    EXPECT_NE(out.find("<a href=\"/cgi-bin/wrenly&quot;x?action=att&msg=7&name=r%26d%20%22x%22.pdf&seq=2&sess=AB%2612\" "
                       "target=\"_blank\">\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Inline attachment can't be displayed - click link to download</a></center></h4><br>\n"),
              std::string::npos);
    EXPECT_NE(out.find(" (base64 encoded) "), std::string::npos);
    EXPECT_EQ(find_markup_leak(out), "");
    // The name and the decoded size in the part's heading.
    EXPECT_NE(out.find("r&amp;d &quot;x&quot;.pdf</a> (5 bytes)\n"), std::string::npos) << out;
    const std::string big = mime_row("Content-Type: application/zip; name=a.zip\r\n\r\n" + std::string(3 * 1024 * 1024, 'z'));
    EXPECT_NE(big.find("a.zip</a> (3.0 MB)\n"), std::string::npos);
}

TEST(MailRenderMimeRow, PartsThePageCannotShowAreDownloadLinks)
{
    for (const char* type : {"audio/wav", "video/mp4", "model/gltf+json", "font/woff"}) {
        const std::string out = mime_row(std::string("Content-Type: ") + type + "\r\n\r\n" + std::string(200, 'a') + "\r\n");
        EXPECT_NE(out.find("name=part-2.bin&seq=2&sess=AB12"), std::string::npos) << out;
        EXPECT_NE(out.find(">\npart-2.bin</a> (202 bytes)\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(std::string(200, 'a')), std::string::npos) << out;
    }
    // An attachment is a link even when it is text.
    const std::string notes = mime_row("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnotes\r\n");
    EXPECT_NE(notes.find("name=part-2.txt&seq=2&sess=AB12"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("notes"), std::string::npos) << notes;
}

TEST(MailRenderMimeRow, BadImageTypesAreNotEmbedded)
{
    const std::string bad = "Content-Type: image/png\"onerror=alert(1)\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            "iVBO\"><script>\r\n";
    const std::string out = mime_row(bad);
    EXPECT_EQ(out.find("<img"), std::string::npos);
    EXPECT_EQ(find_markup_leak(out), "") << out;
    const std::string good = "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             "iVBO\"><script>\r\n";
    const std::string shown = mime_row(good);
    EXPECT_NE(shown.find("<img src=\"data:image/png;base64,iVBOscript\" name=\"\" alt=\"embedded-image\" >"),
              std::string::npos)
        << shown;
}

TEST(MailRenderMimeRow, LargeImagesBecomeLinks)
{
    const std::string head = "Content-Type: image/gif; name=p.gif\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const std::string fits = mime_row(head + std::string(102400, 'A') + "\r\n");
    EXPECT_NE(fits.find("<img src=\"data:image/gif;base64,"), std::string::npos);
    const std::string big = mime_row(head + std::string(102401, 'A') + "\r\n");
    EXPECT_EQ(big.find("<img"), std::string::npos);
    EXPECT_NE(big.find("Click to view image</a>\n"), std::string::npos);
}

TEST(MailRenderMimeRow, Base64TextIsDecodedOnceAndEscaped)
{
    // The encoding header may be the first line of the part.
    const std::string text = "Content-Transfer-Encoding: base64\r\nContent-Type: text/plain\r\n\r\nPGI+aGk8L2I+\r\n";
    const std::string out = mime_row(text);
    EXPECT_NE(out.find(" (base64 encoded) "), std::string::npos);
    EXPECT_NE(out.find("<pre>&lt;b&gt;hi&lt;/b&gt;</pre>"), std::string::npos) << out;
    // "=3D" in a base64-decoded text stays as it is.
    const std::string qp_like = "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nYT0zRGI=\r\n";
    EXPECT_NE(mime_row(qp_like).find("<pre>a=3Db</pre>"), std::string::npos);
    const std::string html = "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             "PHAgd2lkdGg9NTA+eDwvcD4=\r\n";
    EXPECT_EQ(framed_document(mime_row(html).substr(mime_row(html).find("<iframe"))), "<p width=50>x</p>");
}

TEST(MailRenderBase64Lines, KeepsOnlyBase64Characters)
{
    const std::string text = std::string(80, 'Q') + "\r\n\"<>==";
    EXPECT_EQ(output_of([&] { wrenly::print_base64_lines(text.data(), text.data() + text.size(), 76); }),
              std::string(76, 'Q') + "\n" + "QQQQ==");
}

TEST(MailRenderRows, SingleBlockRowsFrameTheirContent)
{
    const std::string text = "Hi <you>\r\n";
    EXPECT_EQ(output_of([&] {
                  wrenly::print_plaintext_row(text.data(), text.data() + text.size(), 3, true,
                                              TransferEncoding::kIdentity, nullptr);
              }),
              "<tr><td colspan=\"3\" class=\"cellheader\"><b>Message: Text</b></td></tr>\n<tr><td colspan=\"3\"><pre>"
              "\n<!-- print_plaintext() Preformatted text/plain block -->\nHi &lt;you&gt;\n</pre>\n</td></tr>");
    const std::string qp = "a=3Db\r\n";
    EXPECT_EQ(output_of([&] { wrenly::print_quoted_text_row(qp.data(), qp.data() + qp.size(), 0, true, nullptr); }),
              "<tr><td colspan=\"1\" class=\"cellheader\"><b>Message part: Text*</b></td></tr>\n<tr><td colspan=\"1\">"
              "<pre>a=b\n</pre></td></tr>\n");
    EXPECT_EQ(output_of([&] { wrenly::print_plaintext_row("x", nullptr, 3, true, TransferEncoding::kIdentity, nullptr); }),
              "");
}

}  // namespace
