// Wrenly behind the run command's lighttpd: a new user opens the login
// page, logs in and is sent to the inbox address with a token that the
// next request through the server accepts.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/child_process.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/web_server.h"
#include "webmail/frontend/session_token.h"

namespace {

class WrenlyWebServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = make_scratch_dir();
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(start_web_server(dir_ + "/runtime", &server_));
        // Logins are checked with a POP3 server.
        pop3_ = new DovecotServer;
        ASSERT_TRUE(pop3_->start()) << pop3_->log_text();
        ASSERT_TRUE(pop3_->add_user("bob", "p+a%s&w", {}));
        write_text_file(server_.runtime + "/cgi-bin/Wrenly.ini",
                        "[Config]\nPOPPort=" + std::to_string(pop3_->port()) + "\n");
    }

    static void TearDownTestSuite()
    {
        delete pop3_;
        pop3_ = nullptr;
        stop_web_server(&server_);
        remove_scratch_dir(dir_);
    }

    static std::string script_url() { return "http://127.0.0.1:" + std::to_string(server_.port) + "/cgi-bin/wrenly"; }

    // The status and Location of a multipart login POST, sent by Python's
    // own HTTP client, which does not follow the redirect.
    static std::string post_login(const std::string& user, const std::string& password, const std::string& host)
    {
        const std::string script =
            "import http.client\n"
            "body = ''.join('--XyZ\\r\\nContent-Disposition: form-data; name=\"%s\"\\r\\n\\r\\n%s\\r\\n' % f\n"
            "               for f in [('userid', '" + user + "'), ('password', '" + password + "'),\n"
            "                         ('hostname', '" + host + "')]) + '--XyZ--\\r\\n'\n"
            "c = http.client.HTTPConnection('127.0.0.1', " + std::to_string(server_.port) + ", timeout=10)\n"
            "c.request('POST', '/cgi-bin/wrenly?action=login', body.encode(),\n"
            "          {'Content-Type': 'multipart/form-data; boundary=XyZ'})\n"
            "r = c.getresponse()\n"
            "print(r.status, r.getheader('Location'))\n";
        return run_program("/usr/bin/python3", {}, script).out;
    }

    static std::string dir_;
    static WebServer server_;
    static DovecotServer* pop3_;
};

DovecotServer* WrenlyWebServerTest::pop3_ = nullptr;

std::string WrenlyWebServerTest::dir_;
WebServer WrenlyWebServerTest::server_;

TEST_F(WrenlyWebServerTest, NewUserLogsInAndReachesTheInboxAddress)
{
    const std::string page = http_get(server_.port, "/cgi-bin/wrenly");
    EXPECT_EQ(page.rfind("HTTP/1.0 200", 0), 0u) << page;
    EXPECT_NE(page.find("<form action=\"" + script_url() + "?action=login\""), std::string::npos) << page;

    const std::string answer = post_login("bob", "p+a%s&w", "localhost");
    const std::string inbox = "302 " + script_url() + "?action=inbox&start=0&top=0&sess=";
    ASSERT_EQ(answer.rfind(inbox, 0), 0u) << answer;
    const std::string token = answer.substr(inbox.size(), answer.find('\n') - inbox.size());
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
    wrenly::set_session_key_path((server_.runtime + "/cgi-bin/Wrenly.key").c_str());
    wrenly::SessionCredentials credentials;
    ASSERT_EQ(wrenly::decode_session_credentials(token.c_str(), &credentials), 1);
    EXPECT_STREQ(credentials.password, "p+a%s&w");

    const std::string accepted = http_get(server_.port, "/cgi-bin/wrenly?action=purge&sess=" + token);
    EXPECT_NE(accepted.find("Purge spam not implemented yet"), std::string::npos) << accepted;
    const std::string setup = http_get(server_.port, "/cgi-bin/wrenly?action=setup&sess=" + token);
    EXPECT_NE(setup.find("<b>Running on: lighttpd"), std::string::npos) << setup;
}

TEST_F(WrenlyWebServerTest, RuntimeFilesStayPrivate)
{
    http_get(server_.port, "/cgi-bin/wrenly");
    post_login("bob", "p+a%s&w", "localhost");
    const std::string cgi_bin = server_.runtime + "/cgi-bin/";
    struct stat info {};
    ASSERT_EQ(stat((cgi_bin + "Wrenly.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((cgi_bin + "Wrenly.ini").c_str(), &info), 0);
    for (const char* file : {"Wrenly.key", "Wrenly.ini", "Wrenly.csv"}) {
        const std::string answer = http_get(server_.port, std::string("/cgi-bin/") + file);
        EXPECT_EQ(answer.rfind("HTTP/1.0 403", 0), 0u) << file << "\n" << answer;
    }
    const std::string sheet = http_get(server_.port, "/css/Wrenly.css");
    EXPECT_EQ(sheet.rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_NE(sheet.find(".setup-cellback"), std::string::npos);
}

}  // namespace
