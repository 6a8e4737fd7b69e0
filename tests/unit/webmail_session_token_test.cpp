// The sealed session token: what opens, what is refused, and the key file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/support/scratch_dir.h"
#include "toolkit/date_time.h"
#include "webmail/frontend/session_token.h"

namespace {

namespace fs = std::filesystem;

using wrenly::SessionCheck;

class WebmailSessionTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        ASSERT_FALSE(dir_.empty());
        key_path_ = (dir_ / "Wrenly.key").string();
        wrenly::set_session_key_path(key_path_.c_str());
    }
    void TearDown() override { remove_scratch_dir(dir_.string()); }

    // Issued at timestamp, logged in at login (the same when null).
    static wrenly::SessionCredentials credentials(const char* timestamp, const char* password = "secret",
                                                  const char* login = nullptr)
    {
        wrenly::SessionCredentials c;
        std::snprintf(c.timestamp, sizeof c.timestamp, "%s", timestamp);
        copy_bounded(c.login_timestamp, login ? login : timestamp, wrenly::kTimestampLength);
        std::snprintf(c.host, sizeof c.host, "mail.example");
        std::snprintf(c.user, sizeof c.user, "bob");
        std::snprintf(c.password, sizeof c.password, "%s", password);
        std::snprintf(c.client_address, sizeof c.client_address, "10.1.2.3");
        return c;
    }

    fs::path dir_;
    std::string key_path_;
};

constexpr double kTwelveHours = 12 * 3600;

// Login at 2026-03-01 12:00:00 local time; checks at fixed later moments.
TEST_F(WebmailSessionTokenTest, ChecksAgainstAddressAndAge)
{
    const std::time_t login = parse_timestamp14("20260301120000");
    ASSERT_NE(login, 0);
    const std::string token = wrenly::seal_session_token(credentials("20260301120000"));
    std::string flipped = token;
    flipped[60] = flipped[60] == '0' ? '1' : '0';
    const struct {
        std::string token;
        const char* address;
        double timeout;
        std::time_t now;
        SessionCheck wanted;
    } cases[] = {
        {token, "10.1.2.3", 300, login, SessionCheck::Valid},
        {token, "10.1.2.3", 300, login + 300, SessionCheck::Valid},
        {token, "10.1.2.3", 300, login + 301, SessionCheck::Expired},
        {token, "10.1.2.3", 10, login + 11, SessionCheck::Expired},
        {token, "10.1.2.30", 300, login, SessionCheck::Expired},
        {token, "", 300, login, SessionCheck::Expired},
        {"", "10.1.2.3", 300, login, SessionCheck::Expired},
        {flipped, "10.1.2.3", 300, login, SessionCheck::InvalidMarker},
        {token.substr(0, token.size() - 2), "10.1.2.3", 300, login, SessionCheck::InvalidMarker},
        {token.substr(0, 40), "10.1.2.3", 300, login, SessionCheck::InvalidMarker},
        {"ZZ" + token.substr(2), "10.1.2.3", 300, login, SessionCheck::InvalidMarker},
        {"5E57525E", "10.1.2.3", 300, login, SessionCheck::InvalidMarker},  // "^WR^" in clear
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrenly::check_session_fields(c.token.c_str(), c.timeout, kTwelveHours, c.address, c.now), c.wanted)
            << c.token << " from " << c.address << " at +" << (c.now - login);
    }
}

// A token issued again on each page lasts while used: the idle timeout counts
// from its issue, the lifetime from the session's login.
TEST_F(WebmailSessionTokenTest, FreshTokensLastWhileUsedUpToTheLifetime)
{
    const std::time_t login = parse_timestamp14("20260301120000");
    const std::string later = wrenly::seal_session_token(credentials("20260301235000", "secret", "20260301120000"));
    const std::time_t issued = parse_timestamp14("20260301235000");
    EXPECT_EQ(wrenly::check_session_fields(later.c_str(), 300, kTwelveHours, "10.1.2.3", issued + 300),
              SessionCheck::Valid);
    EXPECT_EQ(wrenly::check_session_fields(later.c_str(), 300, kTwelveHours, "10.1.2.3", issued + 301),
              SessionCheck::Expired);
    EXPECT_EQ(wrenly::check_session_fields(later.c_str(), 3600, kTwelveHours, "10.1.2.3", login + 12 * 3600 + 1),
              SessionCheck::Expired);
    wrenly::SessionCredentials decoded;
    ASSERT_EQ(wrenly::decode_session_credentials(later.c_str(), &decoded), 1);
    EXPECT_STREQ(decoded.login_timestamp, "20260301120000");
    const std::string fresh = wrenly::refreshed_session_token(decoded);
    ASSERT_EQ(wrenly::decode_session_credentials(fresh.c_str(), &decoded), 1);
    EXPECT_STREQ(decoded.timestamp, wrenly::local_timestamp()) << "issued now";
    EXPECT_STREQ(decoded.login_timestamp, "20260301120000") << "the login time kept";
    EXPECT_STREQ(decoded.password, "secret");
}

// Every field keeps its place whatever it holds: the old "^"-separated form
// lost the address behind an empty field or a "^" in a password.
TEST_F(WebmailSessionTokenTest, AnyFieldTextKeepsTheFieldsInPlace)
{
    const std::time_t login = parse_timestamp14("20260301120000");
    for (const char* password : {"", "a^b", "^^", "p+%&w x", "^WR^20260301120000^h^u^p^10.1.2.3"}) {
        const std::string token = wrenly::seal_session_token(credentials("20260301120000", password));
        EXPECT_EQ(wrenly::check_session_fields(token.c_str(), 300, kTwelveHours, "10.1.2.3", login), SessionCheck::Valid)
            << password;
        wrenly::SessionCredentials decoded;
        ASSERT_EQ(wrenly::decode_session_credentials(token.c_str(), &decoded), 1) << password;
        EXPECT_STREQ(decoded.password, password);
        EXPECT_STREQ(decoded.user, "bob");
        EXPECT_STREQ(decoded.client_address, "10.1.2.3");
    }
}

TEST_F(WebmailSessionTokenTest, DecodesTheCredentials)
{
    const std::string token = wrenly::make_session_token("mail.example", "bob", "p+%&w", "10.1.2.3");
    ASSERT_FALSE(token.empty());
    for (char c : token) {
        ASSERT_TRUE(std::strchr("0123456789ABCDEF", c)) << token;
    }
    EXPECT_EQ(token.find("bob"), std::string::npos);
    wrenly::SessionCredentials decoded;
    ASSERT_EQ(wrenly::decode_session_credentials(token.c_str(), &decoded), 1);
    EXPECT_STREQ(decoded.host, "mail.example");
    EXPECT_STREQ(decoded.user, "bob");
    EXPECT_STREQ(decoded.password, "p+%&w");
    EXPECT_STREQ(decoded.timestamp, wrenly::local_timestamp()) << "made and read within the same second";
    EXPECT_EQ(wrenly::check_session_fields(token.c_str(), 300, kTwelveHours, "10.1.2.3", now_epoch()),
              SessionCheck::Valid);
    EXPECT_EQ(wrenly::decode_session_credentials("00", &decoded), 0);
    EXPECT_STREQ(decoded.user, "");
}

TEST_F(WebmailSessionTokenTest, KeyFileIsPrivateAndKept)
{
    const std::string token = wrenly::make_session_token("h", "u", "p", "10.1.2.3");
    struct stat info {};
    ASSERT_EQ(stat(key_path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "temporary file left";

    wrenly::set_session_key_path(key_path_.c_str());  // read again, as the next request does
    wrenly::SessionCredentials decoded;
    EXPECT_EQ(wrenly::decode_session_credentials(token.c_str(), &decoded), 1);

    fs::remove(key_path_);  // another installation's key
    wrenly::set_session_key_path(key_path_.c_str());
    EXPECT_EQ(wrenly::decode_session_credentials(token.c_str(), &decoded), 0);
}

TEST_F(WebmailSessionTokenTest, NoKeyWithoutAWritableDirectory)
{
    wrenly::set_session_key_path((dir_ / "missing" / "Wrenly.key").c_str());
    EXPECT_EQ(wrenly::make_session_token("h", "u", "p", "10.1.2.3"), nullptr);
}

}  // namespace
