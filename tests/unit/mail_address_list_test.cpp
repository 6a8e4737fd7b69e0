#include "webmail/mail/address_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "webmail/mail/message_headers.h"

namespace {

using namespace wrenly;

struct Row {
    const char* value;
    // Each mailbox as "display name|address", names with encoded words decoded.
    std::vector<std::string> mailboxes;
};

std::vector<std::string> parsed(const char* value)
{
    std::vector<std::string> out;
    for (const Mailbox& mailbox : address_list_mailboxes(value))
        out.push_back(decode_header_words(mailbox.name.c_str()) + "|" + mailbox.address);
    return out;
}

// Expected mailboxes as Python's email package (policy=default, Python 3.11)
// gives them from "From: " and the value (display_name|addr_spec), computed
// once; the first rows are RFC 2047's examples (section 8). Rows marked
// "not Python" differ on purpose.
TEST(MailAddressList, MailboxesAsPythonReadsThem)
{
    const std::vector<Row> rows = {
        {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", {"Keith Moore|moore@cs.utk.edu"}},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", {"Keld Jørn Simonsen|keld@dkuug.dk"}},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", {"André Pirard|PIRARD@vm1.ulg.ac.be"}},
        {"ietf-822@dimacs.rutgers.edu, ojarnef@admin.kth.se",
         {"|ietf-822@dimacs.rutgers.edu", "|ojarnef@admin.kth.se"}},
        {"Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n    (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
         {"Nathaniel Borenstein|nsb@thumper.bellcore.com"}},
        {"\"Joe \\\"Q\\\" Public\" <j@x.org>", {"Joe \"Q\" Public|j@x.org"}},
        {"Joe \"Q\" Public <j@x.org>", {"Joe Q Public|j@x.org"}},
        {"Mary   Smith\t<m@x.org>", {"Mary Smith|m@x.org"}},
        {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", {"Pete|pete@silly.test"}},
        {"\"=?utf-8?q?=C3=89mile?=\" <x@y.org>", {"Émile|x@y.org"}},
        {"=?utf-8?q?a=40b_=3Cc=3E?= <d@example.org>", {"a@b <c>|d@example.org"}},
        {"\"J\xC3\xB6rg M\xC3\xBCller\" <j@example.org>", {"Jörg Müller|j@example.org"}},
        {"\"a@b\"@example.org, c@d.e", {"|\"a@b\"@example.org", "|c@d.e"}},
        {"\"john.doe\"@example.org", {"|john.doe@example.org"}},
        {"<@route.example,@r2:user@example.org>", {"|user@example.org"}},
        {"x@[1.2.3.4]", {"|x@[1.2.3.4]"}},
        {"undisclosed-recipients:;", {}},
        {"Team: a@x.org, B <b@y.org>;, c@z.org", {"|a@x.org", "B|b@y.org", "|c@z.org"}},
        {"Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
         {"Mary Smith|mary@x.test", "|jdoe@example.org", "Who?|one@y.test"}},
        {"Bob <bob@example.org> (Robert)", {"Bob|bob@example.org"}},
        {"Name <a@b.c", {"Name|a@b.c"}},
        {"nobody", {"|nobody"}},
        // Not Python: a bare address is named by its comments, as
        // email.utils.parseaddr names it.
        {"bob@example.org (Bob Smith)", {"Bob Smith|bob@example.org"}},
        {"(Bob) bob@example.org", {"Bob|bob@example.org"}},
        // Not Python: words before a bare address name it; an address quoted
        // whole in brackets is that address.
        {"Bob Smith bob@example.org", {"Bob Smith|bob@example.org"}},
        {"<\"emile@example.org\">", {"|emile@example.org"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parsed(row.value), row.mailboxes) << row.value;
}

}  // namespace
