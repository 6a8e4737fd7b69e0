/*
 * Checks how typed recipients, header text, message bodies and attachments become the lines of an
 * outgoing mail. A recipient field is first split into entries, each entry is read into an address
 * and a name, and that pair is written back as header text. The other tests cover encoded words,
 * quoted-printable bodies, attachment parts and message ids. Results are compared with literal
 * strings, or cut by physical_lines() where the width of folded lines matters.
 */
#include "webmail/mail/outgoing_message.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace wrenly;
using ::testing::ElementsAre;

// Cuts at CR LF only, so a lone CR or LF stays inside its line. What follows the last break is
// added as well: "a\r\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> physical_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(MailOutgoingMessage, RecipientsAsPeopleTypeThem)
{
    EXPECT_THAT(split_address_list("a@x.org; \"Name, Jr.\" <b@x.org>,,\tc@x.org , <d,e@x.org>, \"open, x@y"),
                ElementsAre("a@x.org", "\"Name, Jr.\" <b@x.org>", "c@x.org", "<d,e@x.org>", "\"open", "x@y"));
    const struct {
        std::string typed;
        std::string address;
        std::string name;
    } rows[] = {
        {"bob@example.org", "bob@example.org", ""},
        {"Friend <friend@example.net>", "friend@example.net", "Friend"},
        {"\"Name, Jr.\" <jr@example.net>", "jr@example.net", "Name, Jr."},
        {"\"say \\\"hi\\\" <x>\" < hi@example.net >", "hi@example.net", "say \"hi\" <x>"},
        {"<only@example.net>", "only@example.net", ""},
        {"Open <bracket@example.net", "Open <bracket@example.net", ""},
        {"\r\nFriend <friend@example.net>\r\n", "friend@example.net", "Friend"},
        {"Friend <a@x.org>\r\nRCPT TO:<evil@x.org>", "", ""},
    };
    // Line breaks around an entry are trimmed, but one inside it empties both address and name, so
    // typed text cannot add a line to the SMTP dialogue. Without a closing bracket the whole text
    // counts as the address.
    for (const auto& row : rows) {
        const MailRecipient recipient = read_recipient(row.typed);
        EXPECT_EQ(recipient.address, row.address) << row.typed;
        EXPECT_EQ(recipient.name, row.name) << row.typed;
    }
    // An ASCII name keeps the form as typed; one with 8-bit bytes is encoded.
    EXPECT_EQ(recipient_header_text(read_recipient("\"Name, Jr.\" <jr@example.net>"), 4),
              "\"Name, Jr.\" <jr@example.net>");
    // The quotes are syntax and not part of the name, so the encoded word holds the twelve bytes
    // of the name without them.
    EXPECT_EQ(recipient_header_text(read_recipient("\"J\xC3\xBCrgen, Jr.\" <j@example.net>"), 4),
              "=?utf-8?b?SsO8cmdlbiwgSnIu?= <j@example.net>");
}

// Encoded words checked against Python's base64.b64encode of the UTF-8
// text. In a name, plain words stay plain, so that the blank between a
// plain and an encoded word is kept by every reader.
TEST(MailOutgoingMessage, EightBitHeaderTextBecomesEncodedWords)
{
    EXPECT_EQ(header_text("Lunch & more", 9), "Lunch & more");
    // The literal is split before "e" because a hex escape takes in all hex digits that follow it.
    EXPECT_EQ(header_text("Gr\xC3\xBC\xC3\x9F" "e", 9), "=?utf-8?b?R3LDvMOfZQ==?=");
    EXPECT_EQ(header_text("caf\xE9", 9), "=?utf-8?b?Y2Fmw6k=?=") << "windows-1252 read as such";
    const struct {
        const char* name;
        const char* expected;
    } names[] = {
        {"Anna M\xC3\xBCller", "Anna =?utf-8?b?TcO8bGxlcg==?="},
        {"\xC3\x9Cnal \xC3\x96zdemir-\xC3\x87" "elik von der Liste",
         "=?utf-8?b?w5xuYWwgw5Z6ZGVtaXItw4dlbGlr?= von der Liste"},
        {"Dr.  J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F" "e", "=?utf-8?b?RHIuIErDvHJnZW4gR3LDtsOfZQ==?="},
    };
    // In the second row two neighbouring 8-bit words share one encoded word, with the blank
    // between them inside it. In the third, "Dr." is encoded too and its double blank becomes a
    // single one: RHIuIErD decodes to "Dr. J" and the first byte of the umlaut.
    for (const auto& row : names)
        EXPECT_EQ(phrase_text(row.name, 4), row.expected) << row.name;

    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += "\xE6\x97\xA5 word ";
    for (const std::string& folded : {header_text(long_text, 9), phrase_text(long_text, 4)}) {
        const std::vector<std::string> lines = physical_lines(folded);
        EXPECT_GT(lines.size(), 2u) << folded;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first line shares its width with the field name. Nine columns are allowed for it
            // in both cases, which is five stricter than the 4 given to phrase_text().
            EXPECT_LE(lines[i].size() + (i == 0 ? 9 : 0), kEncodedLineWidth) << folded;
            // Without the leading blank a reader would take the line for a new header field.
            if (i > 0) {
                EXPECT_EQ(lines[i][0], ' ') << folded;
            }
        }
    }
}

// Expected encodings from RFC 2045 6.7 (checked with Python's quopri).
TEST(MailOutgoingMessage, BodiesGoQuotedPrintableWhenTheyMust)
{
    EXPECT_FALSE(needs_quoted_printable("plain\r\ntext\n"));
    // The limit of 998 bytes holds for each line without its CR LF, not for the whole text.
    EXPECT_FALSE(needs_quoted_printable(std::string(998, 'a') + "\r\n" + std::string(998, 'b')));
    EXPECT_TRUE(needs_quoted_printable(std::string(999, 'a')));
    EXPECT_TRUE(needs_quoted_printable("caf\xC3\xA9"));
    EXPECT_TRUE(needs_quoted_printable("lone\rCR\r\n"));
    const struct {
        std::string text;
        std::string expected;
    } rows[] = {
        {"a=b\r\nc", "a=3Db\r\nc"},
        {"trailing \nblank\t", "trailing=20\r\nblank=09"},
        {"inner blank stays", "inner blank stays"},
        {"caf\xC3\xA9", "caf=C3=A9"},
        {"caf\xE9", "caf=C3=A9"},
        {"lone\rCR", "lone=0DCR"},
        {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
        {std::string(74, 'a') + "\xC3\xA9", std::string(74, 'a') + "=\r\n=C3=A9"},
    };
    // A blank is encoded only at the end of a line or of the text. Output lines hold 76 characters
    // with the soft break, so 80 letters split into 75 and 5. After 74 letters "=C3" would reach
    // 77, so the break comes before the escape and never inside it.
    for (const auto& row : rows)
        EXPECT_EQ(quoted_printable_text(row.text), row.expected) << row.text;
}

// Base64 from `printf abc | base64`; names as RFC 2231 writes them.
TEST(MailOutgoingMessage, AttachmentPartsCarryNameTypeAndBase64)
{
    EXPECT_EQ(attachment_part({"report.pdf", "application/pdf", "abc"}),
              "Content-type: application/pdf;\r\n name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment;\r\n filename=\"report.pdf\"\r\n\r\nYWJj\r\n");
    // Only the part after the last backslash is kept as the name. A type with a line break in it
    // is replaced as a whole, so it cannot add a header.
    EXPECT_EQ(attachment_part({"C:\\Users\\ann\\caf\xC3\xA9 \"1\".txt", "text/plain\r\nX-Evil: 1", "x"}),
              "Content-type: application/octet-stream;\r\n name*0*=utf-8''caf%C3%A9%20%221%22.txt\r\n"
              "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
              " filename*0*=utf-8''caf%C3%A9%20%221%22.txt\r\n\r\neA==\r\n");
    EXPECT_THAT(attachment_part({"\r\n", "image/png", ""}), ::testing::HasSubstr(" name=\"attachment\"\r\n"));

    std::string long_name;
    for (int i = 0; i < 30; ++i)
        long_name += "\xC3\xA9";
    // Thirty two-byte letters become 180 characters once percent-encoded, too long for one line,
    // so a numbered second piece must appear. The 100 content bytes give 136 base64 characters, in
    // lines of 76 and 60.
    const std::vector<std::string> lines = physical_lines(attachment_part({long_name, "", std::string(100, 'x')}));
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith(" name*1*=")));
    EXPECT_THAT(lines, ::testing::Each(::testing::SizeIs(::testing::Le(kEncodedLineWidth))));
    EXPECT_THAT(lines, ::testing::Contains(::testing::SizeIs(76)));
}

TEST(MailOutgoingMessage, MessageIdsAreRandomAtTheSendersDomain)
{
    const std::string first = make_message_id("ann@example.org");
    EXPECT_THAT(first, ::testing::MatchesRegex("<[0-9a-f]{32}@example\\.org>"));
    // The sender is the same in both calls, so the difference can come only from the hex digits.
    EXPECT_NE(make_message_id("ann@example.org"), first);
    // Without a plain domain: the machine's name (or localhost).
    for (const char* sender : {"ann", "ann@[127.0.0.1]", "ann@bad..domain", "ann@x y>"})
        EXPECT_THAT(make_message_id(sender), ::testing::MatchesRegex("<[0-9a-f]{32}@[A-Za-z0-9.-]+>")) << sender;
}

}  // namespace
