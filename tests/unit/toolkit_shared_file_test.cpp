// Shared files (lock on the file at a path, positioned I/O) and the wildcard
// listing the guestbook's purge walks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "toolkit/files.h"

namespace {

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_scratch_dir(); }
    void TearDown() override { remove_scratch_dir(dir_); }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(SharedFileTest, LockOpensOnlyWhatIsThereUnlessAskedToCreate)
{
    const std::string data = path("Book.dat");
    // With false a missing file yields a closed handle and nothing is created on disk.
    SharedFile missing = lock_file_at(data.c_str(), false, 3);
    EXPECT_FALSE(is_open(missing));
    EXPECT_FALSE(file_exists(data.c_str()));

    SharedFile created = lock_file_at(data.c_str(), true, 3);
    ASSERT_TRUE(is_open(created));
    EXPECT_TRUE(created.locked);
    struct stat status {};
    ASSERT_EQ(stat(data.c_str(), &status), 0);
    // A file created here is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    close_shared_file(&created);
    EXPECT_FALSE(is_open(created));
    // Closing resets the handle, and a second close of the same handle must be accepted.
    close_shared_file(&created);
}

// Two opens of one file are two lock holders, as two processes would be.
TEST_F(SharedFileTest, BoundedLockGivesUpWhileAnotherHoldsIt)
{
    const std::string lock_path = path("Brindle.ini.lock");
    SharedFile holder = open_shared_file(lock_path.c_str(), true);
    ASSERT_TRUE(lock_shared_file(&holder));
    // The holder has already created the file, so the waiter opens it without asking for creation.
    // Opening succeeds while the lock is held; only locking is contested.
    SharedFile waiter = open_shared_file(lock_path.c_str(), false);
    ASSERT_TRUE(is_open(waiter));
    // The bounded attempt must return false and leave the handle unlocked, not wait until the
    // holder is done.
    EXPECT_FALSE(lock_shared_file_within(&waiter, 30));
    EXPECT_FALSE(waiter.locked);
    // Closing the holder releases its lock, after which a limit of 0 still makes one attempt and
    // succeeds.
    close_shared_file(&holder);
    EXPECT_TRUE(lock_shared_file_within(&waiter, 0));
    EXPECT_TRUE(waiter.locked);
    close_shared_file(&waiter);
}

TEST_F(SharedFileTest, PositionedWritesReadsAndCuts)
{
    const std::string data = path("Book.dat");
    SharedFile file = open_shared_file(data.c_str(), true);
    ASSERT_TRUE(is_open(file));
    // Opening alone takes no lock.
    EXPECT_FALSE(file.locked);
    ASSERT_TRUE(write_shared_file(file, "abcdef", 6, 0));
    // Two bytes at offset 2 overwrite in place, turning abcdef into abXYef, so the size stays 6.
    ASSERT_TRUE(write_shared_file(file, "XY", 2, 2));
    EXPECT_EQ(shared_file_size(file), 6);

    // Seven dashes and a terminator fill the buffer. Only three bytes remain from offset 3, so Yef
    // replaces the first three dashes and the rest stay; the short read still counts as success.
    char buffer[8] = "-------";
    EXPECT_TRUE(read_shared_file(file, buffer, 7, 3));
    EXPECT_STREQ(buffer, "Yef----");
    // Cutting at 4 drops "ef" and leaves the abXY read back below.
    EXPECT_TRUE(cut_shared_file(file, 4));
    EXPECT_TRUE(sync_shared_file(file));
    EXPECT_EQ(shared_file_size(file), 4);
    close_shared_file(&file);
    EXPECT_EQ(read_text_file(data), "abXY");

    SharedFile reader = open_shared_file_for_reading(data.c_str());
    ASSERT_TRUE(is_open(reader));
    // A handle opened for reading must refuse to write, which leaves the data as it was.
    EXPECT_FALSE(write_shared_file(reader, "z", 1, 0));
    close_shared_file(&reader);
}

TEST_F(SharedFileTest, EmptiedFileIsTruncatedAndRefusesALink)
{
    const std::string temp = path("Book.dat.$$$");
    write_text_file(temp, "old records");
    // The old content is gone as soon as the file is opened, before anything is written.
    SharedFile file = open_emptied_file(temp.c_str());
    ASSERT_TRUE(is_open(file));
    EXPECT_EQ(shared_file_size(file), 0);
    close_shared_file(&file);

    const std::string target = path("elsewhere");
    write_text_file(target, "keep");
    const std::string link_path = path("link.$$$");
    ASSERT_EQ(symlink(target.c_str(), link_path.c_str()), 0);
    // A symbolic link is refused before its target can be emptied; the check below confirms the
    // target keeps its text.
    EXPECT_FALSE(is_open(open_emptied_file(link_path.c_str())));
    EXPECT_EQ(read_text_file(target), "keep");
}

TEST_F(SharedFileTest, ListingMatchesNamesWithoutCase)
{
    for (const char* name : {"Brindle-1.tmp", "brindle-2.TMP", ".brindle-3.tmp", "other.tmp"}) {
        write_text_file(path(name), "x");
    }
    // The whole name must match, so "BRINDLE-*.tmp" skips the name with a leading dot, while a
    // leading * matches that dot or nothing at all. Expected names are in byte order: the dot,
    // then capitals, then small letters.
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"BRINDLE-*.tmp", {"Brindle-1.tmp", "brindle-2.TMP"}},
        {"*brindle-?.tmp", {".brindle-3.tmp", "Brindle-1.tmp", "brindle-2.TMP"}},
        {"*.bat", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names = list_matching_files(path(c.pattern).c_str());
        // The listing's order is not part of the check, so it is sorted before comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    const std::vector<std::string> all = list_matching_files(path("*").c_str());
    EXPECT_EQ(std::count(all.begin(), all.end(), "."), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), ".."), 0);
    // A missing directory, an empty pattern and null give an empty list rather than an error.
    EXPECT_TRUE(list_matching_files(path("missing/*").c_str()).empty());
    EXPECT_TRUE(list_matching_files("").empty());
    EXPECT_TRUE(list_matching_files(nullptr).empty());
}

}  // namespace
