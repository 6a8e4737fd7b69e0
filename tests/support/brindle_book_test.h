#pragma once
// A test fixture with its own copy of the guestbook whose default book holds
// one entry, "first".

#include <gtest/gtest.h>

#include "tests/support/brindle_site.h"

class BrindleBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_ = make_brindle_site();
        ASSERT_FALSE(site_.program.empty());
        add_brindle_entries(site_, "Brindle", {"first"});
    }
    void TearDown() override { remove_brindle_site(site_); }

    BrindleSite site_;
};
