// Reading Wrenly.ini with its limits, and storing a URL-encoded or multipart
// setup form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "webmail/frontend/settings.h"

namespace {

class WebmailSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/Wrenly.ini";
    }
    void TearDown() override { remove_scratch_dir(dir_); }

    wrenly::WebmailSettings load(const std::string& config_lines)
    {
        write_text_file(path_, "[Config]\n" + config_lines);
        wrenly::WebmailSettings settings;
        wrenly::load_webmail_settings(path_.c_str(), &settings);
        return settings;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(WebmailSettingsTest, NumbersAreHeldToTheirLimits)
{
    const struct {
        const char* line;
        int wanted;
        int wrenly::WebmailSettings::*field;
    } cases[] = {
        {"InboxRows=500", 100, &wrenly::WebmailSettings::inbox_rows},
        {"InboxRows=abc", 1, &wrenly::WebmailSettings::inbox_rows},
        {"InboxRows=0", 1, &wrenly::WebmailSettings::inbox_rows},
        {"InboxRows=100", 100, &wrenly::WebmailSettings::inbox_rows},
        {"InboxRows=", 17, &wrenly::WebmailSettings::inbox_rows},
        {"POPPort=-4", 1, &wrenly::WebmailSettings::pop_port},
        {"SMTPPort=2525", 2525, &wrenly::WebmailSettings::smtp_port},
        {"MaxLineLength=10", 11, &wrenly::WebmailSettings::max_line_length},
        {"AutoRefreshSecs=-1", 0, &wrenly::WebmailSettings::auto_refresh_secs},
        {"CacheControl=HIGH", 2, &wrenly::WebmailSettings::cache_control},
        {"CacheControl=low", 1, &wrenly::WebmailSettings::cache_control},
        {"CacheControl=3", 0, &wrenly::WebmailSettings::cache_control},
        {"ScreenResolution=1024X768", 2, &wrenly::WebmailSettings::screen_resolution},
        {"ScreenResolution=640x480", 0, &wrenly::WebmailSettings::screen_resolution},
        {"ScreenResolution=1600x1200", 1, &wrenly::WebmailSettings::screen_resolution},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(std::string(c.line) + "\n").*c.field, c.wanted) << c.line;
    }
}

TEST_F(WebmailSettingsTest, SessionTimeoutAndLayout)
{
    EXPECT_EQ(load("SessionTimeout=5\n").session_timeout, 10.0);
    EXPECT_EQ(load("SessionTimeout=90.5\n").session_timeout, 90.5);
    // Widths from the resolution table: page, half and 15 percent of the page.
    const struct {
        int index;
        int page, half, narrow;
    } layouts[] = {{0, 620, 310, 93}, {1, 780, 390, 117}, {2, 1004, 502, 150}, {7, 780, 390, 117}};
    for (const auto& l : layouts) {
        const wrenly::PageLayout layout = wrenly::page_layout_for(l.index);
        EXPECT_EQ(layout.page_width, l.page);
        EXPECT_EQ(layout.half_width, l.half);
        EXPECT_EQ(layout.narrow_width, l.narrow);
    }
}

TEST_F(WebmailSettingsTest, TextsFlagsAndMissingKeys)
{
    const wrenly::WebmailSettings settings =
        load("SMTPServer=mx.example ; outgoing\nRawCGI=yes\nSendHTTPHeaders=no\nNewMessagesFirst=maybe\n"
             "AdminFilter=\nLogging=1\n");
    EXPECT_STREQ(settings.smtp_server, "mx.example");
    EXPECT_TRUE(settings.raw_cgi);
    EXPECT_FALSE(settings.send_http_headers);
    EXPECT_FALSE(settings.new_messages_first);  // an unknown word reads as false
    EXPECT_STREQ(settings.admin_filter, "127.0.0.1");
    EXPECT_TRUE(settings.logging);
    EXPECT_STREQ(settings.css_file, "/css/Wrenly.css");
}

TEST_F(WebmailSettingsTest, SecurityChoicesAndImplicitTlsPorts)
{
    constexpr int kInvalid = 3;        // TransportSecurity::kInvalid
    constexpr int kInvalidAuth = 2;    // SmtpAuth::kInvalid
    const struct {
        const char* lines;
        int pop_security, smtp_security, smtp_auth;
        int pop_port, smtp_port;
    } cases[] = {
        {"", 0, 0, 0, 110, 25},
        // Any letter case; tls moves a port that the file does not set to
        // the implicit-TLS port (995 POP3S, 465 submissions, RFC 8314).
        {"POPSecurity=TLS\nSMTPSecurity=StartTLS\nSMTPAuth=Session\n", 2, 1, 1, 995, 25},
        {"POPSecurity=tls\nPOPPort=110\nSMTPSecurity=tls\n", 2, 2, 0, 110, 465},
        {"SMTPSecurity=tls\nSMTPPort=587\n", 0, 2, 0, 110, 587},
        // A mistyped choice is never read as none.
        {"POPSecurity=ssl\nSMTPSecurity=yes\nSMTPAuth=plain\n", kInvalid, kInvalid, kInvalidAuth, 110, 25},
    };
    for (const auto& c : cases) {
        const wrenly::WebmailSettings settings = load(c.lines);
        EXPECT_EQ(settings.pop_security, c.pop_security) << c.lines;
        EXPECT_EQ(settings.smtp_security, c.smtp_security) << c.lines;
        EXPECT_EQ(settings.smtp_auth, c.smtp_auth) << c.lines;
        EXPECT_EQ(settings.pop_port, c.pop_port) << c.lines;
        EXPECT_EQ(settings.smtp_port, c.smtp_port) << c.lines;
    }
    EXPECT_STREQ(load("TLSCAFile=/etc/wrenly/ca.pem\n").tls_ca_file, "/etc/wrenly/ca.pem");
    EXPECT_STREQ(load("MailDomain=example.org\n").mail_domain, "example.org");
    EXPECT_STREQ(load("").mail_domain, "");
}

TEST_F(WebmailSettingsTest, DefaultListPathsLieInTheProgramDirectory)
{
    wrenly::WebmailSettings settings;
    wrenly::set_default_list_paths(&settings, "/srv/cgi-bin/");
    EXPECT_STREQ(settings.ip_block_file, "/srv/cgi-bin/Wrenly-ip-block.txt");
    EXPECT_STREQ(settings.spam_block_file, "/srv/cgi-bin/Wrenlykeywords-block.txt");
    EXPECT_STREQ(settings.address_block_file, "/srv/cgi-bin/Wrenlyaddress-block.txt");
}

TEST_F(WebmailSettingsTest, FormPostsByEncoding)
{
    const struct {
        const char* content_type;
        std::string body;
        std::vector<std::string> lines;  // expected in the file
        std::vector<std::string> absent;
        std::string initial = "";  // more lines of the file before the post
        std::string said = "";     // what the save reports
    } cases[] = {
        // Multipart: absent texts keep their value, absent boxes turn off, values stay undecoded.
        {"multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"spt\"\r\n\r\non\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"css\"\r\n\r\n/a%20b+c.css\r\n--B--\r\n",
         {"IPFilter=10.0.0.1\n", "CSSFile=/a%20b+c.css\n", "RemoveSPAMTags=True\n", "NewMessagesFirst=False\n",
          "InboxRows=17\n"},
         {"POPSecurity", "SMTPSecurity", "SMTPAuth", "TLSCAFile", "MailDomain"}},
        // The mail domain is written when posted, like the TLS fields.
        {"multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"mdo\"\r\n\r\nexample.org\r\n--B--\r\n",
         {"MailDomain=example.org\n", "IPFilter=10.0.0.1\n"},
         {}},
        // The TLS fields are written when posted; an empty choice (the page's
        // mark of an invalid one) leaves the file's text as it was.
        {"multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"pse\"\r\n\r\nstarttls\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"sse\"\r\n\r\n\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"sau\"\r\n\r\nsession\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"tca\"\r\n\r\n/etc/ca.pem\r\n--B--\r\n",
         {"POPSecurity=starttls\n", "SMTPSecurity=ssl\n", "SMTPAuth=session\n", "TLSCAFile=/etc/ca.pem\n"},
         {},
         "SMTPSecurity=ssl\n"},
        // A CR or LF cannot start a new line in the file.
        {"multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"aif\"\r\n\r\n10.0.0.2\nRawCGI=True\r\n--B--\r\n",
         {"IPFilter=10.0.0.2\n"},
         {"RawCGI=True"}},
        // An empty boundary reads no field at all.
        {"multipart/form-data",
         "--B\r\nContent-Disposition: form-data; name=\"nmf\"\r\n\r\non\r\n--B--\r\n",
         {"IPFilter=10.0.0.1\n", "NewMessagesFirst=False\n"},
         {}},
        // A number field that holds no number refuses the whole post; one out of
        // range is clamped and reported.
        {"application/x-www-form-urlencoded", "inr=abc&mll=80&css=/new.css",
         {"CSSFile=/old.css\n"},
         {"InboxRows", "MaxLineLength", "/new.css"},
         "",
         "InboxRows: \"abc\" is not a whole number"},
        {"application/x-www-form-urlencoded", "inr=500&mll=5&sts=45&rto=99999&pop=110&ars=0&scr=0",
         {"InboxRows=100\n", "MaxLineLength=11\n", "ReplyTimeout=3600\n", "SessionTimeout=45\n"},
         {},
         "",
         "[InboxRows: 500 was set to 100][MaxLineLength: 5 was set to 11][ReplyTimeout: 99999 was set to 3600]"},
        // URL-encoded: every field applies, missing texts delete their key.
        {"application/x-www-form-urlencoded", "nmf=on&sts=45&scr=0&inr=7&aps=off",
         {"NewMessagesFirst=True\n", "SessionTimeout=45\n", "ScreenResolution=640x480\n", "InboxRows=7\n",
          "AutoPurge=False\n", "POPPort=1\n"},
         {"IPFilter=", "CSSFile=", "POPSecurity"}},
    };
    for (const auto& c : cases) {
        write_text_file(path_, "[Config]\nIPFilter=10.0.0.1\nCSSFile=/old.css\n" + c.initial);
        const ChildResult result = run_in_child(
            [&] {
                setenv("CONTENT_TYPE", c.content_type, 1);
                setenv("CONTENT_LENGTH", std::to_string(c.body.size()).c_str(), 1);
                wrenly::WebmailSettings settings;
                wrenly::load_webmail_settings(path_.c_str(), &settings);
                const wrenly::SettingsSave save = wrenly::save_settings_post(
                    path_.c_str(), (dir_ + "/").c_str(), &settings, [](const char* message) {
                        std::printf("error: %s", message);
                        std::exit(0);
                    });
                std::printf("%s%s", save.refused_list_path.c_str(), save.refused_field.c_str());
                for (const std::string& clamped : save.clamped)
                    std::printf("[%s]", clamped.c_str());
            },
            c.body);
        EXPECT_EQ(result.out, c.said) << c.body;
        const std::string text = read_text_file(path_);
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << line << " after " << c.body << "\n" << text;
        }
        for (const std::string& line : c.absent) {
            EXPECT_EQ(text.find(line), std::string::npos) << line << " after " << c.body << "\n" << text;
        }
    }
}

}  // namespace
