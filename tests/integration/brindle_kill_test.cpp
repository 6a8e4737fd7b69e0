// Sixteen writers post while an administrator deletes the oldest entries
// and a killer sends SIGKILL to writers and to the administrator at random
// moments. Afterwards the data file holds whole records only, every post
// whose page came back whole is stored, RecordCount matches the file after
// the next request, and the book is not left offline.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "guestbook/data_file.h"
#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kWriters = 16;
constexpr int kPosts = 2000;
constexpr int kKills = 40;
// More than the administrator can delete, so that record 1 is always one of
// them and no post is deleted.
constexpr int kOldEntries = 150;

// Long enough that a torn record would show.
std::string message_of(const std::string& name)
{
    std::string message;
    while (message.size() < 3000) {
        message += name + " was here. ";
    }
    return message;
}

std::string old_name(int i) { return "old" + std::to_string(i); }

void write_old_entries(const BrindleSite& site)
{
    std::string bytes;
    for (int i = 1; i <= kOldEntries; ++i) {
        const brindle::GuestbookRecord record =
            brindle::make_record(0, "10.1.1.1", old_name(i).c_str(), "", message_of(old_name(i)).c_str());
        bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    write_text_file(site.dir + "/Brindle.dat", bytes);
    site.set("Config", "IPFilter", "127.0.0.1");
    site.set("Brindle", "RecordCount", std::to_string(kOldEntries).c_str());
    site.set("Brindle", "Locked", "False");
}

bool page_is_whole(const ChildResult& result, const char* mark)
{
    const std::size_t end = result.out.rfind("</html>");
    return result.out.find(mark) != std::string::npos && end != std::string::npos &&
           result.out.find_first_not_of("\r\n", end + 7) == std::string::npos;
}

// The processes now running, by slot (writers 0..15, the administrator 16),
// so that the killer can pick one.
class Running {
public:
    void set(int slot, pid_t pid)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        pids_[slot] = pid;
    }
    // Kills the process in slot, when there is one; true when it was sent.
    bool kill_slot(int slot)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return pids_[slot] > 0 && ::kill(pids_[slot], SIGKILL) == 0;
    }

private:
    std::mutex mutex_;
    pid_t pids_[kWriters + 1] = {};
};

struct Tally {
    std::atomic<int> next_post{0};
    std::atomic<int> posts{0};
    std::atomic<int> acknowledged{0};
    std::atomic<int> deletions{0};
    std::atomic<int> writer_kills{0};
    std::atomic<int> administrator_kills{0};
    std::atomic<bool> writing{true};
    std::atomic<bool> killing{true};
};

ChildResult run_in_slot(Running* running, int slot, RunningProgram program)
{
    running->set(slot, program.pid);
    ChildResult result = finish_program(&program);
    running->set(slot, -1);
    return result;
}

// kPosts posts, and more while the killer is not done yet (at most twice as
// many).
void write_posts(const BrindleSite& site, Running* running, Tally* tally, int slot, std::vector<std::string>* stored)
{
    for (int n = tally->next_post++; n < kPosts || (tally->killing && n < 2 * kPosts); n = tally->next_post++) {
        ++tally->posts;
        const std::string name = "w" + std::to_string(slot) + "-" + std::to_string(n);
        const ChildResult result =
            run_in_slot(running, slot, site.start_post("", {{"name", name}, {"message", message_of(name)}}));
        if (page_is_whole(result, "entries)")) {
            stored->push_back(name);
            ++tally->acknowledged;
        }
    }
}

void delete_oldest(const BrindleSite& site, Running* running, Tally* tally, const std::string& ft)
{
    for (int attempt = 0; attempt < kOldEntries && tally->writing; ++attempt) {
        const ChildResult result = run_in_slot(
            running, kWriters,
            site.start_get("admin&delete&pos=1&confirm=yes" + brindle_entry(site, "Brindle", 1) + ft));
        tally->deletions += page_is_whole(result, "Guestbook Administration");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Spreads the kills over the expected run: the pause before each is random,
// on average the time left (from the posting rate so far) over a few more
// than the kills left, so that they tend to be done before the posts.
void kill_at_random(Running* running, Tally* tally)
{
    std::mt19937 random(std::random_device{}());
    const auto start = std::chrono::steady_clock::now();
    for (int kills = 0; kills < kKills && tally->writing;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int posted = tally->next_post.load();
        const double left = posted < 50 ? 1.0 : elapsed * (kPosts - posted) / posted;
        const double mean = std::max(left, 0.1) / (kKills - kills + 4);
        std::uniform_real_distribution<double> pause(0.0, 2.0 * mean);
        std::this_thread::sleep_for(std::chrono::duration<double>(pause(random)));
        // One kill in three goes to the administrator.
        const bool administrator = random() % 3 == 0;
        const int slot = administrator ? kWriters : static_cast<int>(random() % kWriters);
        if (running->kill_slot(slot)) {
            ++kills;
            ++(administrator ? tally->administrator_kills : tally->writer_kills);
        }
    }
    tally->killing = false;
}

int count_lines_with(const std::string& text, const std::string& mark)
{
    int count = 0;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        ++count;
    }
    return count;
}

TEST(BrindleKill, KilledWritersAndDeletionsLoseNoAnsweredPost)
{
    // A kill loses nothing that the page cache holds: the disk's flushes
    // would only slow the test down.
    BrindleSite site = make_brindle_site(memory_scratch_parent());
    ASSERT_FALSE(site.program.empty());
    write_old_entries(site);
    const std::string ft = brindle_ft(site, "Brindle", "delete");

    Running running;
    Tally tally;
    std::vector<std::vector<std::string>> stored(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back(write_posts, std::cref(site), &running, &tally, w, &stored[w]);
    }
    std::thread administrator(delete_oldest, std::cref(site), &running, &tally, std::cref(ft));
    std::thread killer(kill_at_random, &running, &tally);
    for (std::thread& writer : writers) {
        writer.join();
    }
    tally.writing = false;
    administrator.join();
    killer.join();

    // The next request puts right whatever the last kill left.
    const ChildResult page = site.get("");
    EXPECT_TRUE(page_is_whole(page, "entries)")) << page.out;
    EXPECT_EQ(page.out.find("temporarily offline"), std::string::npos);
    EXPECT_EQ(site.value("Brindle", "Locked"), "False");
    EXPECT_FALSE(std::filesystem::exists(site.dir + "/Brindle.dat.compacting"));

    const std::string bytes = site.file("Brindle.dat");
    ASSERT_EQ(bytes.size() % brindle::kRecordSize, 0u);
    EXPECT_EQ(site.value("Brindle", "RecordCount"), std::to_string(bytes.size() / brindle::kRecordSize));
    std::set<std::string> names;
    for (std::size_t offset = 0; offset < bytes.size(); offset += brindle::kRecordSize) {
        brindle::GuestbookRecord record;
        std::memcpy(&record, bytes.data() + offset, sizeof(record));
        brindle::RecordText text;
        brindle::read_record_text(record, &text);
        const std::string name = text.name;
        EXPECT_EQ(text.message, message_of(name)) << "record " << offset / brindle::kRecordSize + 1;
        EXPECT_TRUE(names.insert(name).second) << name << " is stored twice";
    }
    for (const std::vector<std::string>& posted : stored) {
        for (const std::string& name : posted) {
            EXPECT_EQ(names.count(name), 1u) << name << " was answered but is missing";
        }
    }
    const int recoveries = count_lines_with(site.file("Brindle.csv"), "Compaction-Recovered");
    std::printf("posts %d, answered %d, deletions answered %d, kills %d (writers %d, administrator %d), "
                "compactions recovered %d, records %zu\n",
                tally.posts.load(), tally.acknowledged.load(), tally.deletions.load(),
                tally.writer_kills.load() + tally.administrator_kills.load(), tally.writer_kills.load(),
                tally.administrator_kills.load(), recoveries, names.size());
    EXPECT_EQ(tally.writer_kills + tally.administrator_kills, kKills);
    remove_brindle_site(site);
}

}  // namespace
