#pragma once
// What Enter does when the focused control has no use for it: on a browse
// button it presses that button; anywhere else it presses the command button
// of the page on show; on the help page nothing.

namespace vandrel {

enum class WindowPage { MakePatch, ApplyPatch, Help };

enum class EnterAction { None, PressFocusedButton, PressMakePatchButton, PressApplyPatchButton };

constexpr EnterAction ActionForEnter(WindowPage page, bool focusOnButton)
{
    if (focusOnButton)
        return EnterAction::PressFocusedButton;
    switch (page) {
    case WindowPage::MakePatch:
        return EnterAction::PressMakePatchButton;
    case WindowPage::ApplyPatch:
        return EnterAction::PressApplyPatchButton;
    case WindowPage::Help:
        break;
    }
    return EnterAction::None;
}

} // namespace vandrel
