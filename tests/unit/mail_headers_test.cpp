#include "webmail/mail/message_headers.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mail_fixtures.h"
#include "toolkit/date_time.h"
#include "webmail/mail/base64.h"

namespace {

using namespace wrenly;

std::string str(const char* text) { return text ? text : "(null)"; }

std::string encoded_base64(const std::string& text)
{
    HeapString encoded = nullptr;
    EncodeString64(reinterpret_cast<const unsigned char*>(text.data()), &encoded, static_cast<int>(text.size()), 0);
    std::string result = encoded ? encoded : "";
    heap_string_free(&encoded);
    return result;
}

TEST(MailHeaders, OneLineValuesMatchAtTheStartOfALine)
{
    const std::string headers = "Reply-To: other@example.org\r\nTo: me@example.org\r\n"
                                "Subject: Hello\r\n  world\r\ncontent-type: text/html; charset=utf-8\r\nX-Last: end";
    EXPECT_EQ(str(header_field_value(headers.c_str(), "To: ")), "me@example.org");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Reply-To: ")), "other@example.org");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Subject: ")), "Hello  world");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "X-Last: ")), "end");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Cc: ")), "(null)");
    EXPECT_EQ(str(header_field_value("", "To: ")), "(null)");
    EXPECT_EQ(str(header_field_value(nullptr, "To: ")), "(null)");
    EXPECT_EQ(str(content_type_of(headers.c_str())), "text/html");
    EXPECT_EQ(str(content_charset_of(headers.c_str())), "utf-8");
    EXPECT_EQ(str(folded_header_value(headers.c_str(), "To: ")), "me@example.org");
}

// Names match up to their colon at the start of a header line, with blanks
// around the colon optional, as mailers write them; the header block ends at
// its first empty line.
TEST(MailHeaders, HeaderNamesAsMailersWriteThem)
{
    struct Row {
        const char* headers;
        const char* subject;  // null: none
    };
    const std::vector<Row> rows = {
        {"Subject:foo\r\n", "foo"},
        {"subject: \t two blanks\r\n", "two blanks"},
        {"Subject :foo\r\n", "foo"},
        {"Subject\t: foo\r\n", "foo"},
        {"+OK 120 octets\r\nSubject: after the status line\r\nFrom: a@b.c\r\n", "after the status line"},
        {"X-Subject: no\r\nSubjects: no\r\n Subject: no\r\n", nullptr},
        {"From: a@b.c\r\n\r\nSubject: in the body\r\n", nullptr},
        {"Subject: Hello\r\n world\r\n", "Hello world"},
        {"Subject: Hello\r\n\tworld\r\n", "Hello\tworld"},
        {"Subject: a\nSubject: b\n", "a"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(str(header_field_value(row.headers, "Subject: ")), str(row.subject)) << row.headers;
    EXPECT_EQ(str(message_date_text("Date:Tue, 04 Jul 2006\r\n 09:15:00 +0100\r\n")), "4 Jul 2006 09:15:00");
    EXPECT_EQ(str(content_type_of("Content-Type:\r\n multipart/mixed ; boundary=b\r\n")), "multipart/mixed");
}

TEST(MailHeaders, FoldedValuesUnfoldAsRfc5322)
{
    EXPECT_EQ(str(folded_header_value("To: a@x.org,\r\n   b@x.org,\r\n c@x.org\r\nCc: d\r\n", "To: ")),
              "a@x.org,   b@x.org, c@x.org");
    EXPECT_EQ(str(folded_header_value("To: a@x.org,\r\n\tb@x.org\r\n", "To: ")), "a@x.org,\tb@x.org");
    EXPECT_EQ(str(folded_header_value("Cc: \r\n", "Cc: ")), "");
    // A line that would reach 1024 bytes is left out; the ones after it still count.
    const std::string headers = "To: " + std::string(1000, 'a') + "\r\n " + std::string(30, 'b') + "\r\n c\r\n";
    EXPECT_EQ(str(folded_header_value(headers.c_str(), "To: ")), std::string(1000, 'a') + " c");
    std::string many = "To: 0";
    for (int i = 1; i < 25; ++i)
        many += "\r\n " + std::to_string(i % 10);
    EXPECT_EQ(str(folded_header_value(many.c_str(), "To: ")), "0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9");
}

TEST(MailHeaders, Boundaries)
{
    struct Row {
        std::string headers;
        const char* boundary;  // null: none
        bool multipart;
    };
    const std::vector<Row> rows = {
        {"Content-Type: multipart/mixed; boundary=\"b1\"\r\n", "b1", true},
        {"Content-Type: multipart/mixed;\r\n boundary=plain; x=y\r\n", "plain", true},
        {"Content-Type: multipart/mixed;\r\n x=1;\r\n boundary=\"third\"\r\n", "third", true},
        // The whole field is read, however many lines it is folded over.
        {"Content-Type: multipart/mixed;\r\n a=1;\r\n b=2;\r\n boundary=\"fourth\"\r\n", "fourth", true},
        {"Content-Type: multipart/mixed; \r\n\tboundary=\"----=_Part_0\"\r\n", "----=_Part_0", true},
        {"Content-Type:multipart/related; boundary=r; type=\"text/html\"\r\n", "r", true},
        {"Content-Type: text/plain; boundary=\"b\"\r\n", "b", false},
        {"Content-Type: multipart/mixed; boundary=\"\"\r\n", "", false},
        {"Content-Type: multipart/mixed\r\n", nullptr, false},
        {"X-Content-Type: multipart/mixed; boundary=\"b\"\r\n", nullptr, false},
    };
    for (const Row& row : rows) {
        const char* boundary = message_boundary(row.headers.c_str());
        EXPECT_EQ(str(boundary), str(row.boundary)) << row.headers;
        EXPECT_EQ(str(boundary_delimiter_line(row.headers.c_str())),
                  row.boundary ? "--" + std::string(row.boundary) : "(null)");
        EXPECT_EQ(is_multipart_message(row.headers.c_str()), row.multipart) << row.headers;
    }
}

TEST(MailHeaders, EncodedWords)
{
    struct Row {
        const char* value;
        const char* expected;
    };
    // Expected texts decoded by hand from RFC 2047 and the character set tables.
    const std::vector<Row> rows = {
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "[ISO]Caf\xC3\xA9 au lait"},
        {"Re: =?utf-8?b?w5xiZXJzaWNodA==?=", "[UTF]Re: \xC3\x9c" "bersicht"},
        {"=?windows-1252?q?5_=80?=", "[UTF]5 \xE2\x82\xAC"},
        // The tag follows the order of the search, not the order in the value.
        {"=?utf-8?q?one?= =?utf-8?q?_two?=\t=?iso-8859-1?q?_thr=E9e?= end", "[ISO]one two thr\xC3\xA9" "e end"},
        {"=?utf-8?q?a=3Cb=3E?= and =?utf-8?q?c?=", "[UTF]a<b> and c"},
        {"=?utf-8?q?bad=?= =?utf-8?x?y?=", "[UTF]bad= =?utf-8?x?y?="},
        // A tag only for a word decoded, never for one left as written.
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"=?utf-8*en?q?lang?=", "[UTF]lang"},
        {"=?koi8-r?q?x?=", "x"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(str(decode_encoded_word(row.value)), row.expected) << row.value;
    EXPECT_EQ(decode_encoded_word(nullptr), nullptr);
}

TEST(MailHeaders, Subjects)
{
    EXPECT_EQ(str(message_subject("Subject: *** SPAM *** offer\r\n", true)), "offer");
    EXPECT_EQ(str(message_subject("Subject: *** SPAM *** offer\r\n", false)), "*** SPAM *** offer");
    EXPECT_EQ(str(message_subject("Subject: *** SPAM *** \r\n", true)), "*** SPAM *** ");
    EXPECT_EQ(str(message_subject("From: x\r\n", false)), kNoSubject);
    EXPECT_EQ(str(message_subject("Subject: \r\n", false)), "");
    EXPECT_EQ(str(message_subject("Subject: caf\xE9\r\n", false)), "caf\xC3\xA9");  // raw 8-bit: windows-1252
    EXPECT_EQ(str(message_subject("Subject: caf\xC3\xA9\r\n", false)), "caf\xC3\xA9");  // raw UTF-8 kept
    EXPECT_EQ(str(message_subject("Subject: Hello\r\n world\r\n", false)), "Hello world");
}

// Every encoded word decoded, in any charset iconv knows and under the names
// mailers give them; the tag stays that of the designed charsets. Expected
// texts are what Python's email package (policy=default, Python 3.11) gives
// for "Subject: " and the value, computed once, after the tag; the last
// rows are RFC 2047's examples (section 8). Rows marked "not Python" use
// an alias Python does not know: their text is Python's for the charset
// meant.
TEST(MailHeaders, SubjectsAsPythonReadsThem)
{
    struct Row {
        const char* value;
        const char* tag;
        const char* python;
    };
    const std::string long_text = [] {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "Zürich ";
        return text;
    }();
    const std::string long_word = "=?utf-8?b?" + encoded_base64(long_text) + "?=";
    const std::vector<Row> rows = {
        {"=?koi8-r?b?8NLJ18XU?=", "", "Привет"},
        {"=?windows-1251?q?=CF=F0=E8=E2=E5=F2?=", "", "Привет"},
        {"=?gb2312?b?xOO6ww==?=", "", "你好"},
        {"=?GB2312?B?xOM=?=\r\n =?GB2312?B?usM=?=", "", "你好"},
        {"=?ks_c_5601-1987?b?x9GxuQ==?=", "", "한국"},
        {"=?EUC-KR?b?x9GxuQ==?=", "", "한국"},
        {"=?big5?b?pKSk5Q==?=", "", "中文"},
        {"=?shift_jis?b?k/qWe4zq?=", "", "日本語"},
        {"=?x-sjis?b?k/qWe4zq?=", "", "日本語"},  // not Python
        {"=?shift_jis?q?a=5Cb~?=", "", "a\\b~"},
        {"=?iso-2022-jp?b?GyRCRnxLXDhsGyhC?=", "[ISO]", "日本語"},
        {"=?iso-8859-8-i?b?+eHs?=", "[ISO]", "שבל"},  // not Python
        {"=?unicode-1-1-utf-7?q?Hi_+AOk-?=", "[UNI]", "Hi é"},
        {"=?utf-7?q?+AOk-t+AOk-?=", "", "été"},
        {"=?us-ascii?q?plain_text?=", "", "plain text"},
        {"=?UTF-8*en?Q?lang?=", "[UTF]", "lang"},
        {"=?utf8?q?caf=C3=A9?=", "", "café"},
        {"=?latin1?q?caf=E9?=", "", "café"},
        {"=?utf-8?b?4oI=?= =?utf-8?b?rA==?=", "[UTF]", "€"},
        {"=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", "[UTF]", "ab"},
        {"Re:=?utf-8?q?x?=", "[UTF]", "Re:x"},
        {"=?utf-8?q?a?b?=", "", "=?utf-8?q?a?b?="},
        {"=?utf-8?q?hello world?=", "[UTF]", "hello world"},
        {"=?utf-8?q?=3F?=", "[UTF]", "?"},
        {"=?utf-8?x?y?= and =?utf-8?q?bad=?=", "[UTF]", "=?utf-8?x?y?= and bad="},
        {"*** SPAM *** =?koi8-r?b?8NLJ18XU?=", "", "*** SPAM *** Привет"},
        {long_word.c_str(), "[UTF]", long_text.c_str()},
        {"(=?ISO-8859-1?Q?a?=)", "[ISO]", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "[ISO]", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "[ISO]", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "[ISO]", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "[ISO]", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "[ISO]", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "[ISO]", "(a b)"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "[ISO]", "If you can read this you understand the example."},
    };
    for (const Row& row : rows) {
        const std::string headers = std::string("Subject: ") + row.value + "\r\n";
        EXPECT_EQ(str(message_subject(headers.c_str(), false)), std::string(row.tag) + row.python) << row.value;
    }
}

TEST(MailHeaders, SubjectsOfRealMailers)
{
    // Python's email package splits a long subject into several folded words.
    const FixtureMessage long_subject = split_message(read_mail_fixture("long_subject.eml"));
    EXPECT_EQ(str(message_subject(long_subject.headers.c_str(), false)),
              "[UTF]Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 "
              "ein sehr langer Betreff ein sehr langer Betreff ein sehr langer Betreff ein sehr langer Betreff ");
    const FixtureMessage charsets = split_message(read_mail_fixture("charsets.eml"));
    EXPECT_EQ(str(message_subject(charsets.headers.c_str(), false)), "[ISO]Caf\xC3\xA9\xC3\xA0 la carte");
}

TEST(MailHeaders, AddressText)
{
    struct Row {
        const char* headers;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"From: \"Alice Example\" <alice@example.org>\r\n", "alice@example.org"},
        {"From: <bob@example.net>\r\n", "bob@example.net"},
        {"From: carol@example.com (Carol)\r\n", "carol@example.com"},
        {"From: a@x.org, \"B\" <b@y.org>\r\n", "a@x.org"},
        {"From: nobody, Team: \"a@b\"@example.org;\r\n", "\"a@b\"@example.org"},
        {"From: undisclosed-recipients:;\r\n", kNoFromAddress},
        {"From:<@route.example:x@y.org>\r\n", "x@y.org"},
        {"From: nobody\r\n", kNoFromAddress},
        {"From: =?utf-8?q?=C3=89mile?=\r\n <\"emile@example.org\">\r\n", "emile@example.org"},
        {"From: =?utf-8?q?=C3=89mile?=\r\n\t<emile@example.org>\r\n", "emile@example.org"},
        {"To: x\r\n", kNoFromAddress},
    };
    for (const Row& row : rows)
        EXPECT_EQ(str(header_address_text(row.headers, "From: ")), row.expected) << row.headers;
}

TEST(MailHeaders, EmailHtml)
{
    struct Row {
        std::string headers;
        int width;
        std::string expected;
    };
    const std::string link = "<a class=\"a\" href=\"mailto:";
    const std::vector<Row> rows = {
        {"From: \"Alice Exa\" <alice@example.org>\r\n", 24, link + "alice@example.org\">Alice Exa</a>"},
        {"From: \"Alice Example Longname Person\" <a@example.org>\r\n", 10, link + "a@example.org\">Alice E...</a>"},
        {"From: Alice Example <a@example.org>\r\n", 0, link + "a@example.org\">Alice Example</a>"},
        {"To: bob.builder@example.net\r\n", -24, "<a class=\"a\" href=\"mailto:bob.builder@example.net\">bob.builder</a>"},
        {"To: bob@example.net\r\n", -2, "<a class=\"a\" href=\"mailto:bob@example.net\">bo</a>"},
        {"To: bob@example.net\r\n", 0, "<a class=\"a\" href=\"mailto:bob@example.net\">bob@example.net</a>"},
        {"To: bob@example.net\r\n", 5, "<a class=\"a\" href=\"mailto:bob@example.net\">bob@e...</a>"},
        {"From: <>\r\n", 24, kNoSender},
        {"From: \r\n", 24, kNoSender},
        {"From: Undisclosed <recipients>\r\n", 24, "Undisclosed &lt;recipients&gt;"},
        {"From: \"<script>x</script>\" <e\"vil@example.org>\r\n", 0,
         link + "evil@example.org&gt;\">&lt;script&gt;x&lt;/script&gt;</a>"},
        // The first mailbox of a list, named by a comment, in a group.
        {"To: bob@example.org (Bob Smith), al@x.org\r\n", 24, link + "bob@example.org\">Bob Smith</a>"},
        {"To: Team: \"a@b\"@example.org, c@d.e;\r\n", -24, link + "&quot;a@b&quot;@example.org\">&quot;a@b&quot;</a>"},
        {"To: undisclosed-recipients:;\r\n", 24, "undisclosed-recipients:;"},
        // Encoded names decoded as subjects are, tag included, the address
        // found before decoding (expected texts decoded by hand, RFC 2047).
        {"From: =?iso-8859-1?q?J=F6rg?= <j@example.org>\r\n", 40, link + "j@example.org\">[ISO]J\xC3\xB6rg</a>"},
        {"From: =?utf-8?q?=C3=89mile_Zola?= <emile@example.org>\r\n", 24,
         link + "emile@example.org\">[UTF]\xC3\x89mile Zola</a>"},
        {"To: =?utf-8?b?SsO8cmdlbiBHcsO2w59l?= <j@example.net>\r\n", -24,
         "<a class=\"a\" href=\"mailto:j@example.net\">[UTF]J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F" "e</a>"},
        {"From: \"=?windows-1252?q?5_=80?=\" <p@example.org>\r\n", 0, link + "p@example.org\">[UTF]5 \xE2\x82\xAC</a>"},
        // Folded over several words (Python writes the address quoted whole),
        // and folded with a tab.
        {"From: =?utf-8?q?=C3=89mile_Zola_de_la?=\r\n =?utf-8?q?_Tr=C3=A8s_Longue?= <\"emile@example.org\">\r\n", 0,
         link + "emile@example.org\">[UTF]\xC3\x89mile Zola de la Tr\xC3\xA8s Longue</a>"},
        {"From: =?utf-8?q?=C3=89mile?=\r\n\t<emile@example.org>\r\n", 24, link + "emile@example.org\">[UTF]\xC3\x89mile</a>"},
        {"From: =?utf-8?q?a=40b_=3Cc=3E?= <d@example.org>\r\n", 0, link + "d@example.org\">[UTF]a@b &lt;c&gt;</a>"},
        {"From: =?utf-8?q?Nobody?=\r\n", 24, "[UTF]Nobody"},
        {"From: \"J\xC3\xB6rg M\xC3\xBCller\" <j@example.org>\r\n", 7, link + "j@example.org\">J\xC3\xB6rg...</a>"},
    };
    for (const Row& row : rows) {
        const char* name = row.headers.substr(0, 3) == "To:" ? "To: " : "From: ";
        EXPECT_EQ(str(hdr_email_html(row.headers.c_str(), name, row.width, "a")), row.expected) << row.headers;
        EXPECT_EQ(find_markup_leak(str(hdr_email_html(row.headers.c_str(), name, row.width, "a"))), "");
    }
    EXPECT_EQ(hdr_email_html("From: a@b.c\r\n", "", 0, "a"), nullptr);
}

TEST(MailHeaders, HostileFixtureHeadersNeverLeak)
{
    for (const char* fixture : {"hostile.eml", "hostile_encoded_word.eml"}) {
        const FixtureMessage message = split_message(read_mail_fixture(fixture));
        for (const char* name : {"From: ", "To: ", "Cc: "})
            for (int width : {-24, 0, 24, 40, 100})
                EXPECT_EQ(find_markup_leak(str(hdr_email_html(message.headers.c_str(), name, width, "a"))), "")
                    << fixture << " " << name << width;
    }
}

TEST(MailHeaders, MessageDates)
{
    EXPECT_EQ(str(message_date_text("Date: Tue, 04 Jul 2006 09:15:00 +0100\r\n")), "4 Jul 2006 09:15:00");
    EXPECT_EQ(str(message_date_text("Date: 14 Jul 2006 09:15:00 -0500\r\n")), "14 Jul 2006 09:15:00 ");
    EXPECT_EQ(str(message_date_text("From: x\r\n")), kNoDate);
    EXPECT_EQ(str(message_date_text("Date: \r\n")), kNoDate);
    EXPECT_EQ(str(inbox_date_text("Date: Tue, 04 Jul 2006 09:15:00 +0100\r\n")), "04/Jul/2006");
    EXPECT_EQ(str(inbox_date_text("From: x\r\n")), "01/Jan/1970");
    EXPECT_EQ(str(inbox_date_text("Date: 4 July 2006 09:15:00\r\n")), "04/Jul/2006");
    EXPECT_EQ(str(inbox_date_text("Date: someday soon\r\n")), "");
    EXPECT_EQ(str(inbox_date_text("Date: 40 Jul 2006 09:15:00\r\n")), "");
    EXPECT_EQ(str(inbox_date_text("Date: 4 Jux 2006 09:15:00\r\n")), "");
    std::tm today{};
    now_tm(&today);
    char date[64];
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(date, sizeof date, "Date: Mon, %i %s %i 09:15:00 +0000\r\n", today.tm_mday, months[today.tm_mon],
             today.tm_year + 1900);
    EXPECT_EQ(str(inbox_date_text(date)), "09:15:00");
}

}  // namespace
