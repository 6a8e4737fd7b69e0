#include "toolkit/access_filter.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

TEST(AccessFilterTest, FilterLists)
{
    const std::string longest = "1" + std::string(253, ' ') + "1";  // 255 characters
    const std::string too_long = longest + " ";
    const struct {
        const char* filter;
        const char* address;
        int expected;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 1},
        {"127.0.0.1", "127.0.0.2", 0},
        {"192.168.*.* 10", "192.168.3.4", 1},
        {"192.168.*.*\t10", "10.20.30.40", 1},
        {"192.168.*.* 10", "11.0.0.1", 0},
        {"10.0.?.1", "10.0.7.1", 1},
        {"10.0.?.1", "10.0.17.1", 0},
        {"10.0.1?.1", "10.0.17.1", 1},
        {"62.*1.0.0", "62.11.0.0", 1},
        {"62.*1.0.0", "62.201.0.0", 1},
        {"62.*1.0.0", "62.12.0.0", 0},
        {"10.1", "10.1.200.3", 1},
        {"10.1", "10.10.0.3", 0},
        {"", "10.0.0.1", 0},
        {"10", "", 0},
        {"::1", "::1", 0},
        {"10", "fe80::1", 0},
        {"10", "10.0.256.1", 0},
        {"10", "10.0.0.1.5", 0},
        {"10..1", "10.0.0.1", 0},
        {"1000.0.0.1", "100.0.0.1", 0},
        {"10.0.0.1.2.3", "10.0.0.1", 0},
        {"10.0.0.1 1.2.3.4.5", "10.0.0.1", 1},
        {"*", "8.8.8.8", 1},
        {too_long.c_str(), "1.1.1.1", 0},
        {longest.c_str(), "1.1.1.1", 1},
        // CIDR and address ranges, as the README lists them.
        {"127.0.0.0/8", "127.0.0.1", 1},
        {"127.0.0.0/8", "128.0.0.1", 0},
        {"127.0.0.0-127.0.0.255", "127.0.0.1", 1},
        {"127.0.0.0-127.0.0.255", "127.0.1.0", 0},
        {"10.0.0.0/8 127.0.0.0-127.0.0.9", "127.0.0.9", 1},
        {"127.0.0.0/40", "127.0.0.1", 0},
        {"127.0.0.9-x", "127.0.0.9", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ip_matches_filter(c.filter, c.address, false), c.expected) << c.filter << " / " << c.address;
    }
    EXPECT_EQ(ip_matches_filter("10 11", "10.0.0.1", true), 0);
    EXPECT_EQ(ip_matches_filter("11 10", "10.0.0.1", true), 1);
}

TEST(AccessFilterTest, OctetPatterns)
{
    const struct {
        const char* pattern;
        const char* octet;
        int expected;
    } cases[] = {
        {"*5", "5", 1},    {"*5", "25", 1},   {"*5", "155", 1}, {"*5", "56", 0},  {"12*", "12", 1},
        {"12*", "123", 1}, {"12*", "1", 0},   {"12*", "13", 0}, {"1*3", "15", 1}, {"?", "7", 1},
        {"?", "17", 0},    {"??", "42", 1},   {"??", "7", 0},   {"??", "142", 0}, {"1??", "150", 1},
        {"1??", "99", 0},  {"1??", "250", 0}, {"10", "10", 1},  {"10", "100", 0}, {"", "1", 0},
        {"1", "", 0},      {"123456", "1", 0}, {"*1234", "1234", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(octet_pattern_match(c.pattern, c.octet), c.expected) << c.pattern << " / " << c.octet;
    }
}

TEST(AccessFilterTest, AddressTextsAndNumbers)
{
    const struct {
        const char* text;
        bool wildcards;
        int expected;
    } texts[] = {
        {"", false, 1},           {"10.0.0.1", false, 1},      {"256.0.0.1", false, 0},
        {"256.0.0.1", true, 1},   {"10.0.0.999", false, 1},    {"1.2.3.4.", false, 0},
        {"1.2.3.", false, 1},     {"1..2.3", false, 0},        {"1000.1.1.1", true, 0},
        {"10.*.?.1", true, 1},    {"10.*.?.1", false, 0},      {"10.0.0.1x", false, 0},
        {"100.100.100.1000", false, 0}, {"100.100.100.100 ", false, 0},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(is_valid_ip_text(c.text, c.wildcards), c.expected) << c.text << " " << c.wildcards;
    }

    const struct {
        const char* text;
        std::uint32_t number;
    } numbers[] = {{"192.168.1.2", 0xC0A80102u}, {"10", 0x0A000000u},       {"10.*.0.1", 0x0A000001u},
                   {"1.2.3.256", 0},             {"1.2.3.4.5", 0},          {"", 0},
                   {"255.255.255.255", 0xFFFFFFFFu}};
    for (const auto& c : numbers) {
        EXPECT_EQ(parse_ipv4(c.text), c.number) << c.text;
    }

    const struct {
        int n;
        std::uint32_t mask;
    } masks[] = {{0, 0}, {1, 0x80000000u}, {8, 0xFF000000u}, {31, 0xFFFFFFFEu}, {32, 0xFFFFFFFFu}, {33, 0}, {-1, 0}};
    for (const auto& c : masks) {
        EXPECT_EQ(prefix_mask(c.n), c.mask) << c.n;
    }
}

TEST(AccessFilterTest, PosterNetworks)
{
    EXPECT_EQ(poster_network("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(poster_network("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(poster_network("2001:0db8:0001:0002:ffff:ffff:ffff:ffff"), "2001:db8:1:2::/64");
    EXPECT_EQ(poster_network("::1"), "0:0:0:0::/64");
    EXPECT_EQ(poster_network("not an address"), "not an address");
}

TEST(AccessFilterTest, Ranges)
{
    const struct {
        const char* range;
        const char* address;
        int expected;
    } cases[] = {
        {"192.168.0.0/16", "192.168.255.1", 1}, {"192.168.0.0/16", "192.169.0.1", 0},
        {"192.168.0.0/0", "192.168.0.1", 0},    {"192.168.0.0/33", "192.168.0.1", 0},
        {"10.0.0.0/8", "10.200.1.1", 1},        {"10.1.2.3/32", "10.1.2.3", 1},
        {"10.1.2.3/32", "10.1.2.4", 0},         {"0.0.0.0/1", "127.255.255.255", 1},
        {"0.0.0.0/1", "128.0.0.0", 0},          {" 10.0.0.0 /8", "10.1.1.1", 1},
        {"/8", "10.1.1.1", 0},                  {"10.0.0.0/x", "10.1.1.1", 0},
        {"10.0.0.0/8", "", 0},                  {"bad.range/8", "10.1.1.1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ip_in_cidr(c.range, c.address), c.expected) << c.range << " / " << c.address;
    }
}

class BlockFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        path_ = dir_ + "/IPBlock.txt";
        write_text_file(path_,
                        "# blocked addresses\r\n"
                        "#10.9.9.9\r\n"
                        "; 10.8.8.8\n"
                        "  10.1.2.3 # spammer\r\n"
                        "\t172.16.0.0/12\t; range\n"
                        "\n"
                        "10.5.*.?\n"
                        "HTTP_USER_AGENT=BadBot\n"
                        "198.51.100.10-198.51.100.20 ; a range\n"
                        "192.0.2.7");
        setenv("HTTP_USER_AGENT", "Mozilla/5.0", 1);
    }
    void TearDown() override
    {
        remove_scratch_dir(dir_);
        unsetenv("HTTP_USER_AGENT");
    }
    std::string dir_;
    std::string path_;
};

TEST_F(BlockFileTest, PatternsRangesCommentsAndEnvironment)
{
    const struct {
        const char* address;
        bool literal_prefix;
        bool environment;
        int expected;
    } cases[] = {
        {"10.1.2.3", false, true, 1},    {"10.9.9.9", false, true, 0},  {"10.8.8.8", false, true, 0},
        {"172.20.1.1", false, true, 1},  {"172.32.0.1", false, true, 0}, {"10.5.77.4", false, true, 1},
        {"10.5.77.44", false, true, 0},  {"192.0.2.7", false, true, 1},  {"10.1.2.30", false, false, 0},
        {"10.1.2", true, false, 1},      {"10.1.2.3", true, false, 1},   {"10.1.2.30", true, false, 0},
        {"10.9.9.9", true, false, 0},    {"", true, false, 0},           {"198.51.100.15", false, true, 1},
        {"198.51.100.21", false, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_blocked_by_file(c.address, path_.c_str(), c.literal_prefix, c.environment), c.expected)
            << c.address << " literal=" << c.literal_prefix;
    }
    EXPECT_EQ(is_blocked_by_file("10.1.2.3", (dir_ + "/missing").c_str(), false, true), 0);
    EXPECT_EQ(is_blocked_by_file("10.1.2.3", "", false, true), 0);
}

TEST_F(BlockFileTest, EnvironmentLinesCompareWithoutCase)
{
    const struct {
        const char* agent;
        bool environment;
        int expected;
    } cases[] = {{"badbot", true, 1}, {"BADBOT", true, 1}, {"BadBot/2", true, 0}, {"badbot", false, 0}};
    for (const auto& c : cases) {
        setenv("HTTP_USER_AGENT", c.agent, 1);
        EXPECT_EQ(is_blocked_by_file("8.8.8.8", path_.c_str(), false, c.environment), c.expected) << c.agent;
    }
}

}  // namespace
