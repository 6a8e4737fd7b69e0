// Wrenly's deletions run as the web server runs them, against a real
// Dovecot: the confirmation page, the confirmed deletion and its redirect,
// the ticked boxes of an inbox form, and the DELE commands the server got,
// pipelined or not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/delay_relay.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wrenly_mail_site.h"
#include "tests/support/wrenly_mailbox_suite.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPassword[] = "pw";
constexpr char kScript[] = "http://localhost/cgi-bin/wrenly";
constexpr char kRecipient[] = "bin@example.net";

// The inbox form's body with these boxes ticked, as a browser sends it:
// each box's value is the id that the inbox page gave it.
std::string ticked_boxes(const std::map<int, std::string>& boxes)
{
    std::string body;
    for (const auto& [n, value] : boxes) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::to_string(n) + "\"\r\n\r\n" + value +
                "\r\n";
    }
    return body + "--XyZ--\r\n";
}

// A POST of the body to the site's program, as a web server sends it.
std::string post_form(const WrenlyMailSite& site, const std::string& query, const std::string& body,
                      const std::string& content_type = "multipart/form-data; boundary=XyZ")
{
    const ChildResult result = run_wrenly_post(site, query, content_type, body);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0);
    return result.out;
}

class WrenlyDeleteTest : public WrenlyMailboxTest {
protected:
    WrenlyDeleteTest() : WrenlyMailboxTest("bin", kPassword) {}

    void TearDown() override
    {
        stop_relay();
        WrenlyMailboxTest::TearDown();
    }

    // pipelining false: the program reaches the server through a relay that
    // hides PIPELINING from its CAPA reply.
    void add_mailbox(const std::vector<std::string>& messages, const std::string& config = "",
                     bool pipelining = true)
    {
        seen_ = 0;
        stop_relay();
        WrenlyMailboxTest::add_mailbox(messages, config);
        if (!pipelining) {
            relay_ = std::make_unique<DelayRelay>();
            relay_->hidden_server_line = "PIPELINING\r\n";
            ASSERT_TRUE(start_delay_relay(relay_.get(), server_->port(), 0));
            write_text_file(site_.dir + "/Wrenly.ini",
                            "[Config]\nPOPPort=" + std::to_string(relay_->port) + "\n" + config);
        }
    }

    void stop_relay()
    {
        if (relay_) {
            stop_delay_relay(relay_.get());
        }
        relay_.reset();
    }

    std::string get(const std::string& query)
    {
        const ChildResult result = run_wrenly_get(site_, query + "&sess=" + token_);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, 0);
        return result.out;
    }

    std::string post(const std::string& query, const std::string& body,
                     const std::string& content_type = "multipart/form-data; boundary=XyZ")
    {
        return post_form(site_, query + "&sess=" + token_, body, content_type);
    }

    // The check box values of the inbox page (all rows on one page).
    std::map<int, std::string> box_values()
    {
        const std::string page = get("action=inbox&start=0");
        static const std::regex box(R"re(<input type="checkbox" name="(\d+)" value="([^"]*)" aria-label="[^"]*">)re");
        std::map<int, std::string> values;
        for (std::sregex_iterator it(page.begin(), page.end(), box), end; it != end; ++it) {
            values[std::stoi((*it)[1].str())] = (*it)[2].str();
        }
        EXPECT_FALSE(values.empty()) << page;
        seen_ = server_->commands_received(user_).size();
        return values;
    }

    // Those of the numbers given.
    std::map<int, std::string> boxes(const std::vector<int>& numbers)
    {
        const std::map<int, std::string> all = box_values();
        std::map<int, std::string> chosen;
        for (int n : numbers) {
            chosen[n] = all.count(n) ? all.at(n) : "none";
        }
        return chosen;
    }

    std::string inbox_location(int start, int top) const
    {
        return "Location: " + std::string(kScript) + "?action=inbox&start=" + std::to_string(start) +
               "&top=" + std::to_string(top) + "&sess=" + token_ + "\n";
    }

    // The commands the server received after the last inbox page.
    std::string new_commands() const { return server_->commands_received(user_).substr(seen_); }

    // The DELE lines of new_commands, in order.
    std::string deletions() const
    {
        const std::string commands = new_commands();
        std::string dele;
        for (size_t at = commands.find("DELE "); at != std::string::npos; at = commands.find("DELE ", at + 1)) {
            dele += commands.substr(at, commands.find('\n', at) + 1 - at);
        }
        return dele;
    }

    size_t seen_ = 0;
    std::unique_ptr<DelayRelay> relay_;
};

TEST_F(WrenlyDeleteTest, ConfirmationNamesTheMessageEscapedAndDeletesNothing)
{
    add_mailbox({plain_message("first", kRecipient), read_mail_fixture("hostile.eml")});
    const std::string page = get("action=delete&msg=2&start=2&top=2");
    EXPECT_THAT(page, HasSubstr("<title>Delete Message</title>")) << page;
    EXPECT_THAT(page, HasSubstr("<meta name=\"referrer\" content=\"no-referrer\">"));
    EXPECT_THAT(page, HasSubstr("<a href=\"" + std::string(kScript) +
                                "?action=delete&msg=2&start=2&top=2&sess=" + token_ + "&confirm=yes\""));
    EXPECT_THAT(page, HasSubstr("Click to confirm deletion of message 2</a><p>Subject: Re: &lt;script&gt;alert(&quot;"
                          "subject&quot;)&lt;/script&gt; &amp; &quot;quotes&quot;<p>Sender: "));
    EXPECT_THAT(page, HasSubstr("<p>Date: 4 Jul 2006 08:15:00</a></small>"));
    EXPECT_THAT(page, HasSubstr("?action=inbox&msg=0&sess=" + token_ + "\">Inbox</a>"));
    // What came from the message: the three values between the page's own paragraphs.
    const size_t subject = page.find("<p>Subject: ");
    std::string paragraphs = page.substr(subject, page.find("</a></small>", subject) - subject);
    for (const char* own : {"<p>Subject: ", "<p>Sender: ", "<p>Date: "}) {
        paragraphs.erase(paragraphs.find(own), std::string(own).size());
    }
    EXPECT_EQ(find_markup_leak(paragraphs), "") << paragraphs;
    EXPECT_EQ(server_->commands_received(user_), "STAT\r\nTOP 2 0\r\nQUIT\r\n");
    EXPECT_EQ(server_->message_count(user_), 2);
}

TEST_F(WrenlyDeleteTest, ConfirmationWithoutPagingValuesAndOutOfRange)
{
    add_mailbox(numbered_messages(2, kRecipient));
    EXPECT_THAT(get("action=delete&msg=1"),
                HasSubstr("?action=delete&msg=1&start=0&top=0&sess=" + token_ + "&confirm=yes"));
    EXPECT_THAT(get("action=delete&msg=3"), HasSubstr("<b>Message delete out of range</b>"));
    EXPECT_EQ(server_->message_count(user_), 2);
}

TEST_F(WrenlyDeleteTest, ConfirmedDeletionRedirectsToTheInbox)
{
    const struct {
        std::string config;
        std::string query;
        int start, top;
    } cases[] = {
        {"", "action=delete&msg=5&start=12&top=12&confirm=yes", 12, 12},
        {"", "action=delete&msg=5&start=12&confirm=YES", 12, 4},
        {"NewMessagesFirst=False\n", "action=delete&msg=5&confirm=yes", 1, 4},
    };
    for (const auto& c : cases) {
        add_mailbox(numbered_messages(12, kRecipient), c.config);
        const std::string answer = get(c.query);
        SCOPED_TRACE(c.query);
        EXPECT_THAT(answer, HasSubstr(inbox_location(c.start, c.top))) << answer;
        EXPECT_EQ(deletions(), "DELE 5\r\n");
        EXPECT_EQ(server_->message_count(user_), 11);
    }
}

TEST_F(WrenlyDeleteTest, RequestsThatFitNoBranchDeleteNothing)
{
    add_mailbox(numbered_messages(3, kRecipient));
    for (const std::string query : {"action=delete&msg=2&confirm=no", "action=delete&msg=0&confirm=yes",
                                    "action=delete&confirm=yes", "action=delete&msg=2&range=3",
                                    "action=delete&msg=2&range=0&confirm=yes"}) {
        EXPECT_THAT(get(query), HasSubstr("<b>Unknown error deleting message(s)</b>")) << query;
    }
    EXPECT_EQ(server_->message_count(user_), 3);
}

TEST_F(WrenlyDeleteTest, RefusedDeletionIsReportedNotRedirected)
{
    add_mailbox(numbered_messages(3, kRecipient));
    const std::string answer = get("action=delete&msg=9&confirm=yes");
    EXPECT_THAT(answer, HasSubstr("<b>Error deleting message \"9\"<br>\n</b>")) << answer;
    EXPECT_THAT(answer, Not(HasSubstr("Location:")));
    EXPECT_EQ(server_->message_count(user_), 3);
}

TEST_F(WrenlyDeleteTest, TickedBoxesOfTheNewestFirstPage)
{
    const struct {
        bool pipelining;
        const char* commands;
    } cases[] = {
        // Every id is checked before the first DELE goes out.
        {true, "CAPA\r\nUIDL 5\r\nUIDL 3\r\nDELE 5\r\nNOOP\r\nDELE 3\r\nNOOP\r\nNOOP\r\nNOOP\r\nQUIT\r\n"},
        {false, "CAPA\r\nUIDL 5\r\nDELE 5\r\nNOOP\r\nUIDL 3\r\nDELE 3\r\nNOOP\r\nNOOP\r\nNOOP\r\nQUIT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipelining ? "pipelining" : "one command at a time");
        add_mailbox(numbered_messages(6, kRecipient), "", c.pipelining);
        const std::string answer =
            post("action=delete&msg=6&range=4&start=6&top=6", ticked_boxes(boxes({5, 3, 2, 1})));
        EXPECT_THAT(answer, HasSubstr(inbox_location(6, 6))) << answer;
        // 2 and 1 were not rows of that page (6 down to 3).
        EXPECT_EQ(deletions(), "DELE 5\r\nDELE 3\r\n");
        EXPECT_EQ(new_commands(), c.commands);
        EXPECT_EQ(server_->message_count(user_), 4);
    }
}

TEST_F(WrenlyDeleteTest, PipelinedSelectionWithAChangedIdSendsNoDele)
{
    add_mailbox(numbered_messages(4, kRecipient));
    std::map<int, std::string> ticked = boxes({4, 3});
    ticked[3] = "changed";
    const std::string answer = post("action=delete&msg=4&range=4&start=4", ticked_boxes(ticked));
    EXPECT_THAT(answer, HasSubstr("<b>The mailbox has changed since this page was shown - refresh and retry</b>"))
        << answer;
    EXPECT_EQ(new_commands(), "CAPA\r\nUIDL 4\r\nUIDL 3\r\nRSET\r\nQUIT\r\n");
    EXPECT_EQ(server_->message_count(user_), 4);
}

TEST_F(WrenlyDeleteTest, OnlyTheRowsOfAnOldestFirstPageAndExactNumbers)
{
    for (const bool multipart : {true, false}) {
        add_mailbox(numbered_messages(60, kRecipient), "NewMessagesFirst=False\n");
        const std::map<int, std::string> ticked = boxes({1, 11, 50});
        std::string body = ticked_boxes(ticked);
        std::string content_type = "multipart/form-data; boundary=XyZ";
        if (!multipart) {
            body = "1=" + ticked.at(1) + "&11=" + ticked.at(11) + "&50=" + ticked.at(50) + "&chkall=on";
            content_type = "application/x-www-form-urlencoded";
        }
        const std::string answer = post("action=delete&msg=10&range=3&start=10", body, content_type);
        SCOPED_TRACE(content_type);
        EXPECT_THAT(answer, HasSubstr(inbox_location(10, 0))) << answer;
        // A tick on 1 is no tick on 10 to 12; 50 was not on the page.
        EXPECT_EQ(deletions(), "DELE 11\r\n");
        EXPECT_EQ(server_->message_count(user_), 59);
    }
}

TEST_F(WrenlyDeleteTest, NumbersShiftedByAnotherDeletionAreRefused)
{
    add_mailbox(numbered_messages(4, kRecipient));
    const std::map<int, std::string> ids = box_values();
    ASSERT_EQ(ids.size(), 4u);
    // Another window deletes message 1: the old 2 to 4 are now 1 to 3.
    EXPECT_THAT(get("action=delete&msg=1&confirm=yes&uid=" + ids.at(1)), HasSubstr("Location: "));
    const std::string changed = "<b>The mailbox has changed since this page was shown - refresh and retry</b>";
    EXPECT_THAT(get("action=delete&msg=2&uid=" + ids.at(2)), HasSubstr(changed));
    EXPECT_THAT(get("action=delete&msg=2&confirm=yes&uid=" + ids.at(2)), HasSubstr(changed));
    EXPECT_THAT(post("action=delete&msg=4&range=4&start=4", ticked_boxes({{3, ids.at(3)}})), HasSubstr(changed));
    EXPECT_EQ(server_->message_count(user_), 3);
    // The same id at its new number is the message the user meant.
    EXPECT_THAT(post("action=delete&msg=3&range=3&start=3", ticked_boxes({{2, ids.at(3)}})), HasSubstr("Location: "));
    EXPECT_EQ(server_->message_count(user_), 2);
    const std::string confirmation = get("action=delete&msg=2&uid=" + ids.at(4));
    EXPECT_THAT(confirmation, HasSubstr("Subject: Note 4<p>")) << confirmation;
    EXPECT_THAT(confirmation, HasSubstr("&uid=" + ids.at(4) + "&sess=" + token_ + "&confirm=yes\""));
}

// The message page's Delete link names the message by its unique id too.
TEST_F(WrenlyDeleteTest, MessagePageDeleteLinkIsRefusedAfterARenumbering)
{
    add_mailbox(numbered_messages(3, kRecipient));
    const std::string page = get("action=read&msg=2");
    const std::regex delete_link("\\?action=(delete&msg=2&uid=[^&\"]+)&sess=");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(page, link, delete_link)) << page;
    EXPECT_THAT(get("action=delete&msg=1&confirm=yes"), HasSubstr("Location: "));
    EXPECT_THAT(get(std::string("action=") + link[1].str() + "&confirm=yes"),
                HasSubstr("<b>The mailbox has changed since this page was shown - refresh and retry</b>"));
    EXPECT_EQ(server_->message_count(user_), 2);
}

TEST_F(WrenlyDeleteTest, FormWithNothingTickedDeletesNothing)
{
    add_mailbox(numbered_messages(2, kRecipient));
    const std::string answer = post("action=delete&msg=2&range=17&start=0&top=2", ticked_boxes({}));
    EXPECT_THAT(answer, HasSubstr(inbox_location(0, 2))) << answer;
    EXPECT_EQ(new_commands(), "NOOP\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(server_->message_count(user_), 2);
}

TEST_F(WrenlyDeleteTest, RefusedTickUndoesTheWholeSelection)
{
    const struct {
        bool pipelining;
        const char* end;  // of the commands
    } cases[] = {
        // The NOOPs went out with the DELEs; their replies are read before RSET.
        {true, "DELE 4\r\nNOOP\r\nNOOP\r\nNOOP\r\nRSET\r\nQUIT\r\n"},
        {false, "DELE 4\r\nRSET\r\nQUIT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipelining ? "pipelining" : "one command at a time");
        add_mailbox(numbered_messages(3, kRecipient), "NewMessagesFirst=False\n", c.pipelining);
        // A box without an id (a server without UIDL) is taken by its number.
        std::map<int, std::string> ticked = boxes({2});
        ticked[4] = "";
        const std::string answer = post("action=delete&msg=2&range=3&start=2", ticked_boxes(ticked));
        EXPECT_THAT(answer, HasSubstr("<b>Error deleting message \"4\"<br>\n</b>")) << answer;
        EXPECT_THAT(answer, Not(HasSubstr("Location:")));
        EXPECT_EQ(deletions(), "DELE 2\r\nDELE 4\r\n");
        EXPECT_THAT(new_commands(), testing::EndsWith(c.end));
        EXPECT_EQ(server_->message_count(user_), 3);
    }
}

TEST_F(WrenlyDeleteTest, EachDeletionOfAFormIsLogged)
{
    add_mailbox(numbered_messages(3, kRecipient));
    post("action=delete&msg=3&range=3&start=3", ticked_boxes(boxes({2})));
    const std::string log = read_text_file(site_.dir + "/Wrenly.csv");
    EXPECT_THAT(log, HasSubstr("DELE 2")) << log;
    EXPECT_THAT(log, Not(HasSubstr(kPassword)));
}

TEST_F(WrenlyDeleteTest, NoServerOnThePortAndTheStatusLine)
{
    add_mailbox(numbered_messages(1, kRecipient));
    const struct {
        std::string config;
        std::string query;
        bool post;
        std::string message;
        bool status_line;
    } cases[] = {
        {"POPPort=1\n", "action=delete&msg=1", false, "Can't connect to remote server on specified port", true},
        {"POPPort=1\n", "action=delete&msg=1&confirm=yes", false, "Can't connect to remote server on specified port",
         false},
        {"POPPort=1\n", "action=delete&msg=1&range=3", true, "Can't connect to remote server on specified port", true},
        {"POPPort=" + std::to_string(server_->port()) + "\n", "action=delete&msg=2", false,
         "Message delete out of range", false},
        {"POPPort=" + std::to_string(server_->port()) + "\n", "action=delete&msg=1&confirm=maybe", false,
         "Unknown error deleting message(s)", true},
    };
    for (const auto& c : cases) {
        write_text_file(site_.dir + "/Wrenly.ini", "[Config]\nRawCGI=True\n" + c.config);
        const std::string answer = c.post ? post(c.query, ticked_boxes({{1, ""}})) : get(c.query);
        SCOPED_TRACE(c.query);
        EXPECT_THAT(answer, HasSubstr("<b>" + c.message + "</b>")) << answer;
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\n", 0) == 0, c.status_line) << answer;
    }
    EXPECT_EQ(server_->message_count(user_), 1);
}

// Dovecot holds back logins after a refused one: a server of its own.
TEST(WrenlyDeleteLoginTest, RefusedLoginDeletesNothing)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.log_text();
    ASSERT_TRUE(server.add_user("carol", kPassword, numbered_messages(2, kRecipient)));
    WrenlyMailSite site;
    ASSERT_TRUE(make_wrenly_mail_site(&site, server.port()));
    const std::string token = wrenly_session_token(site, "carol", "wrong");
    const struct {
        std::string query;
        std::string message;
    } cases[] = {
        {"action=delete&msg=1", "Invalid userid/password or mailbox busy - retry"},
        {"action=delete&msg=1&confirm=yes", "Invalid userid/password or mailbox busy - retry"},
    };
    // Dovecot's own refusal follows the designed text.
    const std::string refusal =
        "<br>The server said: [AUTH] Authentication failed. (the server refused the user name or password)</b>";
    for (const auto& c : cases) {
        const ChildResult result = run_wrenly_get(site, c.query + "&sess=" + token);
        EXPECT_THAT(result.out, HasSubstr("<b>" + c.message + refusal)) << c.query << "\n" << result.out;
    }
    const std::string form = post_form(site, "action=delete&msg=1&range=2&sess=" + token, ticked_boxes({{1, ""}}));
    EXPECT_THAT(form, HasSubstr("<b>Can't access the mailbox - it may be busy" + refusal)) << form;
    remove_wrenly_mail_site(&site);
    EXPECT_EQ(server.message_count("carol"), 2);
}

}  // namespace
