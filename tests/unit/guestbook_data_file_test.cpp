// The book data file: record layout, appends with RecordCount, blanking and
// compaction with the backup, and the base name of the backup file.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "guestbook/book_page.h"
#include "guestbook/data_file.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/config.h"
#include "toolkit/date_time.h"

namespace {

using brindle::GuestbookRecord;
using brindle::kRecordSize;

// Gives each test an empty scratch directory. SetUp only forms the paths of the data file and the
// INI; neither file exists until a test writes it.
class GuestbookDataFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        data_ = dir_ + "/Book.dat";
        ini_ = dir_ + "/Brindle.ini";
    }
    void TearDown() override { remove_scratch_dir(dir_); }

    // Appends records named "n1", "n2", ... and returns the last count.
    int append_named(int count)
    {
        // Names start again at n1 on every call, so append_named(1) followed by append_named(2)
        // leaves n1, n1, n2. A count of 0 appends nothing and returns -1.
        int last = -1;
        for (int i = 1; i <= count; ++i) {
            const std::string name = "n" + std::to_string(i);
            last = brindle::append_record(data_.c_str(), brindle::make_record(0, "1.2.3.4", name.c_str(), "", "m"),
                                          ini_.c_str(), "Book");
        }
        return last;
    }

    std::string name_at(const std::string& file, int n)
    {
        const std::string bytes = read_text_file(file);
        // n counts from 1: the name of record 2 starts at kRecordSize + 33. The text is read up to
        // the first NUL, so this suits names shorter than their 30 bytes; a full one would run on
        // into the email.
        return std::string(bytes.c_str() + (n - 1) * kRecordSize + 33);
    }

    std::string dir_, data_, ini_;
};

// Field widths and offsets: date 0/10, time 10/8, ip 18/15, name 33/30,
// email 63/30, message 93/4096.
TEST_F(GuestbookDataFile, FieldsFillTheirWidthsAtTheirOffsets)
{
    // Each value fills its field exactly. The ip, name and message are passed with extra
    // characters, which must be cut off and not spill into the next field.
    const std::string ip = "255.255.255.255";
    const std::string name(30, 'N');
    const std::string email(30, 'E');
    const std::string message(4096, 'M');
    const GuestbookRecord record = brindle::make_record(0, (ip + "9").c_str(), (name + "x").c_str(),
                                                        email.c_str(), (message + "cut").c_str());
    ASSERT_EQ(brindle::append_record(data_.c_str(), record, ini_.c_str(), "Book"), 1);
    const std::string bytes = read_text_file(data_);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kRecordSize));
    // Only separators are checked here: those of the date at 2 and 5, and the first of the time at
    // 10 + 2.
    EXPECT_EQ(bytes.substr(2, 1), "/");
    EXPECT_EQ(bytes.substr(5, 1), "/");
    EXPECT_EQ(bytes.substr(12, 1), ":");
    EXPECT_EQ(bytes.substr(18, 15), ip);
    EXPECT_EQ(bytes.substr(33, 30), name);
    EXPECT_EQ(bytes.substr(63, 30), email);
    EXPECT_EQ(bytes.substr(93, 4096), message);

    brindle::RecordText text;
    // Full fields leave no room for a terminator, so reading them back must stop at the field's
    // width.
    brindle::read_record_text(record, &text);
    EXPECT_EQ(text.ip, ip);
    EXPECT_EQ(text.name, name);
    EXPECT_EQ(text.email, email);
    EXPECT_EQ(text.message, message);
}

// The count comes from the whole records in the file, so whatever a killed
// request left in RecordCount or half-written at the end is put right.
TEST_F(GuestbookDataFile, AppendCountsTheWholeRecordsOfTheFile)
{
    ASSERT_TRUE(config_set_int(ini_.c_str(), "Book", "RecordCount", 7));
    EXPECT_EQ(append_named(1), 1);  // a new file holds no records whatever the INI says
    EXPECT_EQ(append_named(2), 3);
    EXPECT_STREQ(config_get_string(ini_.c_str(), "Book", "RecordCount"), "3");
    EXPECT_EQ(read_text_file(data_).size(), static_cast<size_t>(3 * kRecordSize));

    ASSERT_TRUE(config_set_int(ini_.c_str(), "Book", "RecordCount", 1));
    // The 100 stray bytes stand for a fourth record cut short. The next append must overwrite them
    // and start on a record boundary, or the size would not be 4 * kRecordSize and name_at(4)
    // would read from the wrong place.
    write_text_file(data_, read_text_file(data_) + std::string(100, 'x'));
    EXPECT_EQ(append_named(1), 4);
    EXPECT_EQ(read_text_file(data_).size(), static_cast<size_t>(4 * kRecordSize));
    EXPECT_EQ(name_at(data_, 4), "n1");
}

TEST_F(GuestbookDataFile, MendedRecordCount)
{
    // The INI count is right, too high, too low, or absent (nullptr). In {3, 2000, "4", 3} the
    // count was already raised for a record that is only partly there, and in {0, 9, "2", 0} the
    // file holds no whole record at all.
    const struct {
        int records;
        int extra_bytes;  // of a half-written record at the end
        const char* ini_count;
        int mended;
    } cases[] = {
        {3, 0, "3", 3}, {3, 0, "5", 3}, {3, 0, "1", 3}, {3, 2000, "4", 3}, {0, 9, "2", 0}, {2, 0, nullptr, 2},
    };
    for (const auto& c : cases) {
        std::string bytes;
        for (int i = 1; i <= c.records; ++i) {
            const GuestbookRecord record = brindle::make_record(0, "", ("n" + std::to_string(i)).c_str(), "", "m");
            bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
        }
        write_text_file(data_, bytes + std::string(c.extra_bytes, 'x'));
        write_text_file(ini_, c.ini_count ? std::string("[Book]\nRecordCount=") + c.ini_count + "\n" : "");
        // The count is mended through the locked file, which is closed again before the data file
        // is read back.
        SharedFile lock = brindle::lock_data_file(data_.c_str(), false);
        EXPECT_EQ(brindle::mend_record_count(lock, ini_.c_str(), "Book"), c.mended) << c.ini_count;
        close_shared_file(&lock);
        // bytes lacks the extra characters, so this also checks that the half-written tail is cut
        // off the file.
        EXPECT_EQ(read_text_file(data_), bytes) << c.ini_count;
        EXPECT_STREQ(config_get_string(ini_.c_str(), "Book", "RecordCount"), std::to_string(c.mended).c_str());
    }
}

// The welcome record goes only into a book without records: a request that
// read RecordCount 0 before another one made the book adds no second one.
TEST_F(GuestbookDataFile, WelcomeRecordOnlyIntoAnEmptyBook)
{
    int count = 0;
    ASSERT_TRUE(brindle::write_welcome_record(data_.c_str(), ini_.c_str(), "Book", &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(name_at(data_, 1), "Brindle author");
    EXPECT_EQ(append_named(2), 3);
    // With records present the call still succeeds: it writes nothing and sets count to the 3
    // records found.
    ASSERT_TRUE(brindle::write_welcome_record(data_.c_str(), ini_.c_str(), "Book", &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read_text_file(data_).size(), static_cast<size_t>(3 * kRecordSize));
    EXPECT_STREQ(config_get_string(ini_.c_str(), "Book", "RecordCount"), "3");
}

TEST_F(GuestbookDataFile, AppendToAnUnwritableDirectoryFails)
{
    // The parent directories do not exist, so the data file cannot be created. The INI's own
    // directory can be written, so the null below shows that a failed append leaves RecordCount
    // unset.
    const std::string missing = dir_ + "/no/such/Book.dat";
    EXPECT_EQ(brindle::append_record(missing.c_str(), brindle::make_record(0, "", "x", "", "m"), ini_.c_str(), "Book"),
              -1);
    EXPECT_EQ(config_get_string(ini_.c_str(), "Book", "RecordCount"), nullptr);
}

TEST_F(GuestbookDataFile, DeletingTheFirstOfThreeKeepsTheOthersInOrderAndABackup)
{
    ASSERT_EQ(append_named(3), 3);
    const std::string before = read_text_file(data_);
    // Run in a child because blank_record can print a message and end the process, as
    // BlankingRefusals shows. Its change to the file on disk outlasts the child.
    const ChildResult blank = run_in_child([&] { brindle::blank_record(data_.c_str(), 1, 3); });
    ASSERT_EQ(blank.exit_code, 0) << blank.out;
    // count goes in as the number of slots to look at and comes back as the number of records
    // kept, here 3 and then 2.
    int count = 3;
    EXPECT_EQ(brindle::compact_data_file(data_.c_str(), &count), "");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read_text_file(data_).size(), static_cast<size_t>(2 * kRecordSize));
    EXPECT_EQ(name_at(data_, 1), "n2");
    EXPECT_EQ(name_at(data_, 2), "n3");
    // before was read ahead of the blanking, so the backup is compared by size only: it still has
    // three slots, the blanked one included.
    EXPECT_EQ(read_text_file(dir_ + "/Book.bak").size(), before.size());
    EXPECT_NE(read_text_file(dir_ + "/Book.bak"), read_text_file(data_));
    // The working file beside the data file must be gone after a compaction.
    struct stat status {};
    EXPECT_NE(stat((data_ + ".$$$").c_str(), &status), 0);
}

TEST_F(GuestbookDataFile, CompactionDropsSlotsBeyondTheFileAndEmptiesTheLastRecord)
{
    ASSERT_EQ(append_named(2), 2);
    // Five slots are claimed but the file holds two records; the three missing ones are dropped
    // and both real ones stay.
    int count = 5;
    EXPECT_EQ(brindle::compact_data_file(data_.c_str(), &count), "");
    EXPECT_EQ(count, 2);
    // With both records blanked nothing is left to keep: count becomes 0 and the data file empty.
    ASSERT_EQ(run_in_child([&] { brindle::blank_record(data_.c_str(), 1, 2); }).exit_code, 0);
    ASSERT_EQ(run_in_child([&] { brindle::blank_record(data_.c_str(), 2, 2); }).exit_code, 0);
    EXPECT_EQ(brindle::compact_data_file(data_.c_str(), &count), "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(read_text_file(data_), "");
}

TEST_F(GuestbookDataFile, FailedCompactionLeavesTheDataFileAsItWas)
{
    ASSERT_EQ(append_named(2), 2);
    const std::string before = read_text_file(data_);
    // A directory where the backup belongs cannot be replaced.
    ASSERT_EQ(mkdir((dir_ + "/Book.bak").c_str(), 0700), 0);
    // An empty directory could be deleted by remove() or rmdir(); one with an entry in it cannot.
    ASSERT_EQ(mkdir((dir_ + "/Book.bak/x").c_str(), 0700), 0);
    int count = 2;
    const std::string error = brindle::compact_data_file(data_.c_str(), &count);
    EXPECT_NE(error.find("Compress Error: Couldn't make backup file"), std::string::npos) << error;
    // After the failure the count, the data file and the absence of the working file must all be
    // as before the call, so that the caller can carry on with the old book.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read_text_file(data_), before);
    struct stat status {};
    EXPECT_NE(stat((data_ + ".$$$").c_str(), &status), 0);
}

TEST_F(GuestbookDataFile, BlankingRefusals)
{
    append_named(1);
    // A missing file is reported but ends with exit code 0, whereas a record number above the
    // count ends with 1. The count is the last argument of blank_record, the "of 1" in the
    // message.
    const struct {
        std::string file;
        int n;
        int exit_code;
        const char* message;
    } cases[] = {
        {dir_ + "/Missing.dat", 1, 0, "Can't find database"},
        {data_, 2, 1, "Can't delete record 2 of 1<br>\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_in_child([&] { brindle::blank_record(c.file.c_str(), c.n, 1); });
        EXPECT_EQ(result.exit_code, c.exit_code) << c.file;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}

TEST(GuestbookDataFileNames, BaseNameOfTheBackup)
{
    // The base name is what stands between the last dot and the nearest '/', '\\', ':' or '.'
    // before it. "Book.x.dat" therefore gives "x", not "Book.x", and a path without a dot, or with
    // nothing ahead of it, gives an empty name.
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"/srv/books/Brindle.dat", "Brindle"}, {"c:\\books\\Guest.dat", "Guest"}, {"Book.x.dat", "x"},
        {"/srv/books/data", ""},               {".dat", ""},                      {"a:b.dat", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brindle::file_base_name(c.path), c.base) << c.path;
    }
    EXPECT_EQ(brindle::backup_file_path("/srv/books/Brindle.dat"), "/srv/books/Brindle.bak");
}

TEST(GuestbookDataFileNames, StoredDatesReadBack)
{
    // The stored form is day, month, year: 21 can only be the day.
    EXPECT_STREQ(format_time("l jS F Y", brindle::parse_record_date("21/12/2026")), "Monday 21st December 2026");
    // Anything but two digits, two digits and four digits parted by slashes gives 0: an empty
    // text, a one-digit day, dashes, a five-digit year, letters.
    const char* broken[] = {"", "1/12/2026", "21-12-2026", "21/12/20266", "aa/bb/cccc"};
    for (const char* text : broken) {
        EXPECT_EQ(brindle::parse_record_date(text), 0) << text;
    }
}

}  // namespace
