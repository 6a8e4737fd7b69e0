// Wrenly's inbox page run as the web server runs it, against a real Dovecot:
// rows, paging links, the new-mail marker, the menu links by address
// filter, hostile headers escaped, and one TOP, LIST and UIDL per row, sent
// together when the server can pipeline.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ::testing::Value;

constexpr char kPassword[] = "pw";
constexpr char kScript[] = "http://localhost/cgi-bin/wrenly";
constexpr char kRecipient[] = "inbox@example.net";

// Message numbers of the rows, in page order (from their check boxes).
std::vector<int> row_numbers(const std::string& page)
{
    static const std::regex box(R"re(<input type="checkbox" name="(\d+)" value="[0-9a-f]+" aria-label="[^"]*">)re");
    std::vector<int> numbers;
    for (std::sregex_iterator it(page.begin(), page.end(), box), end; it != end; ++it) {
        numbers.push_back(std::stoi((*it)[1].str()));
    }
    return numbers;
}

// The start value of the paging link with this status text (also its
// accessible name); -1 when absent.
int paging_target(const std::string& page, const std::string& status_text)
{
    const std::regex link("action=inbox&start=(\\d+)&top=\\d+&sess=[0-9A-F]+\" aria-label=\"[^\"]* " + status_text +
                          "\" onMouseover=\"window.status='" + status_text + "'");
    std::smatch match;
    return std::regex_search(page, match, link) ? std::stoi(match[1].str()) : -1;
}

// The table rows of messages with the page's own attributes taken out, so
// that what is left came from the mail headers or is plain markup. A check
// box is named by its row's subject: it is kept as a title, so that the
// subject in it is checked like any other attribute.
std::string rows_without_own_attributes(const std::string& page)
{
    const size_t first = page.find("<tr onMouseOver=");
    const size_t end = page.find("<script language=\"javascript\">", first);
    if (first == std::string::npos || end == std::string::npos) {
        return "";
    }
    static const std::regex own(
        R"re( onMouse(?:Over|Out)="this\.className='(?:highlight|normal)'"| onMouse(?:over|out)="window\.status='[^'"<>]*'; return true"| width="\d+px")re");
    static const std::regex box(R"re(<input type="checkbox" name="\d+" value="[0-9a-f]+" aria-label=("[^"]*")>)re");
    return std::regex_replace(std::regex_replace(page.substr(first, end - first), own, ""), box, "<a title=$1>");
}

class WrenlyInboxTest : public WrenlyMailboxTest {
protected:
    WrenlyInboxTest() : WrenlyMailboxTest("inbox", kPassword) {}

    std::string inbox_page(const std::string& paging = "")
    {
        const ChildResult result = run_wrenly_get(site_, "action=inbox" + paging + "&sess=" + token_);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, 0);
        return result.out;
    }
};

TEST_F(WrenlyInboxTest, RowsShowEscapedHeadersWithOneTopListAndUidlEach)
{
    add_mailbox({read_mail_fixture("nested_alternative.eml"), read_mail_fixture("hostile.eml"),
                 read_mail_fixture("hostile_encoded_word.eml"), plain_message("Tom & Jerry: 100% sure?", kRecipient),
                 plain_message("*** SPAM *** Buy now", kRecipient)});
    const std::string page = inbox_page("&start=0");
    EXPECT_EQ(row_numbers(page), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_THAT(page, HasSubstr("<title>Wrenly v0.20a - Inbox - " + user_ + " on 127.0.0.1")) << page;
    EXPECT_THAT(page, HasSubstr("<meta name=\"referrer\" content=\"no-referrer\">"));
    EXPECT_THAT(page, HasSubstr(user_ + " on 127.0.0.1:&nbsp;5 messages:&nbsp;Last update: "));
    EXPECT_THAT(page, HasSubstr("action=\"" + std::string(kScript) +
                                "?action=delete&msg=5&range=17&start=5&top=0&sess=" + token_ + "\">"));
    EXPECT_THAT(page, HasSubstr(std::string(kScript) + "?action=read&msg=2&top=5&sess=" + token_ + "\""));
    const std::regex delete_link("\\?action=delete&msg=3&start=5&top=5&uid=([0-9a-f]+)&sess=" + token_ + "\"");
    std::smatch uid;
    ASSERT_TRUE(std::regex_search(page, uid, delete_link)) << page;
    EXPECT_THAT(page, HasSubstr("<input type=\"checkbox\" name=\"3\" value=\"" + uid[1].str() + "\" aria-label=\""));
    EXPECT_THAT(page, HasSubstr("aria-label=\"Tom &amp; Jerry: 100% sure?\">"));
    EXPECT_THAT(page,
                HasSubstr(">Re: &lt;script&gt;alert(&quot;subject&quot;)&lt;/script&gt; &amp; &quot;quotes&quot;</a>"));
    EXPECT_THAT(page, HasSubstr(">Tom &amp; Jerry: 100% sure?</a>"));
    EXPECT_THAT(page, HasSubstr(">*** SPAM *** Buy now</a>"));
    EXPECT_THAT(page, HasSubstr("\xC2\xBB&nbsp;&nbsp;1 </td>"));
    EXPECT_THAT(page, HasSubstr("\xC2\xBB&nbsp;&nbsp;2 </td>"));
    EXPECT_THAT(page, HasSubstr("\">&nbsp;&nbsp;3 </td>"));
    EXPECT_THAT(page, HasSubstr("<td class=cellback width=\"70px\">04/Jul/2006</td>"));
    EXPECT_THAT(page, HasSubstr("</html>"));
    const std::string rows = rows_without_own_attributes(page);
    ASSERT_FALSE(rows.empty()) << page;
    EXPECT_EQ(find_markup_leak(rows), "") << rows;
    std::string expected = "STAT\r\nCAPA\r\n";
    for (int n = 5; n >= 1; --n) {
        const std::string number = std::to_string(n);
        expected += "TOP " + number + " 0\r\nLIST " + number + "\r\nUIDL " + number + "\r\n";
    }
    EXPECT_EQ(server_->commands_received(user_), expected + "QUIT\r\n");
}

// The page's clock in the status row, which two runs need not share.
std::string without_update_time(const std::string& page)
{
    static const std::regex update("Last update: [^<]*</b>");
    return std::regex_replace(page, update, "Last update: </b>");
}

TEST_F(WrenlyInboxTest, PipelinedPageEqualsThePageWithoutPipelining)
{
    std::vector<std::string> messages = numbered_messages(15, kRecipient);
    for (const char* fixture : {"nested_alternative.eml", "hostile.eml", "hostile_encoded_word.eml", "charsets.eml"}) {
        messages.push_back(read_mail_fixture(fixture));
    }
    add_mailbox(messages);
    // A relay that only counts, and one that hides the capability.
    struct Path {
        const char* hidden_line;
        int round_trips;
    } paths[] = {
        // Connection, USER, PASS, STAT, CAPA, the rows' 51 commands in one write, QUIT.
        {"", 7},
        // The same with each of the 51 commands after the reply to the one before.
        {"PIPELINING\r\n", 57},
    };
    std::string pages[2];
    std::string commands[2];
    for (int i = 0; i < 2; ++i) {
        auto relay = std::make_unique<DelayRelay>();
        relay->hidden_server_line = paths[i].hidden_line;
        ASSERT_TRUE(start_delay_relay(relay.get(), server_->port(), 0));
        write_text_file(site_.dir + "/Wrenly.ini", "[Config]\nPOPPort=" + std::to_string(relay->port) + "\n");
        pages[i] = without_update_time(inbox_page("&start=0"));
        stop_delay_relay(relay.get());
        const RelayCounts counts = take_relay_counts(relay.get());
        SCOPED_TRACE(paths[i].hidden_line);
        EXPECT_EQ(counts.round_trips, paths[i].round_trips);
        EXPECT_EQ(counts.commands, 56);
        commands[i] = counts.client_bytes;
    }
    EXPECT_EQ(row_numbers(pages[0]).size(), 17u) << pages[0];
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_EQ(commands[0], commands[1]);
}

TEST_F(WrenlyInboxTest, OldestFirstWithoutSpamTags)
{
    std::vector<std::string> messages = numbered_messages(2, kRecipient);
    messages.push_back(plain_message("*** SPAM *** Buy now", kRecipient));
    add_mailbox(messages, "NewMessagesFirst=False\nRemoveSPAMTags=True\n");
    const std::string page = inbox_page("&start=0");
    EXPECT_EQ(row_numbers(page), (std::vector<int>{1, 2, 3}));
    EXPECT_THAT(page, HasSubstr(">Buy now</a>")) << page;
    EXPECT_THAT(page, Not(HasSubstr("*** SPAM ***")));
}

TEST_F(WrenlyInboxTest, PagingRowsAndLinks)
{
    add_mailbox(numbered_messages(7, kRecipient), "InboxRows=3\n");
    const struct {
        std::string paging;
        bool newest_first;
        std::vector<int> rows;
        int start, previous, middle, next, end;
    } cases[] = {
        {"", true, {3, 2, 1}, 7, 6, 3, 1, 1},  // no start: 1, the first full page
        {"&start=0", true, {7, 6, 5}, 7, 7, 3, 4, 1},
        {"&start=5", true, {5, 4, 3}, 7, 7, 3, 2, 1},
        {"&start=99", true, {7, 6, 5}, 7, 7, 3, 4, 1},
        {"&start=-4", true, {7, 6, 5}, 7, 7, 3, 4, 1},
        {"&start=5", false, {5, 6, 7}, 1, 2, 3, 7, 5},
        {"&start=0", false, {1, 2, 3}, 1, 1, 3, 4, 5},
    };
    for (const auto& c : cases) {
        write_text_file(site_.dir + "/Wrenly.ini", "[Config]\nPOPPort=" + std::to_string(server_->port()) +
                                                       "\nInboxRows=3\nNewMessagesFirst=" +
                                                       (c.newest_first ? "True" : "False") + "\n");
        const std::string page = inbox_page(c.paging);
        SCOPED_TRACE(c.paging + (c.newest_first ? " newest first" : " oldest first"));
        EXPECT_EQ(row_numbers(page), c.rows);
        EXPECT_EQ(paging_target(page, "Inbox Start"), c.start);
        EXPECT_EQ(paging_target(page, "Previous Page"), c.previous);
        EXPECT_EQ(paging_target(page, "Jump to Inbox Middle"), c.middle);
        EXPECT_EQ(paging_target(page, "Next Page"), c.next);
        EXPECT_EQ(paging_target(page, "Inbox End"), c.end);
    }
}

TEST_F(WrenlyInboxTest, NewMailMarkerOnAnOlderPage)
{
    add_mailbox(numbered_messages(7, kRecipient), "InboxRows=3\n");
    const std::string older = inbox_page("&start=3&top=5");
    EXPECT_THAT(older, HasSubstr("<a class=newmsg href=\"" + std::string(kScript) + "?action=inbox&start=7&sess=" +
                               token_ + "\"")) << older;
    EXPECT_THAT(older, HasSubstr(">*7 messages</a></i>"));
    EXPECT_THAT(older, HasSubstr("action=inbox&start=1&top=5&sess="));
    const std::string newest = inbox_page("&start=0&top=5");
    EXPECT_THAT(newest, Not(HasSubstr("newmsg")));
    EXPECT_THAT(newest, HasSubstr("&nbsp;7 messages"));
}

TEST_F(WrenlyInboxTest, EmptyMailbox)
{
    add_mailbox({});
    const std::string page = inbox_page("&start=0");
    EXPECT_THAT(page, HasSubstr("<b>No Messages</b>")) << page;
    EXPECT_THAT(page, HasSubstr(">Msg#</td>"));
    EXPECT_EQ(paging_target(page, "Inbox Start"), 0);
    EXPECT_TRUE(row_numbers(page).empty());
    EXPECT_EQ(server_->commands_received(user_), "STAT\r\nQUIT\r\n");
}

TEST_F(WrenlyInboxTest, SendAndSetupLinksFollowTheFilters)
{
    const struct {
        std::string config;
        bool send, setup;
    } cases[] = {
        {"", true, true},
        {"AdminFilter=10.0.0.1\n", true, false},
        {"SMTPFilter=10.0.0.1\n", false, true},
    };
    for (const auto& c : cases) {
        add_mailbox(numbered_messages(1, kRecipient), c.config);
        const std::string page = inbox_page();
        SCOPED_TRACE(c.config);
        EXPECT_EQ(Value(page, HasSubstr("?action=send&sess=" + token_ + "\"")), c.send);
        EXPECT_EQ(Value(page, HasSubstr("?action=setup&sess=" + token_ + "\"")), c.setup);
        EXPECT_THAT(page, HasSubstr("?action=purge&sess=" + token_ + "\""));
        EXPECT_THAT(page, HasSubstr("?action=logout&sess=" + token_ + "\""));
    }
}

TEST_F(WrenlyInboxTest, NoServerOnThePort)
{
    add_mailbox({});
    write_text_file(site_.dir + "/Wrenly.ini", "[Config]\nPOPPort=1\n");
    const std::string page = inbox_page();
    EXPECT_THAT(page, HasSubstr("Can't connect to remote server on the specified port")) << page;
    EXPECT_THAT(page, Not(HasSubstr("<table")));
}

// Dovecot holds back logins after a refused one: a server of its own.
TEST(WrenlyInboxLoginTest, RefusedLoginEndsThePageWithTheMessage)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.log_text();
    ASSERT_TRUE(server.add_user("carol", kPassword, {plain_message("hello", kRecipient)}));
    WrenlyMailSite site;
    ASSERT_TRUE(make_wrenly_mail_site(&site, server.port()));
    const std::string token = wrenly_session_token(site, "<b>carol</b>", kPassword);
    const ChildResult result = run_wrenly_get(site, "action=inbox&sess=" + token);
    remove_wrenly_mail_site(&site);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, HasSubstr("- Inbox - &lt;b&gt;carol&lt;/b&gt; on 127.0.0.1</title>")) << result.out;
    // Dovecot's own refusal (RFC 3206 [AUTH]) follows the designed text.
    EXPECT_THAT(result.out, HasSubstr("<h4><b>Invalid userid/password or mailbox is busy - refresh or retry<br>The "
                                      "server said: [AUTH] Authentication failed. (the server refused the user name "
                                      "or password)</b></h4>"));
    EXPECT_THAT(result.out, Not(HasSubstr("<b>carol</b>")));
    EXPECT_THAT(result.out, Not(HasSubstr("<table")));
}

// Names written as encoded words, folded over two lines, as Python's email
// package writes them: decoded as subjects are, tag included, the address
// still linked.
TEST_F(WrenlyInboxTest, EncodedSenderNamesAreDecoded)
{
    add_mailbox({read_mail_fixture("display_names.eml")});
    const std::string page = inbox_page();
    EXPECT_THAT(page, HasSubstr("<a class=\"a\" href=\"mailto:emile@example.org\">[UTF]\xC3\x89mile Zola de la...</a>"))
        << page;
    EXPECT_THAT(page, HasSubstr(">[UTF]Gr\xC3\xBC\xC3\x9F" "e</a>")) << page;
    EXPECT_THAT(page, Not(HasSubstr("=?utf-8?"))) << page;
}

}  // namespace
