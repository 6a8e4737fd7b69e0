/*
 * Shares one Dovecot between the tests of a suite, while add_mailbox gives each caller its own
 * user, site and token, and TearDown removes the site.
 */
#include "tests/support/wrenly_mailbox_suite.h"

DovecotServer* WrenlyMailboxTest::server_ = nullptr;
int WrenlyMailboxTest::next_user_ = 0;

void WrenlyMailboxTest::SetUpTestSuite()
{
    server_ = new DovecotServer;
    ASSERT_TRUE(server_->start()) << server_->log_text();
}

void WrenlyMailboxTest::TearDownTestSuite()
{
    delete server_;
    server_ = nullptr;
}

void WrenlyMailboxTest::TearDown() { remove_wrenly_mail_site(&site_); }

void WrenlyMailboxTest::add_mailbox(const std::vector<std::string>& messages, const std::string& config)
{
    // The counter is static and not reset, so names do not repeat on the shared server: u0, u1 and
    // so on for the prefix "u".
    user_ = user_prefix_ + std::to_string(next_user_++);
    ASSERT_TRUE(server_->add_user(user_, password_, messages));
    // A second call within one test drops the site of the first.
    remove_wrenly_mail_site(&site_);
    ASSERT_TRUE(make_wrenly_mail_site(&site_, server_->port(), config));
    token_ = wrenly_session_token(site_, user_, password_);
}
