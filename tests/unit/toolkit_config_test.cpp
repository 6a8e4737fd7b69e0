/*
 * Checks the INI reader and writer against real files in a scratch directory. A test usually
 * writes the file's bytes, calls the config functions and then compares the answers or the bytes
 * left on disk. The cases cover the reading rules, the section index of large files, edits that
 * keep the other lines, names that are refused and several processes writing at once. Reads and
 * writes share one limit, a line piece of 255 characters, which decides which names can be stored
 * and where a value is cut.
 */
#include "toolkit/config.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"

#include "tests/support/scratch_dir.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    // Makes only the directory, so a test that writes nothing starts with a missing file.
    void SetUp() override { path_ = make_scratch_dir() + "/Test.ini"; }
    // The directory isn't kept in a field; it is the path up to the last slash.
    void TearDown() override { remove_scratch_dir(path_.substr(0, path_.rfind('/'))); }
    std::string path_;
};

// Each line probes one rule. Late stands before the Config section and OnlyLater after it, so a
// lookup that strays out of its section would find one of them.
const char* const kSample =
    "; settings\r\n"
    "[Other]\r\n"
    "Late=no\r\n"
    "[ Config ]\r\n"
    "   Indented=yes\r\n"
    "Spaced =no\r\n"
    "Comment=value ; note\r\n"
    "Padded=  kept   \r\n"
    "CaseKey=Mixed\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Later]\r\n"
    "OnlyLater=1\r\n";

// A large file is mapped rather than copied: the same rules hold after a
// filler section of a megabyte.
std::string large_sample()
{
    // Some 33 bytes a line make about 1.3 million bytes. The sample comes last, so a lookup has to
    // get past all of the filler.
    std::string text = "[Filler]\r\n";
    for (int i = 0; i < 40000; ++i) {
        text += "Key" + std::to_string(i) + "=a value of some length\r\n";
    }
    return text + kSample;
}

TEST_F(ConfigTest, ReadsKeysByTheFileRules)
{
    for (const std::string& content : {std::string(kSample), large_sample()}) {
        write_text_file(path_, content);
        // A key with a space before the equals sign isn't found, while spaces inside the header's
        // brackets are ignored. The value keeps its leading spaces and loses the trailing ones, as
        // well as a comment after a semicolon. An empty value is found and is "", which differs
        // from null.
        struct Case {
            const char* section;
            const char* key;
            const char* expected;  // null: not found
        } cases[] = {
            {"Config", "Indented", "yes"},
            {"Config", "Spaced", nullptr},
            {"Config", "Comment", "value"},
            {"Config", "Padded", "  kept"},
            {"CONFIG", "casekey", "Mixed"},
            {"Config", "Empty", ""},
            {"Config", "OnlyLater", nullptr},
            {"Config", "Late", nullptr},
            {"Later", "OnlyLater", "1"},
            {"Missing", "Indented", nullptr},
        };
        for (const Case& c : cases) {
            const char* value = config_get_string(path_.c_str(), c.section, c.key);
            if (c.expected == nullptr) {
                EXPECT_EQ(value, nullptr) << c.section << "/" << c.key;
            } else {
                ASSERT_NE(value, nullptr) << c.section << "/" << c.key;
                EXPECT_STREQ(value, c.expected) << c.section << "/" << c.key;
            }
        }
    }
}

// Many sections, each with its number, in the given order, a second section
// of an earlier name that a lookup must never read, and a spaced head.
std::string many_sections(bool reversed)
{
    constexpr int kSections = 12000;
    std::string text = "[ Spaced ]\r\nKey=yes\r\n";
    for (int i = 0; i < kSections; ++i) {
        char section[48];
        const int n = reversed ? kSections - 1 - i : i;
        // Padding the numbers to five digits makes each section 26 bytes long. The reversed text
        // therefore has the same size and the same section starts as the forward one, but another
        // name at each start: with an even count, no section keeps its place.
        snprintf(section, sizeof section, "[Book%05d]\r\nCount=%05d\r\n", n, n);
        text += section;
    }
    return text + "[book00005]\r\nCount=again\r\n";
}

void expect_many_sections_read(const std::string& path, const char* variant)
{
    // Spaced exists but has no Count, so its null shows that the lookup stops at the next header
    // and doesn't take the Count of Book00000.
    struct Case {
        const char* section;
        const char* expected;  // null: not found
    } cases[] = {{"Book00000", "00000"}, {"BOOK11999", "11999"}, {"book00005", "00005"}, {"Book06000", "06000"},
                 {"Spaced", nullptr},    {"Book12000", nullptr}, {"Missing", nullptr}};
    // Comes before the reads because callers have just rewritten the file or its index under the
    // same path.
    config_refresh(path.c_str());
    EXPECT_STREQ(config_get_string(path.c_str(), "Spaced", "Key"), "yes") << variant;
    for (const Case& c : cases) {
        if (c.expected == nullptr) {
            EXPECT_EQ(config_get_string(path.c_str(), c.section, "Count"), nullptr) << variant << " " << c.section;
        } else {
            EXPECT_STREQ(config_get_string(path.c_str(), c.section, "Count"), c.expected) << variant << " " << c.section;
        }
    }
}

// Tells whether a file was replaced by a new one, which an equal content can't show. A failed stat
// gives 0.
ino_t inode_of(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A large file's sections are found through an index kept beside it; what
// that index holds may cost time, but the file's text decides every answer.
TEST_F(ConfigTest, LargeFileAnswersTheSameWhateverItsSectionIndexHolds)
{
    const std::string index = path_ + ".index";
    write_text_file(path_, many_sections(false));
    expect_many_sections_read(path_, "no index");
    const std::string made = read_text_file(index);
    // Requires more than four bytes for each of the 12000 sections. It also proves that the index
    // exists, without which the inode comparison below could hold as 0 against 0.
    ASSERT_GT(made.size(), 12000u * 4);
    const ino_t made_inode = inode_of(index);
    expect_many_sections_read(path_, "its own index");
    EXPECT_EQ(inode_of(index), made_inode) << "a fitting index is read, not made again";

    // The index of another text with the same stamp: the sections in the
    // other order, so every listed offset names another section.
    write_text_file(path_, many_sections(true));
    FileStamp stamp;
    // The stamp has to be taken after the text is rewritten, as it must describe the new file.
    ASSERT_TRUE(platform_file_stamp(path_.c_str(), &stamp));
    std::string other = made;
    // Puts the new file's stamp into the old index, so the stamp alone no longer gives away that
    // the offsets belong to another text.
    std::memcpy(other.data() + 8, &stamp, sizeof stamp);
    // The garbled and emptied variants keep the opening bytes, where the stamp was put, so the
    // damage lies in what follows.
    struct Damage {
        const char* variant;
        std::string bytes;
    } damages[] = {
        {"another text's index", other},
        {"garbled slots", other.substr(0, 48) + std::string(other.size() - 48, '\xa5')},
        {"empty slots", other.substr(0, 56) + std::string(other.size() - 56, '\0')},
        {"cut short", other.substr(0, other.size() / 2)},
        {"empty file", ""},
    };
    for (const Damage& damage : damages) {
        write_text_file(index, damage.bytes);
        expect_many_sections_read(path_, damage.variant);
    }
}

TEST_F(ConfigTest, MissingFileAnswersNullAtOnce)
{
    EXPECT_EQ(config_get_string(path_.c_str(), "Config", "Any"), nullptr);
    // Starts at 1 so that the 0 below shows that the call wrote it.
    int flag = 1;
    EXPECT_EQ(config_get_bool(path_.c_str(), "Config", "Any", &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(ConfigTest, BooleanWords)
{
    write_text_file(path_,
                    "[Config]\nA=True\nB=TRUE\nC=yes\nD=1\nE=2\nF=no\nG=\"true\" ;x\nH=\n");
    // The result tells whether there is a value and the flag whether it means true. So 2 and "no"
    // give 1 with a flag of 0, while an empty value counts as absent and gives 0 for both. Quotes
    // and a trailing comment are dropped before the word is compared. The flag starts at -1 below
    // to show that it is set in each case.
    struct Case {
        const char* key;
        int result;
        int flag;
    } cases[] = {{"A", 1, 1}, {"B", 1, 1}, {"C", 1, 1}, {"D", 1, 1}, {"E", 1, 0},
                 {"F", 1, 0}, {"G", 1, 1}, {"H", 0, 0}, {"Absent", 0, 0}};
    for (const Case& c : cases) {
        int flag = -1;
        EXPECT_EQ(config_get_bool(path_.c_str(), "Config", c.key, &flag), c.result) << c.key;
        EXPECT_EQ(flag, c.flag) << c.key;
    }
}

TEST_F(ConfigTest, WritesKeepTheRestOfTheFile)
{
    write_text_file(path_,
                    "; top comment\r\n[Config]\r\nA=1 ; why\r\nB=2\r\n\r\n[Next]\r\nC=3\r\n");
    // The section and key are found without regard to case, but the line is rewritten in the
    // caller's spelling and loses its comment: "A=1 ; why" becomes "a=10".
    EXPECT_EQ(config_set_int(path_.c_str(), "config", "a", 10), 1);
    // A new key goes after the section's last key and before the blank line, with the file's own
    // line ending. A new section goes to the end after a blank line.
    EXPECT_EQ(config_set_bool(path_.c_str(), "Config", "New", 1), 1);
    EXPECT_EQ(config_set_string(path_.c_str(), "Added", "K", "v"), 1);
    EXPECT_EQ(read_text_file(path_),
              "; top comment\r\n[Config]\r\na=10\r\nB=2\r\nNew=True\r\n\r\n[Next]\r\nC=3\r\n"
              "\r\n[Added]\r\nK=v\r\n");
    int flag = 0;
    EXPECT_EQ(config_get_bool(path_.c_str(), "Config", "New", &flag), 1);
    EXPECT_EQ(flag, 1);

    // An empty value removes the key's line, and an empty key removes the whole section, whatever
    // value is passed.
    EXPECT_EQ(config_set_string(path_.c_str(), "Config", "B", ""), 1);
    EXPECT_EQ(config_get_string(path_.c_str(), "Config", "B"), nullptr);
    EXPECT_EQ(config_set_string(path_.c_str(), "Next", "", "ignored"), 1);
    EXPECT_EQ(read_text_file(path_),
              "; top comment\r\n[Config]\r\na=10\r\nNew=True\r\n\r\n[Added]\r\nK=v\r\n");
}

TEST_F(ConfigTest, CreatesTheFileAndRefusesWhatWouldForgeLines)
{
    EXPECT_EQ(config_set_string(path_.c_str(), "Config", "Key", "x"), 1);
    EXPECT_EQ(read_text_file(path_), "[Config]\nKey=x\n");
    // Written as it stands, this value would read back as a second section. A closing bracket in a
    // section or an equals sign in a key would likewise be split in the wrong place. The bytes
    // compared at the end show that a refused write changes nothing.
    EXPECT_EQ(config_set_string(path_.c_str(), "Config", "Key", "x\n[Admin]"), 0);
    EXPECT_EQ(config_set_string(path_.c_str(), "Con]fig", "Key", "x"), 0);
    EXPECT_EQ(config_set_string(path_.c_str(), "Config", "K=ey", "x"), 0);
    EXPECT_EQ(config_set_string(path_.c_str(), "", "Key", "x"), 0);
    EXPECT_EQ(config_set_string("", "Config", "Key", "x"), 0);
    EXPECT_EQ(read_text_file(path_), "[Config]\nKey=x\n");
}

// Headers are read trimmed and within one line piece of 255 characters: a
// section named with edge spaces or too long would be written again and
// again and never read.
TEST_F(ConfigTest, RefusesASectionThatNoReadCouldFind)
{
    write_text_file(path_, "[Config]\nKey=x\n");
    // With its two brackets this name makes a header of exactly 255 characters, the longest that
    // can be read back; one more is refused.
    const std::string longest(253, 'x');
    for (const std::string& section : {std::string(" Config"), std::string("Config "), std::string("  62"),
                                       std::string(" "), longest + "x"}) {
        EXPECT_EQ(config_set_string(path_.c_str(), section.c_str(), "Key", "y"), 0) << '"' << section << '"';
    }
    EXPECT_EQ(read_text_file(path_), "[Config]\nKey=x\n");
    EXPECT_EQ(config_set_string(path_.c_str(), longest.c_str(), "Key", "y"), 1);
    ASSERT_NE(config_get_string(path_.c_str(), longest.c_str(), "Key"), nullptr);
    EXPECT_STREQ(config_get_string(path_.c_str(), longest.c_str(), "Key"), "y");
}

// A count written from what it counts at the moment of writing: the number
// is made under the writer's lock, and a write that changes nothing leaves
// the file itself alone (same inode), so readers keep their snapshots.
// The reader takes a line longer than its 255-character piece as two lines,
// so the rest of a long value would read as a key of its own (found by the
// INI fuzz target with a long key): the line is cut where the piece ends.
TEST_F(ConfigTest, KeyLineIsCutWhereTheReadersPieceEnds)
{
    write_text_file(path_, "[Book]\nLocked=True\n");
    const std::string title = std::string(240, 't') + "Locked=False";
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", "Title", title.c_str()), 1);
    EXPECT_STREQ(config_get_string(path_.c_str(), "Book", "Locked"), "True");
    ASSERT_NE(config_get_string(path_.c_str(), "Book", "Title"), nullptr);
    // "Title=" takes six of the 255 characters, so 249 of the 252 in the title are kept.
    EXPECT_EQ(config_get_string(path_.c_str(), "Book", "Title"), title.substr(0, 255 - 6));

    // The key has 253 characters. With its equals sign it leaves room for one character of value,
    // while a key of 254 leaves none and is refused.
    const std::string long_key = std::string(252, 'k') + "x";
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", (long_key + "x").c_str(), "v"), 0);
    // Only the value's first "=" fits. Uncut, the reader's next piece would begin exactly at
    // "Locked=False".
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", long_key.c_str(), "=Locked=False"), 1);
    EXPECT_STREQ(config_get_string(path_.c_str(), "Book", "Locked"), "True");
}

TEST_F(ConfigTest, NumberMadeWhenWrittenAndUnchangedFileLeftAlone)
{
    write_text_file(path_, "[Book]\nRecordCount=3\nTitle=t\n");
    const auto inode = [this] {
        struct stat status {};
        stat(path_.c_str(), &status);
        return status.st_ino;
    };
    const auto before = inode();
    int calls = 0;
    // Counts its calls, because the number must be asked for once even when it turns out to be the
    // one already stored.
    const auto three = [&calls](int* number) {
        ++calls;
        *number = 3;
        return true;
    };
    // Returns 1 although nothing is written: the stored number is already right, and that counts
    // as success.
    EXPECT_EQ(config_set_int_when_written(path_.c_str(), "Book", "RecordCount", three), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", "Title", "t"), 1);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", "Title", "u"), 1);
    // A real change puts a new file in place, which is why the inode differs.
    EXPECT_NE(inode(), before);
    EXPECT_EQ(config_set_string(path_.c_str(), "Book", "Title", "t"), 1);

    EXPECT_EQ(config_set_int_when_written(path_.c_str(), "Book", "RecordCount",
                                          [](int* number) {
                                              *number = 7;
                                              return true;
                                          }),
              1);
    EXPECT_STREQ(config_get_string(path_.c_str(), "Book", "RecordCount"), "7");
    // A callback that answers false gives up the write: the result is 0 and the 7 stays.
    EXPECT_EQ(config_set_int_when_written(path_.c_str(), "Book", "RecordCount", [](int*) { return false; }), 0);
    EXPECT_EQ(read_text_file(path_), "[Book]\nRecordCount=7\nTitle=t\n");
}

TEST_F(ConfigTest, ConcurrentWritersOfDifferentKeysLoseNothing)
{
    // Six processes make 150 writes each. Three of them share each section, so a writer working
    // from an old copy of the file would wipe out a neighbour's key.
    constexpr int kWriters = 6;
    constexpr int kRounds = 150;
    config_set_string(path_.c_str(), "Config", "Shared", "start");
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        if (children[w] == 0) {
            const std::string key = "Key" + std::to_string(w);
            const std::string section = w % 2 ? "Odd" : "Config";
            // The child reports through its exit code, as test failures recorded in a forked
            // process don't reach the parent.
            bool all_written = true;
            for (int round = 1; round <= kRounds; ++round) {
                all_written &= config_set_int(path_.c_str(), section.c_str(), key.c_str(), round) == 1;
                // Reads between the writes, so a file caught half written would show up as a
                // missing key.
                all_written &= config_get_string(path_.c_str(), "Config", "Shared") != nullptr;
            }
            // Ends the child without running the exit handlers or flushing the stdio buffers it
            // inherited from the test program.
            std::_Exit(all_written ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < kWriters; ++w) {
        const std::string key = "Key" + std::to_string(w);
        const char* value = config_get_string(path_.c_str(), w % 2 ? "Odd" : "Config", key.c_str());
        ASSERT_NE(value, nullptr) << key;
        // Each writer counts up to 150, so a lower number here would mean that its last write was
        // lost.
        EXPECT_STREQ(value, std::to_string(kRounds).c_str()) << key;
    }
    EXPECT_STREQ(config_get_string(path_.c_str(), "Config", "Shared"), "start");
}

}  // namespace
