// Twenty requests create the same new book at once, through the
// confirmation link or, for a book whose section names its own DataFile,
// by its first view: the book gets exactly one welcome record and a
// RecordCount of 1, and every request is answered with the book page.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/brindle_site.h"

namespace {

constexpr int kRequests = 20;

TEST(BrindleConcurrentCreation, OneWelcomeRecord)
{
    BrindleSite site = make_brindle_site();
    ASSERT_FALSE(site.program.empty());
    site.set("Config", "IPFilter", "127.0.0.1");
    site.set("Own", "DataFile", (site.dir + "/Own.dat").c_str());
    const struct {
        const char* book;
        std::string query;
    } cases[] = {
        {"Guest", "book=Guest&confirm=yes" + brindle_ft(site, "Guest", "create")},
        {"Own", "book=Own"},
    };
    for (const auto& c : cases) {
        std::vector<std::thread> workers;
        std::vector<ChildResult> results(kRequests);
        for (int i = 0; i < kRequests; ++i) {
            workers.emplace_back([&site, &c, &results, i] { results[i] = site.get(c.query); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (const ChildResult& result : results) {
            EXPECT_EQ(result.exit_code, 0) << c.book << "\n" << result.out;
            EXPECT_NE(result.out.find("Brindle Guestbook (1 entries)"), std::string::npos) << c.book << "\n"
                                                                                            << result.out;
        }
        EXPECT_EQ(brindle_entry_names(site, c.book), std::vector<std::string>{"Brindle author"}) << c.book;
        EXPECT_EQ(site.value(c.book, "RecordCount"), "1") << c.book;
    }
    remove_brindle_site(site);
}

}  // namespace
