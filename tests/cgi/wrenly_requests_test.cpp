// Wrenly run as the web server runs it: a copy of the program in a fresh
// directory, the CGI environment and standard input, one request per run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/loopback.h"
#include "tests/support/program_copy.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/date_time.h"
#include "webmail/frontend/session_token.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) { return read_text_file(path.string()); }

void write_text(const fs::path& path, const std::string& text) { write_text_file(path.string(), text); }

// Key names of the [Config] lines in file order.
std::vector<std::string> config_keys(const std::string& ini)
{
    std::vector<std::string> keys;
    std::istringstream lines(ini);
    std::string line;
    bool in_config = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            in_config = line == "[Config]";
        } else if (in_config && line.find('=') != std::string::npos) {
            keys.push_back(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

class WrenlyStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        ASSERT_FALSE(dir_.empty());
        program_ = copy_program("wrenly", dir_.string());
        ASSERT_FALSE(program_.empty());
    }

    void TearDown() override { remove_scratch_dir(dir_.string()); }

    // A GET from 127.0.0.1 through a server that sets SCRIPT_NAME; changes
    // replace entries, kUnsetVariable removes one.
    ChildResult run(const std::string& query, const std::map<std::string, std::string>& changes = {},
                    const std::string& body = "")
    {
        const std::map<std::string, std::string> env = {
            {"REQUEST_METHOD", "GET"}, {"HTTP_HOST", "localhost"},       {"REMOTE_ADDR", "127.0.0.1"},
            {"QUERY_STRING", query},   {"SCRIPT_NAME", "/cgi-bin/wrenly"},
        };
        return run_with_environment(program_.string(), env, changes, body, dir_.string());
    }

    // An existing configuration file, so that the request reads it.
    void write_config(const std::string& lines) { write_text(dir_ / "Wrenly.ini", "[Config]\n" + lines); }

    fs::path dir_;
    fs::path program_;
};

TEST_F(WrenlyStartupTest, ConsoleBannerWithoutWebServer)
{
    const ChildResult result = run("", {{"REQUEST_METHOD", kUnsetVariable}, {"HTTP_HOST", kUnsetVariable}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0);
    const std::string title = "   Wrenly v0.20a";
    EXPECT_EQ(result.out.rfind(title + std::string(80 - title.size(), ' ') + "\n\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("This is a Win32/CGI application and cannot be run in command-mode\n"),
              std::string::npos);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "colours written without a terminal";
    EXPECT_FALSE(fs::exists(dir_ / "Wrenly.ini"));
}

// The header lines every HTML page carries (no Referer to other sites, no
// framing by them).
constexpr char kSecurityHeaders[] = "Referrer-Policy: no-referrer\nX-Frame-Options: DENY\nContent-Security-Policy: frame-ancestors 'none'\n";

TEST_F(WrenlyStartupTest, MissingAddressOrScriptUrlGivesErrorPage)
{
    const struct {
        std::map<std::string, std::string> changes;
        std::string message;
        int exit_code;
    } cases[] = {
        {{{"REMOTE_ADDR", kUnsetVariable}},
         "Failed to get your IP address!<br>\t\t\t\t\tYour access rights can't be checked<br>",
         1},
        {{{"REMOTE_ADDR", ""}}, "Your access rights can't be checked", 1},
        {{{"SCRIPT_NAME", kUnsetVariable}}, "This server does not support SCRIPT_URI or SCRIPT_NAME", 0},
        {{{"HTTP_HOST", kUnsetVariable}, {"REMOTE_HOST", kUnsetVariable}, {"REQUEST_METHOD", "GET"}},
         "This server does not support SCRIPT_URI or SCRIPT_NAME", 0},
    };
    for (const auto& c : cases) {
        const ChildResult result = run("", c.changes);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.message;
        EXPECT_EQ(result.out.rfind("Content-type: text/html\n" + std::string(kSecurityHeaders) + "\n<html lang=\"en\"><head>", 0),
                  0u)
            << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}

TEST_F(WrenlyStartupTest, ScriptUrlFromTheEnvironment)
{
    const struct {
        std::map<std::string, std::string> changes;
        std::string form_action;
    } cases[] = {
        {{}, "http://localhost/cgi-bin/wrenly?action=login"},
        {{{"SCRIPT_URI", "https://mail.example/cgi-bin/wrenly"}}, "https://mail.example/cgi-bin/wrenly?action=login"},
        {{{"HTTP_HOST", kUnsetVariable}, {"REMOTE_HOST", "gateway"}}, "http://gateway/cgi-bin/wrenly?action=login"},
        // A Host header that is no plain host name gives way to SERVER_NAME.
        {{{"HTTP_HOST", "a\"b"}, {"SERVER_NAME", "mail.example"}}, "http://mail.example/cgi-bin/wrenly?action=login"},
        {{{"HTTP_HOST", "evil.example/<x>"}, {"SERVER_NAME", "mail.example"}},
         "http://mail.example/cgi-bin/wrenly?action=login"},
        {{{"HTTP_HOST", "[::1]:8443"}}, "http://[::1]:8443/cgi-bin/wrenly?action=login"},
        // The scheme the request was served with.
        {{{"HTTPS", "on"}}, "https://localhost/cgi-bin/wrenly?action=login"},
        {{{"HTTPS", "1"}}, "https://localhost/cgi-bin/wrenly?action=login"},
        {{{"REQUEST_SCHEME", "https"}}, "https://localhost/cgi-bin/wrenly?action=login"},
        {{{"HTTPS", "off"}}, "http://localhost/cgi-bin/wrenly?action=login"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run("", c.changes);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("<form action=\"" + c.form_action + "\""), std::string::npos) << result.out;
    }
}

TEST_F(WrenlyStartupTest, PlainBrowserFlagFollowsTheUserAgent)
{
    const struct {
        const char* user_agent;
        bool plain;
    } cases[] = {
        {"Lynx/2.8.9rel.1 libwww-FM/2.14", true},
        {"Links (2.29; Linux 6.1.0 x86_64; GNU C 12.2; text)", true},
        {"Mozilla/3.01 (X11; I; Linux 2.0.30 i586)", true},
        {"mozilla/2.02 (Win95; I)", true},
        {"Mozilla/4.0 (compatible; OffByOne; Windows 2000)", true},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", false},
        {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const ChildResult result = run("", {{"HTTP_USER_AGENT", c.user_agent}});
        const bool plain = result.out.find("<body bgcolor=\"#000000\"") != std::string::npos;
        const bool styled = result.out.find("<body class=pagebody") != std::string::npos;
        EXPECT_EQ(plain, c.plain) << c.user_agent;
        EXPECT_EQ(styled, !c.plain) << c.user_agent;
    }
}

TEST_F(WrenlyStartupTest, FirstRunWritesTheDefaultFile)
{
    const ChildResult result = run("");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Enter Email Login Details"), std::string::npos);
    const std::string dir = dir_.string() + "/";
    // The defaults in the order an administrator finds them in the file.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"IPFilter", "127.0.0.1"},
        {"AdminFilter", "127.0.0.1"},
        {"SMTPFilter", "127.0.0.1"},
        {"SMTPServer", "localhost"},
        {"POPPort", "110"},
        {"SMTPPort", "25"},
        {"CSSFile", "/css/Wrenly.css"},
        {"SpamBlockFile", dir + "Wrenlykeywords-block.txt"},
        {"IPBlockFile", dir + "Wrenly-ip-block.txt"},
        {"AddressBlockFile", dir + "Wrenlyaddress-block.txt"},
        {"ScreenResolution", "800x600"},
        {"InboxRows", "17"},
        {"SessionTimeout", "300"},
        {"AutoRefreshSecs", "60"},
        {"MaxLineLength", "120"},
        {"CacheControl", "2"},
        {"Logging", "0"},
        {"SendHTTPHeaders", "True"},
        {"RawCGI", "False"},
        {"AutoPurge", "False"},
        {"NewMessagesFirst", "True"},
        {"RemoveSPAMTags", "False"},
    };
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    std::vector<std::string> keys;
    for (const auto& [key, value] : expected) {
        keys.push_back(key);
        EXPECT_NE(ini.find(key + "=" + value + "\n"), std::string::npos) << key << " in\n" << ini;
    }
    EXPECT_EQ(config_keys(ini), keys) << ini;
}

TEST_F(WrenlyStartupTest, CacheControlLevels)
{
    const struct {
        const char* value;
        const char* cache_line;
    } cases[] = {
        {"2", "Cache-Control: max-age=60, must-revalidate, no-store\n"},
        {"high", "Cache-Control: max-age=60, must-revalidate, no-store\n"},
        {"LOW", "Cache-Control: max-age=60, must-revalidate\n"},
        {"1", "Cache-Control: max-age=60, must-revalidate\n"},
        {"off", ""},
        {"", "Cache-Control: max-age=60, must-revalidate, no-store\n"},  // empty keeps the default
    };
    for (const auto& c : cases) {
        write_config(std::string("CacheControl=") + c.value + "\n");
        const ChildResult result = run("");
        const std::string start =
            std::string("Content-type: text/html\n") + c.cache_line + kSecurityHeaders + "\n<html lang=\"en\">";
        EXPECT_EQ(result.out.rfind(start, 0), 0u)
            << c.value << "\n" << result.out;
    }
}

TEST_F(WrenlyStartupTest, HeaderAndRawSwitches)
{
    write_config("SendHTTPHeaders=False\nRawCGI=True\n");
    const ChildResult result = run("");
    EXPECT_EQ(result.out.rfind("HTTP/1.0 200 OK\n<html lang=\"en\">\n<head>\n", 0), 0u) << result.out;
}

TEST_F(WrenlyStartupTest, BlockFileLinesBanTheClient)
{
    const struct {
        const char* line;
        const char* user_agent;
        bool banned;
    } cases[] = {
        {"127.0.0.1 # the local machine", "Mozilla/5.0", true},
        {"127.0.0.0/8", "Mozilla/5.0", true},
        {"127.0.*.*", "Mozilla/5.0", true},
        {"HTTP_USER_AGENT=BadBot", "badbot", true},
        {"HTTP_USER_AGENT=BadBot", "Mozilla/5.0", false},
        {"# 127.0.0.1", "Mozilla/5.0", false},
        {"10.1.2.3", "Mozilla/5.0", false},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "Wrenly.csv");
        write_text(dir_ / "Wrenly-ip-block.txt", std::string(c.line) + "\n");
        const ChildResult result = run("", {{"HTTP_USER_AGENT", c.user_agent}});
        EXPECT_EQ(result.exit_code, 0);
        const bool shown =
            result.out.find("Your IP address (127.0.0.1) is blocked from access to this page<p>") != std::string::npos;
        EXPECT_EQ(shown, c.banned) << c.line << "\n" << result.out;
        const std::string log = read_text(dir_ / "Wrenly.csv");
        EXPECT_EQ(log.find("\"IP-Banned\",\"" + std::string(c.user_agent) + "\"\r\n") != std::string::npos, c.banned)
            << c.line << "\n" << log;
        EXPECT_EQ(result.out.find("Unable to log event"), std::string::npos);
    }
}

TEST_F(WrenlyStartupTest, BanStillShownWhenTheLogCannotBeWritten)
{
    write_text(dir_ / "Wrenly-ip-block.txt", "127.0.0.1\n");
    fs::create_directory(dir_ / "Wrenly.csv");
    const ChildResult result = run("");
    EXPECT_NE(result.out.find("is blocked from access to this page<p>Unable to log event to log file - file may be "
                              "locked"),
              std::string::npos)
        << result.out;
}

TEST_F(WrenlyStartupTest, IpFilterRefusesOtherClients)
{
    write_config("IPFilter=10.0.0.*\n");
    const ChildResult refused = run("");
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_NE(refused.out.find("IP address \"127.0.0.1\" is not permitted to access this page"), std::string::npos)
        << refused.out;
    EXPECT_NE(read_text(dir_ / "Wrenly.csv").find("\"127.0.0.1\",\"BlockFilter-Edit-Denied\"\r\n"), std::string::npos);

    const ChildResult admitted = run("", {{"REMOTE_ADDR", "10.0.0.7"}});
    EXPECT_NE(admitted.out.find("Enter Email Login Details"), std::string::npos) << admitted.out;

    write_config("IPFilter=\n");  // empty keeps the default, which admits only the local machine
    EXPECT_NE(run("", {{"REMOTE_ADDR", "10.0.0.7"}}).out.find("is not permitted"), std::string::npos);
}

TEST_F(WrenlyStartupTest, ActionWithoutSessionShowsTheLoginPage)
{
    for (const char* query : {"action=inbox", "action=purge", "action=setup", "", "action=unknown"}) {
        const ChildResult result = run(query);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("<b>Wrenly:</b> Enter Email Login Details"), std::string::npos) << query;
        // A fresh form offers the first server POPHosts lists.
        EXPECT_NE(result.out.find("NAME=\"hostname\" SIZE=\"45\" VALUE=\"localhost\"/>"), std::string::npos) << query;
    }
}

TEST_F(WrenlyStartupTest, PagesDeclareCharsetViewportAndNoReferrer)
{
    const std::string lines = "<meta charset=\"utf-8\">\n"
                              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                              "<meta name=\"referrer\" content=\"no-referrer\">\n";
    EXPECT_NE(run("").out.find("<meta name=\"GENERATOR\" content=\"Wrenly v0.20a\">\n" + lines), std::string::npos);
    EXPECT_NE(run("", {{"SCRIPT_NAME", kUnsetVariable}}).out.find("<title>Wrenly - Error Message</title>\n" + lines),
              std::string::npos);
}

// --- Sessions: login, token checks, logout, setup ---

std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    return body + "--XyZ--\r\n";
}

const char kMultipart[] = "multipart/form-data; boundary=XyZ";
const char kUrlEncoded[] = "application/x-www-form-urlencoded";

// The sess value of a redirect's Location line, empty when there is none.
std::string location_token(const std::string& out)
{
    const size_t at = out.find("&sess=");
    if (out.find("Location: ") == std::string::npos || at == std::string::npos) {
        return "";
    }
    return out.substr(at + 6, out.find('\n', at) - at - 6);
}

constexpr char kMailHost[] = "localhost";
constexpr std::pair<const char*, const char*> kAccounts[] = {{"bob", "secret"}, {"carol", "p+a%20s&s ^x"}};

class WrenlySessionTest : public WrenlyStartupTest {
protected:
    void SetUp() override
    {
        WrenlyStartupTest::SetUp();
        write_config("IPFilter=127.0.0.*\nSessionTimeout=300\n");
        wrenly::set_session_key_path((dir_ / "Wrenly.key").c_str());
    }

    // Logins are checked with the POP3 server, so the suite has a real one.
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
        for (const auto& [user, password] : kAccounts) {
            ASSERT_TRUE(server_->add_user(user, password, {})) << user;
        }
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // Every configuration names the suite's POP3 server.
    void write_config(const std::string& lines)
    {
        WrenlyStartupTest::write_config(lines + "POPPort=" + std::to_string(server_->port()) + "\n");
    }

    ChildResult post(const std::string& query, const std::string& content_type, const std::string& body,
                     std::map<std::string, std::string> changes = {})
    {
        changes["REQUEST_METHOD"] = "POST";
        changes["CONTENT_TYPE"] = content_type;
        changes.emplace("CONTENT_LENGTH", std::to_string(body.size()));
        return run(query, changes, body);
    }

    std::string login(const std::string& host, const std::string& user, const std::string& password,
                      const std::string& address = "127.0.0.1")
    {
        const ChildResult result = post("action=login", kMultipart,
                                        multipart_body({{"userid", user}, {"password", password}, {"hostname", host}}),
                                        {{"REMOTE_ADDR", address}});
        EXPECT_EQ(result.exit_code, 0);
        return location_token(result.out);
    }

    // A token sealed here with the installation's key, made age seconds ago.
    // A token issued age seconds ago, of a session that logged in login_age
    // seconds ago (the same when negative).
    std::string token_aged(long age, const char* address = "127.0.0.1", long login_age = -1)
    {
        wrenly::SessionCredentials credentials;
        snprintf(credentials.timestamp, sizeof credentials.timestamp, "%s", format_time("YmdHis", now_epoch() - age));
        copy_bounded(credentials.login_timestamp, format_time("YmdHis", now_epoch() - (login_age < 0 ? age : login_age)),
                     wrenly::kTimestampLength);
        snprintf(credentials.host, sizeof credentials.host, kMailHost);
        snprintf(credentials.user, sizeof credentials.user, "bob");
        snprintf(credentials.password, sizeof credentials.password, "secret");
        snprintf(credentials.client_address, sizeof credentials.client_address, "%s", address);
        return wrenly::seal_session_token(credentials);
    }

    static bool is_purge_page(const ChildResult& result)
    {
        return result.out.find("Purge spam not implemented yet") != std::string::npos;
    }
    static bool is_expired_page(const ChildResult& result)
    {
        return result.out.find("Your session has expired or is no longer valid") != std::string::npos;
    }
    static bool is_login_page(const ChildResult& result)
    {
        return result.out.find("<b>Wrenly:</b> Enter Email Login Details") != std::string::npos;
    }

    static DovecotServer* server_;
};

DovecotServer* WrenlySessionTest::server_ = nullptr;

TEST_F(WrenlySessionTest, LoginKeepsEveryCharacterOfThePassword)
{
    const struct {
        const char* content_type;
        std::string body;
    } cases[] = {
        {kMultipart, multipart_body({{"userid", "carol"}, {"password", "p+a%20s&s ^x"}, {"hostname", kMailHost}})},
        {kUrlEncoded, "hostname=localhost&userid=carol&password=p%2Ba%2520s%26s+%5Ex"},
        {"Application/X-WWW-Form-URLEncoded", "userid=carol&password=p%2Ba%2520s%26s%20%5Ex&hostname=localhost"},
    };
    for (const auto& c : cases) {
        const ChildResult result = post("action=login", c.content_type, c.body);
        EXPECT_EQ(result.exit_code, 0);
        // NewMessagesFirst is on by default, so the inbox starts at 0.
        EXPECT_NE(result.out.find("Location: http://localhost/cgi-bin/wrenly?action=inbox&start=0&top=0&sess="),
                  std::string::npos)
            << result.out;
        const std::string token = location_token(result.out);
        wrenly::SessionCredentials credentials;
        ASSERT_EQ(wrenly::decode_session_credentials(token.c_str(), &credentials), 1) << result.out;
        EXPECT_STREQ(credentials.password, "p+a%20s&s ^x");
        EXPECT_STREQ(credentials.user, "carol");
        EXPECT_STREQ(credentials.host, kMailHost);
        EXPECT_STREQ(credentials.client_address, "127.0.0.1");
        EXPECT_TRUE(is_purge_page(run("action=purge&sess=" + token)));
        const ChildResult inbox = run("action=inbox&sess=" + token);
        EXPECT_NE(inbox.out.find("carol on localhost"), std::string::npos) << inbox.out;
        EXPECT_EQ(inbox.out.find("Invalid userid/password"), std::string::npos) << inbox.out;
    }
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    EXPECT_EQ(ini.find("[carol@localhost]"), std::string::npos) << "a login writes no section\n" << ini;
    EXPECT_EQ(ini.find("p+a"), std::string::npos);
    EXPECT_EQ(read_text(dir_ / "Wrenly.csv").find("p+a"), std::string::npos);
}

TEST_F(WrenlySessionTest, LoginFormErrors)
{
    const struct {
        const char* content_type;
        std::string body;
        const char* message;
    } cases[] = {
        {kMultipart, multipart_body({{"password", "x"}, {"hostname", "h"}}), "Error in submitted User ID"},
        {kMultipart, multipart_body({{"userid", ""}, {"password", "x"}, {"hostname", "h"}}),
         "No user ID submitted - try again"},
        {kMultipart, multipart_body({{"userid", "u"}, {"hostname", "h"}}), "Error in submitted password"},
        {kMultipart, multipart_body({{"userid", "u"}, {"password", ""}, {"hostname", "h"}}),
         "No password submitted - try again"},
        {kMultipart, multipart_body({{"userid", "u"}, {"password", "x"}}), "Error in submitted Mail host"},
        {kMultipart, multipart_body({{"userid", "u"}, {"password", "x"}, {"hostname", ""}}),
         "No host name submitted - try again"},
        {kMultipart, multipart_body({{"userid", "u\r\nQUIT"}, {"password", "x"}, {"hostname", "h"}}),
         "Error in submitted User ID"},
        {"multipart/form-data", multipart_body({{"userid", "u"}}), "Empty MIME boundary in POST"},
        {"text/plain", "userid=u", "Data was POSTed in non-standard format"},
    };
    for (const auto& c : cases) {
        const ChildResult result = post("action=login", c.content_type, c.body);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find(std::string("<h4><b>") + c.message + "</b>"), std::string::npos)
            << c.message << "\n" << result.out;
    }
    EXPECT_NE(post("action=login", kUrlEncoded, "x", {{"CONTENT_LENGTH", "-5"}}).out.find(
                  "Submitted content length was zero"),
              std::string::npos);
    EXPECT_NE(post("action=login", kUrlEncoded, "", {{"CONTENT_LENGTH", kUnsetVariable}}).out.find(
                  "Error: POST contained no CONTENT_LENGTH value"),
              std::string::npos);
    EXPECT_NE(post("action=login", kUrlEncoded, "x", {{"CONTENT_LENGTH", "26214401"}}).out.find(
                  "Error: POST of 26214401 bytes is larger than the limit of 26214400 bytes"),
              std::string::npos);
}

// A server's extended response code (RFC 2449 section 8, RFC 3206) and its
// text follow the designed refusal, escaped, on the login page and on a
// page of the session; a code Wrenly does not know is shown as the server
// wrote it. A scripted server: real ones give these only under load or
// settings of their own.
TEST_F(WrenlySessionTest, ServerResponseCodesFollowTheRefusedLogin)
{
    const std::string refused = "Invalid userid/password or mailbox is busy - refresh or retry";
    const std::string delay = "The server said: [LOGIN-DELAY] Logins must be at least 1 minute apart (the server "
                              "lets this mailbox log in only so often, and every page logs in)";
    const struct {
        bool at_user;        // the refusal answers USER, else PASS
        std::string reply;
        std::string query;   // empty: the login post
        std::string shown;
    } cases[] = {
        {false, "-ERR [LOGIN-DELAY] Logins must be at least 1 minute apart\r\n", "",
         "<b>Wrenly:</b> " + refused + " - " + delay},
        {false, "-ERR [LOGIN-DELAY] Logins must be at least 1 minute apart\r\n", "action=read&msg=1",
         "<h4><b>" + refused + "<br>" + delay + "</b></h4>"},
        {true, "-ERR [IN-USE] Mailbox locked by another session\r\n", "",
         "<b>Wrenly:</b> " + refused +
             " - The server said: [IN-USE] Mailbox locked by another session (another session holds the mailbox)"},
        {false, "-ERR [SYS/TEMP] Try again <later> & \"soon\"\r\n", "action=inbox",
         "<h4><b>" + refused +
             "<br>The server said: [SYS/TEMP] Try again &lt;later&gt; &amp; &quot;soon&quot; (a passing problem at "
             "the server, retry later)</b></h4>"},
        {false, "-ERR [AUTH] Invalid login\r\n", "", "<b>Wrenly:</b> " + refused +
             " - The server said: [AUTH] Invalid login (the server refused the user name or password)"},
        {false, "-ERR [UNKNOWN-CODE] <b>x</b>\r\n", "action=inbox",
         "<h4><b>" + refused + "<br>The server said: [UNKNOWN-CODE] &lt;b&gt;x&lt;/b&gt;</b></h4>"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptStep> steps = {respond("+OK ready\r\n"), expect_line()};
        if (!c.at_user)
            steps.insert(steps.end(), {respond("+OK\r\n"), expect_line()});
        steps.push_back(respond(c.reply));
        ScriptedServer server(steps);
        WrenlyStartupTest::write_config("IPFilter=127.0.0.*\nPOPPort=" + std::to_string(server.port()) + "\n");
        const ChildResult result = c.query.empty()
                                       ? post("action=login", kUrlEncoded, "hostname=localhost&userid=bob&password=secret")
                                       : run(c.query + "&sess=" + token_aged(0));
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << c.reply << result.out;
        server.finish();
    }
}

// A login is accepted only when the POP3 server accepts the password; any
// other answer shows the login page again with host and user kept, the
// password empty, no token and the account's mark untouched.
// A login names only the servers POPHosts lists: a server of the visitor's
// own that says yes to any password gets no session and is never asked.
// "127.1" is 127.0.0.1 under a name the default list does not hold.
TEST_F(WrenlySessionTest, LoginsNameOnlyTheListedPopHosts)
{
    const struct {
        const char* config;
        const char* host;
        bool admitted;
    } cases[] = {
        {"", "127.1", false},
        {"POPHosts=mail.example.org\n", "127.0.0.1", false},
        {"POPHosts=mail.example.org 127.1\n", "127.1", true},
        {"POPHosts=*\n", "127.1", true},
        {"", "LOCALHOST", true},
    };
    for (const auto& c : cases) {
        ScriptedServer yes({respond("+OK ready\r\n"), answer_lines([](const std::string&) {
                                return std::vector<ScriptStep>{respond("+OK\r\n")};
                            })});
        write_text(dir_ / "Wrenly.ini", "[Config]\nIPFilter=127.0.0.*\nPOPPort=" + std::to_string(yes.port()) +
                                            "\n" + c.config);
        fs::remove(dir_ / "Wrenly.csv");
        const ChildResult result = post("action=login", kMultipart,
                                        multipart_body({{"userid", "bob"}, {"password", "any"}, {"hostname", c.host}}));
        const std::string token = location_token(result.out);
        EXPECT_EQ(!token.empty(), c.admitted) << c.config << c.host << result.out;
        if (!c.admitted) {
            EXPECT_NE(result.out.find("<b>Wrenly:</b> Can't connect to remote server on the specified port"),
                      std::string::npos)
                << result.out;
            const std::string log = read_text(dir_ / "Wrenly.csv");
            EXPECT_NE(log.find(std::string("\"Login-Failed\",\"bob@") + c.host + "\",\"host not in POPHosts\""),
                      std::string::npos)
                << log;
            // Nothing was asked: the only connection the server sees is this empty one.
            close(connect_to_loopback(yes.port()));
        }
        const std::string asked = yes.finish();
        EXPECT_EQ(asked.find("PASS any") != std::string::npos, c.admitted) << c.config << c.host << asked;
    }
}

// A session whose host POPHosts no longer lists opens no mailbox.
TEST_F(WrenlySessionTest, TokensOfHostsNoLongerListedOpenNothing)
{
    const struct {
        const char* config;
        bool opens;
    } cases[] = {{"", true}, {"POPHosts=mail.example.org\n", false}};
    for (const auto& c : cases) {
        write_config(c.config);
        const size_t before = server_->commands_received("bob").size();
        const ChildResult inbox = run("action=inbox&sess=" + token_aged(0));
        EXPECT_EQ(inbox.out.find("Can't connect to remote server") == std::string::npos, c.opens) << inbox.out;
        EXPECT_EQ(server_->commands_received("bob").size() > before, c.opens) << c.config;
    }
}

TEST_F(WrenlySessionTest, OnlyTheServersYesGivesAToken)
{
    const int closed_port = free_loopback_port();
    ScriptedServer silent({respond("+OK ready\r\n"), expect_line()});
    const std::string refused = "Invalid userid/password or mailbox is busy - refresh or retry";
    const std::string unreachable = "Can't connect to remote server on the specified port";
    const struct {
        std::string config;
        std::string body;
        std::string message;
    } cases[] = {
        {"", "hostname=localhost&userid=bob&password=wrong", refused},
        {"", "hostname=localhost&userid=nobody&password=secret", refused},
        {"", "hostname=localhost&password=secret", refused},
        {"", "hostname=host.invalid&userid=bob&password=secret", unreachable},
        {"POPPort=" + std::to_string(closed_port) + "\n", "hostname=localhost&userid=bob&password=secret",
         unreachable},
        {"POPPort=" + std::to_string(silent.port()) + "\nReplyTimeout=1\n",
         "hostname=localhost&userid=bob&password=secret", refused},
    };
    for (const auto& c : cases) {
        const std::string port = c.config.empty() ? "POPPort=" + std::to_string(server_->port()) + "\n" : "";
        write_text(dir_ / "Wrenly.ini",
                   "[Config]\nIPFilter=127.0.0.*\n" + port + c.config + "[bob@localhost]\nSessionExpired=True\n");
        const ChildResult result = post("action=login", kUrlEncoded, c.body);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("<b>Wrenly:</b> " + c.message), std::string::npos) << c.body << result.out;
        EXPECT_EQ(result.out.find("Location:"), std::string::npos) << c.body;
        EXPECT_NE(result.out.find("NAME=\"password\" SIZE=\"45\" VALUE=\"\"/>"), std::string::npos);
        EXPECT_EQ(result.out.find("secret"), std::string::npos);
        EXPECT_NE(read_text(dir_ / "Wrenly.ini").find("[bob@localhost]\nSessionExpired=True\n"), std::string::npos);
        EXPECT_NE(read_text(dir_ / "Wrenly.csv").find("\"Login-Failed\""), std::string::npos);
    }
    silent.finish();
    const std::string log = read_text(dir_ / "Wrenly.csv");
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    EXPECT_NE(log.find("\"127.0.0.1\",\"Login-Failed\",\"bob@localhost\""), std::string::npos) << log;

    write_text(dir_ / "Wrenly.ini", "[Config]\nIPFilter=127.0.0.*\nPOPPort=" + std::to_string(server_->port()) +
                                        "\n[bob@localhost]\nSessionExpired=True\n");
    const ChildResult accepted = post("action=login", kUrlEncoded, "hostname=localhost&userid=bob&password=secret");
    EXPECT_FALSE(location_token(accepted.out).empty()) << accepted.out;
    // An earlier version's logout mark becomes the logout moment.
    const std::string converted = read_text(dir_ / "Wrenly.ini");
    EXPECT_NE(converted.find("[bob@localhost]\nLoggedOutAt="), std::string::npos) << converted;
    EXPECT_EQ(converted.find("SessionExpired"), std::string::npos) << converted;
    EXPECT_TRUE(is_purge_page(run("action=purge&sess=" + location_token(accepted.out))));
    EXPECT_NE(read_text(dir_ / "Wrenly.csv").find("\"127.0.0.1\",\"Login\",\"bob@localhost\""),
              std::string::npos);
}

// A session lasts while used: a page hands on a fresh token once the one it
// got is a minute old, and the session ends SessionMaxHours after its login.
TEST_F(WrenlySessionTest, SessionsLastWhileUsedUpToTheirMaximum)
{
    const std::string young = token_aged(10);
    EXPECT_NE(run("action=setup&sess=" + young).out.find("sess=" + young), std::string::npos) << "a fresh token stays";
    const std::string old = token_aged(200);
    const std::string page = run("action=setup&sess=" + old).out;
    EXPECT_EQ(page.find("sess=" + old), std::string::npos) << page;
    const size_t at = page.find("?action=inbox&sess=");
    ASSERT_NE(at, std::string::npos) << page;
    const size_t start = at + sizeof "?action=inbox&sess=" - 1;
    const std::string issued = page.substr(start, page.find_first_of("\"&", start) - start);
    wrenly::SessionCredentials decoded;
    ASSERT_EQ(wrenly::decode_session_credentials(issued.c_str(), &decoded), 1) << issued;
    EXPECT_STREQ(decoded.timestamp, wrenly::local_timestamp());
    EXPECT_STREQ(decoded.user, "bob");
    // Used a minute ago, but logged in 13 hours ago: past SessionMaxHours (12).
    EXPECT_TRUE(is_expired_page(run("action=setup&sess=" + token_aged(60, "127.0.0.1", 13 * 3600))));
    EXPECT_FALSE(is_expired_page(run("action=setup&sess=" + token_aged(60, "127.0.0.1", 11 * 3600))));
}

TEST_F(WrenlySessionTest, TokenChecks)
{
    const std::string fresh = login(kMailHost, "bob", "secret");
    ASSERT_FALSE(fresh.empty());
    std::string flipped = fresh;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const std::string invalid = "Invalid session - you must <a href=\"http://localhost/cgi-bin/wrenly?action=login\">"
                                "log in</a> again";
    const struct {
        std::string token;
        std::string address;
        const char* expected;
    } cases[] = {
        {fresh, "127.0.0.1", "Purge spam not implemented yet"},
        {fresh, "127.0.0.2", "Your session has expired or is no longer valid"},
        {token_aged(250), "127.0.0.1", "Purge spam not implemented yet"},
        {token_aged(400), "127.0.0.1", "Your session has expired or is no longer valid"},
        {flipped, "127.0.0.1", invalid.c_str()},
        {fresh.substr(0, fresh.size() - 2), "127.0.0.1", invalid.c_str()},
        {fresh + "0", "127.0.0.1", invalid.c_str()},
        {"", "127.0.0.1", "Your session has expired or is no longer valid"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run("action=purge&sess=" + c.token, {{"REMOTE_ADDR", c.address}});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.expected << "\n" << result.out;
    }
}

TEST_F(WrenlySessionTest, ExpiredSendShowsTheTypedTextReadOnly)
{
    const std::string query = "action=sendmail&sess=" + token_aged(400);
    const std::string body = multipart_body({{"emfr", "bob"},
                                             {"emto", "ann@example.org"},
                                             {"emcc", "\"Cy\" <cy@example.org>"},
                                             {"embc", "hidden@example.org"},
                                             {"emsu", "Plans & <dates>"},
                                             {"text", "Line one\r\n</TEXTAREA><script>x()</script>\r\nlast"}});
    const ChildResult result = post(query, kMultipart, body);
    EXPECT_EQ(result.exit_code, 0);
    const char* expected[] = {
        "Your session has expired or is no longer valid",
        "aria-label=\"To:\" SIZE=\"70\" value=\"ann@example.org\" readonly",
        "aria-label=\"CC:\" SIZE=\"70\" value=\"&quot;Cy&quot; &lt;cy@example.org&gt;\" readonly",
        "aria-label=\"Subject:\" SIZE=\"70\" value=\"Plans &amp; &lt;dates&gt;\" readonly",
        "readonly>Line one\r\n&lt;/TEXTAREA&gt;&lt;script&gt;x()&lt;/script&gt;\r\nlast</TEXTAREA>",
    };
    for (const char* piece : expected) {
        EXPECT_NE(result.out.find(piece), std::string::npos) << piece << "\n" << result.out;
    }
    EXPECT_EQ(result.out.find("<script>"), std::string::npos);
    EXPECT_EQ(result.out.find("hidden@example.org"), std::string::npos);
    EXPECT_EQ(result.out.find(" NAME=\"emto\""), std::string::npos) << "the kept copy posts nothing";
    const ChildResult url_encoded = post(query, kUrlEncoded, "emto=ann%40example.org&emsu=Hi&text=typed%20here");
    EXPECT_NE(url_encoded.out.find("readonly>typed here</TEXTAREA>"), std::string::npos) << url_encoded.out;
    const ChildResult fetched = run(query);
    EXPECT_TRUE(is_expired_page(fetched));
    EXPECT_EQ(fetched.out.find("readonly"), std::string::npos);
}

TEST_F(WrenlySessionTest, TokenFromAnotherInstallationDoesNotOpen)
{
    const std::string token = login(kMailHost, "bob", "secret");
    fs::remove(dir_ / "Wrenly.key");
    const ChildResult result = run("action=purge&sess=" + token);
    EXPECT_NE(result.out.find("Invalid session - you must"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("HTTP/1.0"), std::string::npos);
}

TEST_F(WrenlySessionTest, ShortTimeoutIsRaisedToTenSeconds)
{
    write_config("IPFilter=127.0.0.*\nSessionTimeout=5\n");
    EXPECT_TRUE(is_purge_page(run("action=purge&sess=" + token_aged(8))));
    EXPECT_TRUE(is_expired_page(run("action=purge&sess=" + token_aged(12))));
}

// A logout ends every token of the account made until then, also after the
// next login (made in the same second here), which gets a token of its own.
TEST_F(WrenlySessionTest, LogoutEndsEveryEarlierTokenForGood)
{
    const std::string token = login(kMailHost, "bob", "secret");
    const ChildResult logout = run("action=logout&sess=" + token);
    EXPECT_NE(logout.out.find("Location: http://localhost/cgi-bin/wrenly\n"), std::string::npos) << logout.out;
    EXPECT_NE(read_text(dir_ / "Wrenly.ini").find("[bob@localhost]\nLoggedOutAt="), std::string::npos);

    const ChildResult after = run("action=purge&sess=" + token);
    EXPECT_TRUE(is_login_page(after)) << after.out;
    EXPECT_NE(after.out.find("NAME=\"hostname\" SIZE=\"45\" VALUE=\"localhost\"/>"), std::string::npos);
    EXPECT_NE(after.out.find("NAME=\"userid\" SIZE=\"45\" VALUE=\"bob\"/>"), std::string::npos);
    EXPECT_NE(after.out.find("NAME=\"password\" SIZE=\"45\" VALUE=\"\"/>"), std::string::npos);
    EXPECT_EQ(after.out.find("secret"), std::string::npos);

    const std::string again = login(kMailHost, "bob", "secret");
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(is_login_page(run("action=purge&sess=" + token))) << "the old token stays over";
    EXPECT_TRUE(is_purge_page(run("action=purge&sess=" + again)));
    // A token older than the logout, made by hand, is over as well.
    EXPECT_TRUE(is_login_page(run("action=purge&sess=" + token_aged(60))));
}

// However many accounts log out, the file keeps the newest 1000 marks.
TEST_F(WrenlySessionTest, LogoutMarksStayBounded)
{
    run("");
    std::string marks;
    for (int i = 0; i < 1000; ++i)
        marks += "[user" + std::to_string(i) + "@localhost]\nLoggedOutAt=2026010112" + std::to_string(1000 + i).substr(1) +
                 "\n";
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    std::ofstream(dir_ / "Wrenly.ini") << ini << marks;
    const std::string token = login(kMailHost, "bob", "secret");
    run("action=logout&sess=" + token);
    const std::string after = read_text(dir_ / "Wrenly.ini");
    EXPECT_EQ(after.find("[user0@localhost]"), std::string::npos) << "the oldest mark goes";
    EXPECT_NE(after.find("[user1@localhost]"), std::string::npos);
    EXPECT_NE(after.find("[bob@localhost]\nLoggedOutAt="), std::string::npos);
}

TEST_F(WrenlySessionTest, UnhandledActionWithATokenFillsTheLoginPage)
{
    const std::string token = login(kMailHost, "bob", "secret");
    for (const char* action : {"read", "unknown", "login"}) {
        const ChildResult result = run(std::string("action=") + action + "&sess=" + token);
        EXPECT_TRUE(is_login_page(result)) << action << "\n" << result.out;
        EXPECT_NE(result.out.find("VALUE=\"localhost\"/>"), std::string::npos) << action;
        EXPECT_NE(result.out.find("VALUE=\"bob\"/>"), std::string::npos) << action;
    }
}

TEST_F(WrenlySessionTest, LoginFieldsAreEscapedOnTheLoginPage)
{
    const ChildResult refused = post("action=login", kMultipart,
                                     multipart_body({{"userid", "<b>\"bob\""}, {"password", "secret"}, {"hostname", kMailHost}}));
    EXPECT_TRUE(location_token(refused.out).empty()) << refused.out;
    EXPECT_NE(refused.out.find("VALUE=\"&lt;b&gt;&quot;bob&quot;\"/>"), std::string::npos) << refused.out;
}

TEST_F(WrenlySessionTest, RacingFirstRequestsShareOneKey)
{
    std::vector<pid_t> children;
    const std::string body = multipart_body({{"userid", "bob"}, {"password", "secret"}, {"hostname", kMailHost}});
    std::vector<fs::path> outputs;
    for (int i = 0; i < 8; ++i) {
        outputs.push_back(dir_ / ("out" + std::to_string(i)));
    }
    for (const fs::path& output : outputs) {
        const pid_t pid = fork();
        if (pid == 0) {
            write_text(output, post("action=login", kMultipart, body).out);
            std::_Exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "Wrenly.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    for (const fs::path& output : outputs) {
        const std::string token = location_token(read_text(output));
        wrenly::SessionCredentials credentials;
        EXPECT_EQ(wrenly::decode_session_credentials(token.c_str(), &credentials), 1) << read_text(output);
    }
}

TEST_F(WrenlySessionTest, SetupPageShowsTheSettings)
{
    write_config("IPFilter=127.0.0.*\nAutoPurge=True\nRemoveSPAMTags=False\nNewMessagesFirst=False\n"
                 "SessionTimeout=300\nCSSFile=/css/a\"b.css\nInboxRows=500\n");
    const std::string token = login(kMailHost, "bob", "secret");
    const ChildResult result = run("action=setup&sess=" + token, {{"SERVER_SOFTWARE", "lighttpd/<1.4>"}});
    EXPECT_EQ(result.exit_code, 0);
    const std::string& page = result.out;
    // A page holding a form never reloads itself: that would lose an unsaved edit.
    EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_NE(page.find("name=\"aps\" checked></td>"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"spt\"></td>"), std::string::npos);
    EXPECT_NE(page.find("name=\"nmf\"></td>"), std::string::npos);
    EXPECT_EQ(page.find(" checked"), page.rfind(" checked"));
    EXPECT_NE(page.find("NAME=\"sts\" SIZE=\"70\" value=\"300\" /></td>"), std::string::npos);
    EXPECT_NE(page.find("NAME=\"aif\" SIZE=\"70\" value=\"127.0.0.*\" /></td>"), std::string::npos);
    EXPECT_NE(page.find("NAME=\"inr\" SIZE=\"70\" value=\"100\" /></td>"), std::string::npos);
    EXPECT_NE(page.find("NAME=\"css\" SIZE=\"70\" value=\"/css/a&quot;b.css\" /></td>"), std::string::npos);
    EXPECT_NE(page.find("<input TYPE=\"input\" aria-label=\"IP Blockfile\" NAME=\"ibf\" SIZE=\"70\" value=\"" +
                        dir_.string() +
                        "/Wrenly-ip-block.txt\"/></td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Running on: lighttpd/&lt;1.4&gt;"), std::string::npos);
    EXPECT_NE(page.find("action=\"http://localhost/cgi-bin/wrenly?admin&action=update&sess=" + token + "\""),
              std::string::npos);
}

TEST_F(WrenlySessionTest, SetupPageShowsTheTlsSettingsAndMailDomainAfterTheDesignedRows)
{
    write_config("POPSecurity=STARTTLS\nSMTPSecurity=ssl\nTLSCAFile=/etc/a\"b.pem\nMailDomain=<example.org>\n");
    // A login would now need a POP3 server with STLS.
    const std::string token = token_aged(0);
    const std::string page = run("action=setup&sess=" + token).out;
    const size_t designed_end = page.find("Edit Spam Filter</a>");
    const size_t submit = page.find("VALUE=\" Submit \"");
    ASSERT_NE(designed_end, std::string::npos) << page;
    const std::string rows = page.substr(designed_end, submit - designed_end);
    EXPECT_NE(rows.find("POP Security</td>\n<td class=setup-cellback width=\"460px\">"
                        "<select aria-label=\"POP Security\" NAME=\"pse\">"
                        "<option value=\"none\">none</option><option value=\"starttls\" selected>starttls</option>"
                        "<option value=\"tls\">tls</option></select></td>"),
              std::string::npos)
        << rows;
    // A value the file got wrong stays marked, so that a save keeps it.
    EXPECT_NE(rows.find("<select aria-label=\"SMTP Security\" NAME=\"sse\">"
                        "<option value=\"\" selected>(not valid in Wrenly.ini)</option>"
                        "<option value=\"none\">none</option>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("<select aria-label=\"SMTP Authentication\" NAME=\"sau\">"
                        "<option value=\"none\" selected>none</option>"
                        "<option value=\"session\">session</option></select>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("TLS CA File</td>\n<td class=setup-cellback width=\"460px\"><input TYPE=\"text\" "
                        "aria-label=\"TLS CA File\" NAME=\"tca\" SIZE=\"70\" value=\"/etc/a&quot;b.pem\" /></td>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("NAME=\"mdo\" SIZE=\"70\" value=\"&lt;example.org&gt;\" /></td>"), std::string::npos) << rows;
    EXPECT_NE(rows.find("<input TYPE=\"text\" aria-label=\"POP Hosts\" NAME=\"phl\" SIZE=\"70\" "
                        "value=\"localhost 127.0.0.1 ::1\" /></td>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("<input TYPE=\"text\" aria-label=\"Admin Users\" NAME=\"aus\" SIZE=\"70\" value=\"\" /></td>"),
              std::string::npos)
        << rows;
}

// POPHosts and AdminUsers are stored when posted, and only then.
TEST_F(WrenlySessionTest, UpdateStoresTheAccountSettings)
{
    const std::string token = token_aged(0);
    post("action=update&sess=" + token, kMultipart,
         multipart_body({{"phl", "mail.example.org localhost"}, {"aus", "bob\r\nx=1"}}));
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    EXPECT_NE(ini.find("POPHosts=mail.example.org localhost\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AdminUsers=bob\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("x=1"), std::string::npos) << ini;
}

TEST_F(WrenlySessionTest, AdminPagesRefuseOtherAddresses)
{
    write_config("IPFilter=127.0.0.*\nAdminFilter=127.0.0.1\n");
    const std::string token = login(kMailHost, "bob", "secret", "127.0.0.5");
    for (const char* action : {"setup", "update"}) {
        const ChildResult result =
            run(std::string("action=") + action + "&sess=" + token, {{"REMOTE_ADDR", "127.0.0.5"}});
        EXPECT_NE(result.out.find("IP address \"127.0.0.5\" is not permitted to access this page"), std::string::npos)
            << action << "\n" << result.out;
    }
}

// With AdminUsers set, an admitted address is not enough: the session's
// user (or user@host) must be listed for the setup page, its update and the
// list editors, and only then does the inbox offer Setup.
TEST_F(WrenlySessionTest, AdminPagesNeedAListedUserWhenAdminUsersIsSet)
{
    const struct {
        const char* config;
        bool admitted;
    } cases[] = {
        {"", true},
        {"AdminUsers=alice bob@localhost\n", true},
        {"AdminUsers=bob\n", true},
        {"AdminUsers=alice bob@mail.example.org\n", false},
    };
    const std::string refusal = "User \"bob\" is not permitted to access this page";
    for (const auto& c : cases) {
        write_config(c.config);
        const std::string token = token_aged(0);
        for (const char* action : {"setup", "update", "eif", "esf"}) {
            fs::remove(dir_ / "Wrenly.csv");
            const ChildResult result = run(std::string("action=") + action + "&sess=" + token);
            EXPECT_EQ(result.out.find(refusal) == std::string::npos, c.admitted)
                << c.config << action << "\n" << result.out;
            const std::string log = fs::exists(dir_ / "Wrenly.csv") ? read_text(dir_ / "Wrenly.csv") : "";
            EXPECT_EQ(log.find("\"Admin-Denied\",\"bob@localhost\"") == std::string::npos, c.admitted) << log;
        }
        const ChildResult inbox = run("action=inbox&sess=" + token);
        EXPECT_EQ(inbox.out.find(">Setup</a>") != std::string::npos, c.admitted) << c.config << inbox.out;
    }
}

// The login form's host field starts with the first server POPHosts lists.
TEST_F(WrenlySessionTest, LoginFormOffersTheFirstListedHost)
{
    const struct {
        const char* config;
        const char* shown;
    } cases[] = {
        {"", "localhost"},
        {"POPHosts=  mail.example.org pop.example.org\n", "mail.example.org"},
        {"POPHosts=*\n", ""},
    };
    for (const auto& c : cases) {
        write_config(c.config);
        EXPECT_NE(run("").out.find(std::string("NAME=\"hostname\" SIZE=\"45\" VALUE=\"") + c.shown + "\"/>"),
                  std::string::npos)
            << c.config;
    }
}

TEST_F(WrenlySessionTest, UpdatePostStoresTheFormAndRedirects)
{
    run("");  // the update writes into the first-run file
    fs::remove(dir_ / "Wrenly.ini");
    run("");
    // The first-run file names no test server to log in with.
    const std::string token = token_aged(0);
    const std::string body = multipart_body({{"aif", ""},
                                             {"ibf", "ip.txt"},
                                             {"pop", "0"},
                                             {"inr", "500"},
                                             {"mll", "5"},
                                             {"ars", "-3"},
                                             {"sts", "600"},
                                             {"css", "/css/x.css"},
                                             {"aps", "on"}});
    const ChildResult result = post("action=update&sess=" + token + "&top=4", kMultipart, body);
    // Numbers out of range are clamped, and the page says to what.
    EXPECT_NE(result.out.find("<b>Settings saved<br>POPPort: 0 was set to 1<br>InboxRows: 500 was set to 100<br>"
                              "MaxLineLength: 5 was set to 11<br>AutoRefreshSecs: -3 was set to 0<br>"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("?action=inbox&start="), std::string::npos) << result.out;
    const ChildResult in_range = post("action=update&sess=" + token + "&top=4", kMultipart,
                                      multipart_body({{"inr", "20"}, {"css", "/css/x.css"}}));
    EXPECT_NE(in_range.out.find("Location: http://localhost/cgi-bin/wrenly?action=inbox&start=0&top=4&sess=" + token +
                                "\n"),
              std::string::npos)
        << in_range.out;
    post("action=update&sess=" + token, kMultipart, body);
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    for (const char* line : {"POPPort=1\n", "IPBlockFile=ip.txt\n", "InboxRows=100\n", "MaxLineLength=11\n",
                             "AutoRefreshSecs=0\n", "SessionTimeout=600\n", "CSSFile=/css/x.css\n",
                             "AutoPurge=True\n", "NewMessagesFirst=False\n", "RemoveSPAMTags=False\n",
                             "ScreenResolution=800x600\n"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
    }
    std::vector<std::string> keys = {"AdminFilter",     "SMTPFilter",    "SMTPServer",       "POPPort",
                                     "SMTPPort",        "CSSFile",       "SpamBlockFile",    "IPBlockFile",
                                     "AddressBlockFile", "ScreenResolution", "InboxRows",     "SessionTimeout",
                                     "AutoRefreshSecs", "MaxLineLength", "CacheControl",     "Logging",
                                     "SendHTTPHeaders", "RawCGI",        "AutoPurge",        "NewMessagesFirst",
                                     "RemoveSPAMTags"};
    EXPECT_EQ(config_keys(ini), keys) << ini;
}

TEST_F(WrenlySessionTest, UrlEncodedUpdateAppliesEveryField)
{
    const std::string token = login(kMailHost, "bob", "secret");
    // A number field holding no number refuses the whole post.
    const ChildResult refused = post("action=update&sess=" + token, kUrlEncoded, "aif=10.9.9.9&inr=%3Cb%3E");
    EXPECT_NE(refused.out.find("InboxRows: &quot;&lt;b&gt;&quot; is not a whole number - nothing was saved"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(read_text(dir_ / "Wrenly.ini").find("10.9.9.9"), std::string::npos);
    post("action=update&sess=" + token, kUrlEncoded, "aif=127.0.0.%2A&spt=ON&scr=2&inr=1");
    const std::string ini = read_text(dir_ / "Wrenly.ini");
    for (const char* line : {"IPFilter=127.0.0.*\n", "RemoveSPAMTags=True\n", "AutoPurge=False\n",
                             "NewMessagesFirst=False\n", "ScreenResolution=1024x768\n", "InboxRows=1\n",
                             "POPPort=1\n", "SessionTimeout=10\n"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
    }
    EXPECT_EQ(ini.find("CSSFile="), std::string::npos) << ini;
}

}  // namespace
