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
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/part_render.h"

namespace {

std::string decode(const std::string& message, bool debug = false)
{
    return run_in_child([&] {
               wrenly::set_part_render_settings(120, debug);
               wrenly::decode_mime_text(message.data(), message.data() + message.size(), 4, 3, "/w", "S");
           })
        .out;
}

// A multipart/mixed message with boundary b around body.
std::string multipart(const std::string& boundary, const std::string& body)
{
    return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" + body;
}

std::string decode_fixture(const std::string& name, bool debug = false)
{
    return decode(read_mail_fixture(name), debug);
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

std::string part_type(const wrenly::MimeEntity& part) { return part.whole.start ? part.type : "(none)"; }

wrenly::MimeEntity find_part(int sequence, const std::string& message, wrenly::MimeReadProgress progress = {})
{
    return wrenly::find_part_by_sequence(sequence, message.data(), message.data() + message.size(), progress);
}

TEST(MailMime, PreambleAndEpilogueAreNotParts)
{
    const std::string body = "\r\nThis is a MIME message.\r\n--b1\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                             "--b1--\r\nepilogue text\r\n";
    const std::string page = decode(multipart("b1", body));
    EXPECT_EQ(part_headings(page), (std::vector<std::string>{"1 text/plain"}));
    EXPECT_NE(page.find("Hello"), std::string::npos);
    EXPECT_EQ(page.find("MIME message"), std::string::npos);
    EXPECT_EQ(page.find("epilogue"), std::string::npos);
    EXPECT_EQ(part_headings(decode(multipart("b1", body.substr(body.find("--b1"))))),
              (std::vector<std::string>{"1 text/plain"}));
}

TEST(MailMime, NestedPartsAreNumberedInTextOrder)
{
    const std::string page = decode_fixture("nested_alternative.eml");
    EXPECT_EQ(part_headings(page), (std::vector<std::string>{"1 text/plain", "2 text/html", "3 application/pdf"}));
    EXPECT_NE(page.find("name=report.pdf&seq=3&sess=S"), std::string::npos);
    // The HTML part is quoted-printable: decoded, then framed.
    EXPECT_NE(page.find("&lt;p style=&quot;width=50&quot;&gt;Hello"), std::string::npos) << page;
    // Of the two alternatives only the HTML one is shown; the plain one is its link.
    EXPECT_EQ(page.find("the report is attached"), std::string::npos) << page;
    EXPECT_NE(page.find("name=part-1.txt&seq=1&sess=S"), std::string::npos) << page;
}

TEST(MailMime, DownloadWalkFindsTheSamePartsAsTheDisplay)
{
    for (const char* fixture : {"nested_alternative.eml", "charsets.eml", "inline_image.eml", "depth5.eml",
                                "depth6.eml", "boundary_case.eml", "hostile.eml", "truncated_base64.eml"}) {
        const std::string message = read_mail_fixture(fixture);
        const std::vector<std::string> headings = part_headings(decode_fixture(fixture));
        for (size_t i = 0; i < headings.size(); ++i) {
            const wrenly::MimeEntity part = find_part(static_cast<int>(i + 1), message);
            ASSERT_NE(part.whole.start, nullptr) << fixture << " part " << i + 1;
            std::string type;
            append_html_escaped(type, part_type(part).c_str());
            EXPECT_EQ(headings[i], std::to_string(i + 1) + " " + type) << fixture;
        }
        EXPECT_EQ(find_part(static_cast<int>(headings.size() + 1), message).whole.start, nullptr) << fixture;
        EXPECT_EQ(find_part(0, message).whole.start, nullptr);
    }
    const std::string nested = read_mail_fixture("nested_alternative.eml");
    const wrenly::MimeEntity pdf = find_part(3, nested);
    EXPECT_EQ(part_type(pdf), "application/pdf");
    EXPECT_EQ(wrenly::part_file_name(pdf.whole.start, pdf.whole.end), "report.pdf");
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

TEST(MailMime, BoundarySearchFindsOverlappingAndHyphenatedBoundaries)
{
    // The boundary occurrence starts inside a near miss ("--ab--ab" then
    // "--abc"), inside a line and so no delimiter; the next line is one.
    const std::string overlap = "--ab--ab--abc\r\n--ab--abc\r\nContent-Type: text/plain\r\n\r\none\r\n--AB--ABC--\r\n";
    EXPECT_EQ(part_headings(decode(multipart("ab--abc", overlap))), (std::vector<std::string>{"1 text/plain"}));
    const std::string dashes(5000, '-');
    const std::string value = std::string(250, '-') + "=_Part_1";
    const std::string boundary = "--" + value;
    std::string body = dashes + "=_Part\r\n";
    for (int i = 0; i < 3; ++i)
        body += boundary + "\r\nContent-Type: text/plain\r\n\r\n" + dashes + "\r\n";
    body += boundary + "--\r\n";
    EXPECT_EQ(part_headings(decode(multipart(value, body))).size(), 3u);
}

TEST(MailMime, DownloadWalkReportsHowFarItReadAndFindsABoundaryAcrossTheReports)
{
    // The second boundary starts a few bytes before the first report.
    const std::string boundary = "--cut-here";
    std::string body = multipart("cut-here", boundary + "\r\nContent-Type: text/plain\r\n\r\n");
    body += std::string(wrenly::kMimeProgressBytes - body.size() - 6, 'x') + "\r\n" + boundary +
            "\r\nContent-Type: image/png\r\n\r\n" + std::string(3 * wrenly::kMimeProgressBytes, 'y') + "\r\n" +
            boundary + "--\r\n";
    std::vector<const char*> reports;
    const wrenly::MimeReadProgress progress{
        [](void* context, const char* position) { static_cast<std::vector<const char*>*>(context)->push_back(position); },
        &reports};
    const char* start = body.c_str();
    const wrenly::MimeEntity part = find_part(2, body, progress);
    EXPECT_EQ(part_type(part), "image/png");
    // The part starts after its delimiter line; the line break before the
    // next delimiter belongs to that delimiter.
    const size_t part_start = body.find("\r\n" + boundary + "\r\nContent-Type: image/png") + 2 + boundary.size() + 2;
    EXPECT_EQ(part.whole.start, start + part_start);
    EXPECT_EQ(part.whole.end, start + body.rfind(boundary) - 2);
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1], reports[i]);
    EXPECT_LT(reports.back(), start + body.size());
}

TEST(MailMime, BrokenStructures)
{
    // A boundary that never occurs: the body is one part, shown as its text.
    const std::string never = decode_fixture("boundary_never_occurs.eml");
    EXPECT_EQ(part_headings(never).size(), 1u) << never;
    // A multipart type without a boundary parameter: the raw body as one text block.
    const std::string raw = decode_fixture("no_boundary.eml");
    EXPECT_NE(raw.find("Message: Text"), std::string::npos);
    EXPECT_NE(raw.find("raw body"), std::string::npos);
    // A nested multipart without a boundary parameter is one part, shown as text.
    const std::string no_inner = "--b\r\nContent-Type: multipart/mixed\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\nz\r\n--b--\r\n";
    const std::string inner_page = decode(multipart("b", no_inner));
    EXPECT_EQ(part_headings(inner_page), (std::vector<std::string>{"1 multipart/mixed"}));
    EXPECT_NE(inner_page.find("\nz"), std::string::npos) << inner_page;
    // Without its closing delimiter a multipart keeps its last part.
    EXPECT_EQ(part_headings(decode(multipart("b", "--b\r\n\r\nx\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>last</p>\r\n"))),
              (std::vector<std::string>{"1 text/plain", "2 text/html"}));
    EXPECT_EQ(decode(""), "");
}

// Each row is a multipart body with boundary "b" and the parts it holds.
struct DelimiterCase {
    const char* name;
    std::string body;
    std::vector<std::string> headings;
};

TEST(MailMime, DelimitersAreWholeLines)
{
    const std::vector<DelimiterCase> cases = {
        {"no space after the colon", "--b\r\nContent-Type:text/html\r\n\r\n<p>x</p>\r\n--b--\r\n", {"1 text/html"}},
        {"transport padding", "--b  \r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--b--\t\r\n", {"1 text/html"}},
        {"no Content-Type is text/plain", "--b\r\n\r\nplain\r\n--b--\r\n", {"1 text/plain"}},
        {"boundary text inside a line", "--b\r\n\r\nsee --b here\r\nand --bx\r\n--b--\r\n", {"1 text/plain"}},
        {"a longer boundary that starts with this one",
         "--b\r\nContent-Type: multipart/alternative; boundary=\"bb\"\r\n\r\n--bb\r\n\r\none\r\n--bb\r\n\r\ntwo\r\n"
         "--bb--\r\n--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--b--\r\n",
         {"1 text/plain", "2 text/plain", "3 image/gif"}},
        {"LF line ends", "--b\n\nlf\n--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n", {"1 text/plain", "2 text/html"}},
    };
    for (const DelimiterCase& row : cases)
        EXPECT_EQ(part_headings(decode(multipart("b", row.body))), row.headings) << row.name;
    // The line break before a delimiter belongs to it: the part keeps its
    // own trailing blanks and line breaks.
    const std::string kept = multipart("b", "--b\r\n\r\nkeep  \r\n\r\n\r\n--b--\r\n");
    const wrenly::MimeEntity part = find_part(1, kept);
    EXPECT_EQ(std::string(part.body.start, part.body.end), "keep  \r\n\r\n");
}

// The header lookups once shared one buffer: a charset longer than the
// encoding moved it while the encoding was still to be read.
TEST(MailMime, PartKeepsItsEncodingPastALongCharset)
{
    const std::string body = "--b\r\nContent-Type: text/plain; charset=\"" + std::string(600, 'x') +
                             "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak\r\n--b--\r\n";
    const std::string page = decode(multipart("b", body));
    EXPECT_NE(page.find("softbreak"), std::string::npos) << page;
}

TEST(MailMime, NestedBoundaryInsideAnOuterOneStaysInItsPart)
{
    // Every part is a multipart whose boundary is the outer one's prefix: a
    // walk not bound to the enclosing part would revisit the rest of the
    // message at every level.
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "--ab\r\nContent-Type: multipart/mixed; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\n"
                "p" + std::to_string(i) + "\r\n--a--\r\n";
    body += "--ab--\r\n";
    const std::vector<std::string> headings = part_headings(decode(multipart("ab", body)));
    EXPECT_EQ(headings.size(), 300u);
}

TEST(MailMime, DebugCommentsTraceTheWalk)
{
    const std::string message = multipart("b", "--b\r\nContent-Type: text/plain\r\n\r\ny\r\n--b--\r\n");
    const std::string quiet = decode(message);
    EXPECT_EQ(quiet.find("decode_mime_block"), std::string::npos);
    const std::string traced = decode(message, true);
    EXPECT_EQ(traced.find("<!- *** Reset sequence number to 0 *** -->\n"), 0u) << traced;
    EXPECT_NE(traced.find("<!-- 1 ENTER (recursive) decode_mime_block() -->\n"
                          "<!-- 2 decode_mime_block() boundary [--b]-->\n<!-- 3 Recursion depth is 0 -->\n"),
              std::string::npos)
        << traced;
    EXPECT_NE(traced.find("<!-- 9 PRINT decode_mime_block() is calling print_mime_row() -->\n"
                          "<!-- *** sequence number incremented to 1 -->\n"),
              std::string::npos);
    const std::string hostile = decode(multipart("b", "--b\r\nContent-Type: text/x--><script>\r\n\r\nx\r\n--b--\r\n"), true);
    EXPECT_EQ(find_markup_leak(hostile), "") << hostile;
}

TEST(MailMime, SingleBlockMessages)
{
    const std::string qp = decode("Content-Transfer-Encoding: quoted-printable\r\n\r\nA=3DB <x>\r\n");
    EXPECT_NE(qp.find("Message part: Text*"), std::string::npos);
    EXPECT_NE(qp.find("A=B &lt;x&gt;"), std::string::npos);
    const std::string html = decode("Content-Type: text/html\r\n\r\n<body><p width=50>x</p></body>\r\n");
    EXPECT_NE(html.find("Message: HTML"), std::string::npos);
    EXPECT_NE(html.find("&lt;p width=50&gt;x&lt;/p&gt;"), std::string::npos) << html;
    const std::string qp_html = decode("Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                                       "\r\n<body><p width=3D50>x</p></body>\r\n");
    EXPECT_NE(qp_html.find("&lt;p width=50&gt;"), std::string::npos) << qp_html;
    const std::string plain = decode("Subject: x\r\n\r\nsee http://example.org/x now\r\n");
    EXPECT_NE(plain.find("Message: Text"), std::string::npos);
    EXPECT_NE(plain.find("<a href=\"http://example.org/x\""), std::string::npos);
    // A body that is not text is part 1, with its download link.
    const std::string pdf = decode("Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n");
    EXPECT_EQ(part_headings(pdf), (std::vector<std::string>{"1 application/pdf"}));
    EXPECT_NE(pdf.find("name=part-1.pdf&seq=1&sess=S"), std::string::npos) << pdf;
    const std::string attached = decode("Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nhi\r\n");
    EXPECT_NE(attached.find("name=a.txt&seq=1&sess=S"), std::string::npos) << attached;
}

TEST(MailMime, EmbeddedMessagesAreOfferedWholeAndShownBelow)
{
    const std::string inner = "From: Dan <dan@example.org>\r\nSubject: Lunch plans\r\n\r\nSee you at noon.\r\n";
    const std::string message =
        multipart("b", "--b\r\n\r\nForwarding this.\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n");
    const std::string page = decode(message);
    EXPECT_EQ(part_headings(page), (std::vector<std::string>{"1 text/plain", "2 message/rfc822", "3 text/plain"}));
    EXPECT_NE(page.find("name=Lunch%20plans.eml&seq=2&sess=S"), std::string::npos) << page;
    EXPECT_NE(page.find("See you at noon."), std::string::npos);
    EXPECT_NE(page.find("Subject: Lunch plans"), std::string::npos);
    const wrenly::MimeEntity part = find_part(2, message);
    EXPECT_EQ(std::string(part.body.start, part.body.end), inner.substr(0, inner.size() - 2));
    // Found by the fuzz targets: an embedded message with nothing in it.
    const std::string empty_inner = multipart("b", "--b\r\nContent-Type: message/rfc822\r\n\r\n--b--\r\n");
    EXPECT_EQ(part_headings(decode(empty_inner)), (std::vector<std::string>{"1 message/rfc822"}));
    // Inside a digest a part without Content-Type is a message.
    const std::string digest = "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n" + inner + "--d--\r\n";
    EXPECT_EQ(part_headings(decode(digest)), (std::vector<std::string>{"1 message/rfc822", "2 text/plain"}));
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
    EXPECT_EQ(part_headings(cut), (std::vector<std::string>{"1 text/plain", "2 application/pdf", "3 text/plain"}));
    // The last group, cut short, is decoded as far as it goes.
    EXPECT_NE(cut.find("<pre>\xC3\xA9t\xC3\xA9</pre>"), std::string::npos) << cut;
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
