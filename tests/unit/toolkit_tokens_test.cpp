/*
 * Checks hex coding, the seeded random stream and the scrambling that depends on it. The
 * generator's state is shared, so the order of calls matters: text scrambled after one seed is
 * restored only by setting the same seed again and scrambling once more. Scrambled bytes can be
 * zero, which is why they travel as hex with an explicit length.
 */
#include "toolkit/tokens.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Copies the result at once and turns a null result into the word "null", so that both outcomes
// compare as strings.
std::string hex_of(const char* bytes, int length)
{
    const char* hex = hex_encode_bytes(bytes, length);
    return hex ? hex : "null";
}

TEST(TokensTest, HexEncodingAndDecoding)
{
    EXPECT_EQ(hex_of("\x00\x41\xFF", 3), "0041FF");
    EXPECT_EQ(hex_of("\x00", 1), "00");
    EXPECT_EQ(hex_of("A", 0), "null");
    EXPECT_EQ(hex_of(nullptr, 3), "null");
    EXPECT_STREQ(hex_encode_text("AB\n"), "41420A");
    EXPECT_EQ(hex_encode_text(""), nullptr);
    EXPECT_STREQ(byte_to_hex(0xAB), "AB");
    EXPECT_STREQ(byte_to_hex(7), "07");

    // Digits are taken in pairs and in either case. An odd last digit is dropped, so "414" gives
    // "A", and "4" alone has no pair and gives null. A character that is no hex digit counts as
    // zero: "x1" gives the byte 1.
    const struct {
        const char* text;
        const char* bytes;  // null: no result
    } cases[] = {{"4142", "AB"}, {"414", "A"}, {"4", nullptr}, {"", nullptr},
                 {"6a6B", "jk"}, {"x1", "\x01"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        const char* decoded = hex_decode_text(c.text);
        if (c.bytes == nullptr) {
            EXPECT_EQ(decoded, nullptr) << (c.text ? c.text : "null");
        } else {
            EXPECT_STREQ(decoded, c.bytes) << c.text;
        }
    }
}

TEST(TokensTest, ScrambleRoundTripKeepsZeroBytes)
{
    const char plain[] = "pop.example.org^alice^s3cret^20060704140509";
    // The terminator is left out of the count, so it stays unscrambled at the end of the working
    // copy.
    const int length = static_cast<int>(std::strlen(plain));
    const struct {
        const char* seed_text;
    } seeds[] = {{"127.0.0.1"}, {"10.1.2.3"}, {"\xC8\xC8"}};
    for (const auto& s : seeds) {
        char work[sizeof plain];
        std::memcpy(work, plain, sizeof plain);
        // The sum can be negative where char is signed: two bytes of 0xC8 are -56 each and give
        // -112. The cast makes it a valid seed, and the same text gives the same seed when
        // decoding.
        seed_random(static_cast<unsigned int>(char_sum(s.seed_text)));
        scramble_text(work, length);
        EXPECT_NE(std::memcmp(work, plain, length), 0) << s.seed_text;
        const std::string token = hex_of(work, length);
        ASSERT_EQ(token.size(), 2u * length);

        seed_random(static_cast<unsigned int>(char_sum(s.seed_text)));
        char* decoded = hex_decode_text(token.c_str());
        // The byte count comes from the hex length, two digits per byte. Measuring the decoded
        // bytes with strlen would stop at a scrambled zero.
        scramble_text(decoded, static_cast<int>(token.size() / 2));
        EXPECT_STREQ(decoded, plain) << s.seed_text;
    }

    // A byte that equals its key byte scrambles to zero and must survive hex.
    seed_random(99);
    // Scrambling a zero byte yields the key byte itself. Scrambling that value under the same seed
    // must then give zero, which builds the case without knowing the key in advance.
    char probe[2] = {0, 0};
    scramble_text(probe, 1);
    char zeroed[2] = {probe[0], 0};
    seed_random(99);
    scramble_text(zeroed, 1);
    EXPECT_EQ(zeroed[0], 0);
    seed_random(99);
    char* back = hex_decode_text(hex_of(zeroed, 1).c_str());
    scramble_text(back, 1);
    EXPECT_EQ(back[0], probe[0]);
}

TEST(TokensTest, SameSeedSameStream)
{
    seed_random(12345);
    const int first = next_random();
    const int second = next_random();
    seed_random(12345);
    EXPECT_EQ(next_random(), first);
    EXPECT_EQ(next_random(), second);
    for (int i = 0; i < 1000; ++i) {
        const int value = next_random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        // The upper bound is excluded, so this yields 5 to 8.
        const int ranged = random_range(5, 9);
        ASSERT_GE(ranged, 5);
        ASSERT_LT(ranged, 9);
        ASSERT_LT(random_below(3), 3);
    }
    // With equal bounds the range is empty and the bound itself is returned.
    EXPECT_EQ(random_range(4, 4), 4);
    // 65 + 66 is 131. The 0xFF byte below counts as -1, so characters are summed as signed values.
    EXPECT_EQ(char_sum("AB"), 131);
    EXPECT_EQ(char_sum("\xFF"), -1);
    EXPECT_EQ(char_sum(nullptr), 0);
}

TEST(TokensTest, RandomTextKinds)
{
    // Kind 0 mixes the small and capital letters that kinds 1 and 2 give separately.
    const struct {
        int kind;
        const char* alphabet;
    } cases[] = {{1, "abcdefghijklmnopqrstuvwxyz"},
                 {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                 {3, "0123456789"},
                 {0, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"}};
    for (const auto& c : cases) {
        const std::string text = random_text(200, c.kind);
        EXPECT_EQ(text.size(), 200u) << c.kind;
        EXPECT_EQ(text.find_first_not_of(c.alphabet), std::string::npos) << c.kind << ": " << text;
    }
    EXPECT_EQ(std::strlen(random_text(8, 1)), 8u);
    // 256 is the longest text given. One more yields an empty string, not a shortened one, as does
    // a length of 0.
    EXPECT_EQ(std::strlen(random_text(256, 1)), 256u);
    EXPECT_STREQ(random_text(0, 1), "");
    EXPECT_STREQ(random_text(257, 1), "");
}

}  // namespace
