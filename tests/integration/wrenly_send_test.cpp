// Wrenly's compose page and sendmail action run as the web server runs
// them, sending to a real SMTP server (aiosmtpd): what the server received
// is checked, not only the page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/python_email.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/smtp_sink_suite.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kSent[] = "The message was sent successfully";

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

class WrenlySendTest : public SmtpSinkSuite {
protected:
    void SetUp() override { make_site("SMTPServer=127.0.0.1\n"); }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    // A fresh installation sending to the sink's port, with the [Config]
    // lines given, and a session of user.
    void make_site(const std::string& config, const std::string& user = "alice@example.org")
    {
        remove_wrenly_mail_site(&site_);
        ASSERT_TRUE(make_wrenly_mail_site(
            &site_, 110, "SMTPPort=" + std::to_string(sink_->port()) + "\n" + config));
        token_ = wrenly_session_token(site_, user, "secret");
        ASSERT_FALSE(token_.empty());
        count_arrivals_from_now();
    }

    // A multipart post as a browser sends it, with the files of the field
    // emat after the fields.
    ChildResult post_form(const Fields& fields, const std::map<std::string, std::string>& changes = {},
                          const std::vector<PythonAttachment>& files = {})
    {
        MultipartForm form = make_multipart_form(fields);
        add_emat_files(&form, files);
        return run_wrenly_post(site_, "admin&action=sendmail&sess=" + token_,
                               "multipart/form-data; boundary=" + form.boundary, form.body, changes);
    }

    WrenlyMailSite site_;
    std::string token_;
};

TEST_F(WrenlySendTest, PostedMessageReachesTheServer)
{
    const ChildResult result = post_form({{"emfr", "alice@example.org"},
                                          {"emto", "bob@example.org; carol@example.org"},
                                          {"emcc", "dave@example.org"},
                                          {"embc", "eve@example.org"},
                                          {"emsu", "Lunch & more"},
                                          {"text", "1+1=2\r\n.\r\n100% sure"}});
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find(kSent), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("<title>Alert - Send Success</title>"), std::string::npos);
    EXPECT_NE(result.out.find("?action=inbox&start=0&sess=" + token_), std::string::npos);
    EXPECT_EQ(result.out.find("Server: ["), std::string::npos) << "field values in the CGI header block";
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.mail_from, "alice@example.org");
    EXPECT_EQ(mail.recipients,
              (std::vector<std::string>{"bob@example.org", "carol@example.org", "dave@example.org",
                                        "eve@example.org"}));
    const std::vector<std::string> headers = header_lines(mail.data);
    EXPECT_TRUE(has_line(headers, "From: alice@example.org")) << mail.data;
    EXPECT_TRUE(has_line(headers, "To: bob@example.org, carol@example.org")) << mail.data;
    EXPECT_TRUE(has_line(headers, "CC: dave@example.org")) << mail.data;
    EXPECT_TRUE(has_line(headers, "Subject: Lunch & more")) << mail.data;
    EXPECT_EQ(mail.data.find("eve@"), std::string::npos) << "Bcc shown in the message";
    // The text as typed: no percent-decoding, the lone dot line kept.
    EXPECT_NE(mail.data.find("\r\n\r\n1+1=2\r\n.\r\n100% sure\r\n"), std::string::npos) << mail.data;
}

TEST_F(WrenlySendTest, LineBreaksInFieldsInjectNothing)
{
    const ChildResult result = post_form({{"emfr", "alice@example.org"},
                                          {"emto", "bob@example.org, mallory@example.org\r\nRCPT TO:<x@evil.example>"},
                                          {"emsu", "Hi\r\nBcc: victim@evil.example\r\n\r\nforged body"},
                                          {"emir", "<a@example.org>\r\nBcc: victim@evil.example"},
                                          {"emrf", "<b@example.org> junk\r\nX-Evil: 1"},
                                          {"text", "Hello"}});
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find(kSent), std::string::npos) << result.out;
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"bob@example.org"});
    const std::vector<std::string> headers = header_lines(mail.data);
    EXPECT_TRUE(has_line(headers, "To: bob@example.org")) << mail.data;
    EXPECT_TRUE(has_line(headers, "In-Reply-To: <a@example.org>")) << mail.data;
    EXPECT_TRUE(has_line(headers, "References: <b@example.org>")) << mail.data;
    EXPECT_THAT(mail.data, Not(HasSubstr("X-Evil")));
    for (const std::string& line : headers) {
        EXPECT_FALSE(line.starts_with("Bcc:")) << mail.data;
        if (line.starts_with("Subject: ")) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
            EXPECT_TRUE(line.starts_with("Subject: Hi  Bcc: victim@")) << line;
        }
    }
    EXPECT_EQ(mail.data.find("\r\nforged body"), std::string::npos) << mail.data;
}

TEST_F(WrenlySendTest, UrlEncodedPostKeepsPlusAndAmpersand)
{
    const std::string body = "emto=bob%40example.org&emsu=Sums&text=1%2B1%3D2+%26+more";
    const ChildResult result = run_wrenly_post(site_, "action=sendmail&sess=" + token_,
                                               "application/x-www-form-urlencoded", body);
    EXPECT_NE(result.out.find(kSent), std::string::npos) << result.out;
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.mail_from, "alice@example.org") << "the session's user is the default sender";
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"bob@example.org"});
    EXPECT_NE(mail.data.find("\r\n\r\n1+1=2 & more\r\n"), std::string::npos) << mail.data;
}

// count addresses, person0@example.org and on, ", " between them.
std::string numbered_list(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? ", person" : "person") + std::to_string(i) + "@example.org";
    return list;
}

TEST_F(WrenlySendTest, RefusedPostsSendNothing)
{
    const struct {
        Fields fields;
        std::string message;
    } cases[] = {
        {{{"embc", "bob@example.org"}, {"text", "Hello"}}, "To: or Cc: is required - check your message and retry"},
        {{{"emto", "bob@example.org"}}, "No message was entered - check your message and retry"},
        {{{"emto", "bob@example.org"}, {"text", ""}}, "Message send failed - recheck and retry<br>The message has no text"},
        {{{"emto", numbered_list(60)}, {"embc", numbered_list(41)}, {"text", "Hello"}},
         "Message send failed - recheck and retry<br>The message has 101 recipients; at most 100 can be sent at once"},
        {{{"emto", "refused1@example.org, Two <refused2@example.org>"}, {"text", "Hello"}},
         "Message send failed - recheck and retry<br>The server took none of the recipients:<br>"
         "refused1@example.org: 550 5.1.1 &lt;refused1@example.org&gt;: Recipient address rejected: User unknown<br>"
         "Two &lt;refused2@example.org&gt;: 550 5.1.1 &lt;refused2@example.org&gt;: Recipient address rejected: User "
         "unknown"},
        // The server's text is the server's, not the page's markup.
        {{{"emto", "rejected@example.org"}, {"text", "Hello"}},
         "Message send failed - recheck and retry<br>554 5.7.1 &lt;rejected@example.org&gt;: Message content &amp; "
         "&quot;links&quot; rejected"},
    };
    for (const auto& c : cases) {
        const ChildResult result = post_form(c.fields);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("<h4><b>" + c.message + "</b></h4>"), std::string::npos) << result.out;
    }
    const ChildResult no_text = run_wrenly_post(site_, "action=sendmail&sess=" + token_,
                                                "application/x-www-form-urlencoded", "emto=bob%40example.org");
    EXPECT_NE(no_text.out.find("Message send failed - recheck and retry"), std::string::npos) << no_text.out;
    const ChildResult get = run_wrenly_get(site_, "action=sendmail&sess=" + token_);
    EXPECT_NE(get.out.find("Your browser hasn't submitted the data in a way I could understand"), std::string::npos)
        << get.out;
    // The refusing step's reply follows the designed message: here the
    // sender, the session's own address without SMTP authentication.
    make_site("SMTPServer=127.0.0.1\n", "refused@example.org");
    const ChildResult refused = post_form({{"emto", "bob@example.org"}, {"text", "Hello"}});
    EXPECT_NE(refused.out.find("<h4><b>Message send failed - recheck and retry<br>553 5.7.1 &lt;refused@example.org&gt;: "
                               "Sender address rejected: not owned by user</b></h4>"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(arrivals(), 0u) << sink_->log_text();
}

// What goes out goes out whole: long lists reach RCPT, a long subject
// arrives as typed, attachments go without text, and the page after
// sending names every recipient the server refused.
TEST_F(WrenlySendTest, MessagesThatGoOutWhole)
{
    std::string subject;
    while (subject.size() < 200)
        subject += "Subject word " + std::to_string(subject.size()) + " ";
    subject.resize(200);
    const struct {
        Fields fields;
        std::vector<PythonAttachment> files;
        std::string page;
        size_t recipients;
        std::string subject;
    } cases[] = {
        {{{"emto", numbered_list(30)}, {"emsu", subject}, {"text", "Hello"}}, {}, kSent, 30, subject},
        {{{"emto", "bob@example.org, refused3@example.org"}, {"emcc", "Carol <refused4@example.org>"},
          {"emsu", "Some"}, {"text", "Hello"}},
         {},
         std::string(kSent) + "<br>but not to these recipients, which the server refused:<br>refused3@example.org: "
                              "550 5.1.1 &lt;refused3@example.org&gt;: Recipient address rejected: User unknown<br>"
                              "Carol &lt;refused4@example.org&gt;: 550 5.1.1 &lt;refused4@example.org&gt;: Recipient "
                              "address rejected: User unknown",
         1, "Some"},
        {{{"emto", "bob@example.org"}, {"emsu", "Only files"}, {"text", ""}},
         {{"a.txt", "text/plain", "file"}},
         kSent, 1, "Only files"},
    };
    for (const auto& c : cases) {
        count_arrivals_from_now();
        const ChildResult result = post_form(c.fields, {}, c.files);
        EXPECT_THAT(result.out, HasSubstr("<b>" + c.page + "<br><br>")) << c.subject;
        const ReceivedMail mail = arrived();
        EXPECT_EQ(mail.recipients.size(), c.recipients) << c.subject;
        const PythonMail parsed = parse_with_python_email(mail.data);
        ASSERT_TRUE(parsed.parsed) << parsed.error;
        EXPECT_EQ(parsed.subject, c.subject);
        EXPECT_EQ(parsed.attachments.size(), c.files.size()) << c.subject;
    }
}

// Recipients typed as mailers show them: the address goes to RCPT, the
// header keeps the whole form.
TEST_F(WrenlySendTest, NamedRecipientsReachRcptAsTheirAddress)
{
    const ChildResult result = post_form({{"emfr", "alice@example.org"},
                                          {"emto", "Friend <friend@example.net>"},
                                          {"emcc", "\"Name, Jr.\" <jr@example.net>"},
                                          {"emsu", "Names"},
                                          {"text", "Hello"}});
    EXPECT_THAT(result.out, HasSubstr(kSent));
    const ReceivedMail mail = arrived();
    EXPECT_EQ(mail.mail_from, "alice@example.org");
    EXPECT_THAT(mail.recipients, ElementsAre("friend@example.net", "jr@example.net"));
    const std::vector<std::string> headers = header_lines(mail.data);
    EXPECT_TRUE(has_line(headers, "From: alice@example.org")) << mail.data;
    EXPECT_TRUE(has_line(headers, "To: Friend <friend@example.net>")) << mail.data;
    EXPECT_TRUE(has_line(headers, "CC: \"Name, Jr.\" <jr@example.net>")) << mail.data;
}

// SMTPServer present and empty turns sending off; without the key the
// default server (localhost) sends.
TEST_F(WrenlySendTest, EmptySmtpServerTurnsSendingOff)
{
    const Fields message = {{"emto", "bob@example.org"}, {"text", "Hello"}};
    make_site("SMTPServer=\n");
    EXPECT_THAT(post_form(message).out, HasSubstr("<h4><b>No outbound SMTP server is configured</b></h4>"));
    EXPECT_EQ(arrivals(), 0u);

    make_site("");
    EXPECT_THAT(post_form(message).out, HasSubstr(kSent));
    EXPECT_EQ(arrivals(), 1u);
}

// Every byte value, for a file that no text encoding may touch.
std::string all_bytes()
{
    std::string bytes;
    for (int value = 0; value < 256 * 3; ++value)
        bytes += static_cast<char>(value % 256);
    return bytes;
}

// Files as the browser sends them (its escapes in the name), read back by
// Python's email package: names, types and bytes whole, lines of 76.
TEST_F(WrenlySendTest, AttachedFilesArriveWithTheirNamesAndBytes)
{
    const std::vector<PythonAttachment> files = {
        {"bytes.bin", "application/octet-stream", all_bytes()},
        {"R\xC3\xA9sum\xC3\xA9 %22final%22 f\xC3\xBCr die Bewerbung bei der Gesellschaft 2026.txt", "text/plain",
         "CV\r\n"},
        {"a", "not a type\r\nX-Evil: 1", "1"},
        {"", "application/octet-stream", ""},
    };
    const ChildResult result =
        post_form(
        {{"emfr", "alice@example.org"}, {"emto", "bob@example.org"}, {"emsu", "Files"}, {"text", "See the files."}}, {},
        files);
    EXPECT_THAT(result.out, HasSubstr(kSent));
    const ReceivedMail mail = arrived();
    const PythonMail parsed = parse_with_python_email(mail.data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    EXPECT_EQ(parsed.defects, "") << mail.data;
    EXPECT_EQ(parsed.text.rfind("See the files.\n", 0), 0u) << parsed.text;
    ASSERT_EQ(parsed.attachments.size(), 3u) << mail.data;
    EXPECT_EQ(parsed.attachments[0].name, "bytes.bin");
    EXPECT_EQ(parsed.attachments[0].type, "application/octet-stream");
    EXPECT_EQ(parsed.attachments[0].bytes, all_bytes());
    EXPECT_EQ(parsed.attachments[1].name,
              "R\xC3\xA9sum\xC3\xA9 \"final\" f\xC3\xBCr die Bewerbung bei der Gesellschaft 2026.txt");
    EXPECT_EQ(parsed.attachments[1].type, "text/plain");
    EXPECT_EQ(parsed.attachments[1].bytes, "CV\r\n");
    EXPECT_EQ(parsed.attachments[2].type, "application/octet-stream");
    EXPECT_EQ(parsed.attachments[2].bytes, "1");
    EXPECT_THAT(mail.data, Not(HasSubstr("X-Evil")));
    for (size_t start = 0, end; (end = mail.data.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 76u) << mail.data.substr(start, end - start);
}

// A post over MaxPostBytes is refused before it is read; nothing is sent.
TEST_F(WrenlySendTest, PostOverTheLimitSendsNothing)
{
    make_site("SMTPServer=127.0.0.1\nMaxPostBytes=4096\n");
    const ChildResult result = post_form({{"emto", "bob@example.org"}, {"text", "Big"}}, {},
                                         {{"big.bin", "application/octet-stream", std::string(5000, 'x')}});
    EXPECT_THAT(result.out, HasSubstr("is larger than the limit of 4096 bytes"));
    EXPECT_EQ(arrivals(), 0u);
}

TEST_F(WrenlySendTest, SendingNeedsAPermittedAddress)
{
    make_site("SMTPServer=127.0.0.1\nSMTPFilter=10.0.0.*\n");
    const ChildResult result = post_form({{"emto", "bob@example.org"}, {"text", "Hello"}});
    EXPECT_NE(result.out.find("IP address \"127.0.0.1\" is not permitted to access this page"),
              std::string::npos)
        << result.out;
    EXPECT_NE(read_text_file(site_.dir + "/Wrenly.csv").find("BlockFilter-Edit-Denied"), std::string::npos);
    EXPECT_EQ(arrivals(), 0u);
}

// --- The compose form ---

// The value attribute of the named input, or "(none)" without one.
std::string input_value(const std::string& page, const std::string& name)
{
    const size_t input = page.find("NAME=\"" + name + "\"");
    if (input == std::string::npos) {
        return "(no input)";
    }
    const size_t end = page.find("/>", input);
    const size_t value = page.find(" value=\"", input);
    if (value == std::string::npos || value > end) {
        return "(none)";
    }
    const size_t start = value + 8;
    return page.substr(start, page.find('"', start) - start);
}

TEST_F(WrenlySendTest, ComposeFormPrefill)
{
    const struct {
        std::string query;
        std::string from, to, subject;
    } cases[] = {
        {"action=send", "alice@example.org", "(none)", "(none)"},
        // Without SMTP authentication the session's user is the only sender.
        {"action=reply&to=bob%40example.org&from=ceo%40example.org&subj=Re%3A%20Meeting", "alice@example.org",
         "bob@example.org", "Re: Meeting"},
        {"action=reply&to=bob%40example.org&subj=re%3A%20", "alice@example.org", "bob@example.org", "Re: re: "},
        {"action=reply&to=bob%40example.org&subj=Lunch%20today", "alice@example.org", "bob@example.org", "Re: Lunch today"},
        {"action=reply&to=%22%3E%3Cscript%3Ex%3C%2Fscript%3E&subj=%3Cb%3E%26%27", "alice@example.org",
         "&quot;&gt;&lt;script&gt;x&lt;/script&gt;", "Re: &lt;b&gt;&amp;&#39;"},
        {"action=reply&to=a%0D%0AInjected%3A%201", "alice@example.org", "a  Injected: 1", "(none)"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_wrenly_get(site_, c.query + "&sess=" + token_);
        ASSERT_EQ(result.exit_code, 0) << c.query;
        EXPECT_EQ(input_value(result.out, "emfr"), c.from) << c.query;
        EXPECT_EQ(input_value(result.out, "emto"), c.to) << c.query;
        EXPECT_EQ(input_value(result.out, "emcc"), "") << c.query;
        EXPECT_EQ(input_value(result.out, "embc"), "") << c.query;
        EXPECT_EQ(input_value(result.out, "emsu"), c.subject) << c.query;
        EXPECT_EQ(result.out.find("<script>x"), std::string::npos) << c.query;
    }
}

// A sender with a domain: the user name when it holds one, else the user
// at MailDomain or, without it, at the session's POP3 host.
TEST_F(WrenlySendTest, DefaultSenderHasADomain)
{
    const struct {
        std::string config, user, host, from;
    } cases[] = {
        {"", "alice", "127.0.0.1", "alice@[127.0.0.1]"},
        {"", "alice", "pop.example.com", "alice@pop.example.com"},
        {"MailDomain=example.org\n", "alice", "pop.example.com", "alice@example.org"},
        {"MailDomain=example.org\n", "alice@example.net", "127.0.0.1", "alice@example.net"},
    };
    for (const auto& c : cases) {
        make_site("SMTPServer=127.0.0.1\n" + c.config);
        const std::string token = wrenly_session_token(site_, c.user, "secret", "127.0.0.1", c.host);
        const ChildResult result = run_wrenly_get(site_, "action=send&sess=" + token);
        EXPECT_EQ(input_value(result.out, "emfr"), c.from) << c.config << c.user;
    }
}

// Without SMTP authentication the server cannot tell who sends: whatever
// From is posted, the message is from the session's own address (its user,
// at the POP3 host, an address as a literal, when the user is no address), and the compose
// form shows that sender read-only.
TEST_F(WrenlySendTest, WithoutSmtpAuthTheSessionsAddressIsTheSender)
{
    const struct {
        const char* user;
        const char* sender;
    } cases[] = {{"alice@example.org", "alice@example.org"}, {"alice", "alice@[127.0.0.1]"}};
    for (const auto& c : cases) {
        make_site("SMTPServer=127.0.0.1\n", c.user);
        const ChildResult result = post_form(
            {{"emfr", "CEO <ceo@bank.example>"}, {"emto", "bob@example.org"}, {"emsu", "Pay"}, {"text", "Pay now"}});
        EXPECT_THAT(result.out, HasSubstr(kSent));
        const ReceivedMail mail = arrived();
        EXPECT_EQ(mail.mail_from, c.sender);
        EXPECT_TRUE(has_line(header_lines(mail.data), std::string("From: ") + c.sender)) << mail.data;
        EXPECT_THAT(mail.data, Not(HasSubstr("ceo@bank.example")));
        for (const char* action : {"send", "reply&from=ceo%40bank.example"}) {
            const ChildResult page = run_wrenly_get(site_, std::string("action=") + action + "&sess=" + token_);
            EXPECT_THAT(page.out, HasSubstr(std::string("NAME=\"emfr\" SIZE=\"70\" value=\"") + c.sender +
                                            "\" readonly />"))
                << page.out;
        }
    }
}

TEST_F(WrenlySendTest, ComposeFormPostsToSendmail)
{
    const ChildResult result = run_wrenly_get(site_, "action=send&sess=" + token_);
    EXPECT_EQ(result.out.rfind("Content-type: text/html\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("<title>Wrenly v0.20a - Wrenly - Compose Message</title>"), std::string::npos);
    EXPECT_NE(result.out.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
    EXPECT_NE(result.out.find("<form action=\"http://localhost/cgi-bin/wrenly?admin&action=sendmail&sess=" + token_ +
                              "\" name=\"form\" method=\"POST\" enctype=\"multipart/form-data\">"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(
                  "<TEXTAREA wrap=\"soft\" aria-label=\"Message:\" name=\"text\" rows=\"12\" cols=\"80\"></TEXTAREA>"),
              std::string::npos);
    EXPECT_THAT(result.out, HasSubstr("<input TYPE=\"file\" aria-label=\"Attach:\" NAME=\"emat\" multiple />"));
    EXPECT_EQ(result.out.find("http-equiv=\"refresh\""), std::string::npos) << "a refresh loses the typed text";
    const ChildResult expired = run_wrenly_get(site_, "action=send&sess=" + token_, {{"REMOTE_ADDR", "127.0.0.2"}});
    EXPECT_EQ(expired.out.find("NAME=\"emto\""), std::string::npos) << expired.out;
}

}  // namespace
