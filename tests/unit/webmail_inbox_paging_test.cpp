// The inbox's paging arithmetic on mailboxes too large to fill a test
// server with: which rows a page shows and where its links lead.

#include <gtest/gtest.h>

#include <vector>

#include "webmail/frontend/inbox_page.h"

namespace {

using wrenly::InboxPaging;
using wrenly::inbox_paging;

TEST(InboxPagingTest, RowsTargetsAndTop)
{
    const struct {
        int count, start, rows;
        bool newest_first;
        int top;
        int first, last, new_top;
        int targets[wrenly::kInboxTargetCount];  // start, previous, middle, next, end
    } cases[] = {
        {40, 40, 17, true, 0, 40, 23, 40, {40, 40, 20, 23, 1}},
        // Where Next Page left off, below a full page; start 1 is Inbox End's full page.
        {40, 5, 17, true, 0, 5, 0, 5, {40, 22, 20, 1, 1}},
        {40, 1, 17, true, 0, 17, 0, 17, {40, 34, 20, 1, 1}},
        {40, 20, 17, true, 35, 20, 3, 35, {40, 37, 20, 3, 1}},
        {40, 0, 17, true, 35, 40, 23, 40, {40, 40, 20, 23, 1}},
        {40, 30, 17, false, 0, 30, 40, 40, {1, 13, 20, 40, 24}},
        {40, 99, 17, false, 0, 40, 40, 40, {1, 23, 20, 40, 24}},
        {40, 0, 17, false, 0, 1, 17, 17, {1, 1, 20, 18, 24}},
        {0, 0, 17, true, 0, 0, 0, 0, {0, 0, 1, 1, 1}},
        {0, 5, 17, false, 0, 1, 0, 1, {1, 1, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " messages, start " << c.start
                                        << (c.newest_first ? " newest first" : " oldest first"));
        const InboxPaging paging = inbox_paging(c.count, c.start, c.rows, c.newest_first, c.top);
        EXPECT_EQ(paging.first, c.first);
        EXPECT_EQ(paging.last, c.last);
        EXPECT_EQ(paging.top, c.new_top);
        for (int i = 0; i < wrenly::kInboxTargetCount; ++i) {
            EXPECT_EQ(paging.targets[i], c.targets[i]) << "target " << i;
        }
    }
}

TEST(InboxPagingTest, NextPageFromTheFirstPageToTheLastShowsEachMessageOnce)
{
    for (const bool newest_first : {true, false}) {
        for (const int count : {1, 17, 18, 40, 51}) {
            std::vector<int> shown;
            int start = 0;
            for (int page = 0; page < count + 1; ++page) {
                const InboxPaging paging = inbox_paging(count, start, 17, newest_first, 0);
                if (newest_first)
                    for (int n = paging.first; n > paging.last; --n)
                        shown.push_back(n);
                else
                    for (int n = paging.first; n <= paging.last; ++n)
                        shown.push_back(n);
                const bool last_page = newest_first ? paging.last == 0 : paging.last == count;
                if (last_page)
                    break;
                start = paging.targets[wrenly::kNextPage];
            }
            std::vector<int> each(count);
            for (int n = 1; n <= count; ++n)
                each[n - 1] = newest_first ? count + 1 - n : n;
            EXPECT_EQ(shown, each) << count << (newest_first ? " newest first" : " oldest first");
        }
    }
}

}  // namespace
