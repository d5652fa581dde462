// The status bar's second panel: the job's progress while it runs, the credit
// otherwise.
#include "ui/core/window_texts.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(WindowTexts, SecondPanelShowsProgressElseTheCredit)
{
    EXPECT_EQ(SecondPanelText("已完成 42%，剩余约 1 分 20 秒"), "已完成 42%，剩余约 1 分 20 秒");
    EXPECT_EQ(SecondPanelText(""), kCreditStatus);
    EXPECT_EQ(kCreditStatus.find_first_not_of(' '), 21u);
}

} // namespace
} // namespace vandrel
