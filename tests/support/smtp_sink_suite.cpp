/*
 * Shares one SmtpSink among the suite's tests and tells their messages apart by number: before_
 * holds how many had arrived when counting began.
 */
#include "tests/support/smtp_sink_suite.h"

#include <vector>

SmtpSink* SmtpSinkSuite::sink_ = nullptr;

void SmtpSinkSuite::SetUpTestSuite()
{
    sink_ = new SmtpSink;
    ASSERT_TRUE(sink_->start()) << sink_->log_text();
}

void SmtpSinkSuite::TearDownTestSuite()
{
    delete sink_;
    sink_ = nullptr;
}

void SmtpSinkSuite::count_arrivals_from_now() { before_ = sink_->received().size(); }

ReceivedMail SmtpSinkSuite::arrived()
{
    const std::vector<ReceivedMail> mails = sink_->received();
    EXPECT_EQ(mails.size(), before_ + 1) << sink_->log_text();
    // received sorts by arrival, so the last entry is the newest.
    return mails.size() > before_ ? mails.back() : ReceivedMail{};
}

size_t SmtpSinkSuite::arrivals() const { return sink_->received().size() - before_; }
