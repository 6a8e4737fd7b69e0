// Entries of a book that allows HTML: the sanitiser's output written back
// through an HTML5 parser. Hostile rows follow the ideas of public sanitiser
// suites (OWASP's XSS filter evasion list, DOMPurify's and bleach's tests),
// written here; expected outputs are what a browser must be left with.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "guestbook/entry_html.h"
#include "guestbook/sanitizer.h"
#include "tests/support/html_tree.h"

namespace {

struct Case {
    const char* message;
    const char* expected;
};

std::string written_back(const std::string& html)
{
    std::string out;
    brindle::append_entry_html(out, html.data(), html.size());
    return out;
}

// As the book page shows a message: sanitised with HTML and links allowed,
// then written back.
std::string shown(const std::string& message)
{
    std::string sanitized;
    brindle::append_sanitized_message(sanitized, message.c_str(), true, true);
    return written_back(sanitized);
}

// The written-back entry inside a cell of a page's table, as a browser
// builds it: the page's row keeps both its cells and the entry changes
// nothing when it is written back once more (it is read as it was written).
void expect_contained(const std::string& entry, const std::string& input)
{
    EXPECT_EQ(written_back(entry), entry) << "input: " << input;
    int page_rows = 0;
    for (const TableRow& row : table_rows_of("<table><tr><td>" + entry + "</td><td>NEXT</td></tr></table>")) {
        if (row.depth == 1) {
            ++page_rows;
            ASSERT_EQ(row.cells.size(), 2u) << "input: " << input << "\nentry: " << entry;
            EXPECT_EQ(row.cells[1], "NEXT") << "input: " << input << "\nentry: " << entry;
        }
    }
    EXPECT_EQ(page_rows, 1) << "input: " << input << "\nentry: " << entry;
}

// Each row's message through write (shown or written_back) gives its
// expected output, and that output stays in its cell.
void expect_cases(const Case* cases, size_t count, std::string (*write)(const std::string&))
{
    for (size_t i = 0; i < count; ++i) {
        const std::string out = write(cases[i].message);
        EXPECT_EQ(out, cases[i].expected) << "message: " << cases[i].message;
        expect_contained(out, cases[i].message);
    }
}

// The allowed markup of the sanitiser's own cases renders as before: the
// same elements and attributes, at most spelt the way a browser reads them
// (quoted attribute values, "<br/>" as "<br>", explicit end tags, text
// characters as entities).
TEST(GuestbookEntryHtml, AllowedMarkupRendersAsBefore)
{
    const Case cases[] = {
        {"<B>bold</B> <i>i</i> <em>e</em> <u>u</u> <strong>s</strong>",
         "<b>bold</b> <i>i</i> <em>e</em> <u>u</u> <strong>s</strong>"},
        {"<font color=\"red\">x</font>", "<font color=\"red\">x</font>"},
        {"<font size=2 face=Arial color=#ff0000>f</font>", "<font size=\"2\" face=\"Arial\" color=\"#ff0000\">f</font>"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a<br/>b<br />c<br>d", "a<br>b<br>c<br>d"},
        {"one\r\ntwo\nthree", "one<br>two<br>three"},
        {"<pre>x</pre>", "<pre>x</pre>"},
        {"1 < 2 > 0 & \"q\"", "1 &lt; 2 &gt; 0 &amp; &quot;q&quot;"},
        {"<p align=center>x", "<p align=\"center\">x</p>"},
        {"<p>one<p>two</p>", "<p>one</p><p>two</p>"},
        {"<font\ncolor=red>x</font>", "<font color=\"red\">x</font>"},
        {"see www.example.org now", "see <a href=\"http://www.example.org\">www.example.org</a> now"},
        {"http://x/\"<b>", "<a href=\"http://x/&quot;&lt;b&gt;\">http://x/&quot;&lt;b&gt;</a>"},
        {"<a href=\"http://x.example/\">http</a>", "<a href=\"http://x.example/\">http</a>"},
        {"<a href=\"mailto:x@y.example\">m</a>", "<a href=\"mailto:x@y.example\">m</a>"},
        {"<font face=\"www.x\">w</font>", "<font face=\"www.x\">w</font>"},
        {"<table border=1 width=\"50%\"><tr><td align=right>a</td><td>b</td></tr></table>",
         "<table border=\"1\" width=\"50%\"><tr><td align=\"right\">a</td><td>b</td></tr></table>"},
        {"<ul><li>a</li><li>b</li></ul><hr><center>c</center>", "<ul><li>a</li><li>b</li></ul><hr><center>c</center>"},
        {"<h1>1</h1><h2>2</h2><h3>3</h3><blockquote>q</blockquote>",
         "<h1>1</h1><h2>2</h2><h3>3</h3><blockquote>q</blockquote>"},
        {"<big>b</big><small>s</small><sub>2</sub><sup>3</sup><span title=\"t\">s</span>",
         "<big>b</big><small>s</small><sub>2</sub><sup>3</sup><span title=\"t\">s</span>"},
        {"<img src=\"http://x.example/a.png?s=1&t=2\" alt=\"A\" width=10 height=20 border=0 align=left>",
         "<img src=\"http://x.example/a.png?s=1&amp;t=2\" alt=\"A\" width=\"10\" height=\"20\" border=\"0\" "
         "align=\"left\">"},
        {"<!-- hidden -->shown", "shown"},
    };
    expect_cases(cases, std::size(cases), shown);
}

// Markup that passes the sanitiser's table but would break the page or act
// for the reader: each is written back harmless.
TEST(GuestbookEntryHtml, HostileMarkupThatPassesTheSanitiser)
{
    const Case cases[] = {
        // An anchor stretched over the whole page (and over its Delete link).
        {"<a href=x style=\"position:fixed;top:0;left:0;width:100%;height:100%\">x</a>", "<a>x</a>"},
        {"<span style=\"position:absolute;z-index:9\">s</span>", "<span>s</span>"},
        // Tag names that merely start like an allowed one.
        {"<plaintext><b>rest</b>", "&lt;b&gt;rest&lt;/b&gt;"},
        {"<applet code=Evil.class>fallback</applet>", "fallback&lt;/applet&gt;"},
        {"<audio src=\"http://x.example/a.mp3\" autoplay>", ""},
        {"<param name=movie value=x>", ""},
        {"<abbr title=t>WHO</abbr><address>a</address><article>b</article>",
         "WHO&lt;/abbr&gt;a&lt;/address&gt;b&lt;/article&gt;"},
        {"<area href=\"http://x.example/\"><picture>p", "p"},
        // Breaking out of the page's table.
        {"</td></tr></table>after", "after"},
        {"x</td><td>y", "xy"},
        {"<table><tr><td>a</td></tr></table></td></tr></table>b", "<table><tr><td>a</td></tr></table>b"},
        {"<table><tr><td>unclosed", "<table><tr><td>unclosed</td></tr></table>"},
        {"<td>stray cell</td><tr>stray row</tr>", "stray cellstray row"},
        // Unclosed quotes and tags.
        {"<a href=\"http://x.example/>the rest", "<a></a>"},
        {"<b>bold to the end", "<b>bold to the end</b>"},
        {"<b><i>crossed</b></i>", "<b><i>crossed</i></b>"},
        {"<a href=\"http://x.example/\">one<a href=\"http://y.example/\">two</a>",
         "<a href=\"http://x.example/\">one</a><a href=\"http://y.example/\">two</a>"},
        // Requests of their own.
        {"<a href=\"http://x.example/\" ping=\"http://track.example/\">x</a>", "<a href=\"http://x.example/\">x</a>"},
        {"<img src=\"http://x.example/a.png\" srcset=\"http://track.example/b.png 2x\">",
         "<img src=\"http://x.example/a.png\">"},
        {"<a href=\"?book=Html&admin&lock\">x</a><img src=\"brindle?book=Html&admin&lock\">", "<a>x</a><img>"},
        {"<a href=\"//evil.example/\">x</a><img src=\"mailto:x@y.example\">", "<a>x</a><img>"},
        // Script addresses and handlers.
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#106;&#97;vascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<img src=\"http://x.example/\" onerror=alert(1) OnLoad=\"alert(2)\">", "<img src=\"http://x.example/\">"},
        {"<table background=\"javascript:alert(1)\"><tr><td>t</td></tr></table>", "<table><tr><td>t</td></tr></table>"},
        {"<a href=\"http://x.example/\" target=_blank rel=opener>x</a>", "<a href=\"http://x.example/\">x</a>"},
        // Comments, open or closed, and what hides in them.
        {"<!--<img src=x onerror=alert(1)>-->", ""},
        {"<!-- never closed", ""},
        {"<!--[if IE]><img src=x><![endif]-->after", "after"},
        {"<!--><b>x</b>", "<b>x</b>"},
        {"<![CDATA[<b>x</b>]]>", "&lt;![CDATA[<b>x</b>]]&gt;"},
        // Forms and foreign markup do not pass the sanitiser at all.
        {"<form><form><input formaction=x>", "&lt;form&gt;&lt;form&gt;&lt;input formaction=x&gt;"},
        {"<svg><script>alert(1)</script></svg>", "&lt;svg&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;/svg&gt;"},
    };
    expect_cases(cases, std::size(cases), shown);
}

// The writer on its own, given what the sanitiser never lets through, is
// just as safe: a page stays intact whatever reaches it.
TEST(GuestbookEntryHtml, WriterAloneOnRawHostileHtml)
{
    const Case cases[] = {
        {"<form action=\"http://e.example/\"><form><input name=a formaction=\"http://e.example/\" value=v>"
         "<button formaction=\"http://e.example/\">Go</button></form></form>",
         "Go"},
        {"<svg><a xlink:href=\"javascript:alert(1)\"><text>t</text></a><script>alert(1)</script></svg>after",
         "after"},
        {"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
        {"<math><mi>x</mi></math><b>y</b>", "<b>y</b>"},
        {"<svg><![CDATA[</svg><img src=x onerror=alert(1)>]]></svg>", ""},
        {"<![CDATA[<script>alert(1)</script>]]>", "alert(1)]]&gt;"},
        {"<script>alert(1)</script><style>*{display:none}</style><template><b>t</b></template>", ""},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>", ""},
        {"<iframe srcdoc=\"<script>alert(1)</script>\">fallback</iframe><noembed>n</noembed><title>t</title>", ""},
        {"<xmp><b>x</b></xmp><textarea><b>y</b></textarea>", "&lt;b&gt;x&lt;/b&gt;&lt;b&gt;y&lt;/b&gt;"},
        {"<object data=\"http://x.example/\">fallback</object><embed src=\"http://x.example/\">", "fallback"},
        {"<base href=\"http://evil.example/\"><meta http-equiv=refresh content=\"0;url=http://evil.example/\">"
         "<link rel=stylesheet href=\"http://evil.example/a.css\">text",
         "text"},
        {"<div><select><option>o</option></select></div>", "o"},
        {"<table><caption>c</caption><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
         "ch<table><tr></tr><tr><td>d</td></tr></table>"},
        {"<a href=\"jav&#x09;ascript:alert(1)\">x</a><a href=\"java&Tab;script&colon;alert(1)\">y</a>", "<a>x</a><a>y</a>"},
        {"<a href=\"vbscript:msgbox(1)\">x</a><a href=\"data:text/html,<script>alert(1)</script>\">y</a>",
         "<a>x</a><a>y</a>"},
        {"<a href=\"  http&#58;//x.example/\">x</a>", "<a href=\"http://x.example/\">x</a>"},
        {"<a href=\"ht\ntp://x.example/\">x</a>", "<a href=\"http://x.example/\">x</a>"},
        {"<span title='a\"onmouseover=\"alert(1)'>x</span>", "<span title=\"a&quot;onmouseover=&quot;alert(1)\">x</span>"},
        {"<b onclick=alert(1) style=x ALT=a>x</b>", "<b alt=\"a\">x</b>"},
        {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
    };
    expect_cases(cases, std::size(cases), written_back);
}

// Stored bytes above 0x7F (UTF-8 or windows-1252 alike) come back unchanged;
// characters from references are written as numeric references.
TEST(GuestbookEntryHtml, CharactersBeyondAscii)
{
    const Case cases[] = {
        {"caf\xE9 \xC3\xA9 \x80", "caf\xE9 \xC3\xA9 \x80"},
        {"&eacute;&nbsp;&#8364;&#x1F600;&lt;", "&#233;&#160;&#8364;&#128512;&lt;"},
        {"<span title=\"\xE9&eacute;\">x</span>", "<span title=\"\xE9&#233;\">x</span>"},
    };
    expect_cases(cases, std::size(cases), written_back);
}

// Random mixes of the pieces that pass the sanitiser's table (allowed tags,
// names that merely start like one, quotes, comments, references): whatever
// the mix, the page's row survives and the entry is read as written.
TEST(GuestbookEntryHtml, RandomMarkupStaysInItsCell)
{
    const char* pieces[] = {
        "<b>", "</b>", "<i>", "</i>", "<em>", "</em>", "<u>", "<small>", "</strong>", "<p>", "<p ", "</p>", "<br>",
        "<br ", "</br>", "<a ", "<a>", "</a>", "<hr>", "</hr>", "<center>", "</center>", "<td>", "<td ", "</td>",
        "<tr>", "</tr>", "<table>", "<table ", "</table>", "<img ", "<big>", "<pre>", "</pre>", "<font ", "</font>",
        "<ul>", "</ul>", "<li>", "</li>", "<!--", "-->", "<h1>", "</h1>", "<blockquote>", "</blockquote>", "<span ",
        "</span>", "<sub>", "</sup>", "<h3>", "<plaintext>", "<param>", "<applet>", "<audio>", "<address>", "<abbr>",
        "<picture>", "<axyz>", "<tdx>", "<tablex>", "<fontx>", "href=\"http://x/\"", "href=x", "style=x",
        "title='a'", "\"", "'", "=", ">", "<", "&", "&amp;", "&#0;", "&#x80;", "x", " ", "\n", "\xE9", "<!", "</",
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        std::string message;
        for (int n = length(random); n > 0; --n) {
            message += pieces[piece(random)];
        }
        expect_contained(shown(message), message);
    }
}

}  // namespace
