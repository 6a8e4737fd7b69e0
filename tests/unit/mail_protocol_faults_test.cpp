// The transport and both protocol clients against a scripted server, for
// faults that real servers do not produce on demand.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/mail/smtp_client.h"

using namespace wrenly;

namespace {

const ScriptStep kGreeting = respond("+OK ready\r\n");

// Connected, greeted and logged in on a scripted server that accepts USER
// and PASS; the rest of the script follows.
std::vector<ScriptStep> after_login(std::vector<ScriptStep> rest)
{
    std::vector<ScriptStep> steps = {kGreeting, expect_line(), respond("+OK\r\n"), expect_line(),
                                     respond("+OK logged in\r\n")};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

void connect(SocketTransport& client, const ScriptedServer& server, int deadline_seconds = 30)
{
    client.set_host("127.0.0.1");
    client.set_port(server.port());
    client.set_reply_deadline(deadline_seconds);
    ASSERT_NE(client.connect_and_read_greeting(), nullptr);
}

void log_in(Pop3Client& client, const ScriptedServer& server, int deadline_seconds = 30)
{
    connect(client, server, deadline_seconds);
    ASSERT_EQ(client.pop3_user("ann"), 1);
    ASSERT_EQ(client.pop3_pass("pw"), 1);
}

TEST(SocketTransportTest, ConnectFailures)
{
    SocketTransport no_port;
    no_port.set_host("127.0.0.1");
    EXPECT_EQ(no_port.connect_to_server(), 0);
    no_port.set_port(-3);
    EXPECT_EQ(no_port.connect_to_server(), 0);
    EXPECT_EQ(no_port.server_address_text(), nullptr) << "looked the name up";

    SocketTransport no_host;
    no_host.set_port(110);
    EXPECT_EQ(no_host.connect_to_server(), 0);

    SocketTransport unknown;
    unknown.set_host("no-such-host.invalid");
    unknown.set_port(110);
    EXPECT_EQ(unknown.connect_to_server(), 0);
    EXPECT_EQ(unknown.connect_and_read_greeting(), nullptr);

    SocketTransport refused;
    refused.set_host("127.0.0.1");
    refused.set_port(free_loopback_port());
    EXPECT_EQ(refused.connect_to_server(), 0);
    EXPECT_EQ(refused.last_socket_error(), ECONNREFUSED);
    EXPECT_STREQ(socket_error_text(refused.last_socket_error()), "The attempt to connect was rejected.\n");
    EXPECT_STREQ(socket_error_text(123456), "Unknown Winsock error.\n");
    EXPECT_EQ(refused.send_text("NOOP\r\n"), -1);
}

TEST(SocketTransportTest, GreetingOfAnyContentAndRepeatedClose)
{
    ScriptedServer server({respond("-ERR go away\r\n")});
    SocketTransport client;
    client.set_host("127.0.0.1");
    client.set_port(server.port());
    const char* greeting = client.connect_and_read_greeting();
    ASSERT_NE(greeting, nullptr);
    EXPECT_STREQ(greeting, "-ERR go away\r\n");
    EXPECT_STREQ(client.server_address_text(), "127.0.0.1");
    EXPECT_EQ(client.send_text(""), -1);
    EXPECT_EQ(client.send_text(nullptr), -1);
    client.close_transport();
    client.close_transport();
    EXPECT_FALSE(client.is_usable());
    EXPECT_EQ(server.finish(), "");
}

TEST(SocketTransportTest, SendLineRefusesLineBreaksAndAddsCrLf)
{
    ScriptedServer server({kGreeting});
    SocketTransport client;
    connect(client, server);
    for (const char* text : {"", "NOOP\r\n", "NOOP\n", "\r\nNOOP", "DELE 1\r\nDELE 2", "NO\rOP", "NO\nOP"}) {
        EXPECT_EQ(client.send_line(text), -1) << text;
        EXPECT_TRUE(client.is_usable()) << text;
    }
    EXPECT_EQ(client.send_line("NOOP"), 6);
    client.close_transport();
    EXPECT_EQ(server.finish(), "NOOP\r\n");
}

TEST(Pop3FaultTest, LowerCaseErrRefusesTheLoginAndNothingFollows)
{
    ScriptedServer server({kGreeting, expect_line(), respond("-err no such user\r\n")});
    Pop3Client client;
    connect(client, server);
    EXPECT_EQ(client.pop3_user("ann"), 0);
    EXPECT_FALSE(client.is_logged_in());
    EXPECT_EQ(client.pop3_stat(), 0);
    EXPECT_EQ(client.pop3_top(1), nullptr);
    EXPECT_EQ(client.pop3_retr(1), nullptr);
    EXPECT_EQ(client.pop3_dele(1), 0);
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\n");
}

TEST(Pop3FaultTest, ReplyWithPausesIsReadWhole)
{
    ScriptedServer server(after_login({expect_line(), respond("+OK 2 3"), pause_ms(2000), respond("20\r\n"),
                                       expect_line(), respond("+OK\r\nSubject: sp"), pause_ms(2000),
                                       respond("lit\r\n.\r"), pause_ms(100), respond("\n")}));
    Pop3Client client;
    log_in(client, server);
    EXPECT_EQ(client.pop3_stat(), 2);
    const char* top = client.pop3_top(1);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top, "+OK\r\nSubject: split\r\n");
}

TEST(Pop3FaultTest, SilentServerEndsTheCommandAtTheDeadline)
{
    ScriptedServer server({kGreeting, expect_line()});
    Pop3Client client;
    connect(client, server, 1);
    EXPECT_EQ(client.pop3_user("ann"), 0);
    EXPECT_FALSE(client.is_usable());
    EXPECT_EQ(client.pop3_pass("pw"), 0);
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\n") << "a command went out on a connection out of step";
}

TEST(Pop3FaultTest, LateReplyIsNeverTakenForTheNextOne)
{
    ScriptedServer server(after_login({expect_line(), pause_ms(1500), respond("+OK 1 100\r\n"), expect_line(),
                                       respond("+OK 2 200\r\n")}));
    Pop3Client client;
    log_in(client, server, 1);
    EXPECT_EQ(client.pop3_stat(), 0);
    EXPECT_EQ(client.message_size_bytes(2), 0);
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\nPASS pw\r\nSTAT\r\n");
}

TEST(Pop3FaultTest, ErrStatusOfTopReadsNothingMore)
{
    ScriptedServer server(after_login({expect_line(), respond("-ERR no such message\r\n"), expect_line(),
                                       respond("+OK 3 1200\r\n")}));
    Pop3Client client;
    // With the long deadline, a reader that waited for data after "-ERR"
    // would leave the connection unusable and the LIST unanswered.
    log_in(client, server, 30);
    EXPECT_EQ(client.pop3_top(9), nullptr);
    EXPECT_EQ(multiline_result_length(), 0u);
    EXPECT_TRUE(client.is_usable());
    EXPECT_EQ(client.message_size_bytes(3), 1200);
}

TEST(Pop3FaultTest, ErrAnywhereInTheStatusLineFails)
{
    ScriptedServer server(after_login({expect_line(), respond("+OK but -ERR\r\ndata\r\n.\r\n"), expect_line(),
                                       respond("+OK 7\r\n"), expect_line(), respond("-err odd\r\n")}));
    Pop3Client client;
    log_in(client, server);
    EXPECT_EQ(client.pop3_retr(1), nullptr);
    EXPECT_TRUE(client.is_usable()) << "the data after the status was not read";
    EXPECT_EQ(client.message_size_bytes(7), 0) << "LIST reply without a size";
    // The "-ERR" test keeps its letter case except for USER and PASS.
    EXPECT_EQ(client.pop3_stat(), 0);
}

TEST(Pop3FaultTest, ReplyCutAtAnyByteIsIncomplete)
{
    const std::string reply = "+OK 2 octets\r\nSubject: x\r\n..dot\r\n\r\nbody\r\n.\r\n";
    for (size_t cut = 0; cut < reply.size(); ++cut) {
        ScriptedServer server(after_login({expect_line(), respond(reply.substr(0, cut)), close_connection()}));
        Pop3Client client;
        log_in(client, server);
        EXPECT_EQ(client.pop3_retr(1), nullptr) << "cut after " << cut << " bytes";
        EXPECT_EQ(multiline_result_length(), 0u);
        EXPECT_FALSE(client.is_usable());
    }
    const std::string status = "+OK 2 3\r\n";
    for (size_t cut = 0; cut < status.size(); ++cut) {
        ScriptedServer server(after_login({expect_line(), respond(status.substr(0, cut)), close_connection()}));
        Pop3Client client;
        log_in(client, server);
        EXPECT_EQ(client.pop3_stat(), 0) << "cut after " << cut << " bytes";
    }
}

TEST(Pop3FaultTest, LargeRepliesAndZeroBytes)
{
    // Longer than one receive, as long as a line may be.
    const std::string long_line(kMaxReplyLineBytes - 2, 'q');
    std::string data = "+OK\r\n" + long_line + "\r\n";
    while (data.size() < 200000)
        data += "another line of the message\r\n";
    const std::string zeros("a\0b\0\r\n", 6);
    ScriptedServer server(after_login({expect_line(), respond(data + ".\r\n"), expect_line(),
                                       respond("+OK\r\n" + zeros + ".\r\n"), expect_line(),
                                       respond("+OK\r\n" + zeros + ".\r\n")}));
    Pop3Client client;
    log_in(client, server);
    ASSERT_NE(client.pop3_retr(1), nullptr);
    EXPECT_EQ(std::string(multiline_result(), multiline_result_length()), data);

    ASSERT_NE(client.pop3_retr(2), nullptr);
    EXPECT_EQ(std::string(multiline_result(), multiline_result_length()), "+OK\r\n" + zeros);

    const std::string dir = make_scratch_dir();
    EXPECT_EQ(client.retrieve_message_to_file((dir + "/m").c_str(), 3), static_cast<long>(5 + zeros.size()));
    EXPECT_EQ(read_text_file(dir + "/m"), "+OK\r\n" + zeros);
    remove_scratch_dir(dir);
}

// A line is at most kMaxReplyLineBytes and a reply at most its limit (more
// when its status line announces a larger size); past them the reply fails
// as one cut short and the connection is out of step.
TEST(Pop3FaultTest, RepliesPastTheirBoundsFail)
{
    const std::string line_at_bound = std::string(kMaxReplyLineBytes - 2, 'q') + "\r\n";
    // 1000 bytes with the terminating line.
    const std::string lines_of_1000 = "+OK\r\n" + std::string(990, 'x') + "\r\n";
    const struct {
        std::string reply;  // without the terminating line
        size_t limit;
        bool whole;
    } cases[] = {
        {"+OK\r\n" + line_at_bound, kDefaultReplyLimit, true},
        {"+OK\r\nq" + line_at_bound, kDefaultReplyLimit, false},
        {lines_of_1000, 1000, true},
        {lines_of_1000, 999, false},
        {"+OK 3000 octets\r\n" + std::string(2998, 'x') + "\r\n", 1000, true},
        {"+OK 3 octets\r\n" + std::string(70000, 'x').insert(60000, "\r\n") + "\r\n", 1000, false},
    };
    for (const auto& c : cases) {
        ScriptedServer server(after_login({expect_line(), respond(c.reply + ".\r\n")}));
        Pop3Client client;
        log_in(client, server);
        client.set_reply_limit(c.limit);
        EXPECT_EQ(client.pop3_retr(1) != nullptr, c.whole) << c.reply.size() << " bytes, limit " << c.limit;
        EXPECT_EQ(client.is_usable(), c.whole);
        EXPECT_EQ(client.reply_limit(), c.limit) << "the announced size holds for its own reply only";
    }
}

TEST(Pop3FaultTest, NulInStatusLineFails)
{
    ScriptedServer server(after_login({expect_line(), respond(std::string("+OK 1\0 2\r\n", 10))}));
    Pop3Client client;
    log_in(client, server);
    EXPECT_EQ(client.pop3_stat(), 0);
    EXPECT_FALSE(client.is_usable());
}

TEST(Pop3FaultTest, NulInTheStatusLineOfAMultiLineReplyFails)
{
    for (const std::string& status : {std::string("+OK\0\r\n", 6), std::string("-ERR\0\r\n", 7)}) {
        ScriptedServer server(after_login({expect_line(), respond(status + "data\r\n.\r\n")}));
        Pop3Client client;
        log_in(client, server);
        EXPECT_EQ(client.pop3_retr(1), nullptr) << status;
        EXPECT_EQ(multiline_result_length(), 0u) << status;
        EXPECT_FALSE(client.is_usable()) << status;
    }
}

TEST(Pop3FaultTest, ReplySplitAtAnyByteIsReadWhole)
{
    const std::string reply = "+OK 2 octets\r\nSubject: x\r\n..dot\r\n\r\nbody\r\n.\r\n";
    for (size_t cut = 1; cut < reply.size(); ++cut) {
        ScriptedServer server(after_login({expect_line(), respond(reply.substr(0, cut)), pause_ms(20),
                                           respond(reply.substr(cut)), expect_line(), respond("+OK 1 5\r\n")}));
        Pop3Client client;
        log_in(client, server);
        ASSERT_NE(client.pop3_retr(1), nullptr) << "split after " << cut << " bytes";
        EXPECT_EQ(std::string(multiline_result(), multiline_result_length()),
                  "+OK 2 octets\r\nSubject: x\r\n.dot\r\n\r\nbody\r\n")
            << "split after " << cut << " bytes";
        EXPECT_EQ(client.pop3_stat(), 1) << "split after " << cut << " bytes";
    }
}

TEST(Pop3FaultTest, CommandsThatReachTheLimitAreNotSent)
{
    ScriptedServer server(after_login({expect_line(), respond("+OK\r\n")}));
    Pop3Client client;
    log_in(client, server);
    // "USER " and 251 characters plus CR LF would be 256 + 2 bytes.
    EXPECT_EQ(client.send_command_with_argument("USER", std::string(248, 'u').c_str()), nullptr);
    EXPECT_EQ(client.send_command_with_number("ABCDEFGHIJKLMNOPQRST", 1), nullptr);
    EXPECT_NE(client.send_command_with_argument("USER", std::string(247, 'u').c_str()), nullptr);
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\nPASS pw\r\nUSER " + std::string(247, 'u') + "\r\n");
}

// CAPA listing PIPELINING, then the script's replies to one batch.
std::vector<ScriptStep> pipelining_session(std::vector<ScriptStep> replies)
{
    std::vector<ScriptStep> steps = after_login({expect_line(), respond("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n"),
                                                 expect_line(), expect_line(), expect_line()});
    steps.insert(steps.end(), replies.begin(), replies.end());
    return steps;
}

TEST(Pop3FaultTest, PipelinedRepliesEachHaveTheirOwnDeadline)
{
    // Together the replies take longer than one deadline; each comes within it.
    ScriptedServer server(pipelining_session({pause_ms(700), respond("+OK 1 100\r\n"), pause_ms(700),
                                              respond("+OK\r\nSubject: a\r\n.\r\n"), pause_ms(700),
                                              respond("+OK 1 uid-a\r\n")}));
    Pop3Client client;
    log_in(client, server, 1);
    ASSERT_EQ(client.pop3_capa(), 1);
    ASSERT_TRUE(client.can_pipeline());
    client.send_pipelined({"LIST 1", top_command(1), "UIDL 1"});
    EXPECT_EQ(client.message_size_bytes(1), 100);
    EXPECT_STREQ(client.pop3_top(1), "+OK\r\nSubject: a\r\n");
    EXPECT_STREQ(client.send_command("UIDL 1"), "+OK 1 uid-a\r\n");
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\nPASS pw\r\nCAPA\r\nLIST 1\r\nTOP 1 0\r\nUIDL 1\r\n");
}

TEST(Pop3FaultTest, PipelinedReplyCutShortFailsItAndEveryLaterCommand)
{
    ScriptedServer server(pipelining_session({respond("+OK 1 100\r\n+OK\r\nSubject: a\r\n"), close_connection()}));
    Pop3Client client;
    log_in(client, server);
    ASSERT_EQ(client.pop3_capa(), 1);
    client.send_pipelined({"LIST 1", top_command(1), "UIDL 1"});
    EXPECT_EQ(client.message_size_bytes(1), 100);
    EXPECT_EQ(client.pop3_top(1), nullptr);
    EXPECT_FALSE(client.is_usable());
    EXPECT_EQ(client.send_command("UIDL 1"), nullptr);
    client.close_transport();
    EXPECT_EQ(server.finish(), "USER ann\r\nPASS pw\r\nCAPA\r\nLIST 1\r\nTOP 1 0\r\nUIDL 1\r\n");
}

TEST(SmtpFaultTest, MultiLineRepliesAreReadToTheirLastLine)
{
    ScriptedServer server({respond("220-first\r\n220-second\r\n220 ready\r\n"), expect_line(),
                           respond("250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n"), expect_line(),
                           respond("250-sender looks fine\r\n550 but no\r\n"), expect_line(),
                           respond("250-one\r\n250 two\r\n")});
    SmtpClient client;
    connect(client, server);
    EXPECT_STREQ(client.reply_buffer(), "220-first\r\n220-second\r\n220 ready\r\n");
    EXPECT_TRUE(client.smtp_helo("client.example"));
    EXPECT_EQ(client.smtp_mail_from("ann@example.org"), nullptr);
    EXPECT_EQ(client.smtp_rcpt("bob@example.org"), 250);
    client.close_transport();
    EXPECT_EQ(server.finish(),
              "HELO client.example\r\nMAIL FROM:<ann@example.org>\r\nRCPT TO:<bob@example.org>\r\n");
}

TEST(SmtpFaultTest, ReplySplitAtAnyByteIsReadWhole)
{
    const std::string reply = "250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n";
    for (size_t cut = 1; cut < reply.size(); ++cut) {
        ScriptedServer server({respond("220 ready\r\n"), expect_line(), respond(reply.substr(0, cut)), pause_ms(20),
                               respond(reply.substr(cut))});
        SmtpClient client;
        connect(client, server);
        EXPECT_TRUE(client.smtp_helo("client.example")) << "split after " << cut << " bytes";
        EXPECT_EQ(client.reply_buffer(), reply) << "split after " << cut << " bytes";
    }
}

TEST(SmtpFaultTest, NulInAnyLineOfAReplyFails)
{
    const std::string reply("250-hel\0lo\r\n250 HELP\r\n", 22);
    ScriptedServer server({respond("220 ready\r\n"), expect_line(), respond(reply)});
    SmtpClient client;
    connect(client, server);
    EXPECT_FALSE(client.smtp_helo("client.example"));
    EXPECT_FALSE(client.is_usable());
}

TEST(SmtpClientTest, HeaderLineList)
{
    SmtpClient client;
    EXPECT_FALSE(client.add_header_line("Date: 1 May 2006"));
    EXPECT_FALSE(client.add_header_line("DATE: 1 May 2006"));
    EXPECT_TRUE(client.add_header_line("Dated: yes"));
    EXPECT_TRUE(client.set_subject_line("one"));
    EXPECT_TRUE(client.set_subject_line("two, in the same line"));
    for (int i = 2; i < kHeaderLineSlots; ++i)
        EXPECT_TRUE(client.add_header_line("X-Filler: 1")) << i;
    EXPECT_FALSE(client.add_header_line("X-Filler: 1"));
    EXPECT_TRUE(client.set_subject_line("three")) << "replacing needs no new slot";
    EXPECT_EQ(client.compose_header_block(), 0) << "not ready";
}

TEST(SmtpFaultTest, RefusedDataSendsNoMessageText)
{
    ScriptedServer server({respond("220 ready\r\n"), expect_line(), respond("250 hi\r\n"), expect_line(),
                           respond("554 no valid recipients\r\n")});
    SmtpClient client;
    connect(client, server);
    ASSERT_TRUE(client.smtp_helo(""));
    EXPECT_FALSE(client.smtp_data("RCPT TO: <eve@example.org>\r\n"));
    client.close_transport();
    EXPECT_EQ(server.finish(), "HELO [127.0.0.1]\r\nDATA\r\n");
}

// A DATA refused after accepted recipients (a real server does it only
// under a policy): the session stops there with RSET and QUIT, and the
// report holds the server's reply.
TEST(SmtpFaultTest, RefusedDataStopsTheSessionWithItsReply)
{
    ScriptedServer server({respond("220 ready\r\n"), expect_line(), respond("250 hi\r\n"), expect_line(),
                           respond("250 ok\r\n"), expect_line(), respond("250 ok\r\n"), expect_line(),
                           respond("554-5.7.1 not now\r\n554 5.7.1 <policy>\r\n"), expect_line(),
                           respond("250 reset\r\n"), expect_line(), respond("221 bye\r\n")});
    SendReport report;
    EXPECT_EQ(send_mail("127.0.0.1", server.port(), "ann@example.org", "bob@example.org", "", "", "text", "s", {},
                        &report),
              0);
    EXPECT_EQ(report.failure, "554-5.7.1 not now\n554 5.7.1 <policy>");
    EXPECT_EQ(server.finish(),
              "HELO [127.0.0.1]\r\nMAIL FROM:<ann@example.org>\r\nRCPT TO:<bob@example.org>\r\nDATA\r\nRSET\r\n"
              "QUIT\r\n");
}

}  // namespace
