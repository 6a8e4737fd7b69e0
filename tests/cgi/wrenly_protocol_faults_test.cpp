// Every exchange that a Wrenly page has with its POP3 or SMTP server, each
// spoilt in every way a server can spoil a reply, against a scripted server
// that otherwise follows the dialogue: the page still ends whole, with the
// text that the design gives the failure, within the reply deadline and one
// second, and leaves no process and no temporary file behind.

#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using Clock = std::chrono::steady_clock;

// ReplyTimeout of the pages here.
constexpr int kDeadlineSeconds = 1;
// A reply sent a byte at a time comes whole, so only a loaded machine's slow
// steps could make it miss a deadline; it gets a longer one.
constexpr int kBytewiseDeadlineSeconds = 5;

enum class Fault { kClosedBeforeReply, kClosedMidReply, kBytewise, kLongLine, kNulByte, kRefusal, kSilence };

int deadline_seconds(Fault fault) { return fault == Fault::kBytewise ? kBytewiseDeadlineSeconds : kDeadlineSeconds; }

const struct {
    Fault fault;
    const char* name;
} kFaults[] = {
    {Fault::kClosedBeforeReply, "closed before the reply"},
    {Fault::kClosedMidReply, "closed in mid-reply"},
    {Fault::kBytewise, "reply split byte by byte"},
    {Fault::kLongLine, "1 MB line without CRLF"},
    {Fault::kNulByte, "NUL byte in the reply"},
    {Fault::kRefusal, "refusal"},
    {Fault::kSilence, "silence past the deadline"},
};

// A message with a text part and an attachment ("attachment-bytes").
const std::string kMessage =
    "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Fault Subject\r\n"
    "Date: Tue, 1 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nFault body line\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "YXR0YWNobWVudC1ieXRlcw==\r\n--b1--\r\n";
const std::string kHeaderBlock = kMessage.substr(0, kMessage.find("\r\n\r\n") + 2);

enum class Page { kInbox, kRead, kAttachment, kDelete, kDeleteForm, kSend };

// What a page shows for one outcome of the exchange: a text it holds, and
// how the whole response ends.
struct Outcome {
    const char* text;
    const char* end;
};

constexpr char kHtmlEnd[] = "</html>";
// The refused-login block ends the inbox without closing it.
constexpr char kMessageBlockEnd[] = "</font>";
// A redirect's header block.
constexpr char kRedirectEnd[] = "\n\n";
// An empty response: "" as both text and end.

struct Exchange {
    const char* command;  // the command whose reply is spoilt; "greeting", or "." for the end of the mail data
    Page page;
    Outcome whole;        // when the reply comes whole, however split
    Outcome spoilt;       // when it fails; a null text: the part the reply fills stays empty
    // The design takes a refusal as it takes any other answer.
    bool refusal_accepted = false;
    const char* dele_answer = nullptr;  // DELE's answer, when it is not "+OK"
};

void PrintTo(const Exchange& exchange, std::ostream* out) { *out << exchange.command; }

std::string pop3_reply(const std::string& command)
{
    if (command == "greeting")
        return "+OK ready\r\n";
    if (command == "STAT")
        return "+OK 1 2048\r\n";
    if (command == "LIST")
        return "+OK 1 2048\r\n";
    if (command == "UIDL")
        return "+OK 1 uid-1\r\n";
    if (command == "TOP")
        return "+OK\r\n" + kHeaderBlock + ".\r\n";
    if (command == "RETR")
        return "+OK\r\n" + kMessage + ".\r\n";
    // As Dovecot does, so the inbox's commands go out pipelined.
    if (command == "CAPA")
        return "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";
    return "+OK\r\n";
}

// The reply spoilt by the fault.
std::vector<ScriptStep> spoilt(Fault fault, const std::string& reply, const std::string& refusal)
{
    switch (fault) {
    case Fault::kClosedBeforeReply:
        return {close_connection()};
    case Fault::kClosedMidReply:
        return {respond(reply.substr(0, reply.size() / 2)), close_connection()};
    case Fault::kBytewise:
        return respond_bytewise(reply);
    case Fault::kLongLine:
        return {respond(std::string(1 << 20, 'x'))};
    case Fault::kNulByte:
        return {respond(reply.substr(0, 3) + std::string(1, '\0') + reply.substr(3))};
    case Fault::kRefusal:
        return {respond(refusal)};
    case Fault::kSilence:
        break;
    }
    return {};
}

std::string command_word(const std::string& line)
{
    std::string word = line.substr(0, line.find_first_of(" \r\n"));
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// A POP3 server that answers every command and spoils the first reply to
// exchange.command.
std::vector<ScriptStep> pop3_script(const Exchange& exchange, Fault fault)
{
    const std::string target = exchange.command;
    auto answer = [target, fault, &exchange, spoilt_once = false](const std::string& line) mutable {
        const std::string command = command_word(line);
        if (command == target && !spoilt_once) {
            spoilt_once = true;
            return spoilt(fault, pop3_reply(command), "-ERR spoilt\r\n");
        }
        if (command == "DELE" && exchange.dele_answer)
            return std::vector<ScriptStep>{respond(exchange.dele_answer)};
        return std::vector<ScriptStep>{respond(pop3_reply(command))};
    };
    std::vector<ScriptStep> steps =
        target == "greeting" ? spoilt(fault, pop3_reply(target), "-ERR spoilt\r\n")
                             : std::vector<ScriptStep>{respond(pop3_reply("greeting"))};
    steps.push_back(answer_lines(answer));
    return steps;
}

// An SMTP server that, like a real one, refuses RCPT before MAIL and DATA
// without a recipient, and spoils the first reply to exchange.command.
std::vector<ScriptStep> smtp_script(const Exchange& exchange, Fault fault)
{
    const std::string target = exchange.command;
    const std::string refusal = "554 5.0.0 spoilt\r\n";
    struct Dialogue {
        bool sender = false;
        bool recipient = false;
        bool in_data = false;
        bool spoilt_once = false;
    };
    auto answer = [target, fault, refusal, dialogue = Dialogue{}](const std::string& line) mutable {
        std::string command = command_word(line);
        std::string reply;
        if (dialogue.in_data) {
            if (line != ".\r\n")
                return std::vector<ScriptStep>{};
            dialogue.in_data = false;
            command = ".";
            reply = "250 2.0.0 accepted\r\n";
        } else if (command == "HELO" || command == "EHLO") {
            reply = "250 sink.example\r\n";
        } else if (command == "MAIL") {
            dialogue.sender = true;
            reply = "250 2.1.0 OK\r\n";
        } else if (command == "RCPT") {
            dialogue.recipient = dialogue.sender;
            reply = dialogue.sender ? "250 2.1.5 OK\r\n" : "503 5.5.1 need MAIL\r\n";
        } else if (command == "DATA") {
            dialogue.in_data = dialogue.recipient;
            reply = dialogue.recipient ? "354 go ahead\r\n" : "554 5.5.1 no valid recipients\r\n";
        } else if (command == "QUIT") {
            return std::vector<ScriptStep>{respond("221 bye\r\n"), close_connection()};
        } else {
            reply = "500 5.5.2 what\r\n";
        }
        if (command == target && !dialogue.spoilt_once) {
            dialogue.spoilt_once = true;
            // A refused command does not take effect.
            if (fault == Fault::kRefusal) {
                dialogue.sender = dialogue.sender && command != "MAIL";
                dialogue.recipient = dialogue.recipient && command != "RCPT";
                dialogue.in_data = false;
            }
            return spoilt(fault, reply, refusal);
        }
        return std::vector<ScriptStep>{respond(reply)};
    };
    return {respond("220 sink.example ready\r\n"), answer_lines(answer)};
}

const Outcome kInboxShown = {"Fault Subject", kHtmlEnd};
const Outcome kDeleted = {"Location: http://localhost/cgi-bin/wrenly?action=inbox", kRedirectEnd};
const Outcome kNotDeleted = {"Error deleting message \"1\"", kHtmlEnd};
const Outcome kSent = {"The message was sent successfully", kHtmlEnd};
const Outcome kNotSent = {"Message send failed - recheck and retry", kHtmlEnd};

const Exchange kExchanges[] = {
    // A greeting of any content counts; the next command finds out.
    {"greeting", Page::kInbox, kInboxShown, {"Can't connect to remote server on the specified port", kHtmlEnd}, true},
    {"USER", Page::kInbox, kInboxShown, {"Invalid userid/password or mailbox is busy - refresh or retry", kMessageBlockEnd}},
    {"PASS", Page::kInbox, kInboxShown, {"Invalid userid/password or mailbox is busy - refresh or retry", kMessageBlockEnd}},
    {"STAT", Page::kInbox, kInboxShown, {"No Messages", kHtmlEnd}},
    {"TOP", Page::kInbox, kInboxShown, {nullptr, kHtmlEnd}},
    {"LIST", Page::kInbox, {"align=\"right\">2.0</td>", kHtmlEnd}, {"align=\"right\">0.0</td>", kHtmlEnd}},
    {"UIDL", Page::kInbox, {"value=\"uid-1\"", kHtmlEnd}, {"value=\"\"", kHtmlEnd}},
    // The page is written before QUIT.
    {"QUIT", Page::kInbox, kInboxShown, kInboxShown, true},
    {"RETR", Page::kRead, {"Fault body line", kHtmlEnd}, {nullptr, kHtmlEnd}},
    {"RETR", Page::kAttachment, {"attachment-bytes", "attachment-bytes"}, {"", ""}},
    {"UIDL", Page::kDelete, kDeleted,
     {"The mailbox has changed since this page was shown - refresh and retry", kHtmlEnd}},
    {"DELE", Page::kDelete, kDeleted, kNotDeleted},
    // Deletions take effect only when the server answers QUIT.
    {"QUIT", Page::kDelete, kDeleted, kNotDeleted},
    // RSET follows a refused DELE: the deletion has failed whatever RSET gets.
    {"RSET", Page::kDeleteForm, kNotDeleted, kNotDeleted, true, "-ERR locked\r\n"},
    {"HELO", Page::kSend, kSent, kNotSent},
    {"MAIL", Page::kSend, kSent, kNotSent},
    {"RCPT", Page::kSend, kSent, kNotSent},
    {"DATA", Page::kSend, kSent, kNotSent},
    {".", Page::kSend, kSent, kNotSent},
};

ChildResult run_page(const WrenlyMailSite& site, Page page, const std::string& token)
{
    const std::string sess = "&sess=" + token;
    switch (page) {
    case Page::kInbox:
        return run_wrenly_get(site, "action=inbox" + sess);
    case Page::kRead:
        return run_wrenly_get(site, "action=read&msg=1" + sess);
    case Page::kAttachment:
        return run_wrenly_get(site, "action=att&msg=1&seq=2&name=a.bin" + sess);
    case Page::kDelete:
        return run_wrenly_get(site, "action=delete&msg=1&confirm=yes&uid=uid-1" + sess);
    case Page::kDeleteForm:
        return run_wrenly_post(site, "action=delete&msg=1&range=1&start=1" + sess, "multipart/form-data; boundary=XyZ",
                               "--XyZ\r\nContent-Disposition: form-data; name=\"1\"\r\n\r\nuid-1\r\n--XyZ--\r\n");
    case Page::kSend:
        return run_wrenly_post(site, "action=sendmail" + sess, "application/x-www-form-urlencoded",
                               "emfr=ann%40example.org&emto=bob%40example.org&emsu=Hi&text=Hello");
    }
    return {};
}

std::set<std::string> file_names(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Processes still running the site's program.
int running_copies(const std::string& program)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string argv0;
        if (std::getline(cmdline, argv0, '\0') && argv0 == program)
            ++count;
    }
    return count;
}

class WrenlyProtocolFaultTest : public ::testing::TestWithParam<Exchange> {};

TEST_P(WrenlyProtocolFaultTest, EveryFaultEndsWithAWholePage)
{
    const Exchange& exchange = GetParam();
    for (const auto& [fault, fault_name] : kFaults) {
        SCOPED_TRACE(std::string(exchange.command) + ", " + fault_name);
        const bool smtp = exchange.page == Page::kSend;
        ScriptedServer server(smtp ? smtp_script(exchange, fault) : pop3_script(exchange, fault));
        WrenlyMailSite site;
        const std::string settings = "ReplyTimeout=" + std::to_string(deadline_seconds(fault)) + "\n" +
                                     (smtp ? "SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(server.port()) + "\n"
                                           : "");
        ASSERT_TRUE(make_wrenly_mail_site(&site, smtp ? 1 : server.port(), settings));
        const std::string token = wrenly_session_token(site, "ann", "pw");
        const std::set<std::string> before = file_names(site.dir);

        const Clock::time_point start = Clock::now();
        const ChildResult result = run_page(site, exchange.page, token);
        const auto took = Clock::now() - start;
        server.finish();

        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_LT(took, std::chrono::seconds(deadline_seconds(fault) + 1));
        const bool whole = fault == Fault::kBytewise || (fault == Fault::kRefusal && exchange.refusal_accepted);
        const Outcome& expected = whole ? exchange.whole : exchange.spoilt;
        if (expected.text && *expected.text) {
            EXPECT_NE(result.out.find(expected.text), std::string::npos) << result.out;
        }
        if (!whole && expected.text != exchange.whole.text) {
            EXPECT_EQ(result.out.find(exchange.whole.text), std::string::npos) << result.out;
        }
        if (*expected.end) {
            EXPECT_TRUE(result.out.ends_with(expected.end)) << result.out;
        } else {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(running_copies(site.program), 0);
        // The log, and the lock of the INI file that the first request writes.
        for (const std::string& name : file_names(site.dir))
            EXPECT_TRUE(before.contains(name) || name == "Wrenly.csv" || name == "Wrenly.ini.lock") << name;
        remove_wrenly_mail_site(&site);
    }
}

// A server that answers RETR with a line without end, or with lines
// without end, is cut off at the line's bound (64 KiB) or the reply's
// (MaxPostBytes): the page ends whole and the program never holds what the
// server sent.
TEST(WrenlyEndlessReplyTest, EndlessRetrReplyEndsThePageWithLittleMemory)
{
    for (const bool one_line : {true, false}) {
        // 64 MiB without an end: one line, or lines of 1 KiB.
        std::string lines;
        while (lines.size() < (1u << 20))
            lines += std::string(1022, 'y') + "\r\n";
        const std::string chunk = one_line ? std::string(1 << 20, 'x') : lines;
        ScriptedServer server({respond(pop3_reply("greeting")), answer_lines([&chunk](const std::string& line) {
                                   const std::string command = command_word(line);
                                   if (command != "RETR")
                                       return std::vector<ScriptStep>{respond(pop3_reply(command))};
                                   return std::vector<ScriptStep>{respond("+OK\r\n"), respond_repeated(chunk, 64)};
                               })});
        WrenlyMailSite site;
        ASSERT_TRUE(make_wrenly_mail_site(&site, server.port(), "MaxPostBytes=1048576\n"));
        const ChildResult result = run_page(site, Page::kRead, wrenly_session_token(site, "ann", "pw"));
        server.finish();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.out.ends_with(kHtmlEnd)) << result.out.substr(0, 2000);
        EXPECT_EQ(result.out.find("xxxxxxxx"), std::string::npos) << "nothing of the endless reply is shown";
        EXPECT_LT(result.peak_kilobytes, 32 * 1024) << (one_line ? "one line" : "many lines");
        remove_wrenly_mail_site(&site);
    }
}

std::string exchange_name(const ::testing::TestParamInfo<Exchange>& info)
{
    static const char* const kPageNames[] = {"Inbox", "Read", "Attachment", "Delete", "DeleteForm", "Send"};
    const std::string command = info.param.command;
    return std::string(kPageNames[static_cast<int>(info.param.page)]) + "_" + (command == "." ? "Dot" : command);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, WrenlyProtocolFaultTest, ::testing::ValuesIn(kExchanges), exchange_name);

}  // namespace
