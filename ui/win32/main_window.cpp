/*
 * Builds and drives the program's single fixed-layout window: a tab control holding two file pages
 * and a help page, a two-panel status bar and tooltips, all placed from the 96-DPI layout and
 * rebuilt whenever the DPI changes. The constructor registers the classes, creates every control
 * and only then applies the DPI, because ApplyDpi and PlaceControls touch each control and the
 * help views. Button presses, drops and menu choices all pass through Handle, which refuses them
 * while a job runs and turns exceptions into error boxes. During a job KeepAliveDuringJob pumps
 * messages itself, holding back user input. RunMessageLoop gives TranslateNavigation first look at
 * each message.
 */
#include "ui/win32/main_window.h"

#include "engine/commands/commands.h"
#include "engine/platform/errors.h"
#include "engine/job/job_lock.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/short_names.h"
#include "engine/platform/platform.h"
#include "engine/sets/set_commands.h"
#include "ui/core/enter_key.h"
#include "ui/core/help/help_text.h"
#include "ui/core/window_creation.h"
#include "ui/core/window_placement.h"
#include "ui/core/window_texts.h"
#include "ui/win32/display_text.h"
#include "ui/win32/help_page_views.h"
#include "ui/win32/layout.h"
#include "ui/win32/ok_glyph.h"
#include "ui/win32/page_command.h"
#include "ui/win32/system_dialogs.h"

#include <shellapi.h>

#include <algorithm>
#include <span>
#include <windowsx.h>

namespace vandrel::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VandrelMainWindow";
constexpr wchar_t kPageClass[] = L"VandrelPage";
// No sizing border and no maximize box, so the window keeps the layout's size. Build and Show hand
// this same style to AdjustWindowRectExForDpi, so the frame they compute matches the window that
// is created.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kProgramIcon = 1;

// One wide line per UTF-8 line, in the same order; an empty span gives an empty vector.
std::vector<std::wstring> WideLines(std::span<const std::string_view> lines)
{
    std::vector<std::wstring> wide;
    for (std::string_view line : lines)
        wide.push_back(WideFromUtf8(line));
    return wide;
}

// The pointer lives in GWLP_USERDATA. WM_NCCREATE sets it for the main window and Build sets it
// for each page; it is null before that and after the destructor clears it, and both window
// procedures then fall back to DefWindowProcW.
MainWindow* WindowOf(HWND window)
{
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Children start at a zero rectangle and are visible; PlaceControls gives them their place
// afterwards. For a child window the HMENU slot carries the control id, which WM_COMMAND reports
// and GetDlgItem searches by.
HWND CreateChild(const wchar_t* kind, const wchar_t* text, DWORD style, HWND parent, int id, DWORD exStyle = 0)
{
    return CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Only the rectangle is scaled; origin is added in pixels. At 144 DPI kFields[0] {72, 32, 289, 21}
// becomes {108, 48, 434, 32}: 72 × 144 = 10368, plus 48 is 10416, and 10416 / 96 gives 108.
void Place(HWND control, const LayoutRect& rect, unsigned dpi, POINT origin = {0, 0})
{
    const LayoutRect scaled = Scaled(rect, dpi);
    SetWindowPos(control, nullptr, origin.x + scaled.left, origin.y + scaled.top, scaled.width, scaled.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// These are the messages KeepAliveDuringJob holds back while a job runs: every key and mouse
// message and file drops.
bool IsUserInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_DROPFILES;
}

// The buffer leaves room for the terminator and is then cut to the count actually copied, so an
// empty control gives an empty string.
std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

void MainWindow::RegisterClasses()
{
    // The static lambda runs once per process, however many MainWindow objects are built. A failed
    // registration is not checked here; the CreateWindowExW in Build would then fail instead.
    static const bool registered = [] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW main{};
        main.cbSize = sizeof main;
        main.lpfnWndProc = WindowProc;
        main.hInstance = instance;
        main.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
        main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // COLOR_BTNFACE + 1 is the Win32 way of naming a system-colour brush in a window class.
        main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        main.lpszClassName = kWindowClass;
        RegisterClassExW(&main);

        WNDCLASSEXW page{};
        page.cbSize = sizeof page;
        page.lpfnWndProc = PageProc;
        page.hInstance = instance;
        page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        page.lpszClassName = kPageClass;
        RegisterClassExW(&page);
        // The help views' own classes must exist before BuildHelpPage creates them.
        HelpPageViews::RegisterClasses(instance);
        return true;
    }();
    (void)registered;
}

// An empty programFolder falls back to the platform's program folder.
MainWindow::MainWindow(Dialogs* dialogs, std::string programFolder)
    : m_dialogs(dialogs),
      m_programFolder(programFolder.empty() ? platform::ProgramFolder() : std::move(programFolder))
{
    m_imageDialog.filter = WideFromUtf8(kImageFilter);
    m_patchDialog.filter = WideFromUtf8(kPatchFilter);
    // Classes first, because Build creates windows of them.
    RegisterClasses();
    Build();
    // SystemDialogs is created only when no dialogs were passed in, and only after Build, because
    // it is given m_window.
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<SystemDialogs>(m_window);
        m_dialogs = m_ownDialogs.get();
    }
}

MainWindow::~MainWindow()
{
    // User data is cleared before destroying, so messages sent during destruction, WM_DESTROY
    // among them, go straight to DefWindowProcW and reach no member of a MainWindow being
    // destroyed.
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    if (m_okGlyphs)
        ImageList_Destroy(m_okGlyphs);
}

void MainWindow::Build()
{
    // At its place and size for the system's DPI, which is the monitor's in
    // the usual case: then showing it moves nothing.
    const unsigned systemDpi = UsableDpi(GetDpiForSystem());
    // AdjustWindowRectExForDpi grows the client rectangle into the outer one, leaving left and top
    // negative. Adding them to kWindowLeft and kWindowTop puts the client area's corner exactly at
    // the layout's place.
    RECT frame{0, 0, Scaled(layout::kClientWidth, systemDpi), Scaled(layout::kClientHeight, systemDpi)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, 0, systemDpi);
    // Passing this as the create parameter lets WM_NCCREATE store the pointer and set m_window
    // before CreateWindowExW returns, so messages sent during creation are already handled.
    m_window = CreateWindowExW(0, kWindowClass, kApplicationTitle, kWindowStyle, layout::kWindowLeft + frame.left,
                               layout::kWindowTop + frame.top, frame.right - frame.left, frame.bottom - frame.top,
                               nullptr, nullptr, GetModuleHandleW(nullptr), this);

    // The page control holds the pages. It is a tab stop of its own (the tab
    // row), so the keyboard order is walked by the window, not the dialog keys.
    m_pageTabs = CreateChild(WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, m_window,
                                kIdPageTabs);
    // Each page is a child of the tab control. WS_EX_CONTROLPARENT lets IsDialogMessageW reach the
    // page's controls, and the user data lets PageProc find this window.
    for (int page = 0; page < 3; ++page) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        std::wstring caption = WideFromUtf8(kPageCaptions[static_cast<std::size_t>(page)]);
        item.pszText = caption.data();
        TabCtrl_InsertItem(m_pageTabs, page, &item);
        m_pages[page] = CreateChild(kPageClass, L"", WS_CLIPSIBLINGS, m_pageTabs, kIdFirstPage + page,
                                    WS_EX_CONTROLPARENT);
        SetWindowLongPtrW(m_pages[page], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // Pages 0 and 1 are the make-patch and apply-patch pages; page 2 is the help page.
    BuildPage(0);
    BuildPage(1);
    BuildHelpPage();

    // CCS_NORESIZE and CCS_NOPARENTALIGN keep the status bar where PlaceControls puts it instead
    // of docking to the window's bottom.
    m_statusBar = CreateChild(STATUSCLASSNAMEW, L"", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, m_window,
                              kIdStatusBar);
    // The tooltips need the labels and browse buttons to exist.
    BuildTooltips();

    // Sets the fonts, glyphs and every position; the help views must already exist because
    // ApplyDpi calls m_help.
    ApplyDpi(GetDpiForWindow(m_window));
    SendMessageW(m_statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(WideFromUtf8(kBuiltInEncoderStatus).c_str()));
    ShowJobProgress(std::string());
    // Shows page 0 and hides the other two.
    ShowPage(0);
}

void MainWindow::BuildPage(int page)
{
    const HWND parent = m_pages[page];
    // The frame first, so that the fields and buttons lie above it.
    m_frames[page] = CreateChild(L"BUTTON", L"", BS_GROUPBOX, parent, kIdMakePatchFrame + page);
    for (int row = 0; row < 3; ++row) {
        // Each page owns three slots of the six-element arrays: page 1, row 2 gives index 5.
        const int index = page * 3 + row;
        m_labels[index] = CreateChild(L"STATIC", WideFromUtf8(kLabelTexts[static_cast<std::size_t>(index)].text).c_str(), SS_LEFT | SS_NOTIFY,
                                      m_frames[page], kIdFirstLabel + index);
    }
    for (int row = 0; row < 3; ++row) {
        const int index = page * 3 + row;
        m_fields[index] = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, parent, kIdFirstField + index,
                                      WS_EX_CLIENTEDGE);
        // The subclass id is the field's index, which FieldProc hands to OnDrop as the field.
        SetWindowSubclass(m_fields[index], FieldProc, static_cast<UINT_PTR>(index), reinterpret_cast<DWORD_PTR>(this));
        // Each field accepts drops itself, so WM_DROPFILES reaches FieldProc for the field that
        // was dropped on.
        DragAcceptFiles(m_fields[index], TRUE);
    }
    for (int row = 0; row < 3; ++row) {
        const int index = page * 3 + row;
        m_browseButtons[index] = CreateChild(L"BUTTON", L"...", WS_TABSTOP | BS_PUSHBUTTON, parent, kIdFirstBrowseButton + index);
    }
    const std::string_view caption = page == 0 ? kMakePatchCaption : kApplyPatchCaption;
    // BS_DEFPUSHBUTTON draws the command button as the page's default button.
    m_commandButtons[page] = CreateChild(L"BUTTON", WideFromUtf8(caption).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON,
                                         parent, kIdMakePatchButton + page);
}

void MainWindow::BuildHelpPage()
{
    m_help = std::make_unique<HelpPageViews>(m_pages[2], kIdScrollText, kIdFadeText, WideLines(HelpText()),
                                             WideLines(CreditText()));
}

void MainWindow::BuildTooltips()
{
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    // The tool is named by its window handle (TTF_IDISHWND), and TTF_SUBCLASS lets the tooltip see
    // that window's mouse messages without relaying. info.hwnd is the tool's parent: the group box
    // for a label, the page for a button.
    const auto add = [this](HWND tool, std::string_view utf8) {
        std::wstring text = WideFromUtf8(utf8);
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = GetParent(tool);
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = text.data();
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    };
    // The six labels each get their own hint; all six browse buttons share one.
    for (int index = 0; index < 6; ++index) {
        add(m_labels[index], kLabelTexts[static_cast<std::size_t>(index)].hint);
        add(m_browseButtons[index], kBrowseHint);
    }
}

void MainWindow::ApplyDpi(unsigned reportedDpi)
{
    const unsigned dpi = UsableDpi(reportedDpi);
    m_dpi = dpi;
    // The font is rebuilt for the new DPI before any control is given it.
    m_font.Reset(CreateWindowFont(dpi));
    const auto setFont = [this](HWND control) {
        // FALSE asks for no redraw per control; PlaceControls then moves everything.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    };
    setFont(m_pageTabs);
    setFont(m_statusBar);
    setFont(m_tooltip);
    // An initializer list needs one element type, so the arrays are grouped by type: the two
    // per-page arrays here and the six-slot arrays below.
    for (auto* group : {&m_frames, &m_commandButtons})
        for (HWND control : *group)
            setFont(control);
    for (auto* group : {&m_labels, &m_fields, &m_browseButtons})
        for (HWND control : *group)
            setFont(control);

    if (m_okGlyphs)
        ImageList_Destroy(m_okGlyphs);
    // The glyphs are remade at the new size: at 144 DPI they are 24 pixels, with 6-pixel side
    // margins.
    m_okGlyphs = CreateOkGlyphList(Scaled(16, dpi));
    BUTTON_IMAGELIST glyphs{};
    glyphs.himl = m_okGlyphs;
    glyphs.margin = {Scaled(4, dpi), 0, Scaled(4, dpi), 0};
    glyphs.uAlign = BUTTON_IMAGELIST_ALIGN_RIGHT;
    for (HWND button : m_commandButtons)
        SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&glyphs));

    // The help views take the new DPI here; PlaceControls places them afterwards.
    m_help->ApplyDpi(dpi);
    PlaceControls();
}

void MainWindow::PlaceControls()
{
    // Relies on m_dpi having been set by ApplyDpi.
    const unsigned dpi = m_dpi;
    Place(m_pageTabs, layout::kPageTabs, dpi);
    Place(m_statusBar, layout::kStatusBar, dpi);
    // The first panel ends at the scaled encoder width; -1 stretches the second panel to the bar's
    // right edge.
    const int parts[2] = {Scaled(layout::kEncoderPanelWidth, dpi), -1};
    SendMessageW(m_statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));

    // Each page fills the page control's display area.
    RECT area{0, 0, Scaled(layout::kPageTabs.width, dpi), Scaled(layout::kPageTabs.height, dpi)};
    TabCtrl_AdjustRect(m_pageTabs, FALSE, &area);
    for (HWND page : m_pages)
        SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);

    // Only the two file pages have these controls. Labels are placed relative to their group box,
    // and fields, buttons and frame relative to the page.
    for (int page = 0; page < 2; ++page) {
        Place(m_frames[page], layout::kPageFrame, dpi);
        const auto& labels = page == 0 ? layout::kMakeLabels : layout::kApplyLabels;
        for (int row = 0; row < 3; ++row) {
            Place(m_labels[page * 3 + row], labels[row], dpi);
            Place(m_fields[page * 3 + row], layout::kFields[row], dpi);
            Place(m_browseButtons[page * 3 + row], layout::kBrowseButtons[row], dpi);
        }
        Place(m_commandButtons[page], layout::kCommandButton, dpi);
    }
    m_help->Place(dpi);
}

// Searches the tab control, the status bar, then each page and its direct children, then each
// group box for the labels. GetDlgItem looks only one level down, hence the separate frame pass.
// Returns null for an unknown id.
HWND MainWindow::Control(int id) const
{
    if (id == kIdPageTabs)
        return m_pageTabs;
    if (id == kIdStatusBar)
        return m_statusBar;
    for (HWND page : m_pages) {
        if (GetDlgCtrlID(page) == id)
            return page;
        if (HWND control = GetDlgItem(page, id))
            return control;
    }
    for (HWND group : m_frames)
        if (HWND control = GetDlgItem(group, id))
            return control;
    return nullptr;
}

int MainWindow::ActivePage() const
{
    // -1 when no tab is selected.
    return TabCtrl_GetCurSel(m_pageTabs);
}

std::wstring MainWindow::StatusText(int panel) const
{
    // The low word of SB_GETTEXTLENGTHW is the length. The buffer adds one for the terminator,
    // which the resize then drops.
    const auto length = LOWORD(SendMessageW(m_statusBar, SB_GETTEXTLENGTHW, panel, 0));
    std::wstring text(length + 1u, L'\0');
    SendMessageW(m_statusBar, SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return text;
}

void MainWindow::ShowPage(int page)
{
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so visibility is set here directly. A page outside
    // 0 to 2 leaves every page hidden.
    TabCtrl_SetCurSel(m_pageTabs, page);
    for (int index = 0; index < 3; ++index)
        ShowWindow(m_pages[index], index == page ? SW_SHOW : SW_HIDE);
}

void MainWindow::OpenWithPatch(const std::string& patch)
{
    ShowPage(1);
    SetFieldText(FieldId::ApplyPatch, patch);
    // Stored as the last focus as well, so reactivating the window returns the focus to the
    // original-image field.
    m_lastFocus = m_fields[static_cast<std::size_t>(FieldId::ApplyOriginal)];
    SetFocus(m_lastFocus);
}

void MainWindow::PrepareAtCreation()
{
    // Work-folder and encoder failures show an error box instead of escaping creation.
    try {
        const std::string work = GetWorkFolder();
        CleanWorkFolderAtCreation(work);
        SetStatusText(0, ChooseEncoderStatus(work, m_programFolder));
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
}

void MainWindow::FitClientArea()
{
    // The frame's real size may differ from what the system computes for the
    // DPI (Wine keeps the frame of its system DPI): measure and correct.
    RECT window, client;
    GetWindowRect(m_window, &window);
    GetClientRect(m_window, &client);
    // Nothing to do when the client area already has the scaled size.
    if (client.right == Scaled(layout::kClientWidth, m_dpi) && client.bottom == Scaled(layout::kClientHeight, m_dpi))
        return;
    // The frame's real thickness (outer size minus client size) plus the wanted client size: a
    // 459-wide window with a 441-wide client, wanting 443, becomes 461 wide.
    const int width = (window.right - window.left) - client.right + Scaled(layout::kClientWidth, m_dpi);
    const int height = (window.bottom - window.top) - client.bottom + Scaled(layout::kClientHeight, m_dpi);
    SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Show(int showCommand)
{
    // The client area at its fixed place, in the window's own DPI.
    RECT frame{0, 0, Scaled(layout::kClientWidth, m_dpi), Scaled(layout::kClientHeight, m_dpi)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, 0, m_dpi);
    RECT now;
    GetWindowRect(m_window, &now);
    // Moves only when place or size differ, so the usual case causes no extra move.
    if (now.left != layout::kWindowLeft + frame.left || now.top != layout::kWindowTop + frame.top ||
        now.right - now.left != frame.right - frame.left || now.bottom - now.top != frame.bottom - frame.top)
        SetWindowPos(m_window, nullptr, layout::kWindowLeft + frame.left, layout::kWindowTop + frame.top,
                     frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    FitClientArea();
    // Wholly on the screen: moved just far enough when part of it lies outside.
    RECT placed;
    GetWindowRect(m_window, &placed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The work area of the monitor nearest to the window, which leaves out the taskbar.
    GetMonitorInfoW(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const ScreenPoint corner = PlaceOnScreen(
        {placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top},
        {work.left, work.top, work.right - work.left, work.bottom - work.top});
    if (corner.x != placed.left || corner.y != placed.top)
        SetWindowPos(m_window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(m_window, showCommand);
    // UpdateWindow paints at once instead of waiting for the queue.
    UpdateWindow(m_window);
    // The first control in keyboard order, the tab row, has the focus.
    SetFocus(m_pageTabs);
}

std::vector<HWND> MainWindow::KeyboardOrder() const
{
    // The tab row, then on a file page its fields, browse buttons and command button.
    std::vector<HWND> order{m_pageTabs};
    const int page = ActivePage();
    // On the help page, or with no selection, the order is just the tab row.
    if (page == 0 || page == 1) {
        for (int row = 0; row < 3; ++row)
            order.push_back(m_fields[page * 3 + row]);
        for (int row = 0; row < 3; ++row)
            order.push_back(m_browseButtons[page * 3 + row]);
        order.push_back(m_commandButtons[page]);
    }
    return order;
}

void MainWindow::MoveFocus(bool backwards)
{
    const std::vector<HWND> order = KeyboardOrder();
    const auto count = static_cast<int>(order.size());
    // The index is count when the focus lies outside the order.
    int at = static_cast<int>(std::find(order.begin(), order.end(), GetFocus()) - order.begin());
    // The walk then starts as if from the last entry going forward, so the first step lands on
    // index 0, or from the first entry going back, so the first step lands on the last.
    if (at == count)
        at = backwards ? 0 : count - 1;
    for (int step = 1; step <= count; ++step) {
        // Wraps both ways: with seven entries, stepping forward from 6 gives (7 % 7 + 7) % 7 = 0,
        // and stepping back from 0 gives (-1 % 7 + 7) % 7 = 6. The order always holds the tab row,
        // so count is never zero.
        const HWND next = order[static_cast<std::size_t>(((at + (backwards ? -step : step)) % count + count) % count)];
        // Disabled or hidden controls are skipped; if none qualify, the focus stays where it was.
        if (IsWindowEnabled(next) && IsWindowVisible(next)) {
            SetFocus(next);
            // A field reached by Tab gets its whole text selected; the id range covers the six
            // fields.
            if (next != m_pageTabs && GetDlgCtrlID(next) >= kIdFirstField && GetDlgCtrlID(next) < kIdFirstField + 6)
                SendMessageW(next, EM_SETSEL, 0, -1);
            return;
        }
    }
}

void MainWindow::PressEnter()
{
    const HWND focus = GetFocus();
    // Whether Enter should press the focused button rather than the page's command.
    const bool onButton = std::ranges::find(m_browseButtons, focus) != m_browseButtons.end() ||
                          std::ranges::find(m_commandButtons, focus) != m_commandButtons.end();
    constexpr WindowPage kPages[3] = {WindowPage::MakePatch, WindowPage::ApplyPatch, WindowPage::Help};
    // The clamp turns a missing selection (-1) into the make-patch page.
    switch (ActionForEnter(kPages[std::clamp(ActivePage(), 0, 2)], onButton)) {
    case EnterAction::PressFocusedButton:
        SendMessageW(focus, BM_CLICK, 0, 0);
        break;
    case EnterAction::PressMakePatchButton:
        SendMessageW(m_commandButtons[0], BM_CLICK, 0, 0);
        break;
    case EnterAction::PressApplyPatchButton:
        SendMessageW(m_commandButtons[1], BM_CLICK, 0, 0);
        break;
    case EnterAction::None:
        break;
    }
}

bool MainWindow::TranslateNavigation(MSG& message)
{
    // Messages for other windows, such as dialogs with no owner link, pass through untouched.
    if (message.hwnd != m_window && !IsChild(m_window, message.hwnd))
        return false;
    // A negative key state means the key is down. Tab is consumed only without Ctrl; Ctrl+Tab goes
    // on as an ordinary message.
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    // Enter is consumed whole, so neither the fields nor the buttons see its key-down.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
        PressEnter();
        return true;
    }
    // Their characters would only make the fields beep.
    if (message.message == WM_CHAR && (message.wParam == L'\r' || message.wParam == L'\t'))
        return true;
    // The remaining dialog keys, such as Alt mnemonics and arrows, go through the dialog manager;
    // true means the message is used up.
    return IsDialogMessageW(m_window, &message);
}

void MainWindow::Handle(const std::function<void()>& handler)
{
    // No second command, nor anything else, while one is under way, by
    // whatever route the press arrives.
    if (!m_jobState.acceptsHandlers())
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
}

void MainWindow::ShowError(const std::string& message)
{
    m_dialogs->ErrorBox(MessageForDisplay(WithClosingStop(message), {}));
}

void MainWindow::OnCommand(int id, int code)
{
    if (code == EN_CHANGE && id >= kIdFirstField && id < kIdFirstField + 6) {
        UpdateLabels();
        return;
    }
    if (code != BN_CLICKED)
        return;
    if (id == kIdMakePatchButton || id == kIdApplyPatchButton) {
        Handle([this, id] { RunCommand(id == kIdMakePatchButton); });
    } else if (id >= kIdFirstBrowseButton && id < kIdFirstBrowseButton + 6) {
        // The offset from the first browse id is the FieldId, 0 to 5.
        Handle([this, id] { m_fieldHandlers.Browse(static_cast<FieldId>(id - kIdFirstBrowseButton)); });
    }
}

void MainWindow::RunCommand(bool makePatch)
{
    {
        m_jobState.CommandStarted();
        // Its destructor calls CommandEnded when the block is left, whether normally or by an
        // exception, so a failing command still frees the job state.
        struct Done final {
            JobState& state;
            ~Done() { state.CommandEnded(); }
        } done{m_jobState};

        // Field index 0 starts the make-patch fields, 3 the apply-patch fields.
        const int first = makePatch ? 0 : 3;
        // The job calls back to pump messages, to ask whether a stop was confirmed and to show
        // progress text.
        JobHooks hooks{[this] { KeepAliveDuringJob(); }, [this] { return m_jobState.stopConfirmed(); },
                       [this](const std::string& text) { ShowJobProgress(text); }};
        Win32PageCommand page({m_fields[first], m_fields[first + 1], m_fields[first + 2]},
                              m_commandButtons[makePatch ? 0 : 1], *m_dialogs, std::move(hooks));
        // Updates the encoder panel when a new status comes back.
        if (const auto status = ChooseEncoderIfStillOpen(m_programFolder))
            SetStatusText(0, *status);
        const CommandContext context{m_programFolder, EncoderPath(), std::string()};
        if (makePatch)
            sets::RunMakePatchOrSetCommand(page, context);
        else
            sets::RunApplyPatchOrSetCommand(page, context);
    }
    // The user closed the window and agreed to stop the job: now it closes.
    if (m_jobState.TakeCloseWhenStopped())
        DestroyWindow(m_window);
}

void MainWindow::AskToStopJob()
{
    const int answer = m_dialogs->Message(WideFromUtf8(kStopQuestion), WideFromUtf8(kStopQuestionCaption),
                                          MB_ICONINFORMATION | MB_YESNO);
    // Only a Yes answer stops the job.
    m_jobState.StopAnswered(answer == IDYES);
}

void MainWindow::ShowJobProgress(const std::string& text)
{
    SetStatusText(1, SecondPanelText(text));
}

void MainWindow::SetStatusText(int panel, std::string_view text)
{
    SendMessageW(m_statusBar, SB_SETTEXTW, panel, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
}

void MainWindow::KeepAliveDuringJob()
{
    // Marks that the job is waiting while messages are pumped here.
    m_jobState.SetWaitingForJob(true);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is posted again so that RunMessageLoop's GetMessageW ends the program once the
        // job returns.
        if (message.message == WM_QUIT) {
            // The loop outside the job ends the program afterwards.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // Other input is dropped, so the window does not respond to it mid-job.
        if (IsUserInput(message.message)) {
            // Only Esc is acted on: it asks whether to stop the job.
            if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE)
                m_jobState.StopKeyPressed();
            // Alt+F4 still closes, which asks the same question.
            if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4)
                DispatchMessageW(&message);
            // A dropped HDROP must be released even though it is ignored.
            if (message.message == WM_DROPFILES)
                DragFinish(reinterpret_cast<HDROP>(message.wParam));
            continue;
        }
        // The animations stand still; their timer messages do not pile up.
        if (message.message == WM_TIMER && m_help->Owns(message.hwnd))
            continue;
        DispatchMessageW(&message);
    }
    m_jobState.SetWaitingForJob(false);
    // The stop question is asked only once the queue is empty, outside the pump loop.
    if (m_jobState.shouldAskToStop())
        AskToStopJob();
}

std::string MainWindow::FieldText(FieldId field) const
{
    // The control's wide text is converted to the ANSI path form the engine uses.
    return windows::PathFromUserText(WindowText(m_fields[static_cast<std::size_t>(field)]));
}

void MainWindow::SetFieldText(FieldId field, const std::string& text)
{
    SetWindowTextW(m_fields[static_cast<std::size_t>(field)], windows::WideFromAnsi(text).c_str());
}

bool MainWindow::PathCanBeCarried(const std::wstring& path)
{
    const std::string ansi = windows::PathFromUserText(path);
    // Refused when the converted path holds '\x1A' or does not fit the code pages; a notice then
    // explains why.
    if (ansi.find('\x1A') == std::string::npos && platform::PathFitsCodePages(ansi))
        return true;
    m_dialogs->Message(WideFromUtf8(kCodePageRefusal), WideFromUtf8(kNoticeCaption), MB_ICONINFORMATION | MB_OK);
    return false;
}

std::optional<std::string> MainWindow::RunOpenDialog(OpenDialogId dialog, const std::string& startFolder)
{
    OpenDialogState& state = dialog == OpenDialogId::Patches ? m_patchDialog : m_imageDialog;
    state.initialFolder = windows::WideFromAnsi(startFolder);
    // The state is copied after the start folder is set, so a refused choice keeps the new start
    // folder but restores the rest of the dialog state.
    const OpenDialogState before = state;
    if (!m_dialogs->OpenFile(state))
        return std::nullopt;
    // A name the job could not be handed is refused like a cancel.
    if (!PathCanBeCarried(state.FileName)) {
        state = before;
        return std::nullopt;
    }
    return windows::PathFromUserText(state.FileName);
}

std::optional<std::string> MainWindow::RunFolderDialog(const std::string& startFolder)
{
    const std::optional<std::wstring> chosen = m_dialogs->ChooseFolder(windows::WideFromAnsi(startFolder));
    if (!chosen || !PathCanBeCarried(*chosen))
        return std::nullopt;
    return windows::PathFromUserText(*chosen);
}

void MainWindow::UpdateLabels()
{
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        // Each of the six labels gets the text FieldLabel gives for its field.
        const std::wstring text = WideFromUtf8(FieldLabel(static_cast<FieldId>(i), *this));
        wchar_t shown[32] = {};
        // At most 31 characters are read back, so a longer label never matches and is set again on
        // every call.
        GetWindowTextW(m_labels[i], shown, 32);
        // Only labels whose text changed are set.
        if (text != shown)
            SetWindowTextW(m_labels[i], text.c_str());
    }
}

void MainWindow::ShowBrowseMenu(HWND button, LPARAM at)
{
    const auto found = std::find(m_browseButtons.begin(), m_browseButtons.end(), button);
    if (found == m_browseButtons.end())
        return;
    const auto field = static_cast<FieldId>(found - m_browseButtons.begin());
    if (!AcceptsFolder(field))
        return;
    POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    // A context menu from the keyboard reports (-1, -1); the menu then opens at the button's
    // bottom-left corner.
    if (point.x == -1 && point.y == -1) {  // the menu key: below the button
        RECT rect{};
        GetWindowRect(button, &rect);
        point = {rect.left, rect.bottom};
    }
    enum : UINT { kFileItem = 1, kFolderItem = 2 };
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kFileItem, WideFromUtf8(kBrowseFileItem).c_str());
    AppendMenuW(menu, MF_STRING, kFolderItem, WideFromUtf8(kBrowseFolderItem).c_str());
    // TPM_RETURNCMD returns the chosen id, or 0 when the menu is dismissed; TPM_NONOTIFY keeps the
    // choice from arriving as WM_COMMAND as well.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, point.x, point.y, 0, m_window, nullptr));
    // The menu is destroyed before the chosen dialog runs.
    DestroyMenu(menu);
    if (chosen == kFileItem)
        Handle([this, field] { m_fieldHandlers.Browse(field); });
    else if (chosen == kFolderItem)
        Handle([this, field] { m_fieldHandlers.BrowseFolder(field); });
}

bool MainWindow::IsFolder(const std::string& path) const
{
    const DWORD attributes = GetFileAttributesW(windows::WideFromAnsi(path).c_str());
    // A path that cannot be read counts as no folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string MainWindow::HomeFolder() const
{
    wchar_t profile[MAX_PATH + 1] = {};
    // When the value does not fit, the required size is returned, which exceeds MAX_PATH; a
    // missing variable gives 0. Both give an empty string.
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    std::string home = windows::PathFromUserText(profile);
    return home.find('\x1A') == std::string::npos ? home : std::string();
}

void MainWindow::OnDrop(int field, HDROP drop)
{
    Handle([&] {
        // Index 0xFFFFFFFF asks for the number of dropped names.
        std::vector<std::wstring> names(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0));
        for (UINT index = 0; index < names.size(); ++index) {
            // The length excludes the terminator; the buffer holds it, and the resize then drops
            // it.
            const UINT length = DragQueryFileW(drop, index, nullptr, 0);
            names[index].resize(length + 1u);
            DragQueryFileW(drop, index, names[index].data(), length + 1);
            names[index].resize(length);
        }
        // Only the first name is checked, but every name is passed to the field handler.
        if (names.empty() || !PathCanBeCarried(names.front()))
            return;
        std::vector<std::string> ansiNames;
        for (const std::wstring& name : names)
            ansiNames.push_back(windows::PathFromUserText(name));
        m_fieldHandlers.Drop(static_cast<FieldId>(field), ansiNames);
    });
    // The drop is finished only after its handler has run.
    DragFinish(drop);
}

void MainWindow::HelpPagePressed()
{
    m_dialogs->PlainMessage(WideFromUtf8(kHelpPageMessage));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // WM_NCCREATE carries the this passed to CreateWindowExW; messages before it, such as
        // WM_GETMINMAXINFO, have no pointer yet and get default handling.
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
    }
    if (MainWindow* self = WindowOf(window))
        return self->HandleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Shows the page the user has just selected.
        if (header->hwndFrom == m_pageTabs && header->code == TCN_SELCHANGE)
            ShowPage(ActivePage());
        return 0;
    }
    case WM_DPICHANGED: {
        // The suggested rectangle is the system's place for the new DPI; the high word of wParam
        // is the new DPI.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyDpi(HIWORD(wParam));
        // The frame may still not fit, so the client size is measured and corrected afterwards.
        FitClientArea();
        return 0;
    }
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back where it was; at
        // first that is the tab row.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(m_window, focus))
                m_lastFocus = focus;
        } else if (!HIWORD(wParam)) {
            SetFocus(m_lastFocus && IsWindowEnabled(m_lastFocus) ? m_lastFocus : m_pageTabs);
        }
        return 0;
    case WM_CLOSE:
        // During a job this asks whether to stop it first.
        if (m_jobState.CloseRequested())
            DestroyWindow(m_window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

LRESULT CALLBACK MainWindow::PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    MainWindow* self = WindowOf(page);
    if (!self)
        return DefWindowProcW(page, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        // The file pages' controls report to their page, so their commands are forwarded to the
        // main handler.
        return self->HandleMessage(message, wParam, lParam);
    case WM_CONTEXTMENU:
        // wParam is the window right-clicked; ShowBrowseMenu ignores anything but a browse button.
        self->ShowBrowseMenu(reinterpret_cast<HWND>(wParam), lParam);
        return 0;
    case WM_CTLCOLOREDIT: {
        // The output fields show their text in blue.
        const HWND field = reinterpret_cast<HWND>(lParam);
        // Indexes 2 and 5 are the third field on each file page. The returned system brush is
        // owned by the system and is not freed.
        if (field == self->m_fields[2] || field == self->m_fields[5]) {
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // Only the help page answers a press on its free area.
        if (page == self->m_pages[2])
            self->Handle([self] { self->HelpPagePressed(); });
        return 0;
    default:
        break;
    }
    return DefWindowProcW(page, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data)
{
    if (message == WM_DROPFILES) {
        reinterpret_cast<MainWindow*>(data)->OnDrop(static_cast<int>(id), reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    // The subclass is removed as the field is destroyed.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(field, FieldProc, id);
    return DefSubclassProc(field, message, wParam, lParam);
}

int RunMessageLoop(MainWindow& window)
{
    MSG message;
    // A -1 from GetMessageW (an error) also ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.TranslateNavigation(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam is the code PostQuitMessage was given.
    return static_cast<int>(message.wParam);
}

} // namespace vandrel::win32
