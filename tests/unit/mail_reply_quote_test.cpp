#include "webmail/mail/reply_quote.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/mail_fixtures.h"
#include "webmail/mail/html_depth.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"

namespace {

std::string fixture_text(const std::string& message)
{
    return wrenly::original_text(message.data(), message.data() + message.size());
}

TEST(ReplyQuoteTest, OriginalTextIsTheFirstPlainPartElseTheHtmlOne)
{
    const struct {
        std::string message;
        std::string text;
    } cases[] = {
        // multipart/mixed holding multipart/alternative, quoted-printable.
        {read_mail_fixture("nested_alternative.eml"),
         "Hello Bob,\r\nthe report is attached.\r\nSee http://example.org/report for more.\r\n"},
        // The first of three text parts, ISO-8859-1 read as such.
        {read_mail_fixture("charsets.eml"), "Caf\u00e9 au lait\r\n"},
        {"Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "PHA+SGk8YnI+dGhlcmUgJmFtcDsgPGk+aGVyZTwvaT48L3A+\r\n--b--\r\n",
         "Hi\nthere & here"},
        // An attached text file is not the message's text.
        {"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nnotes\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>The body</p>\r\n--b--\r\n",
         "The body"},
        {"Content-Type: text/html; charset=iso-8859-1\r\n\r\n<b>Gr\xfc\xdf" "e</b>\r\n", "Gr\u00fc\u00dfe"},
        {"Subject: no type\r\n\r\nJust text\r\n", "Just text\r\n"},
        {"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: image/png\r\n\r\nxx\r\n--b--\r\n",
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixture_text(c.message), c.text) << c.message;
    }
}

TEST(ReplyQuoteTest, HtmlIsReducedToTheTextABrowserShows)
{
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style></head><body><p>One\n  two</p><p>Three</p></body></html>",
         "One two\n\nThree"},
        {"<div>a</div><div>b<br>c</div><script>alert(1)</script>", "a\nb\nc"},
        {"<ul><li>first</li><li>second</li></ul>after", "- first\n- second\n\nafter"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
        {"<pre>  keep\n    this</pre>", "  keep\n    this"},
        {"&lt;tag&gt; &amp;&nbsp;&#233;", "<tag> & \u00e9"},
        {"x<br><br><br><br>y", "x\n\ny"},
        {"<template>hidden</template>shown", "shown"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrenly::html_as_text(c.html), c.text) << c.html;
    }
}

TEST(ReplyQuoteTest, HtmlNestedDeeperThanTheCallStackIsRead)
{
    std::string html;
    for (int i = 0; i < 400000; ++i)
        html += "<span>";
    html += "deep";
    EXPECT_EQ(wrenly::html_as_text(html), "deep");
}

// Past the depth cap start tags and their end tags are left out, their
// text kept, so the parser's work stays linear in the length.
TEST(ReplyQuoteTest, HtmlIsHeldToTheDepthCap)
{
    const struct {
        const char* html;
        int depth;
        const char* kept;
    } cases[] = {
        {"<div><div>x</div></div>y", 1, "<div>x</div>y"},
        {"<b><i><u>x</u></i></b>y", 2, "<b><i>x</i></b>y"},
        {"<div><br><IMG src=a><p/><hr>x</div>", 1, "<div><br><IMG src=a><p/><hr>x</div>"},
        {"<div><!-- <div><div> --><p>x</p></div>", 1, "<div><!-- <div><div> -->x</div>"},
        {"a < b <3 </div> c", 1, "a < b <3 </div> c"},
        {"<div title=\"a\">x", 0, "x"},
        {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrenly::html_within_depth(c.html, c.depth), c.kept) << c.html << " at depth " << c.depth;
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<div>";
    EXPECT_EQ(wrenly::html_as_text(nested + "deep</div> after"), "deep after");
}

// A forward offers no more parts than a walk numbers.
TEST(ReplyQuoteTest, ForwardStopsAtThePartCap)
{
    std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 1; i <= wrenly::kMaxMimeParts + 5; ++i)
        message += "--b\r\nContent-Type: text/plain; name=p" + std::to_string(i) + ".txt\r\n\r\nx\r\n";
    message += "--b--\r\n";
    const std::vector<int> numbers = wrenly::forwarded_part_numbers(message.data(), message.data() + message.size());
    ASSERT_EQ(numbers.size(), static_cast<size_t>(wrenly::kMaxMimeParts));
    EXPECT_EQ(numbers.back(), wrenly::kMaxMimeParts);
}

TEST(ReplyQuoteTest, EachLineIsQuotedUnderTheAttribution)
{
    EXPECT_EQ(wrenly::quoted_reply("Tue, 04 Jul 2006 08:15:00 -0000", "Carol <carol@example.org>",
                                   "Hi,\r\n\r\n> earlier\r\nbye\r\n\r\n"),
              "On Tue, 04 Jul 2006 08:15:00 -0000, Carol <carol@example.org> wrote:\n> Hi,\n> \n> > earlier\n> bye\n");
    EXPECT_EQ(wrenly::quoted_reply("", "carol@example.org", "one"), "carol@example.org wrote:\n> one\n");
}

TEST(ReplyQuoteTest, ForwardedTextHasTheHeaderBlockUnderTheSeparator)
{
    const char headers[] = "From: =?utf-8?q?Ren=C3=A9e?= <renee@example.org>\r\nTo: a@example.net,\r\n"
                           " b@example.net\r\nSubject: Plans\r\nDate: Wed, 05 Jul 2006 10:00:00 +0200\r\n\r\n";
    EXPECT_EQ(wrenly::forwarded_text(headers, "Dinner?\r\n\r\n> earlier\r\n\r\n"),
              "---------- Forwarded message ----------\nFrom: Ren\xC3\xA9" "e <renee@example.org>\n"
              "Date: Wed, 05 Jul 2006 10:00:00 +0200\nSubject: Plans\nTo: a@example.net, b@example.net\n\n"
              "Dinner?\n\n> earlier\n");
    EXPECT_EQ(wrenly::forwarded_text("From: c@example.org\r\nSubject:\r\n\r\n", ""),
              "---------- Forwarded message ----------\nFrom: c@example.org\n\n");
}

TEST(ReplyQuoteTest, ForwardCarriesNamedAndAttachedParts)
{
    const char body[] = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
                        "--c\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
                        "--c\r\nContent-Type: text/html\r\n\r\n<p>text</p>\r\n--c--\r\n"
                        "--b\r\nContent-Type: image/png; name=\"a.png\"\r\n\r\npng\r\n"
                        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnotes\r\n"
                        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: inline; filename=r.pdf\r\n"
                        "\r\npdf\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
                        "Subject: inner\r\nContent-Type: image/png; name=in.png\r\n\r\npng\r\n--b--\r\n";
    // The embedded message goes whole, not its image again.
    EXPECT_EQ(wrenly::forwarded_part_numbers(body, body + std::strlen(body)), (std::vector<int>{3, 4, 5, 6}));
    const char single[] = "Content-Type: application/pdf; name=r.pdf\r\n\r\npdf\r\n";
    EXPECT_TRUE(wrenly::forwarded_part_numbers(single, single + std::strlen(single)).empty());
}

}  // namespace
