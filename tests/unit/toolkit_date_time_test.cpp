#include "toolkit/text.h"
#include "toolkit/date_time.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Seconds since 1970 from `date -u -d "2006-07-04 14:05:09" +%s`.
constexpr std::time_t kJuly4th2006 = 1152021909;
// `TZ=Europe/Berlin date -d "2006-07-04 14:05:09" +%s` (summer time).
constexpr std::time_t kJuly4th2006Berlin = 1152014709;

class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { use_zone("UTC"); }
    void TearDown() override { unsetenv("TZ"); tzset(); }
    static void use_zone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
};

TEST_F(DateTimeTest, FormatsEveryCodeLetter)
{
    struct Case {
        const char* format;
        std::time_t moment;
        const char* expected;
    } cases[] = {
        {"D, jS F Y H:i:s", kJuly4th2006, "Tue, 4th July 2006 14:05:09"},
        {"Y/m/d", kJuly4th2006, "2006/07/04"},
        {"H:i:s", kJuly4th2006, "14:05:09"},
        {"ymdhis", kJuly4th2006, "060704020509"},
        {"d F Y H:i:s", kJuly4th2006, "04 July 2006 14:05:09"},
        {"l jS F Y", kJuly4th2006, "Tuesday 4th July 2006"},
        {"w z t M G g a A", kJuly4th2006, "2 184 31 Jul 14 2 pm PM"},
        {"Date", kJuly4th2006, "Tuepm31e"},
        {"Ymd d/m/Y", kJuly4th2006, "20060704 04/07/2006"},
        // 2000-01-01 00:00:00 UTC: midnight gives 00 and 0, "am".
        {"y h g a t", 946684800, "00 00 0 am 31"},
        // Feb 2000 (leap year) still has 28 by the table.
        {"t F", 946684800 + 40 * 86400, "28 February"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(format_time(c.format, c.moment), c.expected) << c.format;
    }
}

// Expected values from `TZ=<zone> date -R -d @1152021909`.
TEST_F(DateTimeTest, MailDatesNameTheRealOffset)
{
    const struct {
        const char* zone;
        const char* expected;
    } cases[] = {
        {"UTC", "Tue, 04 Jul 2006 14:05:09 +0000"},
        {"Europe/Berlin", "Tue, 04 Jul 2006 16:05:09 +0200"},
        {"Asia/Kolkata", "Tue, 04 Jul 2006 19:35:09 +0530"},
        {"America/St_Johns", "Tue, 04 Jul 2006 11:35:09 -0230"},
    };
    for (const auto& c : cases) {
        use_zone(c.zone);
        EXPECT_STREQ(format_mail_date(kJuly4th2006), c.expected) << c.zone;
    }
}

TEST_F(DateTimeTest, FormatLengthLimits)
{
    const std::string longest(255, 'x');
    EXPECT_STREQ(format_time(longest.c_str(), kJuly4th2006), longest.c_str());
    EXPECT_STREQ(format_time(std::string(256, 'x').c_str(), kJuly4th2006), "");
    EXPECT_STREQ(format_time(nullptr, kJuly4th2006), "");
    // Every F grows by six characters: the result is cut at 255.
    EXPECT_EQ(std::strlen(format_time(std::string(100, 'F').c_str(), kJuly4th2006)), 255u);
}

TEST_F(DateTimeTest, OrdinalSuffixes)
{
    const struct {
        int day;
        const char* suffix;
    } cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {10, "th"}, {11, "th"}, {12, "th"},
                 {13, "th"}, {20, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {30, "th"}, {31, "st"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ordinal_suffix(c.day), c.suffix) << c.day;
    }
}

TEST_F(DateTimeTest, ParsesFourteenDigitTimestamps)
{
    use_zone("Europe/Berlin");
    struct Case {
        const char* text;
        std::time_t expected;
    } cases[] = {
        {"20060704140509", kJuly4th2006Berlin},
        {"20060704140500", kJuly4th2006Berlin - 9},
        {"2006070414050", 0},
        {"200607041405091", 0},
        {"2006070414050x", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_timestamp14(c.text), c.expected) << (c.text ? c.text : "null");
    }
    const std::time_t now = now_epoch();
    EXPECT_EQ(parse_timestamp14(format_time("YmdHis", now)), now);
}

TEST_F(DateTimeTest, MonthNames)
{
    const struct {
        const char* text;
        int month;
    } cases[] = {{"MAR", 3}, {"dec 2005", 12}, {"Jan", 1}, {"Mai", 0}, {"Ju", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(month_from_name(c.text), c.month) << (c.text ? c.text : "null");
    }
}

TEST_F(DateTimeTest, ReplaceFirst)
{
    const struct {
        const char* text;
        const char* token;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"mail $to now $to", "$to", "a@b.example", "mail a@b.example now $to"},
        {"abc", "b", "", "abc"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"long token", "long ", "", "long token"},
        {"abcdef", "bcd", "X", "aXef"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        copy_bounded(buffer, c.text, sizeof buffer - 1);
        EXPECT_STREQ(replace_first(buffer, c.token, c.replacement), c.expected) << c.text;
    }
}

TEST_F(DateTimeTest, NowAgreesWithTheClock)
{
    // std::time reads the coarse clock, which may lag the precise one by a
    // tick; compare with the precise clock the toolkit reads.
    const auto precise_now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t before = precise_now();
    const std::time_t now = now_epoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, precise_now());
    std::tm fields{};
    now_tm(&fields);
    EXPECT_GE(fields.tm_year, 126);
    EXPECT_EQ(std::strlen(now_long_date()) > 20, true);
}

}  // namespace
