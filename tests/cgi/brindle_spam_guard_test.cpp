// The entry form's trap (honeypot field and time stamp), the link limit and
// the rate limit through the CGI interface: what is refused, with which
// page, and the reason each refusal leaves in the book's log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/brindle_book_test.h"
#include "tests/support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kTrapRefusal[] = "Either your session has timed-out or you are blocked from posting<p>Go back and try again";
constexpr char kRateRefusal[] = "Too many entries from your address - please wait a few minutes";

class BrindleSpamGuard : public BrindleBookTest {
protected:
    // The stamp a page made for the poster of post_from's tests.
    std::string stamp(long long seconds_ago, const char* book = "Brindle", const char* address = "10.0.0.7") const
    {
        return brindle_form_stamp(site_.dir, book, seconds_ago, address);
    }

    ChildResult post_from(const char* address, const Fields& fields) const
    {
        return site_.post("", fields, {{"REMOTE_ADDR", address}});
    }

};

TEST_F(BrindleSpamGuard, FormCarriesTheTrapFieldAndAStamp)
{
    const std::string page = site_.get("").out;
    EXPECT_THAT(page, HasSubstr("<div class=trap><label for=\"homepage\" aria-hidden=\"true\">"));
    EXPECT_THAT(page, HasSubstr("name=\"homepage\" value=\"\" tabindex=\"-1\" autocomplete=\"off\">"));
    EXPECT_THAT(page, HasSubstr("<input type=\"hidden\" name=\"stamp\" value=\""));
    site_.set("Brindle", "SpamTrap", "False");
    EXPECT_THAT(site_.get("").out, Not(HasSubstr("homepage")));
}

TEST_F(BrindleSpamGuard, TrappedPostsAreRefusedWithTheirReason)
{
    // Ten minutes, so a slow run cannot age a stamp past the limit.
    site_.set("Brindle", "MinSecondsToPost", "600");
    const std::string good = stamp(30);
    std::string forged = good;
    forged.back() = forged.back() == '0' ? '1' : '0';
    const struct {
        Fields extra;
        const char* reason;
    } cases[] = {
        {{{"homepage", "http://spam.example"}, {"stamp", good}}, "honeypot"},
        {{{"stamp", ""}}, "token"},
        {{{"stamp", forged}}, "token"},
        {{{"stamp", "12345"}}, "token"},
        {{{"stamp", stamp(30, "Other")}}, "token"},
        // A stamp serves the visitor it was made for only.
        {{{"stamp", stamp(30, "Brindle", "10.0.0.8")}}, "token"},
        {{{"stamp", stamp(86401)}}, "token"},
        {{{"stamp", stamp(0)}}, "too-fast"},
        {{{"stamp", stamp(590)}}, "too-fast"},
    };
    for (const auto& c : cases) {
        Fields fields = {{"name", "Robot"}, {"message", "hello"}};
        fields.insert(fields.end(), c.extra.begin(), c.extra.end());
        const ChildResult result = post_from("10.0.0.7", fields);
        EXPECT_EQ(result.exit_code, 1) << c.reason;
        EXPECT_THAT(result.out, HasSubstr(kTrapRefusal)) << c.reason << "\n" << result.out;
        EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"10.0.0.7\",\"Post-Refused\",\"" + std::string(c.reason)))
            << c.reason;
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "1");

    site_.set("Brindle", "MinSecondsToPost", "");
    EXPECT_THAT(post_from("10.0.0.7", {{"name", "Ann"}, {"message", "hi"}, {"homepage", ""}, {"stamp", stamp(3)}}).out,
                HasSubstr("(2 entries)"));
    site_.set("Brindle", "MinSecondsToPost", "0");
    EXPECT_THAT(post_from("10.0.0.7", {{"name", "Bo"}, {"message", "hi"}, {"stamp", stamp(0)}}).out,
                HasSubstr("(3 entries)"));
    site_.set("Brindle", "SpamTrap", "False");
    EXPECT_THAT(post_from("10.0.0.7", {{"name", "Cy"}, {"message", "hi"}, {"stamp", ""}}).out,
                HasSubstr("(4 entries)"));
}

TEST_F(BrindleSpamGuard, MessagesWithTooManyLinksAreRefused)
{
    const struct {
        const char* message;
        bool refused;
    } cases[] = {
        {"see http://a.example, https://b.example and www.c.example", false},
        {"<a href=\"http://a.example\">http://a.example</a> www.b.example ftp://c.example", false},
        {"http://a.example https://b.example www.c.example ftp://d.example", true},
        {"<a href=x>1</a><A\nhref=y>2</A><a href=z>3</a> and http://d.example", true},
        {"mywww.example nothttp://x and http://a.example", false},
        // Whatever becomes an anchor counts, however it is spelt.
        {"xhttp://a.example xhttp://b.example mailto:c@example.org mailto:d@example.org", true},
        {"<a/href=x>1</a><a/href=y>2</a><a/href=z>3</a><a/href=w>4</a>", true},
        {"<a\thref=x>1</a><a\fhref=y>2</a><a/href=z>3</a><a\rhref=w>4</a>", true},
        {"mailto:a@example.org xwww.b.example xhttp://c.example http://d.example", true},
    };
    for (const auto& c : cases) {
        const ChildResult result = post_from("10.0.0.8", {{"name", "Ann"}, {"message", c.message}});
        EXPECT_EQ(result.out.find("holds too many links - at most 3 are allowed") != std::string::npos, c.refused)
            << c.message << "\n" << result.out;
    }
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "4");
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"10.0.0.8\",\"Post-Refused\",\"links\""));
    site_.set("Brindle", "MaxLinks", "0");
    EXPECT_THAT(post_from("10.0.0.8", {{"name", "Ann"}, {"message", cases[2].message}}).out,
                HasSubstr("(5 entries)"));
}

TEST_F(BrindleSpamGuard, PostsPerAddressWithinTheWindow)
{
    site_.set("Brindle", "PostsPerAddress", "2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_THAT(post_from("10.0.0.9", {{"name", "Ann"}, {"message", "hi"}}).out, HasSubstr("entries)"));
    }
    const ChildResult third = post_from("10.0.0.9", {{"name", "Ann"}, {"message", "hi"}});
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_THAT(third.out, HasSubstr(kRateRefusal));
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"10.0.0.9\",\"Post-Refused\",\"rate\""));
    EXPECT_THAT(post_from("10.0.0.10", {{"name", "Bo"}, {"message", "hi"}}).out, HasSubstr("(4 entries)"));
    // Loopback is exempt, as from the keyword block.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(site_.post("", {{"name", "Local"}, {"message", "hi"}}).out, HasSubstr("entries)"));
    }
    // Posts older than the window no longer count.
    write_text_file(site_.dir + "/Brindle.dat.posts", "10.0.0.9 1000\n10.0.0.9 1001\n");
    EXPECT_THAT(post_from("10.0.0.9", {{"name", "Ann"}, {"message", "later"}}).out, HasSubstr("(8 entries)"));
    EXPECT_EQ(site_.value("Brindle", "PostWindowMinutes"), "(absent)");
}

}  // namespace
