// Base64 encoder and decoder. Expected texts of the table come from the test
// vectors of RFC 4648 section 10; the line-break cases from RFC 2045's
// 76-character lines.

#include <gtest/gtest.h>

#include <string>

#include "webmail/mail/base64.h"

using namespace wrenly;

namespace {

struct Vector {
    const char* bytes;
    const char* encoded;
};
// RFC 4648, section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// Checks that EncodeString64 returns the same pointer it stores in the slot, and copies the text
// before the slot is freed. A null result becomes "(nothing)", so a source that is not encoded can
// be compared like any other row.
std::string encode(const std::string& bytes, int line_length)
{
    HeapString out = nullptr;
    const char* result = EncodeString64(reinterpret_cast<const unsigned char*>(bytes.data()), &out,
                                        static_cast<int>(bytes.size()), line_length);
    EXPECT_EQ(result, out);
    const std::string text = result ? result : "(nothing)";
    heap_string_free(&out);
    return text;
}

// Keeps two outcomes apart: a slot left null gives "(nothing)", a slot set with a count of 0 gives
// "". Building the string from the count rather than from the terminator lets decoded zero bytes
// through.
std::string decode(const std::string& text)
{
    HeapString out = nullptr;
    const int count = DecodeString64(text.c_str(), &out);
    EXPECT_TRUE(count == 0 || out[count] == '\0');
    const std::string bytes = out ? std::string(out, static_cast<size_t>(count)) : "(nothing)";
    heap_string_free(&out);
    return bytes;
}

TEST(Base64Test, Rfc4648Vectors)
{
    for (const Vector& row : kRfc4648) {
        const std::string bytes = row.bytes;
        // One- and two-byte sources (and empty ones) are not encoded.
        const std::string expected = bytes.size() < 3 ? "(nothing)" : row.encoded;
        EXPECT_EQ(encode(bytes, 76), expected) << bytes;
        // The row "f" shows the asymmetry: encoding it gives nothing, yet "Zg==" decodes to "f".
        if (std::string(row.encoded).size() >= 4) {
            EXPECT_EQ(decode(row.encoded), bytes) << row.encoded;
        }
    }
}

TEST(Base64Test, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    const std::string text = encode(bytes, 76);
    // The first line covers bytes 0 to 56: 57 bytes make 19 groups of three and so 76 characters,
    // and the CRLF follows them.
    EXPECT_TRUE(text.starts_with("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"))
        << text;
    EXPECT_EQ(decode(text), bytes);
}

// A CRLF follows each full line even where the text ends there, as with 57 bytes at 76. A length
// of 0, or of 3, which is shorter than one group of four, gives no breaks at all.
TEST(Base64Test, LineBreaks)
{
    struct Row {
        int length;
        int line_length;
        std::string expected_shape;  // 'x' per alphabet character
    };
    const std::string line(76, 'x');
    const Row rows[] = {
        {3, 76, "xxxx"},
        {12, 76, std::string(16, 'x')},
        {57, 76, line + "\r\n"},
        {58, 76, line + "\r\nxx=="},
        {59, 76, line + "\r\nxxx="},
        {114, 76, line + "\r\n" + line + "\r\n"},
        {57, 3, line},
        {57, 0, line},
        {12, 8, "xxxxxxxx\r\nxxxxxxxx\r\n"},
    };
    for (const Row& row : rows) {
        std::string text = encode(std::string(static_cast<size_t>(row.length), 'M'), row.line_length);
        for (char& c : text) {
            if (c != '\r' && c != '\n' && c != '=')
                c = 'x';
        }
        EXPECT_EQ(text, row.expected_shape) << row.length << " bytes, lines of " << row.line_length;
    }
}

// A "=" in the third place cuts its group to one byte without ending the text: "Zm=v" gives "f"
// and "YmFy" then gives "bar". Three characters leave the slot null, while four foreign ones give
// an empty string.
TEST(Base64Test, DecoderSkipsForeignCharactersAndDropsShortGroups)
{
    const struct {
        const char* text;
        std::string bytes;
    } rows[] = {
        {"Zm 9v\r\n", "foo"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9", "(nothing)"},
        {"Zm9vYm", "foo"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm=vYmFy", std::string("f", 1) + "bar"},
        {"*#!@", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(decode(row.text), row.bytes) << row.text;
}

TEST(Base64Test, PiecesDecodeAsTheWholeText)
{
    for (const std::string text : {"Zm9v\r\nYmFy\r\nYg==", "Zm=vYm Fy*Zg", "Zm8=Zm9vYmFy", "Zm9vYmE="}) {
        const std::string whole = decode(text.c_str());
        // Tries each pair of cuts in order, empty pieces included; the 8 characters of "Zm9vYmE="
        // alone give 45 pairs. One decoder has to carry an unfinished group from piece to piece.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            for (size_t second_cut = cut; second_cut <= text.size(); ++second_cut) {
                Base64Decoder decoder;
                // Four characters yield at most three bytes, so a buffer of the text's size has
                // room.
                std::string bytes(text.size(), '\0');
                size_t length = 0;
                const size_t cuts[] = {0, cut, second_cut, text.size()};
                for (int i = 0; i < 3; ++i) {
                    length += decode_base64_piece(&decoder, text.data() + cuts[i], text.data() + cuts[i + 1],
                                                  bytes.data() + length);
                }
                bytes.resize(length);
                EXPECT_EQ(bytes, whole == "(nothing)" ? "" : whole) << text << " cut at " << cut << ", " << second_cut;
                // With a null output the function only counts, and the count must match the bytes
                // written above.
                Base64Decoder counter;
                EXPECT_EQ(decode_base64_piece(&counter, text.data(), text.data() + text.size(), nullptr), length);
            }
        }
    }
}

TEST(Base64Test, DecoderLeavesAFilledSlotAlone)
{
    HeapString out = nullptr;
    heap_string_set(&out, "kept");
    EXPECT_EQ(DecodeString64("Zm9v", &out), 0);
    EXPECT_STREQ(out, "kept");
    heap_string_free(&out);
    EXPECT_EQ(DecodeString64(nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
}

// EXPECT_EXIT runs the call in a child process, so this process keeps its filled slot and still
// has to free it. DecodeString64, by contrast, returns 0 on a filled slot.
TEST(Base64DeathTest, EncoderEndsTheRequestOnAFilledSlot)
{
    HeapString out = nullptr;
    heap_string_set(&out, "kept");
    const unsigned char bytes[] = "foo";
    EXPECT_EXIT(EncodeString64(bytes, &out, 3, 76), ::testing::ExitedWithCode(0), "");
    heap_string_free(&out);
}

}  // namespace
