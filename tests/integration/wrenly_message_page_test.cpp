// Wrenly's message pages (read, source and headers) run as the web server
// runs them, against a real Dovecot holding the mail fixtures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Value;

constexpr char kUser[] = "reader";
constexpr char kPassword[] = "pw";

const char kBlankBody[] =
    "From: Carol <carol@example.org>\nTo: reader@example.net\nSubject: Blank\n"
    "Date: Tue, 04 Jul 2006 08:15:00 -0000\n\n\n   \n\t\n";
const char kNoFrom[] =
    "To: reader@example.net\nSubject: Anonymous\nDate: Tue, 04 Jul 2006 08:15:00 -0000\n\nWho sent this?\n";
const char kSpecialSubject[] =
    "From: Dave <dave@example.org>\nTo: reader@example.net\nCc: Erin <erin@example.org>\n"
    "Subject: Tom & Jerry: 100% sure?\nDate: Tue, 04 Jul 2006 08:15:00 -0000\n\nbody\n";
const char kTextareaHeader[] =
    "From: Frank <frank@example.org>\nTo: reader@example.net\nSubject: Textarea\n"
    "X-Trap: </TEXTAREA><script>alert(8)</script>\nDate: Tue, 04 Jul 2006 08:15:00 -0000\n\nbody\n";
// For the quoting user, after nested_alternative.eml.
const char kHtmlOnly[] =
    "From: =?utf-8?q?Ren=C3=A9e?= <renee@example.org>\nTo: reader@example.net\nSubject: Plans\n"
    "Date: Wed, 05 Jul 2006 10:00:00 +0200\nContent-Type: text/html; charset=utf-8\n\n"
    "<html><head><style>p {}</style></head><body><p>Dinner &amp; a show?</p>"
    "<p>Bring &lt;/textarea&gt;<script>alert(1)</script> nothing</p></body></html>\n";

class WrenlyMessagePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
        ASSERT_TRUE(server_->add_user(kUser, kPassword,
                                      {read_mail_fixture("nested_alternative.eml"), read_mail_fixture("hostile.eml"),
                                       read_mail_fixture("hostile_encoded_word.eml"), kBlankBody, kNoFrom,
                                       kSpecialSubject, kTextareaHeader}));
        ASSERT_TRUE(server_->add_user("empty", "pw", {}));
        ASSERT_TRUE(server_->add_user("names", "pw", {read_mail_fixture("display_names.eml")}));
        ASSERT_TRUE(server_->add_user("quoting", kPassword, {read_mail_fixture("nested_alternative.eml"), kHtmlOnly}));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(make_wrenly_mail_site(&site_, server_->port())); }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    std::string page(const std::string& action, int message, const std::string& user = kUser)
    {
        token_ = wrenly_session_token(site_, user, kPassword);
        const ChildResult result =
            run_wrenly_get(site_, "action=" + action + "&msg=" + std::to_string(message) + "&sess=" + token_);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, 0);
        return result.out;
    }

    // The navigation link to action for message n.
    std::string link(const std::string& action, int n) const
    {
        return "<a href=\"http://localhost/cgi-bin/wrenly?action=" + action + "&msg=" + std::to_string(n) +
               "&sess=" + token_ + "\">";
    }

    // The Delete link, which also names the message by its unique id.
    std::string delete_link(int n) const
    {
        return "\\?action=delete&msg=" + std::to_string(n) + "&uid=[0-9a-f]+&sess=" + token_ + "\">Delete</a>";
    }

    // The page with the frame that the page writes itself taken out once
    // each, so that only what came from the message is left to check.
    static std::string without_own_frame(std::string html)
    {
        const size_t body = html.find("<body>");
        html = html.substr(body == std::string::npos ? 0 : body + 6);
        for (const char* own : {"<table align=\"center\" border=\"1\" bgcolor=\"#ffffff\">", "<span class=navigation>",
                                "</span>", "<span class=message>", "</font>", "</font>", "</font>", "<small>",
                                "</small>", "</table>", "</span>", "</body>", "<head>", "</head>", "</html>",
                                "<meta http-equiv=\"pragma\" content=\"no-cache\">",
                                "<TEXTAREA wrap=OFF aria-label=\"Message Source\" name=\"text\" rows=\"25\" "
                                "cols=\"120\">",
                                "<TEXTAREA wrap=OFF aria-label=\"Message Headers\" name=\"text\" rows=\"25\" "
                                "cols=\"120\">",
                                "</TEXTAREA>",
                                "<a href=\"javascript:history.back()\">Back</a>"}) {
            const size_t at = html.find(own);
            if (at != std::string::npos)
                html.erase(at, std::string(own).size());
        }
        return html;
    }

    static DovecotServer* server_;
    WrenlyMailSite site_;
    std::string token_;
};
DovecotServer* WrenlyMessagePageTest::server_ = nullptr;

TEST_F(WrenlyMessagePageTest, ReadViewShowsTheDecodedMessageWithItsLinks)
{
    const std::string out = page("read", 1);
    EXPECT_EQ(out.rfind("Content-type: text/html\n", 0), 0u) << out;
    EXPECT_THAT(out, HasSubstr("<title>Wrenly v0.20a - reader on 127.0.0.1 - Message</title>")) << out;
    EXPECT_THAT(out, HasSubstr("<meta name=\"referrer\" content=\"no-referrer\">"));
    EXPECT_THAT(out, HasSubstr("<a href=\"http://localhost/cgi-bin/wrenly?action=inbox&start=1&top=0&sess=" + token_ +
                             "\">Inbox</a>"));
    EXPECT_THAT(out, Not(HasSubstr(link("read", 1))));
    for (const char* action : {"source", "headers"})
        EXPECT_THAT(out, HasSubstr(link(action, 1))) << action;
    EXPECT_THAT(out, ContainsRegex(delete_link(1)));
    // The message's number and its unique id (Dovecot's UIDL) come before the token.
    EXPECT_THAT(out, ContainsRegex("\\?action=reply&to=alice%40example.org&from=bob%40example.net"
                                   "&subj=Quarterly%20report&msg=1&uid=[0-9a-f]+&sess=" +
                                   token_ + "\" title=\"Reply to Quarterly report\">Reply</a>"))
        << out;
    EXPECT_THAT(out, HasSubstr("?action=setup&sess=" + token_ + "\">Setup</a>"));
    EXPECT_THAT(out, HasSubstr("<b>Message 1:</b> Quarterly report</font></td></tr>"));
    EXPECT_THAT(out, HasSubstr("<b>From: </b><a class=\"a\" href=\"mailto:alice@example.org\">Alice Example</a>"));
    EXPECT_THAT(out, HasSubstr("<b>Date: </b>4 Jul 2006 08:15:00</td>"));
    EXPECT_THAT(out, HasSubstr("action=att&msg=1&name=report.pdf&seq=3&sess=" + token_));
    EXPECT_THAT(out,
                HasSubstr("Wrenly v0.20a&nbsp;&nbsp;&nbsp;<a href=\"https://www.wrenly.example/\">Wrenly Website</a>"));
    EXPECT_EQ(out.substr(out.size() - 7), "</html>");
    const std::string commands = server_->commands_received(kUser);
    EXPECT_THAT(commands, HasSubstr("STAT\r\n")) << commands;
    EXPECT_THAT(commands, HasSubstr("TOP 1 0\r\n")) << commands;
    EXPECT_THAT(commands, HasSubstr("RETR 1\r\n")) << commands;
    EXPECT_EQ(commands.substr(commands.size() - 6), "QUIT\r\n");
}

TEST_F(WrenlyMessagePageTest, EachViewLinksToTheOtherTwo)
{
    const struct {
        const char* action;
        const char* heading;
        const char* missing;
    } cases[] = {
        {"source", "Message Source", "source"},
        {"headers", "Message Headers", "headers"},
        {"READ", "Message", "read"},
    };
    for (const auto& c : cases) {
        const std::string out = page(c.action, 3);
        EXPECT_THAT(out, HasSubstr(std::string(" - ") + c.heading + "</title>")) << c.action;
        for (const char* action : {"read", "source", "headers"})
            EXPECT_EQ(Value(out, HasSubstr(link(action, 3))), std::string(action) != c.missing)
                << c.action << " " << action;
        EXPECT_THAT(out, ContainsRegex(delete_link(3))) << c.action;
    }
}

TEST_F(WrenlyMessagePageTest, NumberAboveTheCountShowsTheLastMessage)
{
    const std::string out = page("source", 50);
    EXPECT_THAT(out, HasSubstr("<b>Message 7:</b> Textarea")) << out;
    EXPECT_THAT(out, HasSubstr("action=inbox&start=7&"));
    EXPECT_THAT(out, ContainsRegex(delete_link(7)));
    EXPECT_THAT(out, Not(HasSubstr("msg=50")));
}

TEST_F(WrenlyMessagePageTest, ReplyAndSetupLinksFollowTheFilters)
{
    const std::string allowed = page("read", 6);
    EXPECT_THAT(allowed, HasSubstr("?action=reply&to=dave%40example.org&from=reader%40example.net"
                             "&subj=Tom%20%26%20Jerry%3A%20100%25%20sure%3F&msg=6&uid="))
        << allowed;
    EXPECT_THAT(allowed, HasSubstr("title=\"Reply to Tom &amp; Jerry: 100% sure?\""));
    EXPECT_THAT(allowed, ContainsRegex("\\?action=forward&msg=6&uid=[^&\"]+&sess=" + token_ +
                                       "\" title=\"Forward Tom &amp; Jerry: 100% sure\\?\">Forward</a>"))
        << allowed;
    EXPECT_THAT(page("read", 5), HasSubstr(">Forward</a>")) << "a message without From can still be forwarded";
    EXPECT_THAT(allowed, HasSubstr("<b>Cc: </b><a class=\"a\" href=\"mailto:erin@example.org\">Erin</a>"));
    EXPECT_THAT(page("read", 5), Not(HasSubstr(">Reply</a>"))) << "a message without From has nobody to reply to";
    remove_wrenly_mail_site(&site_);
    ASSERT_TRUE(make_wrenly_mail_site(&site_, server_->port(), "AdminFilter=10.0.0.1\nSMTPFilter=10.0.0.1\n"));
    const std::string refused = page("read", 6);
    EXPECT_THAT(refused, HasSubstr("<b>Message 6:</b>")) << refused;
    EXPECT_THAT(refused, Not(HasSubstr(">Reply</a>")));
    EXPECT_THAT(refused, Not(HasSubstr(">Forward</a>")));
    EXPECT_THAT(refused, Not(HasSubstr(">Setup</a>")));
}

TEST_F(WrenlyMessagePageTest, ReplyLinkFillsTheComposePage)
{
    const std::string out = page("read", 6);
    const size_t start = out.find("?action=reply&");
    ASSERT_NE(start, std::string::npos) << out;
    const std::string query = out.substr(start + 1, out.find('"', start) - start - 1);
    const std::string compose = run_wrenly_get(site_, query).out;
    EXPECT_THAT(compose, HasSubstr("NAME=\"emto\" SIZE=\"70\" value=\"dave@example.org\"")) << compose;
    // Without SMTP authentication the sender is the session's own address.
    EXPECT_THAT(compose, HasSubstr("NAME=\"emfr\" SIZE=\"70\" value=\"reader@[127.0.0.1]\" readonly")) << compose;
    EXPECT_THAT(compose, HasSubstr("value=\"Re: Tom &amp; Jerry: 100% sure?\"")) << compose;
}

// Encoded words in To, From and Cc names, the From folded over two words:
// decoded as the subject is, the addresses still linked and replied to.
TEST_F(WrenlyMessagePageTest, EncodedNamesAreDecodedAndStillLinked)
{
    const std::string out = page("read", 1, "names");
    const std::string link = "<a class=\"a\" href=\"mailto:";
    EXPECT_THAT(out, HasSubstr("<b>To: </b>" + link + "j@example.net\">[UTF]J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F" "e</a>")) << out;
    EXPECT_THAT(out, HasSubstr("<b>From: </b>" + link + "emile@example.org\">[UTF]\xC3\x89mile Zola de la Tr\xC3\xA8s Longue Fam...</a>"))
        << out;
    EXPECT_THAT(out, HasSubstr("<b>Cc: </b>" + link + "u@example.net\">[UTF]\xC3\x9Cnal \xC3\x96zdemir-\xC3\x87"
                         "elik von der sehr langen Namensliste</a>"))
        << out;
    EXPECT_THAT(out, HasSubstr("?action=reply&to=emile%40example.org&from=j%40example.net&subj=")) << out;
    EXPECT_THAT(out, Not(HasSubstr("=?utf-8?"))) << out;
}

TEST_F(WrenlyMessagePageTest, ReplyQuotesTheOriginalFetchedAgain)
{
    constexpr char kTextArea[] = "name=\"text\" rows=\"12\" cols=\"80\">\n\n";
    const struct {
        int message;
        std::string quote;  // as the page writes it, escaped
    } cases[] = {
        // The text/plain part of multipart/alternative inside multipart/mixed.
        {1, "On Tue, 04 Jul 2006 08:15:00 -0000, Alice Example &lt;alice@example.org&gt; wrote:\n"
            "&gt; Hello Bob,\n&gt; the report is attached.\n&gt; See http://example.org/report for more.\n"
            "</TEXTAREA>"},
        // HTML only: reduced to its text, the sender's encoded word decoded.
        {2, "On Wed, 05 Jul 2006 10:00:00 +0200, Ren\u00e9e &lt;renee@example.org&gt; wrote:\n"
            "&gt; Dinner &amp; a show?\n&gt; \n&gt; Bring &lt;/textarea&gt; nothing\n</TEXTAREA>"},
    };
    for (const auto& c : cases) {
        const std::string out = page("read", c.message, "quoting");
        const size_t start = out.find("?action=reply&");
        ASSERT_NE(start, std::string::npos) << out;
        const std::string query = out.substr(start + 1, out.find('"', start) - start - 1);
        const size_t commands_before = server_->commands_received("quoting").size();
        const std::string compose = run_wrenly_get(site_, query).out;
        EXPECT_THAT(compose, HasSubstr(kTextArea + c.quote)) << compose;
        // Nothing was kept from the message page: the reply page asked again.
        const std::string commands = server_->commands_received("quoting").substr(commands_before);
        const std::string n = std::to_string(c.message);
        for (const std::string& command : {"UIDL " + n + "\r\n", "RETR " + n + "\r\n", std::string("QUIT\r\n")})
            EXPECT_THAT(commands, HasSubstr(command)) << commands;
    }
}

TEST_F(WrenlyMessagePageTest, ReplyToAMessageThatMovedQuotesNothing)
{
    const std::string out = page("read", 1, "quoting");
    const size_t start = out.find("?action=reply&");
    ASSERT_NE(start, std::string::npos) << out;
    std::string query = out.substr(start + 1, out.find('"', start) - start - 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Another message has the number now (the uid says so) ...
        {"&msg=1&", "&msg=2&"},
        // ... or no message has it (and the link has no uid).
        {"&msg=1&uid=", "&msg=9&xuid="},
    };
    for (const auto& [from, to] : cases) {
        std::string moved = query;
        moved.replace(moved.find(from), from.size(), to);
        const std::string compose = run_wrenly_get(site_, moved).out;
        EXPECT_THAT(compose, HasSubstr("The mailbox has changed since this page was shown - refresh and retry"))
            << moved << "\n" << compose;
        EXPECT_THAT(compose, Not(HasSubstr("Hello Bob"))) << compose;
        EXPECT_THAT(compose, Not(HasSubstr("NAME=\"emto\""))) << compose;
    }
}

TEST_F(WrenlyMessagePageTest, BlankBodyIsShownAsNoMessage)
{
    const std::string out = page("read", 4);
    EXPECT_THAT(out, HasSubstr("* This email contained no message *")) << out;
}

TEST_F(WrenlyMessagePageTest, NothingOfAHostileMessageActsAsMarkup)
{
    for (int n : {2, 3, 7}) {
        for (const char* action : {"read", "source", "headers"}) {
            const std::string out = page(action, n);
            ASSERT_THAT(out, HasSubstr("<b>Message " + std::to_string(n) + ":</b>")) << out;
            EXPECT_EQ(find_markup_leak(without_own_frame(out)), "") << action << " " << n << "\n" << out;
        }
    }
    EXPECT_THAT(page("headers", 7), HasSubstr("X-Trap: &lt;/TEXTAREA&gt;&lt;script&gt;alert(8)&lt;/script&gt;\n"));
    const std::string source = page("source", 2);
    EXPECT_THAT(source, HasSubstr("and &lt;b&gt;markup&lt;/b&gt; and &lt;/textarea&gt;\n")) << source;
    EXPECT_THAT(source, Not(HasSubstr("\r")));
    // The source is the whole message as sent: its header block too, never
    // the server's status line.
    EXPECT_THAT(page("source", 7), HasSubstr("\nX-Trap: &lt;/TEXTAREA&gt;&lt;script&gt;alert(8)&lt;/script&gt;\n"));
    EXPECT_THAT(source, Not(HasSubstr("+OK")));
}

TEST_F(WrenlyMessagePageTest, HeadersViewShowsTheHeaderBlockOnly)
{
    const std::string out = page("headers", 6);
    const std::string area =
        "<TEXTAREA wrap=OFF aria-label=\"Message Headers\" name=\"text\" rows=\"25\" cols=\"120\">";
    const size_t start = out.find(area);
    ASSERT_NE(start, std::string::npos) << out;
    const std::string text = out.substr(start + area.size(), out.find("</TEXTAREA>") - start - area.size());
    EXPECT_EQ(text.rfind("From: Dave &lt;dave@example.org&gt;\n", 0), 0u) << text;
    EXPECT_THAT(text, HasSubstr("Subject: Tom &amp; Jerry: 100% sure?\n"));
    EXPECT_THAT(text, Not(HasSubstr("body")));
}

TEST_F(WrenlyMessagePageTest, EmptyMailboxShowsMessageZero)
{
    const std::string out = page("read", 1, "empty");
    EXPECT_THAT(out, HasSubstr("<b>Message 0:</b> </font>")) << out;
    EXPECT_THAT(out, HasSubstr("Wrenly Website"));
}

TEST_F(WrenlyMessagePageTest, WithoutAMessageNumberTheLoginPageAnswers)
{
    token_ = wrenly_session_token(site_, kUser, kPassword);
    for (const std::string query : {"action=read&sess=", "action=source&msg=0&sess=", "action=headers&msg=x&sess="}) {
        const ChildResult result = run_wrenly_get(site_, query + token_);
        EXPECT_THAT(result.out, HasSubstr("Enter Email Login Details")) << query;
        EXPECT_THAT(result.out, HasSubstr("NAME=\"userid\" SIZE=\"45\" VALUE=\"reader\"")) << result.out;
    }
}

TEST_F(WrenlyMessagePageTest, UnreachableServerGivesTheErrorPage)
{
    remove_wrenly_mail_site(&site_);
    ASSERT_TRUE(make_wrenly_mail_site(&site_, 1));
    const std::string out = page("read", 1);
    EXPECT_THAT(out, HasSubstr("Can't connect to remote server on specified port")) << out;
    EXPECT_THAT(out, Not(HasSubstr("<table align")));
}

}  // namespace
