#include "webmail/mail/message_headers.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mail_fixtures.h"
#include "toolkit/date_time.h"

namespace {

using namespace wrenly;

std::string str(const char* text) { return text ? text : "(null)"; }

TEST(MailHeaders, OneLineValuesMatchAtTheStartOfALine)
{
    const std::string headers = "Reply-To: other@example.org\r\nTo: me@example.org\r\n"
                                "Subject: Hello\r\n  world\r\ncontent-type: text/html; charset=utf-8\r\nX-Last: end";
    EXPECT_EQ(str(header_field_value(headers.c_str(), "To: ")), "me@example.org");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Reply-To: ")), "other@example.org");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Subject: ")), "Hello");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "X-Last: ")), "end");
    EXPECT_EQ(str(header_field_value(headers.c_str(), "Cc: ")), "(null)");
    EXPECT_EQ(str(header_field_value("", "To: ")), "(null)");
    EXPECT_EQ(str(header_field_value(nullptr, "To: ")), "(null)");
    EXPECT_EQ(str(content_type_of(headers.c_str())), "text/html");
    EXPECT_EQ(str(content_charset_of(headers.c_str())), "utf-8");
    EXPECT_EQ(str(folded_header_value(headers.c_str(), "To: ")), "me@example.org");
}

TEST(MailHeaders, FoldedValuesJoinSpaceContinuationsOnly)
{
    EXPECT_EQ(str(folded_header_value("To: a@x.org,\r\n   b@x.org,\r\n c@x.org\r\nCc: d\r\n", "To: ")),
              "a@x.org,b@x.org,c@x.org");
    EXPECT_EQ(str(folded_header_value("To: a@x.org,\r\n\tb@x.org\r\n", "To: ")), "a@x.org,");
    EXPECT_EQ(str(folded_header_value("Cc: \r\n", "Cc: ")), "");
    // A line that would reach 1024 bytes is left out; the ones after it still count.
    const std::string headers = "To: " + std::string(1000, 'a') + "\r\n " + std::string(30, 'b') + "\r\n c\r\n";
    EXPECT_EQ(str(folded_header_value(headers.c_str(), "To: ")), std::string(1000, 'a') + "c");
    std::string many = "To: 0";
    for (int i = 1; i < 25; ++i)
        many += "\r\n " + std::to_string(i % 10);
    EXPECT_EQ(str(folded_header_value(many.c_str(), "To: ")), "01234567890123456789");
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
        {"=?utf-8?q?bad=?= =?utf-8?x?y?=", "[UTF]bad =?utf-8?x?y?="},
        {"=?utf-8?q?unterminated", "[UTF]=?utf-8?q?unterminated"},
        {"=?utf-8*en?q?lang?=", "[UTF]lang"},
        {"=?koi8-r?q?x?=", "=?koi8-r?q?x?="},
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
        {"From: carol@example.com (Carol)\r\n", "carol@example.com (Carol)"},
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
         link + "e&quot;vil@example.org\">script&gt;x&lt;/script&gt;</a>"},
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
