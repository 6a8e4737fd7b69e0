// The POP3 client against a real Dovecot server on loopback.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/scratch_dir.h"
#include "webmail/mail/pop3_client.h"

using namespace wrenly;

namespace {

std::string small_message(const std::string& subject, const std::string& body)
{
    return "From: Ann Example <ann@example.org>\nTo: bob@example.org\nSubject: " + subject +
           "\nDate: Tue, 04 Jul 2006 09:15:00 +0100\n\n" + body;
}

// The message as a POP3 server sends it: every line end CR LF.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool log_in(Pop3Client& client, int port, const std::string& user, const std::string& password)
{
    client.set_host("127.0.0.1");
    client.set_port(port);
    return client.connect_and_read_greeting() && client.pop3_user(user.c_str()) &&
           client.pop3_pass(password.c_str()) && client.is_logged_in();
}

// A refused login makes Dovecot hold back the next logins from the same
// address for seconds, so it runs on a server of its own.
TEST(DovecotLoginTest, WrongPasswordIsRefusedAndNothingIsSent)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.log_text();
    ASSERT_TRUE(server.add_user("carol", "right", {small_message("one", "hello\n")}));

    Pop3Client accepted;
    ASSERT_TRUE(log_in(accepted, server.port(), "carol", "right")) << server.log_text();
    accepted.pop3_quit();

    Pop3Client refused;
    EXPECT_FALSE(log_in(refused, server.port(), "carol", "wrong"));
    EXPECT_FALSE(refused.is_logged_in());
    EXPECT_EQ(refused.pop3_stat(), 0);
    EXPECT_EQ(refused.pop3_top(1), nullptr);
    EXPECT_EQ(refused.pop3_retr(1), nullptr);
    EXPECT_EQ(refused.pop3_dele(1), 0);
    EXPECT_EQ(server.message_count("carol"), 1);
}

class DovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // A user of its own for each test, named after the test, logged in.
    std::string log_in_new_user(Pop3Client& client, const std::vector<std::string>& messages)
    {
        const std::string user = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        EXPECT_TRUE(server_->add_user(user, "pw-" + user, messages));
        EXPECT_TRUE(log_in(client, server_->port(), user, "pw-" + user)) << server_->log_text();
        return user;
    }

    static DovecotServer* server_;
};
DovecotServer* DovecotTest::server_ = nullptr;

TEST_F(DovecotTest, StatAndListSizes)
{
    const std::string first = small_message("one", "hello\n");
    const std::string second = small_message("two", std::string(3000, 'x') + "\n");
    Pop3Client client;
    log_in_new_user(client, {first, second});
    EXPECT_EQ(client.pop3_stat(), 2);
    EXPECT_EQ(client.message_size_bytes(1), static_cast<long>(with_crlf(first).size()));
    EXPECT_EQ(client.message_size_bytes(2), static_cast<long>(with_crlf(second).size()));
    EXPECT_DOUBLE_EQ(client.message_size_kb(2), with_crlf(second).size() / 1024.0);
    EXPECT_EQ(client.message_size_bytes(3), 0);
    EXPECT_EQ(client.message_size_bytes(0), 0);

    const char* all = client.pop3_list(0);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(strncmp(all, "+OK", 3) == 0) << all;
    EXPECT_NE(strstr(all, ("\r\n1 " + std::to_string(with_crlf(first).size()) + "\r\n").c_str()), nullptr) << all;
    EXPECT_EQ(strstr(all, "\r\n.\r\n"), nullptr) << "terminator left in: " << all;
    client.pop3_quit();
}

TEST_F(DovecotTest, HeaderBlockFetchesOneTopPerMessage)
{
    Pop3Client client;
    const std::string user =
        log_in_new_user(client, {small_message("first", "body one\n"), small_message("second", "body two\n")});
    const char* headers = client.header_block(1);
    ASSERT_NE(headers, nullptr);
    EXPECT_NE(strstr(headers, "\r\nSubject: first\r\n"), nullptr) << headers;
    EXPECT_EQ(strstr(headers, "body one"), nullptr) << headers;
    EXPECT_EQ(client.header_block(1), headers);
    EXPECT_EQ(client.header_block(1), headers);
    const char* other = client.header_block(2);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(strstr(other, "Subject: second"), nullptr) << other;
    EXPECT_EQ(client.header_block(7), nullptr);
    EXPECT_EQ(client.header_block(7), nullptr);
    client.pop3_quit();
    EXPECT_EQ(server_->commands_received(user), "TOP 1 0\r\nTOP 2 0\r\nTOP 7 0\r\nQUIT\r\n");
}

TEST_F(DovecotTest, LargeMessageArrivesWholeAndUnstuffed)
{
    std::string body = "first line\n.leading dot\n..two dots\n.\nafter a lone dot\n";
    const std::string line = std::string(998, 'a') + "\n";
    while (body.size() < 5 * 1024 * 1024)
        body += line;
    body += "last line\n";
    const std::string message = small_message("big", body);
    Pop3Client client;
    const std::string user = log_in_new_user(client, {message});

    const char* retr = client.pop3_retr(1);
    ASSERT_NE(retr, nullptr);
    const std::string text(retr, multiline_result_length());
    const size_t status_end = text.find("\r\n") + 2;
    EXPECT_TRUE(text.starts_with("+OK")) << text.substr(0, status_end);
    EXPECT_TRUE(text.substr(status_end) == with_crlf(message)) << "received " << text.size() << " bytes";

    const std::string dir = make_scratch_dir();
    const std::string path = dir + "/message";
    EXPECT_EQ(client.retrieve_message_to_file(path.c_str(), 1), static_cast<long>(text.size()));
    EXPECT_TRUE(read_text_file(path) == text);
    remove_scratch_dir(dir);
    client.pop3_quit();
}

TEST_F(DovecotTest, DeleteTakesEffectAtQuit)
{
    Pop3Client client;
    const std::string user =
        log_in_new_user(client, {small_message("a", "1\n"), small_message("b", "2\n"), small_message("c", "3\n")});
    EXPECT_EQ(client.pop3_dele(0), 0);
    EXPECT_EQ(client.pop3_dele(-1), 0);
    EXPECT_EQ(client.pop3_dele(2), 1);
    EXPECT_EQ(client.pop3_dele(2), 0) << "a message deleted twice";
    EXPECT_EQ(client.pop3_stat(), 2);
    EXPECT_EQ(server_->message_count(user), 3);
    client.pop3_quit();
    EXPECT_FALSE(client.is_logged_in());
    EXPECT_EQ(server_->message_count(user), 2);

    Pop3Client again;
    ASSERT_TRUE(log_in(again, server_->port(), user, "pw-" + user));
    EXPECT_EQ(again.pop3_stat(), 2);
    const char* headers = again.header_block(2);
    ASSERT_NE(headers, nullptr);
    EXPECT_NE(strstr(headers, "Subject: c"), nullptr) << headers;
    again.pop3_quit();
    EXPECT_EQ(server_->commands_received(user), "DELE 2\r\nDELE 2\r\nSTAT\r\nQUIT\r\nSTAT\r\nTOP 2 0\r\nQUIT\r\n");
}

TEST_F(DovecotTest, ArgumentWithLineBreakIsNotSent)
{
    Pop3Client client;
    const std::string user = log_in_new_user(client, {small_message("a", "1\n")});
    EXPECT_EQ(client.send_command_with_argument("DELE", "1\r\nDELE 1"), nullptr);
    EXPECT_EQ(client.send_command("NOOP\r\nDELE 1"), nullptr);
    EXPECT_NE(client.pop3_noop(), nullptr);
    client.pop3_quit();
    EXPECT_EQ(server_->commands_received(user), "NOOP\r\nQUIT\r\n");
    EXPECT_EQ(server_->message_count(user), 1);
}

}  // namespace

namespace {

TEST_F(DovecotTest, CommandLogRecordsCommandsButNeverThePassword)
{
    const std::string dir = make_scratch_dir();
    const std::string log_path = dir + "/Wrenly.csv";
    Pop3Client client;
    client.set_command_log(log_path.c_str());
    client.enable_command_log();
    log_in_new_user(client, {small_message("a", "1\n"), small_message("b", "2\n")});
    EXPECT_EQ(client.pop3_dele(2), 1);
    EXPECT_NE(client.pop3_noop(), nullptr);
    client.pop3_quit();
    const std::string log = read_text_file(log_path);
    // Date and time fields lead each line; the password never appears.
    EXPECT_NE(log.find(R"(","127.0.0.1","127.0.0.1","USER )"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    EXPECT_NE(log.find("\"127.0.0.1\",\"127.0.0.1\",\"DELE 2\"\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("NOOP"), std::string::npos) << log;
    remove_scratch_dir(dir);
}

}  // namespace
