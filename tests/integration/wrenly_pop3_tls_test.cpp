// Wrenly's POP3 log-ins over TLS, run as the web server runs them, against
// real Dovecot servers that require TLS, with certificates of a test
// authority made for the suite: TLS from the first byte and STLS, and the
// certificates, servers and settings that must end the log-in before any
// password leaves the machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/brindle_site.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::HasSubstr;

constexpr char kPassword[] = "sealed";
constexpr char kMessage[] =
    "From: Carol <carol@example.org>\nTo: tls@example.net\nSubject: Sealed note\n"
    "Date: Tue, 04 Jul 2006 08:15:00 -0000\n\nRead over TLS\n";
// As the page writes it, escaped.
constexpr char kCertificateRefused[] = "The mail server&#39;s certificate could not be verified: ";

// The session token of the login's redirect to the inbox; empty when the
// login did not redirect.
std::string redirected_token(const std::string& page)
{
    static const std::regex location("Location: [^\n]*action=inbox[^\n]*&sess=([0-9A-F]+)\n");
    std::smatch match;
    return std::regex_search(page, match, location) ? match[1].str() : "";
}

// Dovecot's log line of the user's login; empty when there was none.
std::string login_line(const DovecotServer& server, const std::string& user)
{
    const std::string log = server.log_text();
    const size_t at = log.find("Login: user=<" + user + ">");
    return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

class WrenlyPop3TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new TestCertificates;
        ASSERT_TRUE(certificates_->make_authority()) << certificates_->log_text();
        const ServerCertificate good = certificates_->issue("localhost", false);
        const ServerCertificate other_host = certificates_->issue("mail.example.net", false);
        const ServerCertificate expired = certificates_->issue("localhost", true);
        ASSERT_FALSE(good.certificate.empty() || other_host.certificate.empty() || expired.certificate.empty())
            << certificates_->log_text();
        secured_ = start_server(&good);
        other_host_ = start_server(&other_host);
        expired_ = start_server(&expired);
        clear_ = start_server(nullptr);
    }
    static void TearDownTestSuite()
    {
        for (DovecotServer** server : {&secured_, &other_host_, &expired_, &clear_}) {
            delete *server;
            *server = nullptr;
        }
        delete certificates_;
        certificates_ = nullptr;
    }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    static DovecotServer* start_server(const ServerCertificate* certificate)
    {
        auto* server = new DovecotServer;
        if (certificate) {
            server->use_tls(certificate->certificate, certificate->key);
        }
        EXPECT_TRUE(server->start()) << server->log_text();
        return server;
    }

    // A new user on the server and a site whose [Config] has the port and
    // the lines (the test authority trusted unless told otherwise).
    void make_site(DovecotServer* server, int port, const std::string& config, bool trust_test_authority = true)
    {
        user_ = "tls" + std::to_string(next_user_++);
        ASSERT_TRUE(server->add_user(user_, kPassword, {kMessage}));
        remove_wrenly_mail_site(&site_);
        const std::string trust = trust_test_authority ? "TLSCAFile=" + certificates_->authority_file() + "\n" : "";
        ASSERT_TRUE(make_wrenly_mail_site(&site_, port, config + trust));
    }

    ChildResult post_login(const std::string& host = "localhost")
    {
        const MultipartForm form =
            make_multipart_form({{"userid", user_}, {"password", kPassword}, {"hostname", host}});
        return run_wrenly_post(site_, "action=login", "multipart/form-data; boundary=" + form.boundary, form.body);
    }

    static TestCertificates* certificates_;
    static DovecotServer* secured_;     // ssl = required, STLS on port(), TLS on tls_port()
    static DovecotServer* other_host_;  // as secured_, certificate for mail.example.net
    static DovecotServer* expired_;     // as secured_, certificate expired
    static DovecotServer* clear_;       // ssl = no: no STLS
    static int next_user_;
    WrenlyMailSite site_;
    std::string user_;
};

TestCertificates* WrenlyPop3TlsTest::certificates_ = nullptr;
DovecotServer* WrenlyPop3TlsTest::secured_ = nullptr;
DovecotServer* WrenlyPop3TlsTest::other_host_ = nullptr;
DovecotServer* WrenlyPop3TlsTest::expired_ = nullptr;
DovecotServer* WrenlyPop3TlsTest::clear_ = nullptr;
int WrenlyPop3TlsTest::next_user_ = 0;

TEST_F(WrenlyPop3TlsTest, LoginInboxAndMessageOverTlsAndStls)
{
    const struct {
        const char* security;
        bool tls_port;
    } cases[] = {{"tls", true}, {"starttls", false}, {"STARTTLS", false}};
    for (const auto& c : cases) {
        make_site(secured_, c.tls_port ? secured_->tls_port() : secured_->port(),
                  std::string("POPSecurity=") + c.security + "\n");
        const ChildResult login = post_login();
        const std::string token = redirected_token(login.out);
        ASSERT_FALSE(token.empty()) << c.security << "\n" << login.out << secured_->log_text();
        const std::string inbox = run_wrenly_get(site_, "action=inbox&sess=" + token).out;
        EXPECT_THAT(inbox, HasSubstr("Sealed note")) << c.security << "\n" << inbox;
        const std::string message = run_wrenly_get(site_, "action=read&msg=1&sess=" + token).out;
        EXPECT_THAT(message, HasSubstr("Read over TLS")) << c.security << "\n" << message;
        // Dovecot marks a login that came over TLS (the page alone would also
        // pass with a clear-text login, which Dovecot allows on loopback).
        const std::string line = login_line(*secured_, user_);
        EXPECT_THAT(line, HasSubstr(", TLS")) << c.security << ": " << line;
    }
}

TEST_F(WrenlyPop3TlsTest, UnverifiedServersEndTheLoginBeforeThePassword)
{
    const struct {
        DovecotServer** server;
        bool tls_port;
        const char* config;
        bool trust_test_authority;
        std::string host;
        std::string message;
    } cases[] = {
        {&other_host_, true, "POPSecurity=tls\n", true, "localhost",
         std::string(kCertificateRefused) + "hostname mismatch"},
        {&other_host_, false, "POPSecurity=starttls\n", true, "localhost",
         std::string(kCertificateRefused) + "hostname mismatch"},
        {&expired_, true, "POPSecurity=tls\n", true, "localhost",
         std::string(kCertificateRefused) + "certificate has expired"},
        // A name is not an address: a certificate for localhost does not
        // cover 127.0.0.1.
        {&secured_, true, "POPSecurity=tls\n", true, "127.0.0.1",
         std::string(kCertificateRefused) + "IP address mismatch"},
        // The system's store does not know the test authority.
        {&secured_, true, "POPSecurity=tls\n", false, "localhost",
         std::string(kCertificateRefused) + "unable to get local issuer certificate"},
        {&secured_, true, "POPSecurity=tls\nTLSCAFile=/nonexistent/ca.pem\n", false, "localhost",
         std::string(kCertificateRefused) + "the CA file (TLSCAFile) cannot be read"},
        {&clear_, false, "POPSecurity=starttls\n", true, "localhost",
         "The mail server does not offer STLS, so nothing was sent in the clear"},
        {&clear_, false, "POPSecurity=tls\n", true, "localhost",
         "No secure connection could be made to the mail server: "},
        {&clear_, false, "POPSecurity=ssl\n", true, "localhost", "POPSecurity must be none, starttls or tls"},
    };
    for (const auto& c : cases) {
        DovecotServer* server = *c.server;
        make_site(server, c.tls_port ? server->tls_port() : server->port(), c.config, c.trust_test_authority);
        const ChildResult login = post_login(c.host);
        EXPECT_THAT(login.out, HasSubstr("<h4><b>" + c.message)) << c.config << c.host << "\n" << login.out;
        EXPECT_TRUE(redirected_token(login.out).empty()) << login.out;
        EXPECT_EQ(login_line(*server, user_), "") << c.config;
        // Every page logs in the same way.
        const std::string token = wrenly_session_token(site_, user_, kPassword, "127.0.0.1", c.host);
        const std::string inbox = run_wrenly_get(site_, "action=inbox&sess=" + token).out;
        EXPECT_THAT(inbox, HasSubstr("<h4><b>" + c.message)) << c.config << "\n" << inbox;
        const std::string message = run_wrenly_get(site_, "action=read&msg=1&sess=" + token).out;
        EXPECT_THAT(message, HasSubstr("<h4><b>" + c.message)) << c.config << "\n" << message;
        EXPECT_EQ(login_line(*server, user_), "") << c.config;
    }
}

}  // namespace
