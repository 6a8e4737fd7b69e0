// Many processes append to one book at once, while another deletes and
// compacts: no entry is lost and RecordCount matches the file.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "guestbook/book_settings.h"
#include "guestbook/data_file.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/config.h"

namespace {

constexpr int kWriters = 12;
constexpr int kEntriesEach = 15;
constexpr int kDeletions = 6;

class BrindleConcurrentAppend : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        data_ = dir_ + "/Book.dat";
        ini_ = dir_ + "/Brindle.ini";
        ASSERT_EQ(pipe(start_), 0);
    }
    void TearDown() override { remove_scratch_dir(dir_); }

    // Forks a child that waits for the start signal, runs body and exits
    // with its result.
    pid_t spawn(const std::function<int()>& body)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            close(start_[1]);
            char go = 0;
            const ssize_t got = read(start_[0], &go, 1);
            _exit(got == 0 ? body() : 2);
        }
        return pid;
    }

    int append_entries(int writer) const
    {
        for (int j = 0; j < kEntriesEach; ++j) {
            const std::string name = std::to_string(writer) + "-" + std::to_string(j);
            const brindle::GuestbookRecord record =
                brindle::make_record(0, "10.0.0.1", name.c_str(), "", "concurrent entry");
            if (brindle::append_record(data_.c_str(), record, ini_.c_str(), "Book") < 1) {
                return 1;
            }
        }
        return 0;
    }

    // The delete flow: mend RecordCount from the file (posts write theirs
    // after letting the lock go), blank the oldest record and compact,
    // holding the lock (which moves to the new file) until RecordCount is
    // written.
    int delete_oldest() const
    {
        int deleted = 0;
        while (deleted < kDeletions) {
            SharedFile lock = brindle::lock_data_file(data_.c_str(), true);
            if (!is_open(lock)) {
                return 1;
            }
            int count = brindle::mend_record_count(lock, ini_.c_str(), "Book");
            if (count >= 1) {
                brindle::blank_record(data_.c_str(), 1, count);
                if (!brindle::compact_data_file(data_.c_str(), &count, &lock).empty() ||
                    !config_set_int(ini_.c_str(), "Book", "RecordCount", count)) {
                    return 1;
                }
                ++deleted;
            }
            close_shared_file(&lock);
            usleep(1000);
        }
        return 0;
    }

    std::string dir_, data_, ini_;
    int start_[2] = {-1, -1};
};

TEST_F(BrindleConcurrentAppend, NoEntryIsLost)
{
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        children.push_back(spawn([this, i] { return append_entries(i); }));
    }
    children.push_back(spawn([this] { return delete_oldest(); }));
    close(start_[0]);
    close(start_[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
    }

    const int expected = kWriters * kEntriesEach - kDeletions;
    EXPECT_EQ(brindle::read_record_count(ini_.c_str(), "Book"), expected);
    const std::string bytes = read_text_file(data_);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(expected) * brindle::kRecordSize);
    std::set<std::string> names;
    for (int n = 0; n < expected; ++n) {
        const char* record = bytes.data() + static_cast<size_t>(n) * brindle::kRecordSize;
        EXPECT_STREQ(record + 18, "10.0.0.1") << "record " << n + 1;
        EXPECT_STREQ(record + 93, "concurrent entry") << "record " << n + 1;
        names.insert(record + 33);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(expected));
}

}  // namespace
