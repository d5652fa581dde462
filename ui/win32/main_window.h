#pragma once
// The window "Vandrel" in the system's own controls: a tab control with the
// make-patch, apply-patch and help pages, the six file fields with their
// browse buttons and drop targets, the two command buttons and the status
// bar. It draws and forwards events; the commands are the engine's.

#include "ui/core/file_fields.h"
#include "ui/core/job_state.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/fonts.h"

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::win32 {

// Control identifiers; tests find the controls by them.
enum ControlId : int {
    kIdPageTabs = 100,
    kIdStatusBar = 101,
    kIdFirstPage = 111,           // make-patch, apply-patch, help: 111 .. 113
    kIdFirstField = 201,          // the six fields in FieldId order: 201 .. 206
    kIdFirstBrowseButton = 302,   // their browse buttons: 302 .. 307
    kIdMakePatchButton = 401,
    kIdApplyPatchButton = 402,
    kIdMakePatchFrame = 501,
    kIdApplyPatchFrame = 502,
    kIdFirstLabel = 601,          // the fields' labels: 601 .. 606
    kIdScrollText = 701,
    kIdFadeText = 702,
};

class HelpPageViews;

class MainWindow final : private PageFields {
public:
    // Builds the window, hidden. `dialogs` null: the system's own boxes.
    explicit MainWindow(Dialogs* dialogs = nullptr, std::string programFolder = {});
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND Handle() const { return m_window; }
    // A control by its identifier; nullptr when there is none.
    HWND Control(int id) const;
    unsigned Dpi() const { return m_dpi; }
    // 0, 1 or 2: the page on show.
    int ActivePage() const;
    bool CommandRunning() const { return m_jobState.commandRunning(); }
    std::wstring StatusText(int panel) const;

    // The creation handler: start clean-up of the work folder, the encoder.
    void PrepareAtCreation();
    // Shows the apply page with `patch` (a set, or a patch; ANSI) in its
    // patch field, ready for the original.
    void OpenWithPatch(const std::string& patch);
    const std::string& ProgramFolderPath() const { return m_programFolder; }
    void Show(int showCommand);
    // Keyboard navigation between the controls; true when `message` was used.
    bool TranslateNavigation(MSG& message);

private:
    static void RegisterClasses();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void Build();
    void BuildPage(int page);
    void BuildHelpPage();
    void BuildTooltips();
    void ApplyDpi(unsigned dpi);
    void PlaceControls();
    void ShowPage(int page);
    void FitClientArea();
    std::vector<HWND> KeyboardOrder() const;
    void MoveFocus(bool backwards);
    void PressEnter();

    void OnCommand(int id, int code);
    void OnDrop(int field, HDROP drop);
    void Handle(const std::function<void()>& handler);
    void ShowError(const std::string& message);
    void RunCommand(bool makePatch);
    // While a job runs: paint and answer the system, hold the animations,
    // act on no input.
    void KeepAliveDuringJob();

    void AskToStopJob();
    void ShowJobProgress(const std::string& text);
    // Sets a status panel from one of the window's own UTF-8 texts.
    void SetStatusText(int panel, std::string_view text);
    // False, after telling the user, when the code pages cannot carry `path`.
    bool PathCanBeCarried(const std::wstring& path);
    void HelpPagePressed();

    // What the file-field rules see of the window.
    std::string FieldText(FieldId field) const override;
    void SetFieldText(FieldId field, const std::string& text) override;
    std::optional<std::string> RunOpenDialog(OpenDialogId dialog, const std::string& startFolder) override;
    std::optional<std::string> RunFolderDialog(const std::string& startFolder) override;
    // Every label says whether its field names a file, a folder or a set.
    void UpdateLabels();
    // The browse button's menu: a file or, where the field can name one, a folder.
    void ShowBrowseMenu(HWND button, LPARAM at);
    bool IsFolder(const std::string& path) const override;
    std::string HomeFolder() const override;

    Dialogs* m_dialogs;
    std::unique_ptr<Dialogs> m_ownDialogs;
    std::string m_programFolder;
    HWND m_window = nullptr;
    HWND m_pageTabs = nullptr;
    HWND m_statusBar = nullptr;
    HWND m_tooltip = nullptr;
    HWND m_lastFocus = nullptr;
    std::array<HWND, 3> m_pages{};
    std::array<HWND, 2> m_frames{};
    std::array<HWND, 6> m_labels{};
    std::array<HWND, 6> m_fields{};
    std::array<HWND, 6> m_browseButtons{};
    std::array<HWND, 2> m_commandButtons{};
    std::unique_ptr<HelpPageViews> m_help;
    OpenDialogState m_imageDialog;
    OpenDialogState m_patchDialog;
    unsigned m_dpi = 96;
    FontHandle m_font;
    HIMAGELIST m_okGlyphs = nullptr;
    JobState m_jobState;
    FileFieldHandlers m_fieldHandlers{*this};
};

// Runs the thread's message loop until the window is gone; the exit code.
int RunMessageLoop(MainWindow& window);

} // namespace vandrel::win32
