// Wrenly behind each web server of the recipes (the run command's
// lighttpd, Apache with mod_cgid, nginx with fcgiwrap), reading a real
// Dovecot: a new user opens the login page, logs in and is sent to the
// inbox address with a token that the next request through the server
// accepts; a user reads the inbox and one message by following the pages'
// own links; and nothing of the program directory but the program is
// served.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/brindle_site.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/web_server_suite.h"
#include "webmail/frontend/session_token.h"

namespace {

// A user apart from bob, whose mailbox stays empty, so the login test does not depend on any
// message.
constexpr char kReader[] = "carol";
constexpr char kReaderPassword[] = "carol-pop3";
constexpr char kSubject[] = "Minutes of the garden committee";
constexpr char kBodyLine[] = "The hedge is to be trimmed on Saturday.";

// The subject and the body line are the constants the tests look for in the pages, so finding them
// there shows that the mail came through Dovecot and the web server.
std::string reader_message()
{
    return std::string("From: Dan <dan@example.org>\nTo: carol@example.org\nSubject: ") + kSubject +
           "\nDate: Tue, 1 Dec 2026 10:00:00 +0000\nContent-Type: text/plain; charset=us-ascii\n\n" + kBodyLine +
           "\n";
}

// Path and query of an absolute address on the test's server.
std::string target_of(const std::string& url)
{
    const size_t host = url.find("://");
    const size_t path = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
    return path == std::string::npos ? url : url.substr(path);
}

// The tests run once for each web server, while one Dovecot serves them all. Its port is known
// only once it has started, so prepare_runtime writes it into the Wrenly.ini of each server's
// program directory.
class WrenlyWebServer : public WebServerTest {
protected:
    static void SetUpTestSuite()
    {
        pop3_ = new DovecotServer;
        ASSERT_TRUE(pop3_->start()) << pop3_->log_text();
        // The password holds characters that careless handling would change: "+" and "&" in form
        // decoding, "%s" in a format string.
        ASSERT_TRUE(pop3_->add_user("bob", "p+a%s&w", {}));
        ASSERT_TRUE(pop3_->add_user(kReader, kReaderPassword, {reader_message()}));
    }

    static void TearDownTestSuite()
    {
        // This static function hides the one of the base class, which gtest would otherwise call,
        // so it has to be called by name. It comes first, while Dovecot is still running.
        WebServerTest::TearDownTestSuite();
        delete pop3_;
        pop3_ = nullptr;
    }

    void prepare_runtime(const WebServer& server) override
    {
        write_program_file(server, "Wrenly.ini", "[Config]\nPOPPort=" + std::to_string(pop3_->port()) + "\n");
    }

    std::string script_url() const
    {
        return "http://127.0.0.1:" + std::to_string(server().port) + "/cgi-bin/wrenly";
    }

    // The response to the login form's multipart POST, which is not followed.
    std::string post_login(const std::string& user, const std::string& password) const
    {
        // The hostname names the mail server to log in to; together with POPPort from Wrenly.ini
        // it leads to the test's Dovecot.
        const MultipartForm form =
            make_multipart_form({{"userid", user}, {"password", password}, {"hostname", "127.0.0.1"}});
        return http_post(server().port, "/cgi-bin/wrenly?action=login",
                         "multipart/form-data; boundary=" + form.boundary, form.body);
    }

    static DovecotServer* pop3_;
};

DovecotServer* WrenlyWebServer::pop3_ = nullptr;

TEST_P(WrenlyWebServer, NewUserLogsInAndReachesTheInboxAddress)
{
    const std::string page = http_get(server().port, "/cgi-bin/wrenly");
    EXPECT_EQ(http_status(page), 200) << page;
    EXPECT_NE(page.find("<form action=\"" + script_url() + "?action=login\""), std::string::npos) << page;

    const std::string answer = post_login("bob", "p+a%s&w");
    EXPECT_EQ(http_status(answer), 302) << answer;
    const std::string inbox = script_url() + "?action=inbox&start=0&top=0&sess=";
    const std::string location = http_header(answer, "Location");
    // An ASSERT, because the token is cut off after this prefix and would be meaningless if the
    // address began differently.
    ASSERT_EQ(location.rfind(inbox, 0), 0u) << answer;
    const std::string token = location.substr(inbox.size());
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
    // The token is decoded in the test's own process, which therefore needs the key file that the
    // program uses behind this web server.
    wrenly::set_session_key_path((server().runtime + "/cgi-bin/Wrenly.key").c_str());
    wrenly::SessionCredentials credentials;
    ASSERT_EQ(wrenly::decode_session_credentials(token.c_str(), &credentials), 1);
    // Shows that the password passed through the web server, the form decoding and the token
    // without losing a character.
    EXPECT_STREQ(credentials.password, "p+a%s&w");

    // The decoding above shows only that the token is well formed; here the program itself has to
    // accept it in a new request through the server.
    const std::string accepted = http_get(server().port, "/cgi-bin/wrenly?action=purge&sess=" + token);
    EXPECT_NE(accepted.find("Purge spam not implemented yet"), std::string::npos) << accepted;
    const std::string setup = http_get(server().port, "/cgi-bin/wrenly?action=setup&sess=" + token);
    // The page shows the name the server gives itself, which for Apache is spelled out here
    // instead of being taken from web_server_name.
    const std::string software = GetParam() == WebServerKind::apache ? "Apache" : web_server_name(GetParam());
    EXPECT_NE(setup.find("<b>Running on: " + software), std::string::npos) << setup;
}

TEST_P(WrenlyWebServer, UserReadsTheInboxAndAMessage)
{
    const std::string login_page = http_get(server().port, "/cgi-bin/wrenly");
    // Each address used from here on is taken from the previous answer, so a wrong link or
    // redirect breaks the chain as it would for a user.
    const std::string action = attribute_in_page(login_page, "<form action=\"([^\"]*)\"");
    ASSERT_FALSE(action.empty()) << login_page;
    const MultipartForm form =
        make_multipart_form({{"hostname", "127.0.0.1"}, {"userid", kReader}, {"password", kReaderPassword}});
    const std::string login = http_post(server().port, target_of(action),
                                        "multipart/form-data; boundary=" + form.boundary, form.body);
    ASSERT_EQ(http_status(login), 302) << login;

    const std::string inbox = http_get(server().port, target_of(http_header(login, "Location")));
    EXPECT_EQ(http_status(inbox), 200) << inbox;
    ASSERT_NE(inbox.find(kSubject), std::string::npos) << inbox;
    // [^"]* cannot cross a quote, which keeps the match within a single href.
    const std::string read_link = attribute_in_page(inbox, "href=\"([^\"]*action=read&[^\"]*)\"");
    ASSERT_FALSE(read_link.empty()) << inbox;

    const std::string message = http_get(server().port, target_of(read_link));
    EXPECT_EQ(http_status(message), 200) << message;
    EXPECT_NE(message.find(kSubject), std::string::npos) << message;
    EXPECT_NE(message.find(kBodyLine), std::string::npos) << message;
    // The mailbox holds one message, so its number is 1. The command in Dovecot's record shows
    // that the page was made from a message fetched over POP3.
    EXPECT_NE(pop3_->commands_received(kReader).find("RETR 1\r\n"), std::string::npos);
}

TEST_P(WrenlyWebServer, RuntimeFilesStayPrivate)
{
    // The answers do not matter here: the requests make the program run, so that it has written
    // its Wrenly.key before the file is examined.
    http_get(server().port, "/cgi-bin/wrenly");
    post_login("bob", "p+a%s&w");
    const std::string cgi_bin = server().runtime + "/cgi-bin/";
    struct stat info {};
    ASSERT_EQ(stat((cgi_bin + "Wrenly.key").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the owner may read and write,
    // nobody else may do anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((cgi_bin + "Wrenly.ini").c_str(), &info), 0);
    // The lists, and the event log should no event have been logged yet.
    for (const char* file : {"Wrenlykeywords-block.txt", "Wrenly-ip-block.txt", "Wrenlyaddress-block.txt", "Wrenly.csv"}) {
        // A file that does not exist would be refused in any case and prove nothing, so absent
        // ones are created first.
        if (stat((cgi_bin + file).c_str(), &info) != 0)
            write_program_file(server(), file, "10.9.9.9\n");
    }
    for (const char* file : {"Wrenly.key", "Wrenly.ini", "Wrenly.csv"}) {
        const std::string answer = http_get(server().port, std::string("/cgi-bin/") + file);
        // Servers differ in how they turn down such a request, so the expected status depends on
        // the kind under test.
        EXPECT_EQ(http_status(answer), refused_file_status(GetParam())) << file << "\n" << answer;
    }
    EXPECT_THAT(program_files_served(server()), ::testing::IsEmpty()) << web_server_log(server());
    // The stylesheet must still be served, which shows that the refusals above do not come from a
    // server that serves no files at all.
    const std::string sheet = http_get(server().port, "/css/Wrenly.css");
    EXPECT_EQ(http_status(sheet), 200);
    EXPECT_NE(sheet.find(".setup-cellback"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Recipes, WrenlyWebServer, ::testing::ValuesIn(kWebServerKinds), web_server_test_name);

}  // namespace
