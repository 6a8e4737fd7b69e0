// Requests that change a book must come from its own pages: the "ft" token
// of the book, the action and the day (or the day before), and no request
// of another site. Tokens are made here independently (tests/support) from
// the key the program keeps in Brindle.key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Names = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kRefusal[] = "This request did not come from this guestbook's own pages - go back, reload and retry";

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// One state-changing request: its query before the token, its form (a POST
// when not empty) and whether it took effect.
struct Change {
    const char* action;
    std::string query;
    Fields fields;
    std::function<bool(const BrindleSite&)> took_effect;
};

// The deletion names the entry it was made for, as the confirmation page does.
std::vector<Change> every_change(const BrindleSite& site)
{
    return {
        {"lock", "admin&lock", {}, [](const BrindleSite& s) { return s.value("Brindle", "Locked") == "True"; }},
        {"unlock", "admin&unlock", {}, [](const BrindleSite& s) { return s.value("Brindle", "Locked") == "False"; }},
        {"delete", "admin&delete&pos=1&confirm=yes" + brindle_entry(site, "Brindle", 1), {},
         [](const BrindleSite& s) { return brindle_entry_names(s, "Brindle") != Names{"a", "b", "c"}; }},
        {"setup", "book=Brindle&setup", {{"tw", "300"}, {"ac", "on"}},
         [](const BrindleSite& s) { return s.value("Brindle", "TableWidth") != "(absent)"; }},
        {"keywords", "book=Brindle&keywords", {{"text", "hello\r\n"}},
         [](const BrindleSite& s) { return fs::exists(s.dir + "/Brindle-keywords.txt"); }},
        {"blockfilter", "book=Brindle&blockfilter", {{"text", "10.0.0.1\r\n"}},
         [](const BrindleSite& s) { return fs::exists(s.dir + "/Brindle-ipblock.txt"); }},
        {"create", "book=Guest&confirm=yes", {}, [](const BrindleSite& s) { return fs::exists(s.dir + "/Guest.dat"); }},
    };
}

class BrindleForgery : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_ = make_brindle_site();
        ASSERT_FALSE(site_.program.empty());
        add_brindle_entries(site_, "Brindle", {"a", "b", "c"});
        // The keyword list would otherwise be made by every request.
        site_.set("Brindle", "SpamFilter", "False");
    }
    void TearDown() override { remove_brindle_site(site_); }

    ChildResult run(const Change& change, const std::string& token,
                    const std::map<std::string, std::string>& headers = {}) const
    {
        const std::string query = change.query + (token.empty() ? "" : "&ft=" + token);
        return change.fields.empty() ? site_.get(query, headers) : site_.post(query, change.fields, headers);
    }

    void expect_refused(const Change& change, const ChildResult& result, const std::string& why) const
    {
        EXPECT_EQ(result.exit_code, 1) << change.action << " " << why;
        EXPECT_THAT(result.out, HasSubstr(kRefusal)) << change.action << " " << why << "\n" << result.out;
        EXPECT_FALSE(change.took_effect(site_)) << change.action << " " << why;
        EXPECT_EQ(count_of(site_.file("Brindle.csv"),
                           std::string("\"127.0.0.1\",\"Forgery-Denied\",\"") + change.action + "\"\r\n"),
                  1)
            << change.action << " " << why;
        EXPECT_FALSE(fs::exists(site_.dir + "/Guest.csv")) << change.action << " " << why;
    }

    void reset_log() const { fs::remove(site_.dir + "/Brindle.csv"); }

    BrindleSite site_;
};

TEST_F(BrindleForgery, EveryChangeNeedsItsOwnToken)
{
    for (const Change& change : every_change(site_)) {
        const std::string book = change.action == std::string("create") ? "Guest" : "Brindle";
        const std::string other_action = change.action == std::string("lock") ? "unlock" : "lock";
        const struct {
            const char* why;
            std::string token;
        } forged[] = {
            {"no token", ""},
            {"wrong token", std::string(64, 'a')},
            {"cut token", brindle_forgery_token(site_.dir, book, change.action).substr(0, 63)},
            {"two days old", brindle_forgery_token(site_.dir, book, change.action, 2)},
            {"another book's", brindle_forgery_token(site_.dir, book + "2", change.action)},
            {"another action's", brindle_forgery_token(site_.dir, book, other_action)},
        };
        for (const auto& f : forged) {
            reset_log();
            expect_refused(change, run(change, f.token), f.why);
        }
        site_.set("Brindle", "Locked", change.action == std::string("unlock") ? "True" : "");
        const ChildResult result = run(change, brindle_forgery_token(site_.dir, book, change.action, 1));
        EXPECT_EQ(result.exit_code, 0) << change.action << " with yesterday's token\n" << result.out;
        EXPECT_TRUE(change.took_effect(site_)) << change.action << " with yesterday's token";
        site_.set("Brindle", "Locked", "");
    }
}

TEST_F(BrindleForgery, RequestsOfAnotherSiteAreRefused)
{
    const struct {
        std::map<std::string, std::string> headers;
        bool refused;
    } cases[] = {
        {{{"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
        {{{"HTTP_SEC_FETCH_SITE", "Same-Site"}}, true},
        {{{"HTTP_ORIGIN", "http://127.0.0.2:8080"}}, true},
        {{{"HTTP_ORIGIN", "http://localhost.evil.example"}}, true},
        {{{"HTTP_ORIGIN", "http://localhost:8080"}}, true},
        {{{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://LOCALHOST"}}, false},
        {{{"HTTP_SEC_FETCH_SITE", "none"}}, false},
        {{{"HTTP_ORIGIN", "http://localhost:80"}}, false},
        {{{"HTTP_ORIGIN", "null"}}, false},
    };
    for (const Change& change : every_change(site_)) {
        const std::string book = change.action == std::string("create") ? "Guest" : "Brindle";
        for (const auto& c : cases) {
            reset_log();
            site_.set("Brindle", "Locked", change.action == std::string("unlock") ? "True" : "");
            const ChildResult result = run(change, brindle_forgery_token(site_.dir, book, change.action), c.headers);
            const std::string why = c.headers.begin()->first + "=" + c.headers.begin()->second;
            if (c.refused) {
                expect_refused(change, result, why);
                continue;
            }
            EXPECT_EQ(result.exit_code, 0) << change.action << " " << why << "\n" << result.out;
            EXPECT_TRUE(change.took_effect(site_)) << change.action << " " << why;
            // Undo, so that the next case can show an effect again.
            fs::remove(site_.dir + "/Guest.dat");
            fs::remove(site_.dir + "/Brindle-keywords.txt");
            fs::remove(site_.dir + "/Brindle-ipblock.txt");
            site_.set("Brindle", "TableWidth", "");
            fs::remove(site_.dir + "/Brindle.dat");
            add_brindle_entries(site_, "Brindle", {"a", "b", "c"});
        }
    }
}

// Read-only administration pages need no token but must not be reached
// from another site either.
TEST_F(BrindleForgery, ReadOnlyAdministrationPages)
{
    for (const char* query : {"admin&pos=2", "book=Brindle&setup", "keywords", "blockfilter", "admin&delete&pos=1"}) {
        const ChildResult own = site_.get(query);
        EXPECT_EQ(own.exit_code, 0) << query;
        EXPECT_THAT(own.out, Not(HasSubstr(kRefusal))) << query;
        const ChildResult foreign = site_.get(query, {{"HTTP_SEC_FETCH_SITE", "cross-site"}});
        EXPECT_EQ(foreign.exit_code, 1) << query;
        EXPECT_THAT(foreign.out, HasSubstr(kRefusal)) << query;
    }
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "b", "c"}));
}

TEST_F(BrindleForgery, KeyIsMadeOnceWithModeSixHundred)
{
    const std::string key = site_.dir + "/Brindle.key";
    ASSERT_FALSE(fs::exists(key));
    const ChildResult page = site_.get("admin");
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    const std::string lock = brindle_forgery_token(site_.dir, "Brindle", "lock");
    EXPECT_THAT(page.out, HasSubstr("?admin&lock&book=Brindle&ft=" + lock + "\">Lock</a>")) << page.out;
    const std::string first = site_.file("Brindle.key");
    EXPECT_THAT(site_.get("admin").out, HasSubstr(lock));
    EXPECT_EQ(site_.file("Brindle.key"), first);
}

}  // namespace
