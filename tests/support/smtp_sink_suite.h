#pragma once
// A test suite against one real SMTP server (SmtpSink), started once for the
// suite. Each test counts the messages that arrive from SetUp on, or from its
// own count_arrivals_from_now.

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/smtp_sink.h"

class SmtpSinkSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override { count_arrivals_from_now(); }

    void count_arrivals_from_now();
    // The one message that arrived since counting began; a test failure
    // (and an empty record) when not exactly one did.
    ReceivedMail arrived();
    // How many messages arrived since counting began.
    size_t arrivals() const;

    static SmtpSink* sink_;
    size_t before_ = 0;  // messages received before counting began
};
