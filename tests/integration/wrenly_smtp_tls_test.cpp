// Wrenly's sendmail action over secured SMTP submission, run as the web
// server runs it, against real aiosmtpd servers with STARTTLS or TLS from
// the first byte and AUTH, certificates of a test authority made for the
// suite: the commands each server received, and over what, are checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::HasSubstr;

// These are both the session's login and the credentials the sinks accept, because
// SMTPAuth=session passes the webmail user's own name and password on to the mail server.
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "secret";
constexpr char kSent[] = "The message was sent successfully";
// Ends at the <br> on purpose: the reason for the failure follows directly, and each test appends
// the one it expects.
constexpr char kSendFailed[] = "<h4><b>Message send failed - recheck and retry<br>";

// The commands a sink received since it had received `from`, QUIT left out:
// the client does not wait for its reply, so it may not be recorded yet.
std::vector<std::string> commands_since(const SmtpSink& sink, size_t from)
{
    std::vector<std::string> commands;
    // The list is taken once, so the size and the elements come from the same moment even if the
    // sink records another command meanwhile.
    const std::vector<std::string> all = sink.commands();
    for (size_t i = from; i < all.size(); ++i) {
        // Matches by prefix because each entry goes on to say how the command came, as in "MAIL
        // tls".
        if (!all[i].starts_with("QUIT"))
            commands.push_back(all[i]);
    }
    return commands;
}

// The three sinks run for the whole suite and collect the mail and commands of every test, so a
// test notes the counts before it sends and looks only at what came after. The site, in contrast,
// is made anew by each send().
class WrenlySmtpTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new TestCertificates;
        ASSERT_TRUE(certificates_->make_authority()) << certificates_->log_text();
        // The name has to be the one send() writes as SMTPServer, because the client checks the
        // certificate against the host it was told to connect to.
        const ServerCertificate good = certificates_->issue("localhost", false);
        ASSERT_FALSE(good.certificate.empty()) << certificates_->log_text();
        SmtpSinkOptions options{good.certificate, good.key, false, kUser, kPassword, false};
        starttls_ = start_sink(options);
        // Both secured sinks use the same certificate and credentials. The options are changed
        // only after starttls_ has been started, so the order of these lines matters.
        options.tls_first = true;
        options.login_only = true;
        tls_login_only_ = start_sink(options);
        clear_ = start_sink({});
    }
    static void TearDownTestSuite()
    {
        // Goes through the addresses of the static pointers so that each can be reset. If the
        // setup stopped early they are still null, and deleting null does nothing.
        for (SmtpSink** sink : {&starttls_, &tls_login_only_, &clear_}) {
            delete *sink;
            *sink = nullptr;
        }
        // The authority goes last, after the sinks that were started with its files.
        delete certificates_;
        certificates_ = nullptr;
    }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    static SmtpSink* start_sink(const SmtpSinkOptions& options)
    {
        // The caller owns the sink. It is returned even when the start failed, so that
        // TearDownTestSuite can delete it; ASSERT could not be used here anyway, as it needs a
        // function returning void.
        auto* sink = new SmtpSink;
        EXPECT_TRUE(sink->start(options)) << sink->log_text();
        return sink;
    }

    // Posts a message for bob through the sink with the [Config] lines, as
    // kUser with the password; the page.
    std::string send(const SmtpSink& sink, const std::string& config, const std::string& password = kPassword,
                     bool trust_test_authority = true)
    {
        // Tests call send() in a loop, and TearDown removes only the last site, so each call
        // clears the one before.
        remove_wrenly_mail_site(&site_);
        // Without this line the client does not know the test authority, and a certificate issued
        // by it must fail verification.
        const std::string trust = trust_test_authority ? "TLSCAFile=" + certificates_->authority_file() + "\n" : "";
        EXPECT_TRUE(make_wrenly_mail_site(
            &site_, 110, "SMTPServer=localhost\nSMTPPort=" + std::to_string(sink.port()) + "\n" + config + trust));
        // The password goes into the session token, and from there to the mail server when
        // SMTPAuth is session. A wrong one is therefore noticed only at AUTH.
        const std::string token = wrenly_session_token(site_, kUser, password);
        const MultipartForm form =
            make_multipart_form({{"emto", "bob@example.org"}, {"emsu", "Sealed"}, {"text", "Sent over TLS"}});
        return run_wrenly_post(site_, "action=sendmail&sess=" + token,
                               "multipart/form-data; boundary=" + form.boundary, form.body)
            .out;
    }

    static TestCertificates* certificates_;
    static SmtpSink* starttls_;        // STARTTLS; AUTH PLAIN and LOGIN, offered before TLS too
    static SmtpSink* tls_login_only_;  // TLS from the first byte; AUTH LOGIN only
    static SmtpSink* clear_;           // neither TLS nor AUTH
    WrenlyMailSite site_;
};

TestCertificates* WrenlySmtpTlsTest::certificates_ = nullptr;
SmtpSink* WrenlySmtpTlsTest::starttls_ = nullptr;
SmtpSink* WrenlySmtpTlsTest::tls_login_only_ = nullptr;
SmtpSink* WrenlySmtpTlsTest::clear_ = nullptr;

TEST_F(WrenlySmtpTlsTest, MessagesArriveOverSecuredAuthenticatedSessions)
{
    // The second word tells whether the command came over TLS. After STARTTLS the client must
    // greet again, since what the server offered in the clear no longer counts, and AUTH may
    // appear only after that. PLAIN is taken where both methods are offered, LOGIN where it is the
    // only one. The session with TLS from the first byte has no clear command at all.
    const struct {
        SmtpSink** sink;
        const char* config;
        std::vector<std::string> commands;
    } cases[] = {
        // The designed session keeps HELO.
        {&clear_, "", {"HELO clear", "MAIL clear", "RCPT clear", "DATA clear"}},
        {&starttls_,
         "SMTPSecurity=starttls\nSMTPAuth=session\n",
         {"EHLO clear", "STARTTLS clear", "EHLO tls", "AUTH tls", "AUTH PLAIN accepted", "MAIL tls", "RCPT tls",
          "DATA tls"}},
        {&starttls_, "SMTPSecurity=starttls\n", {"EHLO clear", "STARTTLS clear", "EHLO tls", "MAIL tls", "RCPT tls", "DATA tls"}},
        {&tls_login_only_,
         "SMTPSecurity=tls\nSMTPAuth=session\n",
         {"EHLO tls", "AUTH tls", "AUTH LOGIN accepted", "MAIL tls", "RCPT tls", "DATA tls"}},
    };
    for (const auto& c : cases) {
        SmtpSink& sink = **c.sink;
        // starttls_ serves two of the cases, so its lists already hold entries when the second
        // begins.
        const size_t mails_before = sink.received().size();
        const size_t commands_before = sink.commands().size();
        const std::string page = send(sink, c.config);
        EXPECT_THAT(page, HasSubstr(kSent)) << c.config << "\n" << page << sink.log_text();
        EXPECT_EQ(commands_since(sink, commands_before), c.commands) << c.config;
        const std::vector<ReceivedMail> mails = sink.received();
        // An ASSERT, as back() below needs a message to exist; the exact count also rules out a
        // message sent twice.
        ASSERT_EQ(mails.size(), mails_before + 1) << c.config;
        EXPECT_THAT(mails.back().data, HasSubstr("\r\n\r\nSent over TLS")) << mails.back().data;
        EXPECT_EQ(mails.back().recipients, std::vector<std::string>{"bob@example.org"});
    }
}

TEST_F(WrenlySmtpTlsTest, RefusedCredentialsGiveThePageAndSendNothing)
{
    for (SmtpSink* sink : {starttls_, tls_login_only_}) {
        const size_t mails_before = sink->received().size();
        const size_t commands_before = sink->commands().size();
        // The setting has to suit the way the sink starts TLS, or the session would fail before it
        // came to the password.
        const std::string security = sink == starttls_ ? "starttls" : "tls";
        const std::string page = send(*sink, "SMTPSecurity=" + security + "\nSMTPAuth=session\n", "wrong");
        EXPECT_THAT(page, HasSubstr(std::string(kSendFailed) + "535 5.7.8 Authentication credentials invalid</b>"))
            << page;
        const std::vector<std::string> commands = commands_since(*sink, commands_before);
        // With QUIT left out, the refusal must be the last thing recorded: the client does not go
        // on to the message after it.
        EXPECT_THAT(commands.back(), HasSubstr(" refused")) << commands.back();
        for (const std::string& command : commands) {
            EXPECT_FALSE(command.starts_with("MAIL")) << security;
        }
        EXPECT_EQ(sink->received().size(), mails_before);
    }
}

TEST_F(WrenlySmtpTlsTest, NothingGoesOutWhenTheSessionCannotBeSecured)
{
    // The commands show how far each session got. An empty list means that no SMTP command
    // arrived, either because the settings were turned down or because TLS could not be set up.
    // With the unknown authority the session stops after STARTTLS: no second EHLO, and so no
    // password.
    const struct {
        SmtpSink** sink;
        const char* config;
        bool trust_test_authority;
        std::string message;
        std::vector<std::string> commands;
    } cases[] = {
        {&clear_, "SMTPSecurity=starttls\n", true,
         "The mail server does not offer STARTTLS, so nothing was sent in the clear", {"EHLO clear"}},
        {&clear_, "SMTPAuth=session\n", true,
         "SMTPAuth session needs SMTPSecurity starttls or tls: the password is never sent in the clear", {}},
        {&starttls_, "SMTPSecurity=starttls\nSMTPAuth=session\n", false,
         "The mail server&#39;s certificate could not be verified: unable to get local issuer certificate",
         {"EHLO clear", "STARTTLS clear"}},
        {&clear_, "SMTPSecurity=tls\nSMTPAuth=session\n", true,
         "No secure connection could be made to the mail server: ", {}},
        {&clear_, "SMTPSecurity=on\n", true, "SMTPSecurity must be none, starttls or tls", {}},
    };
    for (const auto& c : cases) {
        SmtpSink& sink = **c.sink;
        const size_t mails_before = sink.received().size();
        const size_t commands_before = sink.commands().size();
        const std::string page = send(sink, c.config, kPassword, c.trust_test_authority);
        // The closing tags are not part of the search, so a message may go on: the one ending in
        // ": " is followed by a detail that the test leaves open.
        EXPECT_THAT(page, HasSubstr(kSendFailed + c.message)) << c.config << "\n" << page;
        EXPECT_EQ(commands_since(sink, commands_before), c.commands) << c.config;
        EXPECT_EQ(sink.received().size(), mails_before) << c.config;
    }
}

}  // namespace
