// The SMTP client and send_mail against a real SMTP server (aiosmtpd) on
// loopback: what the server received is checked, not only the result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/python_email.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/smtp_sink_suite.h"
#include "webmail/mail/outgoing_message.h"
#include "webmail/mail/smtp_client.h"

using namespace wrenly;

namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Le;

class SmtpSinkTest : public SmtpSinkSuite {
protected:
    static int send(const char* to, const char* cc, const char* bcc, const char* text, const char* subject)
    {
        return send_mail("127.0.0.1", sink_->port(), "ann@example.org", to, cc, bcc, text, subject);
    }
};

std::string header_name(const std::string& line) { return line.substr(0, line.find(':')); }

TEST_F(SmtpSinkTest, MessageArrivesWithDesignedHeaderBodyAndFooter)
{
    ASSERT_EQ(send("bob@example.org", "cid@example.org", "dee@example.org", "Hello Bob,\nsee you.\n", "Lunch"), 1)
        << sink_->log_text();
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.mail_from, "ann@example.org");
    EXPECT_EQ(mail.recipients, (std::vector<std::string>{"bob@example.org", "cid@example.org", "dee@example.org"}));
    EXPECT_EQ(mail.helo, "[127.0.0.1]");

    const std::vector<std::string> lines = header_lines(mail.data);
    std::vector<std::string> names;
    for (const std::string& line : lines)
        names.push_back(header_name(line));
    EXPECT_EQ(names, (std::vector<std::string>{"From", "To", "CC", "Subject", "Mime-Version", "Content-type", "Date",
                                               "Message-ID", "X-Originating-IP", "X-SMTP-Server", "X-Mailer"}))
        << mail.data;
    ASSERT_EQ(lines.size(), 11u) << mail.data;
    EXPECT_EQ(lines[0], "From: ann@example.org");
    EXPECT_EQ(lines[1], "To: bob@example.org");
    EXPECT_EQ(lines[2], "CC: cid@example.org");
    EXPECT_EQ(lines[3], "Subject: Lunch");
    EXPECT_EQ(lines[4], "Mime-Version: 1.0");
    EXPECT_TRUE(std::regex_match(
        lines[6], std::regex(R"(Date: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4})")))
        << lines[6];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(Message-ID: <[0-9a-f]{32}@example\.org>)"))) << lines[7];
    EXPECT_EQ(lines[8], "X-Originating-IP: 127.0.0.1");
    EXPECT_EQ(lines[9], "X-SMTP-Server: 127.0.0.1");
    EXPECT_EQ(lines[10], "X-Mailer: Wrenly/0.20a");
    EXPECT_EQ(mail.data.find("dee@example.org"), std::string::npos) << "Bcc shown: " << mail.data;

    // Content-type: multipart/mixed; boundary="+=+<16 base64 characters>+=+"
    const std::string prefix = "Content-type: multipart/mixed; boundary=\"";
    ASSERT_TRUE(lines[5].starts_with(prefix)) << lines[5];
    const std::string boundary = lines[5].substr(prefix.size(), 22);
    EXPECT_EQ(lines[5].size(), prefix.size() + 23);
    EXPECT_TRUE(boundary.starts_with("+=+") && boundary.ends_with("+=+")) << boundary;

    const std::string body = mail.data.substr(mail.data.find("\r\n\r\n") + 4);
    const std::string expected = "--" + boundary +
                                 "\r\nContent-type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello Bob,\r\nsee you.\r\n\r\n\r\n" +
                                 std::string(76, '-') +
                                 "\r\nSent by Wrenly v0.20a\r\nWebsite: https://www.wrenly.example/\r\n"
                                 "Message was sent from: 127.0.0.1 via: 127.0.0.1\r\n\r\n--" +
                                 boundary + "--\r\n\r\n\r\n";
    EXPECT_EQ(body, expected);
}

// Local time with an offset that is not whole hours, for the duration of
// one test.
class ZoneOfIndia {
public:
    ZoneOfIndia()
    {
        const char* zone = std::getenv("TZ");
        had_zone_ = zone != nullptr;
        saved_ = had_zone_ ? zone : "";
        setenv("TZ", "IST-5:30", 1);
        tzset();
    }
    ~ZoneOfIndia()
    {
        if (had_zone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_zone_ = false;
    std::string saved_;
};

std::vector<size_t> physical_line_lengths(const std::string& text)
{
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lengths.push_back(end - start);
    return lengths;
}

// Read back by an independent parser (Python's email package, default
// policy): no defects, names and subject decoded, the date where and when
// it was sent, the text whole; aiosmtpd itself refuses lines over 1000
// bytes, so arriving at all proves the long line was broken for transport.
TEST_F(SmtpSinkTest, SentMailReadsBackInPythonsEmailPackage)
{
    const ZoneOfIndia zone;
    const std::string words = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const struct {
        std::string subject;
        std::string text;
    } cases[] = {
        {words, words + "\n" + std::string(5000, 'x') + "\nend = 1 \n"},
        {"Plain", "ASCII only\n" + std::string(5000, '-') + "\n"},
    };
    for (const auto& c : cases) {
        count_arrivals_from_now();
        const std::time_t sent = std::time(nullptr);
        ASSERT_EQ(send_mail("127.0.0.1", sink_->port(), ("J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F" "e <ann@example.org>"),
                            "Friend <bob@example.org>; \"Name, Jr.\" <cid@example.org>",
                            "\xC3\x9Cnal \xC3\x96zdemir-\xC3\x87" "elik mit einem recht langen Namen <dee@example.org>", "",
                            c.text.c_str(), c.subject.c_str()),
                  1)
            << sink_->log_text();
        const ReceivedMail mail = arrived();
        EXPECT_EQ(mail.mail_from, "ann@example.org");
        EXPECT_THAT(mail.recipients, ElementsAre("bob@example.org", "cid@example.org", "dee@example.org"));
        EXPECT_THAT(physical_line_lengths(mail.data), Each(Le(kMaxMailLineLength))) << mail.data;
        const std::string head = mail.data.substr(0, mail.data.find("\r\n\r\n") + 2);
        EXPECT_THAT(physical_line_lengths(head), Each(Le(kEncodedLineWidth))) << head;

        const PythonMail parsed = parse_with_python_email(mail.data);
        ASSERT_TRUE(parsed.parsed) << parsed.error;
        EXPECT_EQ(parsed.defects, "") << mail.data;
        EXPECT_EQ(parsed.subject, c.subject) << mail.data;
        EXPECT_THAT(parsed.from, ElementsAre("J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F" "e <ann@example.org>"));
        EXPECT_THAT(parsed.to, ElementsAre("Friend <bob@example.org>", "Name, Jr. <cid@example.org>"));
        EXPECT_THAT(parsed.cc, ElementsAre("\xC3\x9Cnal \xC3\x96zdemir-\xC3\x87"
                                           "elik mit einem recht langen Namen <dee@example.org>"));
        EXPECT_GE(parsed.date, sent);
        EXPECT_LE(parsed.date, std::time(nullptr));
        EXPECT_EQ(parsed.date_offset, 5 * 3600 + 30 * 60) << mail.data;
        EXPECT_EQ(parsed.transfer_encoding, "quoted-printable");
        EXPECT_EQ(parsed.text.rfind(c.text + "\n\n" + std::string(76, '-') + "\nSent by Wrenly v0.20a\n", 0), 0u)
            << parsed.text;
    }
}

TEST_F(SmtpSinkTest, DotLinesAndLongTextsArriveWhole)
{
    std::string text = ".\n..\n.starts with a dot\nmiddle\n.\n";
    for (int i = 0; text.size() < 25000; ++i)
        text += "line " + std::to_string(i) + " of a long text that goes on and on\n";
    ASSERT_EQ(send("bob@example.org", "", "", text.c_str(), "dots"), 1) << sink_->log_text();
    const ReceivedMail mail = arrived();
    std::string crlf_text;
    for (char c : text) {
        if (c == '\n')
            crlf_text += '\r';
        crlf_text += c;
    }
    EXPECT_NE(mail.data.find("Content-Transfer-Encoding: 7bit\r\n\r\n" + crlf_text + "\r\n\r\n---"), std::string::npos);
}

TEST_F(SmtpSinkTest, RefusedRecipientIsLeftOutOfTheToLine)
{
    ASSERT_EQ(send("refused1@example.org; bob@example.org,,\tcid@example.org, refused2@example.org", "", "",
                   "text", "refusals"),
              1);
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.recipients, (std::vector<std::string>{"bob@example.org", "cid@example.org"}));
    EXPECT_EQ(mail.refused, (std::vector<std::string>{"refused1@example.org", "refused2@example.org"}));
    EXPECT_EQ(header_lines(mail.data)[1], "To: bob@example.org, cid@example.org");
}

TEST_F(SmtpSinkTest, LongRecipientListIsFoldedAtSeventyTwoColumns)
{
    std::string list;
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i) {
        addresses.push_back("person" + std::to_string(i) + "@example.org");
        list += addresses.back() + ",";
    }
    ASSERT_EQ(send(list.c_str(), "", "", "text", "many"), 1);
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.recipients, addresses);
    // "To: " and five addresses of 20 characters with ", " make 112 > 72.
    EXPECT_EQ(header_lines(mail.data)[1],
              "To: person0@example.org, person1@example.org, person2@example.org,\r\n"
              "   person3@example.org, person4@example.org, person5@example.org,\r\n"
              "   person6@example.org, person7@example.org");
}

TEST_F(SmtpSinkTest, EmptySubjectAndLineBreaksInHeaderInput)
{
    ASSERT_EQ(send("bob@example.org", "", "", "text", ""), 1);
    EXPECT_TRUE(header_lines(arrived().data)[2].starts_with("Subject: Message sent on "));

    before_ = sink_->received().size();
    ASSERT_EQ(send("bob@example.org", "", "", "text", "Hi\r\nBcc: eve@example.org"), 1);
    const ReceivedMail mail = arrived();
    EXPECT_EQ(header_lines(mail.data)[2], "Subject: Hi  Bcc: eve@example.org");
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"bob@example.org"});
}

// Nothing of a long subject is lost: folded at blanks where it has them
// (lines within 78 columns), encoded where a line would pass 998; Python
// reads back the subject as typed. A long sender is kept whole too.
TEST_F(SmtpSinkTest, LongSubjectsArriveWhole)
{
    std::string words;
    while (words.size() < 200)
        words += "word" + std::to_string(words.size()) + " ";
    words.resize(200);
    std::string cyrillic;
    for (int i = 0; i < 100; ++i)
        cyrillic += i % 10 == 9 ? " " : "\xD0\x96";
    const struct {
        std::string subject;
        size_t longest_line;
    } cases[] = {
        {words, 78},
        {std::string(200, 'S'), 209},
        {std::string(1200, 'L'), 76},
        {cyrillic, 76},
    };
    const std::string sender = std::string(68, 's') + "@example.org";
    for (const auto& c : cases) {
        count_arrivals_from_now();
        ASSERT_EQ(send_mail("127.0.0.1", sink_->port(), sender.c_str(), "bob@example.org", "", "", "text",
                            c.subject.c_str()),
                  1)
            << c.subject;
        const ReceivedMail mail = arrived();
        EXPECT_EQ(mail.mail_from, sender);
        const std::vector<std::string> lines = header_lines(mail.data);
        EXPECT_EQ(lines[0], "From: " + sender);
        EXPECT_THAT(physical_line_lengths(lines[2] + "\r\n"), Each(Le(c.longest_line))) << lines[2];
        const PythonMail parsed = parse_with_python_email(mail.data);
        ASSERT_TRUE(parsed.parsed) << parsed.error;
        EXPECT_EQ(parsed.defects, "") << lines[2];
        EXPECT_EQ(parsed.subject, c.subject) << lines[2];
    }
}

// RFC 5321 4.1.2: MAIL FROM:<path> and RCPT TO:<path>, no blank, the
// address alone for "Name <addr>"; the strict sink refuses any other form.
TEST_F(SmtpSinkTest, EveryCommandGoesOutInItsRfc5321Form)
{
    const size_t seen = sink_->command_lines().size();
    ASSERT_EQ(send_mail("127.0.0.1", sink_->port(), "Ann Example <ann@example.org>",
                        "Bob <bob@example.org>, cid@example.org", "\"Dee, D.\" <dee@example.org>", "eve@example.org",
                        "text", "forms"),
              1)
        << sink_->log_text();
    const std::vector<std::string> lines = sink_->command_lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
                ElementsAre("HELO [127.0.0.1]", "MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>",
                            "RCPT TO:<cid@example.org>", "RCPT TO:<dee@example.org>", "RCPT TO:<eve@example.org>",
                            "DATA", "QUIT"));
    EXPECT_EQ(arrived().recipients.size(), 4u);
}

std::string numbered_addresses(int count, const char* separator)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? separator : "") + std::string("person") + std::to_string(i) + "@example.org";
    return list;
}

// Up to 100 recipients in all go out, however long the lists; one more is
// refused before any connection.
TEST_F(SmtpSinkTest, RecipientListsOfAnyLengthUpToOneHundred)
{
    const struct {
        std::string to, cc, bcc;
        int result;
        size_t recipients;
    } cases[] = {
        {numbered_addresses(30, ", "), "", "", 1, 30},
        {numbered_addresses(40, ";"), numbered_addresses(40, ","), numbered_addresses(20, ", "), 1, 100},
        {numbered_addresses(40, ";"), numbered_addresses(40, ","), numbered_addresses(21, ", "), 0, 0},
    };
    for (const auto& c : cases) {
        count_arrivals_from_now();
        const size_t seen = sink_->command_lines().size();
        SendReport report;
        EXPECT_EQ(send_mail("127.0.0.1", sink_->port(), "ann@example.org", c.to.c_str(), c.cc.c_str(),
                            c.bcc.c_str(), "text", "many", {}, &report),
                  c.result)
            << c.recipients;
        if (c.result == 0) {
            EXPECT_EQ(report.failure, "The message has 101 recipients; at most 100 can be sent at once");
            EXPECT_EQ(sink_->command_lines().size(), seen) << "connected for a refused message";
            EXPECT_EQ(arrivals(), 0u);
        } else {
            EXPECT_EQ(arrived().recipients.size(), c.recipients);
        }
    }
}

// Each refused step stops the session there (RSET, QUIT) and reports the
// server's own reply; refused recipients beside accepted ones are reported
// while the message goes to the others.
TEST_F(SmtpSinkTest, EachRefusedStepStopsTheSessionWithItsReply)
{
    const std::string unknown = ": 550 5.1.1 <refused2@example.org>: Recipient address rejected: User unknown";
    const struct {
        const char* from;
        const char* to;
        int result;
        std::string failure;
        std::vector<std::string> refused;
        std::vector<std::string> commands;
    } cases[] = {
        {"refused@example.org", "bob@example.org", 0,
         "553 5.7.1 <refused@example.org>: Sender address rejected: not owned by user", {},
         {"HELO [127.0.0.1]", "MAIL FROM:<refused@example.org>", "RSET", "QUIT"}},
        {"ann@example.org", "refused1@example.org, Two <refused2@example.org>", 0,
         "The server took none of the recipients:\n"
         "refused1@example.org: 550 5.1.1 <refused1@example.org>: Recipient address rejected: User unknown\n"
         "Two <refused2@example.org>" + unknown,
         {},
         {"HELO [127.0.0.1]", "MAIL FROM:<ann@example.org>", "RCPT TO:<refused1@example.org>",
          "RCPT TO:<refused2@example.org>", "RSET", "QUIT"}},
        {"ann@example.org", "bob@example.org; refused2@example.org", 1, "", {"refused2@example.org" + unknown},
         {"HELO [127.0.0.1]", "MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>",
          "RCPT TO:<refused2@example.org>", "DATA", "QUIT"}},
        {"ann@example.org", "rejected@example.org", 0,
         "554 5.7.1 <rejected@example.org>: Message content & \"links\" rejected", {},
         {"HELO [127.0.0.1]", "MAIL FROM:<ann@example.org>", "RCPT TO:<rejected@example.org>", "DATA", "RSET",
          "QUIT"}},
    };
    for (const auto& c : cases) {
        count_arrivals_from_now();
        const size_t seen = sink_->command_lines().size();
        SendReport report;
        EXPECT_EQ(send_mail("127.0.0.1", sink_->port(), c.from, c.to, "", "", "text", "steps", {}, &report),
                  c.result)
            << c.to;
        EXPECT_EQ(report.failure, c.failure);
        std::vector<std::string> refused;
        for (const RefusedRecipient& r : report.refused)
            refused.push_back(r.address + ": " + r.reply);
        EXPECT_EQ(refused, c.refused);
        const std::vector<std::string> lines = sink_->command_lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()), c.commands)
            << c.to;
        EXPECT_EQ(arrivals(), static_cast<size_t>(c.result));
    }
}

// Attachments alone make a message: its text part holds only the footer.
TEST_F(SmtpSinkTest, AttachmentsWithoutTextAreSent)
{
    const std::vector<MailAttachment> files = {{"a.txt", "text/plain", "file"}};
    ASSERT_EQ(send_mail("127.0.0.1", sink_->port(), "ann@example.org", "bob@example.org", "", "", "", "files", {},
                        nullptr, files),
              1);
    const PythonMail parsed = parse_with_python_email(arrived().data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    EXPECT_EQ(parsed.text.rfind("\n\n" + std::string(76, '-') + "\nSent by", 0), 0u) << parsed.text;
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].bytes, "file");
}

// In-Reply-To and References as RFC 5322 3.6.4 writes them, folded between
// identifiers, read back by Python.
TEST_F(SmtpSinkTest, ThreadingHeadersReadBackInPython)
{
    MailThreading threading;
    threading.in_reply_to = {"<parent@example.org>"};
    for (int i = 0; i < 6; ++i)
        threading.references.push_back("<ancestor-" + std::to_string(i) + "-with-a-long-identifier@example.org>");
    threading.references.push_back("<parent@example.org>");
    ASSERT_EQ(send_mail("127.0.0.1", sink_->port(), "ann@example.org", "bob@example.org", "", "", "text", "Re: x", {},
                        nullptr, {}, threading),
              1);
    const ReceivedMail mail = arrived();
    EXPECT_THAT(physical_line_lengths(mail.data.substr(0, mail.data.find("\r\n\r\n") + 2)), Each(Le(78u)));
    const PythonMail parsed = parse_with_python_email(mail.data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    EXPECT_EQ(parsed.defects, "") << mail.data;
    EXPECT_EQ(parsed.in_reply_to, "<parent@example.org>");
    std::string references;
    for (const std::string& id : threading.references)
        references += (references.empty() ? "" : " ") + id;
    EXPECT_EQ(parsed.references, references) << mail.data;
}

TEST_F(SmtpSinkTest, AddressWithLineBreakIsNeverSent)
{
    EXPECT_EQ(send("bob@example.org\r\nRCPT TO:<eve@example.org>", "", "", "text", "x"), 0);
    EXPECT_EQ(sink_->received().size(), before_);
}

TEST_F(SmtpSinkTest, NothingIsSentWithoutSenderTextOrVisibleRecipient)
{
    const int port = sink_->port();
    EXPECT_EQ(send_mail("127.0.0.1", port, "ann@example.org", "", "", "dee@example.org", "text", "s"), 0);
    EXPECT_EQ(send_mail("127.0.0.1", port, "", "bob@example.org", "", "", "text", "s"), 0);
    EXPECT_EQ(send_mail("127.0.0.1", port, "ann@example.org", "bob@example.org", "", "", "", "s"), 0);
    EXPECT_EQ(send_mail("", port, "ann@example.org", "bob@example.org", "", "", "text", "s"), 0);
    EXPECT_EQ(sink_->received().size(), before_);
}

}  // namespace
