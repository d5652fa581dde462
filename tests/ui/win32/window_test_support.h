#pragma once
// The real Win32 window, built in-process and driven with messages, with
// scripted answers for its boxes and file dialogs.

#include "ui/win32/dialogs.h"
#include "ui/win32/main_window.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::win32test {

struct ShownBox final {
    std::wstring text;
    std::wstring caption;
    unsigned flags = 0;
    // What the window's command buttons showed while the box was up.
    bool button1Enabled = true;
    std::wstring button1Caption;
};

class ScriptedDialogs final : public win32::Dialogs {
public:
    int Message(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    bool OpenFile(win32::OpenDialogState& state) override;
    std::optional<std::wstring> ChooseFolder(const std::wstring& startFolder) override;
    void PlainMessage(const std::wstring& text) override;
    void ErrorBox(const std::wstring& text) override;

    win32::MainWindow* window = nullptr;
    std::vector<ShownBox> boxes;        // every box, in order (plain and error boxes too)
    std::deque<int> answers;            // for Yes/No boxes; IDYES when none left
    std::deque<std::optional<std::wstring>> files;  // nullopt: the user cancels
    std::vector<win32::OpenDialogState> openedDialogs;
    std::deque<std::optional<std::wstring>> folders;  // nullopt: the user cancels
    std::vector<std::wstring> folderDialogStarts;
};

// A shown window with scripted dialogs, on a fresh program folder.
class WindowFixture {
protected:
    WindowFixture();
    ~WindowFixture();

    HWND Control(int id) const { return m_window->Control(id); }
    std::wstring Text(int id) const;
    void SetText(int id, const std::wstring& text);
    void Click(int id);
    // The page control's tab switched as by the user (TCM_SETCURSEL sends no notice).
    void ChoosePage(int page);
    // Runs the pending messages of the thread.
    void Pump();
    // A file drop on a control, as the shell delivers it: a DROPFILES block.
    void Drop(int id, const std::vector<std::wstring>& names);
    // The rectangle of a control in its parent's client area.
    RECT RectInParent(int id) const;

    ScriptedDialogs m_dialogs;
    std::unique_ptr<win32::MainWindow> m_window;
};

// UTF-8 test text as the engine's ANSI bytes, and as a wide text.
std::wstring Wide(std::u8string_view utf8);

} // namespace vandrel::win32test
