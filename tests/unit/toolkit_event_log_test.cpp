#include "toolkit/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        log_ = dir_ + "/Wrenly.csv";
    }
    void TearDown() override { remove_scratch_dir(dir_); }
    std::string dir_;
    std::string log_;
};

const std::string kStamp = "STAMP";

// The log with every leading "YYYY/MM/DD","hh:mm:ss" of a line (and of the
// marker) replaced by STAMP; the date and time have tests of their own.
std::string with_stamps_masked(const std::string& log)
{
    const std::string shape = "\"dddd/dd/dd\",\"dd:dd:dd\"";
    std::string masked;
    size_t at = 0;
    while (at < log.size()) {
        bool stamped = log.size() - at >= shape.size();
        for (size_t i = 0; stamped && i < shape.size(); ++i) {
            const char c = log[at + i];
            stamped = shape[i] == 'd' ? (c >= '0' && c <= '9') : c == shape[i];
        }
        if (stamped) {
            masked += kStamp;
            at += shape.size();
        }
        const size_t end = log.find("\r\n", at);
        const size_t next = end == std::string::npos ? log.size() : end + 2;
        masked += log.substr(at, next - at);
        at = next;
    }
    return masked;
}

TEST_F(EventLogTest, WritesQuotedFieldsAndLeavesOutEmptyOnes)
{
    const struct {
        LogEvent event;
        const char* fields;  // what follows the date and time
    } cases[] = {
        {{"", 1, "10.1.2.3", "IP-Banned", "agent", ""}, nullptr},
        {{nullptr, 1, "10.1.2.3", "IP-Banned", "agent", ""}, nullptr},
        {{log_.c_str(), 1, "10.1.2.3", "IP-Banned", "", ""}, R"(,"10.1.2.3","IP-Banned")"},
        {{log_.c_str(), 1, "10.1.2.3", "IP-Banned", "Mozilla", nullptr}, R"(,"10.1.2.3","IP-Banned","Mozilla")"},
        {{log_.c_str(), 1, "1.2.3.4", "Ev", "a", "b"}, R"(,"1.2.3.4","Ev","a","b")"},
        {{log_.c_str(), 1, "1.2.3.4", "Ev", "say \"hi\"\r\nnext", ""}, R"(,"1.2.3.4","Ev","say ""hi""  next")"},
        // Cells a spreadsheet would read as formulas (OWASP "CSV injection"):
        // every field that starts with = + - @ tab or CR gets a leading '.
        {{log_.c_str(), 1, "1.2.3.4", "Ev", "=HYPERLINK(\"x\")", "+1"},
         R"csv(,"1.2.3.4","Ev","'=HYPERLINK(""x"")","'+1")csv"},
        {{log_.c_str(), 1, "@evil", "-2+3", "\tcmd", "\rcmd"}, R"(,"'@evil","'-2+3","'	cmd","' cmd")"},
        {{log_.c_str(), 1, "1.2.3.4", "Ev", "a=b", "-"}, R"(,"1.2.3.4","Ev","a=b","-")"},
    };
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(log_event(c.event), c.fields ? 1 : 0) << (c.fields ? c.fields : "no path");
        if (c.fields) {
            expected += kStamp + c.fields + "\r\n";
        }
    }
    EXPECT_EQ(with_stamps_masked(read_text_file(log_)), expected);
}

TEST_F(EventLogTest, ShortAndDetailFormsFillDashes)
{
    EXPECT_EQ(log_event_short(log_.c_str(), "", "BlockFilter-Edit-Denied", 1), 1);
    EXPECT_EQ(log_event_detail(log_.c_str(), "10.1.2.3", "IP-Banned", "", 1), 1);
    EXPECT_EQ(log_event_detail(log_.c_str(), nullptr, nullptr, "d", 1), 1);
    const std::string expected = kStamp + R"(,"-","BlockFilter-Edit-Denied")" + "\r\n" + kStamp +
                                 R"(,"10.1.2.3","IP-Banned","-")" + "\r\n" + kStamp + R"(,"-","-","d")" + "\r\n";
    EXPECT_EQ(with_stamps_masked(read_text_file(log_)), expected);
}

// Past one mebibyte the log becomes Wrenly.csv.1, replacing an older one,
// and a new log starts: nothing written before a flood of events is lost
// to it.
TEST_F(EventLogTest, SizeCapRotatesOnlyAboveOneMebibyte)
{
    const struct {
        size_t size;
        bool rotated;
    } cases[] = {{1048576, false}, {1048577, true}, {1048578, true}};
    const std::string older = log_ + ".1";
    for (const auto& c : cases) {
        write_text_file(older, "oldest\r\n");
        write_text_file(log_, std::string(c.size, 'x'));
        ASSERT_EQ(log_event_short(log_.c_str(), "10.1.2.3", "Ev", 1), 1);
        const std::string content = read_text_file(log_);
        const std::string event_line = kStamp + R"(,"10.1.2.3","Ev")" + "\r\n";
        if (c.rotated) {
            const std::string marker =
                kStamp + R"(,"* Log reached 1048576 bytes (earlier lines in Wrenly.csv.1) *","","")" + "\r\n";
            EXPECT_EQ(with_stamps_masked(content), marker + event_line);
            EXPECT_EQ(read_text_file(older), std::string(c.size, 'x'));
        } else {
            EXPECT_EQ(content.substr(0, c.size), std::string(c.size, 'x'));
            EXPECT_EQ(with_stamps_masked(content.substr(c.size)), event_line);
            EXPECT_EQ(read_text_file(older), "oldest\r\n");
        }
    }
}

// A new log is readable by the owner's group at most, whatever the umask
// allows beyond that.
TEST_F(EventLogTest, NewLogIsNotWorldReadable)
{
    const mode_t before = umask(0);
    ASSERT_EQ(log_event_short(log_.c_str(), "10.1.2.3", "Ev", 1), 1);
    umask(before);
    struct stat info {};
    ASSERT_EQ(stat(log_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(EventLogTest, UnwritableLogAnswersZero)
{
    EXPECT_EQ(log_event_short((dir_ + "/no/such/dir.csv").c_str(), "1.2.3.4", "Ev", 1), 0);
    EXPECT_EQ(log_event_short(dir_.c_str(), "1.2.3.4", "Ev", 1), 0);
    if (geteuid() != 0) {
        write_text_file(log_, "");
        chmod(log_.c_str(), 0444);
        EXPECT_EQ(log_event_short(log_.c_str(), "1.2.3.4", "Ev", 1), 0);
    }
}

}  // namespace
