// Many visitors post through the program at once while two administrators
// delete the oldest entries: every post that was answered with the book
// page is stored, one refused with the offline page (the book is locked
// while it is compacted) is not, only the deleted entries are gone and
// RecordCount matches the data file. And posters from two addresses racing
// past the rate limit get exactly their allowance stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "guestbook/data_file.h"
#include "tests/support/brindle_site.h"

namespace {

// Drives the guestbook program with parallel requests from threads and compares what the answers
// claimed with what ended up in the book. Each test seeds a fresh site, starts its workers, joins
// them all and only then reads the entries, settings or log. The answers are the source of the
// expected result: the first test collects the names whose posts were answered with the book page,
// the second counts accepted and refused posts per address.
constexpr int kPosters = 8;
constexpr int kPostsEach = 6;
constexpr int kAdministrators = 2;
// Also the number of seeded old entries, so the deletions use up exactly those. It must divide
// evenly by kAdministrators: 6 / 2 gives each administrator 3.
constexpr int kDeletions = 6;

TEST(BrindleConcurrentPosting, OnlyDeletedEntriesAreGone)
{
    BrindleSite site = make_brindle_site();
    ASSERT_FALSE(site.program.empty());
    std::vector<std::string> old_names;
    for (int i = 1; i <= kDeletions; ++i) {
        old_names.push_back("old" + std::to_string(i));
    }
    add_brindle_entries(site, "Brindle", old_names);

    const std::string ft = brindle_ft(site, "Brindle", "delete");
    std::vector<std::thread> workers;
    std::vector<std::set<std::string>> stored(kPosters);
    std::vector<int> unexpected(kPosters + 1, 0);
    for (int p = 0; p < kPosters; ++p) {
        workers.emplace_back([&site, &stored, &unexpected, p] {
            for (int j = 0; j < kPostsEach; ++j) {
                const std::string name = "p" + std::to_string(p) + "-" + std::to_string(j);
                const ChildResult result = site.post("", {{"name", name}, {"message", "busy"}});
                if (result.out.find("entries)") != std::string::npos) {
                    stored[p].insert(name);
                } else if (result.out.find("temporarily offline") == std::string::npos) {
                    ++unexpected[p];
                }
            }
        });
    }
    // Two administrators; record 1 is always one of the old entries, as new
    // ones go to the end. A confirmation names its entry: when the other
    // administrator deleted it first, it deletes nothing and is made again.
    for (int a = 0; a < kAdministrators; ++a) {
        workers.emplace_back([&site, &unexpected, &ft] {
            for (int d = 0; d < kDeletions / kAdministrators; ++d) {
                for (;;) {
                    const ChildResult result =
                        site.get("admin&delete&pos=1&confirm=yes" + brindle_entry(site, "Brindle", 1) + ft);
                    if (result.out.find("is no longer the entry") != std::string::npos)
                        continue;
                    unexpected[kPosters] += result.exit_code != 0 ||
                                            result.out.find("Guestbook Administration") == std::string::npos;
                    break;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(std::count(unexpected.begin(), unexpected.end(), 0), kPosters + 1);

    const std::vector<std::string> names = brindle_entry_names(site, "Brindle");
    EXPECT_EQ(site.value("Brindle", "RecordCount"), std::to_string(names.size()));
    EXPECT_EQ(site.value("Brindle", "Locked"), "False");
    std::set<std::string> expected;
    for (const std::set<std::string>& posted : stored) {
        expected.insert(posted.begin(), posted.end());
    }
    EXPECT_GT(expected.size(), 0u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size());
    remove_brindle_site(site);
}

TEST(BrindleConcurrentPosting, RateLimitHoldsAcrossConcurrentPosters)
{
    // The test configures no limit itself, so this must equal the one the program applies.
    constexpr int kPostsPerAddress = 5;
    constexpr int kThreadsPerAddress = 12;
    const char* addresses[] = {"10.2.0.1", "10.2.0.2"};
    BrindleSite site = make_brindle_site();
    ASSERT_FALSE(site.program.empty());
    add_brindle_entries(site, "Brindle", {"first"});
    // Atomic because the twelve threads of an address share its counter.
    std::atomic<int> stored[2] = {0, 0};
    std::atomic<int> refused[2] = {0, 0};
    std::vector<std::thread> workers;
    for (int a = 0; a < 2; ++a) {
        for (int t = 0; t < kThreadsPerAddress; ++t) {
            // The address index is captured by value because the loop moves on while the thread
            // runs.
            workers.emplace_back([&, a] {
                const ChildResult result =
                    site.post("", {{"name", "Racer"}, {"message", "quick"}}, {{"REMOTE_ADDR", addresses[a]}});
                if (result.out.find("entries)") != std::string::npos) {
                    ++stored[a];
                } else if (result.out.find("Too many entries from your address - please wait a few minutes") !=
                           std::string::npos) {
                    // Any other answer is counted nowhere, so the totals of 5 stored and 7 refused
                    // then fall short.
                    ++refused[a];
                }
            });
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int a = 0; a < 2; ++a) {
        EXPECT_EQ(stored[a], kPostsPerAddress) << addresses[a];
        EXPECT_EQ(refused[a], kThreadsPerAddress - kPostsPerAddress) << addresses[a];
    }
    // The seeded entry plus five from each address: 1 + 2 * 5 = 11.
    EXPECT_EQ(brindle_entry_names(site, "Brindle").size(), 1u + 2 * kPostsPerAddress);
    EXPECT_EQ(site.value("Brindle", "RecordCount"), std::to_string(1 + 2 * kPostsPerAddress));
    const std::string log = site.file("Brindle.csv");
    std::size_t rate_lines = 0;
    // Every refusal must also leave a log line, 2 * (12 - 5) = 14 in all. Searching on from at + 1
    // keeps a match from being found twice.
    for (std::size_t at = log.find("\"Post-Refused\",\"rate\""); at != std::string::npos;
         at = log.find("\"Post-Refused\",\"rate\"", at + 1)) {
        ++rate_lines;
    }
    EXPECT_EQ(rate_lines, static_cast<std::size_t>(2 * (kThreadsPerAddress - kPostsPerAddress)));
    remove_brindle_site(site);
}

}  // namespace
