// Wrenly's Forward link run as the web server runs it, against a real
// Dovecot holding the original and a real SMTP server (aiosmtpd) receiving
// the forward: what arrived is read back by Python's email package.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/python_email.h"
#include "tests/support/smtp_sink_suite.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kPassword[] = "pw";
// Expected when the message is no longer at its number, and also when a posted part number is not
// in the message.
constexpr char kChanged[] = "The mailbox has changed since this page was shown - refresh and retry";

// Text, a binary attachment, a body part without a name (not carried) and
// a named text part whose name is not ASCII.
std::string report_message()
{
    // The parts count from 1 in this order: the text, bytes.bin, the part without a name, and the
    // named text. The forward form is therefore expected to offer 2 and 4 and to leave out 3.
    return "From: Alice <alice@example.org>\nTo: Bob <bob@example.net>\nSubject: Quarterly =?utf-8?q?r=C3=A9port?=\n"
           "Date: Tue, 04 Jul 2006 08:15:00 -0000\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n\npreamble\n"
           "--b1\nContent-Type: text/plain\n\nHello Bob,\nthe <report> is attached.\n\n"
           "--b1\nContent-Type: application/octet-stream; name=\"bytes.bin\"\n"
           "Content-Transfer-Encoding: base64\n\n" +
           base64_lines(all_bytes()) +
           "--b1\nContent-Type: text/plain\n\nno name here\n"
           "--b1\nContent-Type: text/plain; name=\"R\xC3\xA9sum\xC3\xA9.txt\"\n\nCV\n"
           "--b1--\n";
}

// About 2 MiB of every byte value.
std::string bulky_bytes()
{
    std::string bytes;
    while (bytes.size() < 2 * 1024 * 1024)
        bytes += all_bytes();
    return bytes;
}

// One attachment of bulky_bytes.
std::string bulky_message()
{
    return "From: Alice <alice@example.org>\nTo: bob@example.net\nSubject: Bulky\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
           "--b1\nContent-Type: text/plain\n\nsee attached\n"
           "--b1\nContent-Type: application/octet-stream; name=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n" +
           base64_lines(bulky_bytes()) + "--b1--\n";
}

// Has no attachment, so the name bytes.bin on a page tells the report apart from this message.
const char kOther[] = "From: Carol <carol@example.org>\nTo: bob@example.net\nSubject: Other\n"
                      "Date: Tue, 04 Jul 2006 09:00:00 -0000\n\nnothing attached\n";

class WrenlyForwardTest : public SmtpSinkSuite {
protected:
    static void SetUpTestSuite()
    {
        SmtpSinkSuite::SetUpTestSuite();
        pop3_ = new DovecotServer;
        ASSERT_TRUE(pop3_->start()) << pop3_->log_text();
        ASSERT_TRUE(pop3_->add_user("forwarder", kPassword, {report_message()}));
        ASSERT_TRUE(pop3_->add_user("renumbered", kPassword, {kOther, report_message()}));
        ASSERT_TRUE(pop3_->add_user("bulky", kPassword, {bulky_message()}));
    }
    static void TearDownTestSuite()
    {
        delete pop3_;
        pop3_ = nullptr;
        SmtpSinkSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        SmtpSinkSuite::SetUp();
        // The site needs both ports: it fetches the original from the POP3 server and hands the
        // forward to the sink.
        ASSERT_TRUE(make_wrenly_mail_site(&site_, pop3_->port(),
                                          "SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(sink_->port()) + "\n"));
    }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    std::string get(const std::string& query) { return run_wrenly_get(site_, query).out; }

    // The forward form of message n, reached by the message page's link.
    std::string forward_form(const std::string& user, int n)
    {
        // Also sets token_ and link_ for the caller. post_forward() sends with this token, so a
        // form has to be fetched before anything is posted.
        token_ = wrenly_session_token(site_, user, kPassword);
        const std::string page = get("action=read&msg=" + std::to_string(n) + "&sess=" + token_);
        const size_t start = page.find("?action=forward&");
        EXPECT_NE(start, std::string::npos) << page;
        // EXPECT_NE does not stop the function. With npos, start + 1 would wrap to 0 and cut a
        // link out of the top of the page.
        if (start == std::string::npos)
            return "";
        // Leaves out the question mark and stops before the closing quote: with start at 100 and
        // the quote at 150, it takes the 49 characters from 101 to 149. The link is followed as it
        // stands, with no session added.
        link_ = page.substr(start + 1, page.find('"', start) - start - 1);
        return get(link_);
    }

    // The form's fields as a browser posts them: the forward's hidden fields
    // and checked boxes, the message fields, then the files of emat.
    ChildResult post_forward(const std::string& form, const Fields& fields,
                             const std::vector<PythonAttachment>& files = {})
    {
        // A copy, so that a test can post the same fields again.
        Fields posted = fields;
        std::smatch match;
        for (const char* name : {"emfm", "emfu"}) {
            // The values are read from the form and not made up, so the post names the same
            // message that the form was filled from. A field that the form lacks is left out.
            if (std::regex_search(form, match, std::regex(std::string("NAME=\"") + name + "\" value=\"([^\"]*)\"")))
                posted.push_back({name, match[1]});
        }
        // The pattern needs the word checked, so a test can untick a box by taking that word out
        // of the form's text. Each box that is left adds one more emfp field.
        const std::regex box("NAME=\"emfp\" value=\"([0-9]+)\" checked");
        for (auto it = std::sregex_iterator(form.begin(), form.end(), box); it != std::sregex_iterator(); ++it)
            posted.push_back({"emfp", (*it)[1]});
        // The files go in after the fields, and the content type takes the boundary from the
        // finished form so that the two agree.
        MultipartForm body = make_multipart_form(posted);
        add_emat_files(&body, files);
        return run_wrenly_post(site_, "admin&action=sendmail&sess=" + token_,
                               "multipart/form-data; boundary=" + body.boundary, body.body);
    }

    static DovecotServer* pop3_;
    WrenlyMailSite site_;
    std::string token_;
    // The forward link that forward_form() last followed, without its question mark.
    std::string link_;
};
DovecotServer* WrenlyForwardTest::pop3_ = nullptr;

// Sender and recipient for each send; the tests copy it and add their own subject and text.
const Fields kMessage = {{"emfr", "bob@example.net"}, {"emto", "dave@example.org"}};

TEST_F(WrenlyForwardTest, ForwardLinkFillsTheFormFromTheOriginalFetchedAgain)
{
    // The mailbox is shared with other tests and its log keeps growing, so only what comes after
    // this length belongs to this test.
    const size_t commands_before = pop3_->commands_received("forwarder").size();
    const std::string form = forward_form("forwarder", 1);
    // The link carries the message's id besides its number, which is what allows a renumbered
    // mailbox to be noticed later.
    EXPECT_THAT(link_, HasSubstr("action=forward&msg=1&uid=")) << link_;
    EXPECT_THAT(form, HasSubstr("NAME=\"emsu\" SIZE=\"80\" value=\"Fwd: Quarterly r\xC3\xA9port\"")) << form;
    EXPECT_THAT(form, HasSubstr("NAME=\"emto\" SIZE=\"70\" /></td>")) << form;
    EXPECT_THAT(form, HasSubstr("name=\"text\" rows=\"12\" cols=\"80\">\n\n"
                                "---------- Forwarded message ----------\n"
                                "From: Alice &lt;alice@example.org&gt;\n"
                                "Date: Tue, 04 Jul 2006 08:15:00 -0000\n"
                                "Subject: Quarterly r\xC3\xA9port\n"
                                "To: Bob &lt;bob@example.net&gt;\n\n"
                                "Hello Bob,\nthe &lt;report&gt; is attached.\n</TEXTAREA>"))
        << form;
    // The named parts, checked, and nothing else of the message.
    EXPECT_THAT(form, HasSubstr("<input TYPE=\"hidden\" NAME=\"emfm\" value=\"1\" />")) << form;
    EXPECT_THAT(form, HasSubstr("NAME=\"emfp\" value=\"2\" checked /> bytes.bin</label>")) << form;
    EXPECT_THAT(form, HasSubstr("NAME=\"emfp\" value=\"4\" checked /> R\xC3\xA9sum\xC3\xA9.txt</label>")) << form;
    EXPECT_THAT(form, Not(HasSubstr("value=\"3\" checked"))) << form;
    const std::string commands = pop3_->commands_received("forwarder").substr(commands_before);
    // In this regex syntax a dot does not match a line break, so [\s\S] is used to span the
    // commands between the two RETRs.
    EXPECT_EQ(std::regex_search(commands, std::regex("RETR 1\r\n[\\s\\S]*RETR 1\r\n")), true)
        << "the page and then the form each fetched it: " << commands;
}

// The parts are fetched again when sending: byte for byte, with their
// names, before a file attached on the form.
TEST_F(WrenlyForwardTest, ForwardedPartsArriveWithTheNewFile)
{
    const std::string form = forward_form("forwarder", 1);
    Fields fields = kMessage;
    fields.push_back({"emsu", "Fwd: Quarterly r\xC3\xA9port"});
    fields.push_back({"text", "FYI\n\n---------- Forwarded message ----------\nHello Bob,\n"});
    const ChildResult result = post_forward(form, fields, {{"notes.txt", "text/plain", "my notes\r\n"}});
    EXPECT_THAT(result.out, HasSubstr("The message was sent successfully")) << result.out;
    const ReceivedMail mail = arrived();
    const PythonMail parsed = parse_with_python_email(mail.data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    EXPECT_EQ(parsed.defects, "") << mail.data;
    EXPECT_EQ(parsed.subject, "Fwd: Quarterly r\xC3\xA9port");
    EXPECT_EQ(parsed.text.rfind("FYI\n", 0), 0u) << parsed.text;
    // Two parts from the original, 2 and 4, and the one file added on the form.
    ASSERT_EQ(parsed.attachments.size(), 3u) << mail.data;
    EXPECT_EQ(parsed.attachments[0].name, "bytes.bin");
    EXPECT_EQ(parsed.attachments[0].type, "application/octet-stream");
    // The part travelled as base64 in the original, so equal bytes here mean that decoding and
    // encoding it again lost nothing.
    EXPECT_EQ(parsed.attachments[0].bytes, all_bytes());
    EXPECT_EQ(parsed.attachments[1].name, "R\xC3\xA9sum\xC3\xA9.txt");
    // The line break before a boundary line belongs to the boundary (RFC 2046).
    EXPECT_EQ(parsed.attachments[1].bytes, "CV");
    EXPECT_EQ(parsed.attachments[2].name, "notes.txt");
    EXPECT_EQ(parsed.attachments[2].bytes, "my notes\r\n");
}

// A part number given many times is fetched and attached once: a post of
// a few kilobytes must not make the program hold or send hundreds of copies.
// A message over MaxPostBytes as a whole gets a page and is not sent.
TEST_F(WrenlyForwardTest, EachPartIsForwardedOnceAndTheMessageStaysWithinTheLimit)
{
    const std::string form = forward_form("bulky", 1);
    ASSERT_THAT(form, HasSubstr("NAME=\"emfp\" value=\"2\" checked /> big.bin")) << form;
    std::string repeated = form;
    for (int copy = 0; copy < 200; ++copy)
        repeated += "NAME=\"emfp\" value=\"2\" checked";
    Fields fields = kMessage;
    fields.push_back({"text", "FYI"});
    const ChildResult result = post_forward(repeated, fields);
    EXPECT_THAT(result.out, HasSubstr("The message was sent successfully")) << result.out;
    // One copy is 2 MiB, its base64 lines about 2.7 MiB; 200 would need more
    // than 500 MiB. The bound leaves room for the sanitizers' own memory.
    EXPECT_LT(result.peak_kilobytes, 160 * 1024);
    const PythonMail parsed = parse_with_python_email(arrived().data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].bytes, bulky_bytes());

    remove_wrenly_mail_site(&site_);
    ASSERT_TRUE(make_wrenly_mail_site(&site_, pop3_->port(),
                                      "SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(sink_->port()) +
                                          "\nMaxPostBytes=1048576\n"));
    count_arrivals_from_now();
    const ChildResult refused = post_forward(forward_form("bulky", 1), fields);
    EXPECT_THAT(refused.out, HasSubstr("is larger than the limit of 1048576 bytes - nothing was sent")) << refused.out;
    EXPECT_EQ(arrivals(), 0u);
}

// A box left unchecked is not sent; a part number the message does not
// have, or one that is no number, gives a page and sends nothing.
TEST_F(WrenlyForwardTest, OnlyCheckedPartsOfTheMessageAreSent)
{
    const std::string form = forward_form("forwarder", 1);
    // Does what unticking bytes.bin would do. The form itself is left as it was, and part 4 is
    // still checked.
    const std::string only_cv = std::regex_replace(form, std::regex("value=\"2\" checked"), "value=\"2\"");
    Fields fields = kMessage;
    fields.push_back({"text", "only the CV"});
    EXPECT_THAT(post_forward(only_cv, fields).out, HasSubstr("The message was sent successfully"));
    const PythonMail parsed = parse_with_python_email(arrived().data);
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].name, "R\xC3\xA9sum\xC3\xA9.txt");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"9", kChanged},
        {"x", "Your browser hasn't submitted the data in a way I could understand"},
        {"", "Your browser hasn't submitted the data in a way I could understand"},
    };
    for (const auto& [part, page] : refused) {
        // The successful send above has already arrived, so the count has to start anew for each
        // refused post.
        count_arrivals_from_now();
        Fields tampered = fields;
        // The valid part 4 is posted along with the bad one, so this also shows that one bad value
        // stops the whole message.
        tampered.push_back({"emfp", part});
        const ChildResult result = post_forward(only_cv, tampered);
        EXPECT_THAT(result.out, HasSubstr(page)) << part << "\n" << result.out;
        EXPECT_EQ(arrivals(), 0u) << part;
    }
}

// Another session deleted a message before this one: the form and the
// send both refuse the number that now names another message.
TEST_F(WrenlyForwardTest, RenumberedMailboxGivesThePageAndSendsNothing)
{
    const std::string form = forward_form("renumbered", 2);
    ASSERT_THAT(form, HasSubstr("bytes.bin")) << form;
    const std::string link = link_;
    // Fetched only for the id of message 1, which the deletion below has to name.
    const std::string first = get("action=read&msg=1&sess=" + token_);
    std::smatch uid;
    ASSERT_TRUE(std::regex_search(first, uid, std::regex("&msg=1&uid=([^&]+)&"))) << first;
    const std::string deleted = get("action=delete&msg=1&confirm=yes&uid=" + uid[1].str() + "&sess=" + token_);
    ASSERT_THAT(deleted, Not(HasSubstr(kChanged))) << deleted;
    // Makes sure that the report really moved from number 2 to number 1. Without that, the
    // refusals below would prove nothing.
    ASSERT_THAT(get("action=read&msg=1&sess=" + token_), HasSubstr("bytes.bin"));

    // The saved link still says number 2, but one message is left and the report's id is now at
    // number 1.
    const std::string again = get(link);
    EXPECT_THAT(again, HasSubstr(kChanged)) << again;
    EXPECT_THAT(again, Not(HasSubstr("NAME=\"emto\""))) << again;
    Fields fields = kMessage;
    fields.push_back({"text", "see below"});
    // This form was filled before the deletion, so its hidden fields hold the old number and id.
    // The send has to compare them itself.
    const ChildResult sent = post_forward(form, fields);
    EXPECT_THAT(sent.out, HasSubstr(kChanged)) << sent.out;
    EXPECT_EQ(arrivals(), 0u);
}

}  // namespace
