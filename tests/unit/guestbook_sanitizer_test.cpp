// The entry sanitiser on the documented cases and on hostile markup.

#include <gtest/gtest.h>

#include <string>

#include "guestbook/sanitizer.h"
#include "tests/support/child_process.h"

namespace {

// Runs guest messages through the sanitiser and compares the HTML that comes out, byte for byte. A
// Case holds a message, the two switches for turning bare links into anchors and for letting HTML
// tags through, and the expected text. Most tests fill a table of these and pass it to
// expect_cases, which calls sanitized for each row. The long link test calls the sanitiser
// directly, and the last test checks the complete table row as printed by a child process.
struct Case {
    const char* message;
    bool links;
    bool html;
    const char* expected;
};

std::string sanitized(const Case& c)
{
    // The sanitiser appends, so each case needs its own empty string.
    std::string out;
    brindle::append_sanitized_message(out, c.message, c.links, c.html);
    return out;
}

void expect_cases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // EXPECT lets the loop go on after a mismatch, and the message names the row, since the
        // failing line is the same for the whole table.
        EXPECT_EQ(sanitized(cases[i]), cases[i].expected)
            << "message: " << cases[i].message << " links " << cases[i].links << " html " << cases[i].html;
    }
}

// With HTML off, tags are shown as text. With it on, known tags pass with their name in lower
// case, while "script" and a lone "<" are still escaped. A CRLF makes one <br>, but a line break
// inside a tag becomes a space, and a tag cut off by the end of the message gets its ">".
TEST(GuestbookSanitizer, TextLineBreaksAndTags)
{
    const Case cases[] = {
        {"<b>bold</b>", false, false, "&lt;b&gt;bold&lt;/b&gt;"},
        {"<B>bold</B>", false, true, "<b>bold</b>"},
        {"<font color=\"red\">x</font>", false, true, "<font color=\"red\">x</font>"},
        {"<script>alert(1)</script>", false, true, "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a<br/>b", false, true, "a<br/>b"},
        {"a<br />b", false, true, "a<br />b"},
        {"one\r\ntwo\nthree", false, false, "one<br>two<br>three"},
        {"<pre>x</pre>", false, true, "<pre>x</pre>"},
        {"1 < 2 > 0 & \"q\"", false, true, "1 &lt; 2 &gt; 0 & \"q\""},
        {"<p align=center>x", false, true, "<p align=center>x"},
        {"<font\ncolor=red>x", false, true, "<font color=red>x"},
        {"<a href=\"http://x.example/\"", false, true, "<a href=\"http://x.example/\">"},
    };
    expect_cases(cases, std::size(cases));
}

TEST(GuestbookSanitizer, BareLinks)
{
    const Case cases[] = {
        {"see www.example.org now", true, false,
         "see <a href=\"http://www.example.org\">www.example.org</a> now"},
        {"at http://a.example/x", true, false, "at <a href=\"http://a.example/x\">http://a.example/x</a>"},
        {"HTTPS://caps stays but hTTPS://x.y links", true, false,
         "HTTPS://caps stays but <a href=\"hTTPS://x.y\">hTTPS://x.y</a> links"},
        {"mailto:me@x.example ftp://f.example", true, false,
         "<a href=\"mailto:me@x.example\">mailto:me@x.example</a> <a href=\"ftp://f.example\">ftp://f.example</a>"},
        {"www. alone and www.", true, false, "www. alone and www."},
        {"http://x/\"<b>", true, false, "<a href=\"http://x/&quot;&lt;b&gt;\">http://x/&quot;&lt;b&gt;</a>"},
        {"wordhttp://x.example", true, false, "word<a href=\"http://x.example\">http://x.example</a>"},
        {"www.example.org", false, false, "www.example.org"},
        {"<a href=\"http://x.example/\">http</a>", true, true, "<a href=\"http://x.example/\">http</a>"},
        {"<font face=\"www.x\">w</font>", true, true, "<font face=\"www.x\">w</font>"},
    };
    expect_cases(cases, std::size(cases));
}

// The link is 317 characters, 17 plus 300, and must appear in full both in the href and as the
// text.
TEST(GuestbookSanitizer, LinkLongerThanBufferIsWrittenWhole)
{
    const std::string link = "http://x.example/" + std::string(300, 'a');
    const std::string message = link + " end";
    std::string out;
    brindle::append_sanitized_message(out, message.c_str(), true, false);
    EXPECT_EQ(out, "<a href=\"" + link + "\">" + link + "</a> end");
}

// Attributes that run script or load a script address are dropped; the rest
// of the tag stays.
TEST(GuestbookSanitizer, HostileAttributesAreDropped)
{
    // Addresses are judged as a browser would read them: leading blanks, mixed case, an embedded
    // tab and "&#58;" for the colon do not hide the scheme. A quoted ">" does not end the tag, and
    // an attribute needs no space after a closing quote to be recognised. An attribute whose quote
    // is never closed is dropped and the tag is closed, so "<font color="red" without its end
    // becomes "<font>".
    const Case cases[] = {
        {"<a href=\"javascript:alert(1)\">x</a>", false, true, "<a>x</a>"},
        {"<a href=\" JaVa\tScRiPt:alert(1)\">x</a>", false, true, "<a>x</a>"},
        {"<a href=\"javascript&#58;alert(1)\">x</a>", false, true, "<a>x</a>"},
        {"<a href='data:text/html,x'>x</a>", false, true, "<a>x</a>"},
        {"<a href=\"page.html?a&b\" title=t>x</a>", false, true, "<a href=\"page.html?a&b\" title=t>x</a>"},
        {"<a href=\"mailto:x@y.example\">m</a>", false, true, "<a href=\"mailto:x@y.example\">m</a>"},
        {"<img src=x onerror=alert(1)>", false, true, "<img src=x>"},
        {"<img src=x OnError=\"alert(1)\"/>", false, true, "<img src=x />"},
        {"<img src=\"x\"onerror=alert(1)>", false, true, "<img src=\"x\">"},
        {"<span title=\"a>b\" onclick=alert(1)>s</span>", false, true, "<span title=\"a>b\">s</span>"},
        {"<audio src=x onerror=alert(1)>", false, true, "<audio src=x>"},
        {"<img src=\"javascript:alert(1)\" width=1>", false, true, "<img width=1>"},
        {"<font color=\"red", false, true, "<font>"},
    };
    expect_cases(cases, std::size(cases));
}

// An open comment would swallow the markup after the message, so "-->" is added at the end.
// "<!-->" already counts as a whole comment, and a "-->" with no comment open is escaped like
// other text.
TEST(GuestbookSanitizer, CommentsAreClosedInTheirCell)
{
    const Case cases[] = {
        {"<!-- hidden", false, true, "<!-- hidden-->"},
        {"<!-- hidden -->shown", false, true, "<!-- hidden -->shown"},
        {"<!-->shown", false, true, "<!-->shown"},
        {"a --> b", false, true, "a --&gt; b"},
    };
    expect_cases(cases, std::size(cases));
}

TEST(GuestbookSanitizer, RowFrame)
{
    // sanitize_message prints its row instead of returning it, so it runs in a child whose output
    // is captured. An empty message still yields a cell, filled with &nbsp; and without the
    // cellback class.
    const ChildResult empty = run_in_child([] { brindle::sanitize_message("", "Message", true, false, 500); });
    EXPECT_EQ(empty.out, "<tr><td class=cellback width=\"100\">Message</td><td width=\"500\">&nbsp;</td></tr>\n");
    // The trailing line break is kept as <br>, and the label cell gains valign="top", which the
    // empty row does not have.
    const ChildResult text = run_in_child([] { brindle::sanitize_message("hi\n", "Message", true, false, 500); });
    EXPECT_EQ(text.out,
              "<tr><td class=cellback width=\"100\" valign=\"top\">Message</td><td class=cellback width=\"500\">"
              "hi<br></td></tr>\n");
}

}  // namespace
