#pragma once
// A test suite of Wrenly requests against one real Dovecot, started once
// for the suite: add_mailbox gives a test a user of its own holding the
// messages and a fresh site whose session token logs in as that user.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/wrenly_mail_site.h"

class WrenlyMailboxTest : public ::testing::Test {
protected:
    // Users are named user_prefix followed by a number; all have the password.
    WrenlyMailboxTest(const char* user_prefix, const char* password) : user_prefix_(user_prefix), password_(password) {}

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // A new user holding the messages (numbered 1.. in order), a new site
    // with the extra [Config] lines, and token_ for them; a test failure
    // when any step fails.
    void add_mailbox(const std::vector<std::string>& messages, const std::string& config = "");

    static DovecotServer* server_;
    WrenlyMailSite site_;
    std::string user_;
    std::string token_;

private:
    static int next_user_;
    const char* user_prefix_;
    const char* password_;
};
