#include "webmail/mail/part_file_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wrenly::part_file_name;
using wrenly::unnamed_part_name;

TEST(MailPartFileName, NamesAsMailersWriteThem)
{
    struct Row {
        std::string headers;
        std::string expected;
    };
    // Expected names as Python's email package (policy.default, get_filename)
    // reads the same headers; the "*fun*" row is the example of RFC 2231 4.1.
    const std::vector<Row> rows = {
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=iso-8859-1'fr'caf%E9.txt",
         "caf\xC3\xA9.txt"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename*0*=utf-8''Gr%C3%B6%C3%9Fe;"
         "\r\n filename*1*=%20Liste.pdf",
         "Gr\xC3\xB6\xC3\x9F" "e Liste.pdf"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment;\r\n filename*0*=iso-8859-1''caf%E9;\r\n"
         " filename*1*=%20cr%E8me.txt",
         "caf\xC3\xA9 cr\xC3\xA8me.txt"},
        {"Content-Type: application/pdf;\r\n name*0*=us-ascii'en'This%20is%20even%20more%20;\r\n"
         " name*1*=%2A%2A%2Afun%2A%2A%2A%20;\r\n name*2=\"isn't it!\"",
         "This is even more ***fun*** isn't it!"},
        {"Content-Type: text/plain; name*1=\"b.txt\"; name*0=\"a\"", "ab.txt"},
        // The extended form wins over the plain one written for old readers.
        {"Content-Type: application/pdf; name=\"fallback.pdf\"\r\n"
         "Content-Disposition: attachment; filename*=utf-8''%E2%82%AC.pdf",
         "\xE2\x82\xAC.pdf"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"say \\\"hi\\\".txt\"",
         "say \"hi\".txt"},
        {"Content-Type: text/plain; name=\"a;b.txt\"", "a;b.txt"},
        // The designed lookup: an unquoted name ends at its first space.
        {"Content-Type: text/plain; name=a b.pdf", "a"},
        {"Content-Type: text/plain; name=\"R\xC3\xA9sum\xC3\xA9.txt\"", "R\xC3\xA9sum\xC3\xA9.txt"},
        {"Content-Type: text/plain; name=\"caf\xE9.txt\"", "caf\xC3\xA9.txt"},  // raw 8-bit: windows-1252
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''a%0D%0Ab%00.txt", "ab.txt"},
        {"Content-Type: text/plain; name*1=\"b.txt\"", ""},
        // Encoded words inside quoted names (Outlook, Gmail), Content-Disposition
        // before Content-Type and preferred to it, an empty name, a fold after "=".
        {"Content-Type: application/pdf; name=\"=?utf-8?B?w6l0w6kucGRm?=\"", "\xC3\xA9t\xC3\xA9.pdf"},
        {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?Caf=C3=A9_menu=2Epdf?=\"", "Caf\xC3\xA9 menu.pdf"},
        {"Content-Disposition: attachment; filename=\"d.txt\"\r\nContent-Type: text/plain; name=\"t.txt\"", "d.txt"},
        {"Content-Type: application/pdf; name=\"\"\r\nContent-Disposition: attachment;\r\n filename=\"r.pdf\"", "r.pdf"},
        {"Content-Disposition: attachment; filename=\r\n \"folded.txt\"", "folded.txt"},
        {"Content-Type: text/plain", ""},
    };
    for (const Row& row : rows) {
        const std::string part = row.headers + "\r\n\r\nbody\r\n";
        EXPECT_EQ(part_file_name(part.data(), part.data() + part.size()), row.expected) << row.headers;
    }
    EXPECT_EQ(part_file_name(nullptr, nullptr), "");
}

TEST(MailPartFileName, UnnamedPartsGetANameFromTheirType)
{
    const struct {
        const char* type;
        int sequence;
        const char* expected;
    } rows[] = {
        {"text/plain", 1, "part-1.txt"},      {"TEXT/HTML", 2, "part-2.html"},  {"text/x-diff", 3, "part-3.txt"},
        {"image/png", 4, "part-4.png"},       {"image/jpeg", 5, "part-5.jpg"},  {"application/pdf", 6, "part-6.pdf"},
        {"message/rfc822", 7, "part-7.eml"},  {"application/octet-stream", 8, "part-8.bin"},
        {"", 9, "part-9.bin"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(unnamed_part_name(row.type, row.sequence), row.expected) << row.type;
}

}  // namespace
