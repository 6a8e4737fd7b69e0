// The book's Atom feed through the CGI interface, checked by Python's
// xml.etree against what RFC 4287 requires (tests/support/atom_feed_check.py).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "guestbook/data_file.h"
#include "tests/support/brindle_book_test.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/date_time.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kChecker[] = TEST_SOURCE_DIR "/tests/support/atom_feed_check.py";

class BrindleFeed : public BrindleBookTest {
protected:
    void add(const char* name, const char* message) const
    {
        const std::string data = site_.dir + "/Brindle.dat";
        ASSERT_GT(brindle::append_record(data.c_str(), brindle::make_record(now_epoch(), "10.1.1.1", name, "", message),
                                         site_.ini.c_str(), "Brindle"),
                  0);
    }

    // The feed's header block and body.
    std::pair<std::string, std::string> feed() const
    {
        const ChildResult result = site_.get("book=Brindle&feed");
        EXPECT_EQ(result.exit_code, 0);
        const std::size_t split = result.out.find("\n\n");
        EXPECT_NE(split, std::string::npos) << result.out;
        return {result.out.substr(0, split), split == std::string::npos ? "" : result.out.substr(split + 2)};
    }

    // The checker's report on the feed; a fault fails the test.
    std::string checked(const std::string& body) const
    {
        const ChildResult result = run_program(kChecker, {"PATH=/usr/bin:/bin"}, body);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err << "\n" << body;
        return result.out;
    }

};

TEST_F(BrindleFeed, NewestEntriesAsAValidAtomFeed)
{
    add("Zoë Ångström", "Grüße aus Köln <b>bold</b> & see www.example.org");
    add("Caf\xe9", "stored by an older version: na\xefve");
    add("李小龍", "你好 \x01 world");
    // U+FFFE and U+FFFF are valid UTF-8 but no XML character.
    add("Ed\xef\xbf\xbe\xef\xbf\xbf", "not\xef\xbf\xbf a character");
    const auto [headers, body] = feed();
    EXPECT_EQ(headers, "Content-type: application/atom+xml; charset=utf-8");
    const std::string report = checked(body);
    EXPECT_THAT(report, HasSubstr("valid"));
    const char* expected[] = {
        "\tEd\t",
        "\tnot a character",
        "\t李小龍\t",
        "\t你好  world",
        "\tCafé\t",
        "na\xc3\xafve",
        "\tZoë Ångström\t",
        "Grüße aus Köln &lt;b&gt;bold&lt;/b&gt; & see <a href=\"http://www.example.org\">www.example.org</a>",
        "\tfirst\t",
    };
    for (const char* part : expected) {
        EXPECT_THAT(report, HasSubstr(part)) << part;
    }
    EXPECT_LT(report.find("李小龍"), report.find("Zoë"));
    EXPECT_THAT(report, HasSubstr("entry\ttag:localhost,1970-01-01:Brindle/19700101T000000/1\tfirst\t"
                                  "1970-01-01T00:00:00"));
    EXPECT_THAT(report, HasSubstr("tag:localhost," + std::string(format_time("Y-m-d", now_epoch())) + ":Brindle/"));
    // The same entries keep their ids.
    EXPECT_EQ(checked(feed().second), report);
    // The book page names its feed.
    EXPECT_THAT(site_.get("").out, HasSubstr("<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Atom "
                                             "feed\" href=\"/cgi-bin/brindle?book=Brindle&amp;feed\">"));
}

TEST_F(BrindleFeed, FeedEntriesLimitsTheFeed)
{
    for (int i = 2; i <= 25; ++i) {
        add(("n" + std::to_string(i)).c_str(), "m");
    }
    const std::string report = checked(feed().second);
    EXPECT_THAT(report, HasSubstr("/25\tn25\t"));
    EXPECT_THAT(report, HasSubstr("/6\tn6\t"));
    EXPECT_THAT(report, Not(HasSubstr("/5\tn5\t")));
    site_.set("Brindle", "FeedEntries", "2");
    const std::string two = checked(feed().second);
    EXPECT_THAT(two, HasSubstr("/24\tn24\t"));
    EXPECT_THAT(two, Not(HasSubstr("n23")));
}

// A locked book's feed is the offline page, whatever other keys the query
// carries: the administration's "admin" key opens only its own pages.
TEST_F(BrindleFeed, LockedBookFeedIsOffline)
{
    site_.set("Brindle", "Locked", "True");
    for (const char* query : {"book=Brindle&feed", "book=Brindle&feed&admin", "admin&book=Brindle&feed",
                              "book=Brindle&feed&admin&pos=1"}) {
        const ChildResult result = site_.get(query);
        EXPECT_THAT(result.out, StartsWith("Content-type: text/html")) << query;
        EXPECT_THAT(result.out, HasSubstr("The guestbook is temporarily offline")) << query;
        EXPECT_THAT(result.out, Not(HasSubstr("<feed"))) << query;
    }
    EXPECT_THAT(site_.get("book=Brindle&admin").out, HasSubstr("is locked - use")) << "administration still works";
}

}  // namespace
