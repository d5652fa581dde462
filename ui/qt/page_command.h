#pragma once
// What a command sees of one page of the window: its three fields, its
// button and the message boxes.

#include "engine/commands/commands.h"
#include "ui/core/hooked_command_page.h"

#include <array>

class QLineEdit;
class QPushButton;

namespace vandrel {

class Dialogs;

class PageCommand final : public HookedCommandPage {
public:
    PageCommand(std::array<QLineEdit*, 3> fields, QPushButton* button, Dialogs& dialogs, JobHooks hooks);

    std::string FieldText(int field) const override;
    void SetFieldText(int field, const std::string& text) override;
    void SetButton(bool enabled, const std::string& caption) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowPlatformError(const std::string& message) override;

private:
    std::array<QLineEdit*, 3> m_fields;
    QPushButton* m_button;
    Dialogs& m_dialogs;
};

} // namespace vandrel
