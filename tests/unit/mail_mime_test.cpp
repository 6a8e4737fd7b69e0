/*
 * Renders MIME messages to a page and checks which parts appear, under which numbers, and how
 * their text is decoded and escaped. A test builds a body or reads a fixture, decode() runs the
 * display walk and returns what it printed, and part_headings() reduces the page to strings such
 * as "1 text/plain". The download walk, find_part_by_sequence, has to number the parts exactly as
 * the display does, because the links in the page refer to a part by that number. The spans it
 * returns point into the body text, which must outlive them.
 */
#include "webmail/mail/mime_decoder.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/mail_fixtures.h"
#include "toolkit/html_escape.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/part_render.h"

namespace {

// Returns the page as the output captured from the child, since decode_mime_text prints it. The
// render settings are made inside the lambda, so each run sets its own debug flag. The boundary is
// passed with its leading "--", or as null for a message of a single block. The "S" comes back in
// the links as sess=S.
std::string decode(const std::string& headers, const std::string& body, const char* boundary, bool debug = false)
{
    return run_in_child([&] {
               wrenly::set_part_render_settings(120, debug);
               wrenly::decode_mime_text(headers.c_str(), body.c_str(), boundary, 4, 3, "/w", "S");
           })
        .out;
}

std::string decode_fixture(const std::string& name, bool debug = false)
{
    const FixtureMessage message = split_message(read_mail_fixture(name));
    const char* boundary = wrenly::boundary_delimiter_line(message.headers.c_str());
    // Copied because the header lookups share a buffer, which later lookups may rewrite. A message
    // without a boundary passes "" here, not null.
    const std::string delimiter = boundary ? boundary : "";
    return decode(message.headers, message.body, delimiter.c_str(), debug);
}

// The "Message part:N (type)" headings of a page, in order.
std::vector<std::string> part_headings(const std::string& page)
{
    // Only numbered parts match: "Message part: Text*" and "Message: Text" have no digit after the
    // colon and are left out. As "." does not match a line break, the type runs to the last
    // bracket of its own line. It is still in its HTML-escaped form.
    static const std::regex heading(R"(Message part:(\d+) \((.*)\)\n)");
    std::vector<std::string> headings;
    for (std::sregex_iterator it(page.begin(), page.end(), heading), end; it != end; ++it)
        headings.push_back((*it)[1].str() + " " + (*it)[2].str());
    return headings;
}

// A span starts right after its boundary, so the part's own headers lie inside it and can be
// looked up there.
std::string part_type(wrenly::TextSpan part)
{
    const char* type = wrenly::part_header_value(part.start, part.end, "Content-type: ", nullptr);
    return type ? type : "(none)";
}

// Only the text between the first boundary and the closing one is shown. The second decode starts
// the body at the boundary itself, with no line break before it, and must find the same part.
TEST(MailMime, PreambleAndEpilogueAreNotParts)
{
    const std::string body = "\r\nThis is a MIME message.\r\n--b1\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                             "--b1--\r\nepilogue text\r\n";
    const std::string page = decode("", body, "--b1");
    EXPECT_EQ(part_headings(page), (std::vector<std::string>{"1 text/plain"}));
    EXPECT_NE(page.find("Hello\n"), std::string::npos);
    EXPECT_EQ(page.find("MIME message"), std::string::npos);
    EXPECT_EQ(page.find("epilogue"), std::string::npos);
    EXPECT_EQ(part_headings(decode("", body.substr(body.find("--b1")), "--b1")),
              (std::vector<std::string>{"1 text/plain"}));
}

// One counter runs through all levels, and the multipart containers take no number, so the PDF is
// 3 both in its heading and in its link.
TEST(MailMime, NestedPartsAreNumberedInTextOrder)
{
    const std::string page = decode_fixture("nested_alternative.eml");
    EXPECT_EQ(part_headings(page), (std::vector<std::string>{"1 text/plain", "2 text/html", "3 application/pdf"}));
    EXPECT_NE(page.find("name=report.pdf&seq=3&sess=S"), std::string::npos);
    // The HTML part is quoted-printable: decoded, then framed.
    EXPECT_NE(page.find("&lt;p style=&quot;width=50&quot;&gt;Hello"), std::string::npos) << page;
}

TEST(MailMime, DownloadWalkFindsTheSamePartsAsTheDisplay)
{
    for (const char* fixture : {"nested_alternative.eml", "charsets.eml", "inline_image.eml", "depth5.eml",
                                "depth6.eml", "boundary_case.eml", "hostile.eml", "truncated_base64.eml"}) {
        const FixtureMessage message = split_message(read_mail_fixture(fixture));
        const std::string boundary = wrenly::boundary_delimiter_line(message.headers.c_str());
        const std::vector<std::string> headings = part_headings(decode_fixture(fixture));
        const char* start = message.body.c_str();
        const char* end = start + message.body.size();
        // Sequence numbers start at 1, so heading i belongs to number i + 1.
        for (size_t i = 0; i < headings.size(); ++i) {
            const wrenly::TextSpan part = wrenly::find_part_by_sequence(static_cast<int>(i + 1), start, end, boundary.c_str());
            ASSERT_NE(part.start, nullptr) << fixture << " part " << i + 1;
            std::string type;
            // The heading was escaped when it was printed, so the raw type needs the same escaping
            // before the two can be equal.
            append_html_escaped(type, part_type(part).c_str());
            EXPECT_EQ(headings[i], std::to_string(i + 1) + " " + type) << fixture;
        }
        // Numbers outside the range, one past the last part here and 0 below, are answered with a
        // null start.
        EXPECT_EQ(wrenly::find_part_by_sequence(static_cast<int>(headings.size() + 1), start, end, boundary.c_str()).start,
                  nullptr)
            << fixture;
        EXPECT_EQ(wrenly::find_part_by_sequence(0, start, end, boundary.c_str()).start, nullptr);
    }
    const FixtureMessage message = split_message(read_mail_fixture("nested_alternative.eml"));
    const std::string boundary = wrenly::boundary_delimiter_line(message.headers.c_str());
    const wrenly::TextSpan pdf = wrenly::find_part_by_sequence(3, message.body.c_str(),
                                                               message.body.c_str() + message.body.size(), boundary.c_str());
    EXPECT_EQ(part_type(pdf), "application/pdf");
    // Given a parameter name, the lookup returns that parameter's value instead of the type.
    EXPECT_STREQ(wrenly::part_header_value(pdf.start, pdf.end, "Content-type: ", "name="), "report.pdf");
}

TEST(MailMime, NestingStopsBelowFiveLevels)
{
    // depth5: the message's multipart and five levels below it, all shown.
    EXPECT_EQ(part_headings(decode_fixture("depth5.eml")).size(), 7u);
    // depth6: the sixth level below (its two parts) is neither shown nor numbered.
    const std::string page = decode_fixture("depth6.eml");
    EXPECT_EQ(part_headings(page).size(), 6u);
    // The fixture's texts count levels from the inside: "level 0" goes missing together with the
    // deepest part, and "level 1" is the innermost text still shown.
    EXPECT_EQ(page.find("deepest part"), std::string::npos);
    EXPECT_EQ(page.find("part at level 0"), std::string::npos);
    EXPECT_NE(page.find("part at level 1"), std::string::npos);
}

TEST(MailMime, BoundariesMatchInAnyLetterCase)
{
    EXPECT_EQ(part_headings(decode_fixture("boundary_case.eml")),
              (std::vector<std::string>{"1 text/plain", "2 text/plain"}));
}

// At the start of the first body eight characters of "--ab--abc" match and the ninth fails, yet
// the true match begins at the fifth character. A search that jumped past the characters already
// compared would miss it.
TEST(MailMime, BoundarySearchFindsOverlappingAndHyphenatedBoundaries)
{
    // The boundary occurrence starts inside a near miss ("--ab--ab" then "--abc").
    const std::string overlap = "--ab--ab--abc\r\nContent-Type: text/plain\r\n\r\none\r\n--AB--ABC--\r\n";
    EXPECT_EQ(part_headings(decode("", overlap, "--ab--abc")), (std::vector<std::string>{"1 text/plain"}));
    // The long runs of dashes share the boundary's first 252 characters, so nearly every position
    // in them is a partial match. The run that ends in "=_Part" fails just two characters short of
    // the whole boundary.
    const std::string dashes(5000, '-');
    const std::string boundary = "--" + std::string(250, '-') + "=_Part_1";
    std::string body = dashes + "=_Part\r\n";
    for (int i = 0; i < 3; ++i)
        body += boundary + "\r\nContent-Type: text/plain\r\n\r\n" + dashes + "\r\n";
    body += boundary + "--\r\n";
    EXPECT_EQ(part_headings(decode("", body, boundary.c_str())).size(), 3u);
}

TEST(MailMime, DownloadWalkReportsHowFarItReadAndFindsABoundaryAcrossTheReports)
{
    // The second boundary starts a few bytes before the first report.
    const std::string boundary = "--cut-here";
    std::string body = boundary + "\r\nContent-Type: text/plain\r\n\r\n";
    // Pads the first part so that the second boundary starts 4 bytes before kMimeProgressBytes.
    // Its 10 characters then lie across that mark, 4 before it and 6 after.
    body += std::string(wrenly::kMimeProgressBytes - body.size() - 4, 'x') + boundary +
            "\r\nContent-Type: image/png\r\n\r\n" + std::string(3 * wrenly::kMimeProgressBytes, 'y') + "\r\n" +
            boundary + "--\r\n";
    std::vector<const char*> reports;
    // The lambda captures nothing and reaches the vector through the context pointer, which the
    // walk hands back with each position.
    const wrenly::MimeReadProgress progress{
        [](void* context, const char* position) { static_cast<std::vector<const char*>*>(context)->push_back(position); },
        &reports};
    const char* start = body.c_str();
    const wrenly::TextSpan part = wrenly::find_part_by_sequence(2, start, start + body.size(), boundary.c_str(), progress);
    EXPECT_EQ(part_type(part), "image/png");
    // Searching from 1 skips the boundary at offset 0. The span runs from just after the second
    // boundary to the first character of the closing one, so the line break before the closing
    // boundary belongs to the part.
    const size_t part_start = body.find(boundary, 1) + boundary.size();
    EXPECT_EQ(part.start, start + part_start);
    EXPECT_EQ(part.end, start + body.rfind(boundary));
    ASSERT_FALSE(reports.empty());
    // Positions have to rise strictly, and the last one still lies before the end of the body.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1], reports[i]);
    EXPECT_LT(reports.back(), start + body.size());
}

// Untyped blocks take no number, so the typed part after one still gets 1. That is how the checks
// below tell that a block was passed over.
TEST(MailMime, BrokenStructures)
{
    // A boundary that never occurs: one untyped block whose first line is no header.
    EXPECT_EQ(decode_fixture("boundary_never_occurs.eml").find("<tr>"), std::string::npos);
    // A multipart type without a boundary parameter: the raw body as one text block.
    const std::string raw = decode_fixture("no_boundary.eml");
    EXPECT_NE(raw.find("Message: Text"), std::string::npos);
    EXPECT_NE(raw.find("raw body"), std::string::npos);
    // A part header without a space after the colon is untyped and not numbered.
    const std::string body = "--b\r\nContent-Type:text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/plain\r\n\r\ny\r\n--b--\r\n";
    EXPECT_EQ(part_headings(decode("", body, "--b")), (std::vector<std::string>{"1 text/plain"}));
    // A boundary line followed by spaces: the next block is untyped.
    const std::string padded = "--b  \r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>yy</p>\r\n--b--\r\n";
    EXPECT_EQ(part_headings(decode("", padded, "--b")), (std::vector<std::string>{"1 text/html"}));
    // A nested multipart without a boundary parameter is skipped.
    const std::string no_inner = "--b\r\nContent-Type: multipart/mixed\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\nz\r\n--b--\r\n";
    EXPECT_TRUE(part_headings(decode("", no_inner, "--b")).empty());
    EXPECT_EQ(decode("", "", "--b"), "");
}

// The header lookups share one buffer: a charset longer than the encoding
// once moved it while the encoding was still to be read.
TEST(MailMime, UntypedBlockKeepsItsEncodingPastALongCharset)
{
    // Text right after the boundary makes the block untyped.
    const std::string body = "--bContent-Type: text/plain; charset=\"" + std::string(600, 'x') +
                             "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak\r\n--b--\r\n";
    const std::string page = decode("", body, "--b");
    // The soft line break vanishes only if quoted-printable was applied; otherwise "soft=" and
    // "break" would stay on separate lines.
    EXPECT_NE(page.find("softbreak"), std::string::npos) << page;
}

TEST(MailMime, NestedBoundaryInsideAnOuterOneStaysInItsPart)
{
    // Every part is a multipart whose boundary is the outer one's prefix: a
    // walk not bound to the enclosing part would revisit the rest of the
    // message at every level.
    std::string body;
    // Each outer part adds one inner text part and its container is not numbered, so 300 headings
    // are due. The outer "--ab" also begins with the inner delimiter "--a", so an inner walk that
    // ran past its part would match the outer boundaries too.
    for (int i = 0; i < 300; ++i)
        body += "--ab\r\nContent-Type: multipart/mixed; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\n"
                "p" + std::to_string(i) + "\r\n--a--\r\n";
    body += "--ab--\r\n";
    const std::vector<std::string> headings = part_headings(decode("", body, "--ab"));
    EXPECT_EQ(headings.size(), 300u);
}

// With debug off the trace has to be absent; with it on, the trace opens the page at offset 0.
TEST(MailMime, DebugCommentsTraceTheWalk)
{
    const std::string body = "--b\r\nContent-Type:text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/plain\r\n\r\ny\r\n--b--\r\n";
    const std::string quiet = decode("", body, "--b");
    EXPECT_EQ(quiet.find("decode_mime_block"), std::string::npos);
    const std::string traced = decode("", body, "--b", true);
    EXPECT_EQ(traced.find("<!- *** Reset sequence number to 0 *** -->\n<!-- 1 ENTER (recursive) decode_mime_block() -->\n"
                          "<!-- 2 decode_mime_block() boundary [--b]-->\n<!-- 3 Recursion depth is 0 -->\n"),
              0u)
        << traced;
    // After the untyped block the comment names the number the next part gets.
    const size_t untyped = traced.find("<!-- 11 decode_mime_block calling print_plaintext_row -->\n"
                                       "<!-- *** sequence number incremented to 1 -->\n");
    // Both comments say "incremented to 1": the untyped block announces the number without using
    // it up, so the typed part announces 1 again.
    const size_t part = traced.find("<!-- 9 PRINT decode_mime_block() is calling print_mime_row() -->\n"
                                    "<!-- *** sequence number incremented to 1 -->\n");
    EXPECT_NE(untyped, std::string::npos);
    // Needed before the comparison below: npos is the largest size_t, so a missing comment would
    // otherwise pass as coming later.
    EXPECT_NE(part, std::string::npos);
    EXPECT_LT(untyped, part);
    // This type contains the characters that end an HTML comment, so printing it raw in the trace
    // would let the rest of it reach the page as markup.
    const std::string hostile = decode("", "--b\r\nContent-Type: text/x--><script>\r\n\r\nx\r\n--b--\r\n", "--b", true);
    EXPECT_EQ(find_markup_leak(hostile), "") << hostile;
}

// With a null boundary the body is one block, and its type and encoding come from the message
// headers. The heading tells the cases apart: "Message part: Text*" for quoted-printable text,
// "Message: Text" for plain text and "Message: HTML" for HTML. Quoted-printable is undone before
// the escaping, so "A=3DB" reads "A=B" while the angle brackets after it appear as entities.
TEST(MailMime, SingleBlockMessages)
{
    const std::string qp = decode("Content-Transfer-Encoding: quoted-printable\r\n", "\r\nA=3DB <x>\r\n", nullptr);
    EXPECT_NE(qp.find("Message part: Text*"), std::string::npos);
    EXPECT_NE(qp.find("A=B &lt;x&gt;"), std::string::npos);
    const std::string html = decode("Content-Type: text/html\r\n", "\r\n<body><p width=50>x</p></body>\r\n", nullptr);
    EXPECT_NE(html.find("Message: HTML"), std::string::npos);
    EXPECT_NE(html.find("&lt;p width=50&gt;x&lt;/p&gt;"), std::string::npos) << html;
    const std::string qp_html = decode("Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n",
                                       "\r\n<body><p width=3D50>x</p></body>\r\n", nullptr);
    EXPECT_NE(qp_html.find("&lt;p width=50&gt;"), std::string::npos) << qp_html;
    const std::string plain = decode("", "\r\nsee http://example.org/x now\r\n", nullptr);
    EXPECT_NE(plain.find("Message: Text"), std::string::npos);
    EXPECT_NE(plain.find("<a href=\"http://example.org/x\""), std::string::npos);
}

// The three parts differ in charset and transfer encoding but share one page, so each has to be
// decoded and brought to UTF-8 before it is printed.
TEST(MailMime, PartsAreShownInUtf8FromTheirCharsets)
{
    const std::string page = decode_fixture("charsets.eml");
    EXPECT_NE(page.find("Caf\xC3\xA9 au lait"), std::string::npos) << page;   // iso-8859-1, quoted-printable
    EXPECT_NE(page.find("Price: 5 \xE2\x82\xAC"), std::string::npos);      // windows-1252, 8bit
    EXPECT_NE(page.find("\xC3\x9c" "bersicht \xE2\x9C\x93"), std::string::npos);  // utf-8, base64
}

TEST(MailMime, ImagesAndTruncatedBase64)
{
    const std::string image = decode_fixture("inline_image.eml");
    EXPECT_NE(image.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos) << image;
    EXPECT_NE(image.find("name=\"dot.png\" alt=\"embedded-image\" >"), std::string::npos);
    const std::string cut = decode_fixture("truncated_base64.eml");
    // A part whose base64 breaks off is still listed and numbered. The text that remains is three
    // bytes, which is one whole group of four characters.
    EXPECT_EQ(part_headings(cut), (std::vector<std::string>{"1 text/plain", "2 application/pdf", "3 text/plain"}));
    EXPECT_NE(cut.find("<pre>\xC3\xA9t</pre>"), std::string::npos) << cut;  // the whole groups that arrived
}

TEST(MailMime, HostileFixturesNeverLeak)
{
    for (const char* fixture : {"hostile.eml", "hostile_encoded_word.eml", "nested_alternative.eml", "inline_image.eml",
                                "charsets.eml", "truncated_base64.eml", "no_boundary.eml"}) {
        // Both settings are tried because the trace writes text from the message into comments of
        // its own.
        for (bool debug : {false, true}) {
            const std::string page = decode_fixture(fixture, debug);
            EXPECT_EQ(find_markup_leak(page), "") << fixture << "\n" << page;
        }
    }
    const std::string page = decode_fixture("hostile.eml");
    // The quoted file name is read whole, its escaped quote included, and
    // percent-encoded into the link.
    EXPECT_NE(page.find("name=x%22%3E%3Cscript%3Ealert%285%29%3C%2Fscript%3E.pdf&seq=3"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), std::string::npos);  // its image type is not a valid token
}

}  // namespace
