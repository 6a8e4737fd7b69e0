// Header lookups, the MIME decoder and the part walk on messages served by a
// real Dovecot server.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_decoder.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/part_file_name.h"
#include "webmail/mail/part_headers.h"
#include "webmail/mail/part_render.h"
#include "webmail/mail/pop3_client.h"

using namespace wrenly;

namespace {

class MailMessageDovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
        ASSERT_TRUE(server_->add_user("reader", "pw",
                                      {read_mail_fixture("nested_alternative.eml"), read_mail_fixture("hostile.eml"),
                                       read_mail_fixture("charsets.eml")}));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    static bool log_in(Pop3Client& client)
    {
        client.set_host("127.0.0.1");
        client.set_port(server_->port());
        return client.connect_and_read_greeting() && client.pop3_user("reader") && client.pop3_pass("pw") &&
               client.is_logged_in();
    }

    // Message n as RETR gives it, without the status line.
    static std::string retrieved_message(Pop3Client& client, int n)
    {
        if (!client.pop3_retr(n))
            return std::string();
        const std::string result(multiline_result(), multiline_result_length());
        return result.substr(result.find('\n') + 1);
    }

    // The message page's rows of message n, as the page makes them.
    static std::string message_rows(int n)
    {
        return run_in_child([n] {
                   Pop3Client client;
                   if (!log_in(client))
                       return;
                   set_part_render_settings(120, false);
                   const std::string message = retrieved_message(client, n);
                   decode_mime_text(message.data(), message.data() + message.size(), n, 3, "/w", "S");
                   client.pop3_quit();
               })
            .out;
    }

    static DovecotServer* server_;
};
DovecotServer* MailMessageDovecotTest::server_ = nullptr;

TEST_F(MailMessageDovecotTest, HeaderLookupsReadTheCachedHeaderBlock)
{
    Pop3Client client;
    ASSERT_TRUE(log_in(client)) << server_->log_text();
    EXPECT_STREQ(message_subject(client, 1, false), "Quarterly report");
    EXPECT_STREQ(hdr_from_html(client, 1, 24), "<a class=\"a\" href=\"mailto:alice@example.org\">Alice Example</a>");
    EXPECT_STREQ(hdr_to_html(client, 1, -24), "<a class=\"a\" href=\"mailto:bob@example.net\">bob</a>");
    EXPECT_STREQ(header_address_text(client, "From: ", 1), "alice@example.org");
    EXPECT_STREQ(inbox_date_text(client, 1), "04/Jul/2006");
    EXPECT_TRUE(is_multipart_message(client, 1));
    EXPECT_STREQ(message_subject(client, 3, false), "[ISO]Caf\xC3\xA9\xC3\xA0 la carte");
    EXPECT_STREQ(hdr_cc_html(client, 3, 100), kNoSender);
    EXPECT_EQ(message_subject(client, 0, false), std::string(kNoSubject));
    client.pop3_quit();
}

TEST_F(MailMessageDovecotTest, DisplayAndDownloadAgreeOnPartNumbers)
{
    const std::string rows = message_rows(1);
    EXPECT_NE(rows.find("Message part:3 (application/pdf)"), std::string::npos) << rows;
    EXPECT_NE(rows.find("name=report.pdf&seq=3&sess=S"), std::string::npos);

    Pop3Client client;
    ASSERT_TRUE(log_in(client));
    const std::string retrieved = retrieved_message(client, 1);
    const MimeEntity part = find_part_by_sequence(3, retrieved.data(), retrieved.data() + retrieved.size());
    ASSERT_NE(part.whole.start, nullptr);
    EXPECT_EQ(part.type, "application/pdf");
    EXPECT_EQ(part_file_name(part.whole.start, part.whole.end), "report.pdf");
    client.pop3_quit();
}

TEST_F(MailMessageDovecotTest, HostileMessageDoesNotLeak)
{
    const std::string rows = message_rows(2);
    EXPECT_NE(rows.find("<iframe sandbox="), std::string::npos) << rows;
    EXPECT_EQ(find_markup_leak(rows), "") << rows;
}

}  // namespace
