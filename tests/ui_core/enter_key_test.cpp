// Enter that the focused control leaves alone: a focused button is pressed,
// else the command button of the page on show; on the help page nothing.
#include "ui/core/enter_key.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(EnterKey, FocusedButtonElseThePagesCommandButton)
{
    const struct {
        WindowPage page;
        bool focusOnButton;
        EnterAction expected;
    } cases[] = {
        {WindowPage::MakePatch, false, EnterAction::PressMakePatchButton},
        {WindowPage::ApplyPatch, false, EnterAction::PressApplyPatchButton},
        {WindowPage::Help, false, EnterAction::None},
        {WindowPage::MakePatch, true, EnterAction::PressFocusedButton},
        {WindowPage::ApplyPatch, true, EnterAction::PressFocusedButton},
        {WindowPage::Help, true, EnterAction::PressFocusedButton},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionForEnter(c.page, c.focusOnButton), c.expected)
            << static_cast<int>(c.page) << ' ' << c.focusOnButton;
}

} // namespace
} // namespace vandrel
