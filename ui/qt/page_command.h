#pragma once
// What a command sees of one page of the window: its three fields, its
// button and the message boxes.

#include "engine/commands.h"

#include <array>
#include <functional>

class QLineEdit;
class QPushButton;

namespace vandrel {

class Dialogs;

// What the window does for a page while its job runs.
struct JobHooks {
    std::function<void()> keepAlive;
    std::function<bool()> stopRequested;
    // An empty text puts the usual text back.
    std::function<void(const std::string&)> showProgress;
};

class PageCommand final : public CommandPage {
public:
    PageCommand(std::array<QLineEdit*, 3> fields, QPushButton* button, Dialogs& dialogs, JobHooks hooks);

    std::string FieldText(int field) const override;
    void SetFieldText(int field, const std::string& text) override;
    void SetButton(bool enabled, const std::string& caption) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowPlatformError(const std::string& message) override;
    void KeepAlive() override;
    bool StopRequested() override;
    void ShowJobProgress(const std::string& text) override;
    void EndJobProgress() override;

private:
    std::array<QLineEdit*, 3> m_fields;
    QPushButton* m_button;
    Dialogs& m_dialogs;
    JobHooks m_hooks;
};

} // namespace vandrel
