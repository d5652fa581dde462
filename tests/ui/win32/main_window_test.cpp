// The Win32 window built in-process under Wine and driven with messages.

#include "window_test_support.h"

#include "engine/platform/paths.h"
#include "engine/platform/windows/code_pages.h"
#include "ui/win32/layout.h"
#include "ui/win32/system_dialogs.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <fstream>
#include <iterator>

namespace vandrel::win32test {
namespace {

using namespace vandrel::win32;

// Each test gets a freshly shown window from WindowFixture's constructor, and its destructor tears
// that window down, so no window state carries from one test to the next.
class MainWindowTest : public ::testing::Test, protected WindowFixture {};

struct RectCase final {
    const char* name;
    int id;
    LayoutRect rect;  // in the parent's client area at 96 DPI
};

// The make and apply pages occupy the same place, so their frames, fields, browse buttons and
// command buttons share rectangles; only the label rows differ, with the first label at 25 on the
// make page and 24 on the apply page.
const RectCase kRects[] = {
    {"pageTabs", kIdPageTabs, layout::kPageTabs},
    {"statusBar", kIdStatusBar, {0, 273, 443, 19}},
    {"makePatchFrame", kIdMakePatchFrame, {8, 8, 419, 161}},
    {"applyPatchFrame", kIdApplyPatchFrame, {8, 8, 419, 161}},
    {"makeOriginalLabel", kIdFirstLabel, {8, 25, 48, 15}},
    {"makeTargetLabel", kIdFirstLabel + 1, {8, 72, 48, 15}},
    {"makePatchLabel", kIdFirstLabel + 2, {8, 120, 48, 15}},
    {"applyOriginalLabel", kIdFirstLabel + 3, {8, 24, 48, 15}},
    {"applyPatchLabel", kIdFirstLabel + 4, {8, 72, 48, 15}},
    {"applyOutputLabel", kIdFirstLabel + 5, {8, 120, 48, 15}},
    {"makeOriginalField", kIdFirstField, {72, 32, 289, 21}},
    {"makeTargetField", kIdFirstField + 1, {72, 80, 289, 21}},
    {"makePatchField", kIdFirstField + 2, {72, 128, 289, 21}},
    {"applyOriginalField", kIdFirstField + 3, {72, 32, 289, 21}},
    {"applyPatchField", kIdFirstField + 4, {72, 80, 289, 21}},
    {"applyOutputField", kIdFirstField + 5, {72, 128, 289, 21}},
    {"makeOriginalBrowse", kIdFirstBrowseButton, {376, 32, 33, 25}},
    {"makeTargetBrowse", kIdFirstBrowseButton + 1, {376, 80, 33, 25}},
    {"makePatchBrowse", kIdFirstBrowseButton + 2, {376, 128, 33, 25}},
    {"applyOriginalBrowse", kIdFirstBrowseButton + 3, {376, 32, 33, 25}},
    {"applyPatchBrowse", kIdFirstBrowseButton + 4, {376, 80, 33, 25}},
    {"applyOutputBrowse", kIdFirstBrowseButton + 5, {376, 128, 33, 25}},
    {"makePatchButton", kIdMakePatchButton, {136, 184, 161, 49}},
    {"applyPatchButton", kIdApplyPatchButton, {136, 184, 161, 49}},
    {"helpScrollText", kIdScrollText, {24, 16, 383, 177}},
    {"creditFadeText", kIdFadeText, {336, 216, 89, 25}},
};

// Reads each control's RECT through rectOf and turns its edges into left, top, width and height.
// For the status bar at 96 DPI, edges 0,273 to 443,292 give width 443 and height 19, which is
// compared with the table row passed through Scaled.
void ExpectRects(const WindowFixture& fixture, const std::function<RECT(int)>& rectOf, unsigned dpi)
{
    for (const RectCase& c : kRects) {
        const RECT actual = rectOf(c.id);
        const LayoutRect expected = Scaled(c.rect, dpi);
        EXPECT_EQ((LayoutRect{actual.left, actual.top, actual.right - actual.left, actual.bottom - actual.top}),
                  expected)
            << c.name << " at " << dpi << " DPI";
    }
    (void)fixture;
}

TEST_F(MainWindowTest, At96DpiTheClientAreaAndEveryControlHaveTheTablesPixels)
{
    ASSERT_EQ(m_window->Dpi(), 96u) << "the test prefix runs at 96 DPI";
    RECT client;
    GetClientRect(m_window->Handle(), &client);
    EXPECT_EQ(client.right, 443);
    EXPECT_EQ(client.bottom, 292);
    // The status bar's top at 273 plus its height of 19 ends at 292, the client height, so the bar
    // sits on the bottom edge.
    ExpectRects(*this, [this](int id) { return RectInParent(id); }, 96);

    int parts[2] = {};
    // SB_GETPARTS returns the number of parts and fills in the right edge of each, so the first
    // panel ends at x 160.
    ASSERT_EQ(SendMessageW(Control(kIdStatusBar), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts)), 2);
    EXPECT_EQ(parts[0], 160);
    EXPECT_EQ(parts[1], -1) << "the last panel reaches the right edge";
}

TEST_F(MainWindowTest, At192DpiEveryRectangleIsExactlyTwiceAndBackAgain)
{
    // The loop ends on 96, so the second pass checks that the layout returns exactly to the table
    // after the rise to 192.
    for (unsigned dpi : {192u, 96u}) {
        // The suggestion is built as the system sends it: a client area of the scaled size, grown
        // by AdjustWindowRectExForDpi to the outer size for this style, and passed by address in
        // lParam.
        RECT suggested{100, 100, 100 + Scaled(443, dpi), 100 + Scaled(292, dpi)};
        AdjustWindowRectExForDpi(&suggested, static_cast<DWORD>(GetWindowLongW(m_window->Handle(), GWL_STYLE)), FALSE,
                                 0, dpi);
        SendMessageW(m_window->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        RECT client;
        GetClientRect(m_window->Handle(), &client);
        EXPECT_EQ(client.right, Scaled(443, dpi));
        EXPECT_EQ(client.bottom, Scaled(292, dpi));
        ExpectRects(*this, [this](int id) { return RectInParent(id); }, dpi);
        int parts[2] = {};
        SendMessageW(Control(kIdStatusBar), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts));
        EXPECT_EQ(parts[0], Scaled(160, dpi));
    }
}

// The DPI calls report 0 where they fail (under Wine without a display); the
// window and its help texts are then laid out at 96 DPI, never divided by 0.
TEST_F(MainWindowTest, AReportedDpiOfZeroCountsAs96)
{
    // The suggestion is the 96-DPI window size, which is what a reported 0 must come to.
    RECT suggested{100, 100, 100 + 443, 100 + 292};
    AdjustWindowRectExForDpi(&suggested, static_cast<DWORD>(GetWindowLongW(m_window->Handle(), GWL_STYLE)), FALSE, 0,
                             96);
    // Both halves of wParam report 0, as a failed DPI query would.
    SendMessageW(m_window->Handle(), WM_DPICHANGED, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(m_window->Dpi(), 96u);
    ExpectRects(*this, [this](int id) { return RectInParent(id); }, 96);
    // The help page draws its texts when shown.
    UpdateWindow(Control(kIdScrollText));
    // No check follows; the forced synchronous repaint must simply complete, with the DPI taken as
    // 96.
    RedrawWindow(Control(kIdScrollText), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

TEST_F(MainWindowTest, StartsOnTheMakePatchPageWithEmptyFieldsAndTheBuiltInEncoder)
{
    EXPECT_EQ(Text(kIdMakePatchButton), L"制作补丁");
    EXPECT_EQ(Text(kIdApplyPatchButton), L"应用补丁");
    EXPECT_EQ(m_window->ActivePage(), 0);
    EXPECT_TRUE(IsWindowVisible(Control(kIdFirstPage)));
    EXPECT_FALSE(IsWindowVisible(Control(kIdFirstPage + 1)));
    EXPECT_FALSE(IsWindowVisible(Control(kIdFirstPage + 2)));
    // All six fields, three on the make page and three on the apply page, start empty.
    for (int field = 0; field < 6; ++field)
        EXPECT_EQ(Text(kIdFirstField + field), L"") << "field " << field;
    EXPECT_EQ(m_window->StatusText(0), L"使用内置： xdelta3.0");
    // The second status part is padded with 21 spaces before its text begins with V; only those
    // first 22 characters are checked.
    EXPECT_EQ(m_window->StatusText(1).substr(0, 22), std::wstring(21, L' ') + L"V");

    // The window keeps a fixed size: maximizing and resizing are both off, while minimizing stays
    // on.
    const auto style = static_cast<DWORD>(GetWindowLongW(m_window->Handle(), GWL_STYLE));
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "the border cannot be dragged";
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    wchar_t title[32] = {};
    GetWindowTextW(m_window->Handle(), title, 32);
    EXPECT_STREQ(title, L"Vandrel");
}

TEST_F(MainWindowTest, PageChangesShowOnePageAtATime)
{
    // The order 1, 2, 0 visits every page and ends on the start page; after each choice, exactly
    // the chosen page is visible.
    for (int page : {1, 2, 0}) {
        ChoosePage(page);
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(IsWindowVisible(Control(kIdFirstPage + other)) != FALSE, other == page)
                << "page " << other << " after choosing " << page;
    }
}

TEST_F(MainWindowTest, TabOrderRunsFieldsThenBrowseButtonsThenTheCommandButton)
{
    for (int page : {0, 1}) {
        ChoosePage(page);
        // Fields and browse buttons come three per page, so the apply page's controls start at
        // offset 3, and its command button is the make button's id plus one.
        const int base = page * 3;
        const int order[] = {kIdFirstField + base,    kIdFirstField + base + 1,    kIdFirstField + base + 2, kIdFirstBrowseButton + base,
                             kIdFirstBrowseButton + base + 1, kIdFirstBrowseButton + base + 2, kIdMakePatchButton + page,   kIdPageTabs};
        // The loop stops one short of the end, because each step checks where focus lands next;
        // the last step, from the command button, must reach the tabs.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            SetFocus(Control(order[i]));
            MSG tab{Control(order[i]), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
            // TranslateNavigation must claim the Tab key as handled and move the focus itself.
            EXPECT_TRUE(m_window->TranslateNavigation(tab));
            EXPECT_EQ(GetFocus(), Control(order[i + 1])) << "page " << page << ", after control " << order[i];
        }
    }
}

TEST_F(MainWindowTest, OutputFieldsDrawTheirTextInBlue)
{
    // Each field's colour message goes to the field's parent with one shared DC, and the handler's
    // SetTextColor is read back from that DC.
    HDC dc = GetDC(m_window->Handle());
    for (int field = 0; field < 6; ++field) {
        HWND edit = Control(kIdFirstField + field);
        // The marker colour is reset before each send, so blue left by the previous output field
        // cannot pass for this field.
        SetTextColor(dc, RGB(1, 2, 3));
        SendMessageW(GetParent(edit), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
        // Fields 2 and 5 are the third field on each page: the make page's patch path and the
        // apply page's output path.
        const bool output = field == 2 || field == 5;
        EXPECT_EQ(GetTextColor(dc) == RGB(0, 0, 255), output) << "field " << field;
    }
    ReleaseDC(m_window->Handle(), dc);
}

// Enter as the dialog keys deliver it to the focused control.
void PressEnter(MainWindow& window, HWND focus)
{
    // The key goes through TranslateNavigation, not straight to the control.
    SetFocus(focus);
    MSG message{focus, WM_KEYDOWN, VK_RETURN, 0x001C0001, 0, {}};
    window.TranslateNavigation(message);
}

TEST_F(MainWindowTest, EnterPressesTheCommandButtonOfThePageOnShowOrTheFocusedBrowseButton)
{
    // Enter in the target field of the make page presses make-patch, whose check rejects the
    // still-empty original path with a box.
    PressEnter(*m_window, Control(kIdFirstField + 1));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, L"请指定一个合法的 \"原始文件路径\"");

    ChoosePage(1);
    // With the original path filled in, apply-patch stops at the next empty field, the patch path,
    // which shows which command ran.
    SetText(kIdFirstField + 3, L"C:\\a.iso");
    PressEnter(*m_window, Control(kIdFirstField + 4));
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, L"请指定一个合法的 \"补丁文件路径\"") << "the apply-patch command, not make-patch";

    // A queued cancel lets the browse dialog open and return without a path, so no box follows.
    m_dialogs.files.push_back(std::nullopt);
    PressEnter(*m_window, Control(kIdFirstBrowseButton + 4));
    EXPECT_EQ(m_dialogs.openedDialogs.size(), 1u) << "Enter on a browse button presses it";
    EXPECT_EQ(m_dialogs.boxes.size(), 2u);

    ChoosePage(2);
    PressEnter(*m_window, Control(kIdPageTabs));
    EXPECT_EQ(m_dialogs.boxes.size(), 2u) << "on the help page Enter presses nothing";
}

TEST_F(MainWindowTest, ADropTakesTheFirstNameOfARealDropBlock)
{
    const std::wstring first = Wide(u8"C:\\数据\\旧 版.iso");
    // Two names arrive in one block and the field takes only the first; a single folder name is
    // taken as it stands.
    Drop(kIdFirstField + 2, {first, L"C:\\second.iso"});
    EXPECT_EQ(Text(kIdFirstField + 2), first);
    Drop(kIdFirstField + 5, {L"D:\\folder"});
    EXPECT_EQ(Text(kIdFirstField + 5), L"D:\\folder");
}

TEST_F(MainWindowTest, DropsOnBothInputsProposeTheThirdFieldThroughTheSharedRules)
{
    const std::wstring original = Wide(u8"C:\\数据\\旧 版.iso");
    const std::wstring target = Wide(u8"D:\\新\\新 版.iso");
    Drop(kIdFirstField, {original});
    EXPECT_EQ(Text(kIdFirstField + 2), L"") << "one input alone proposes nothing";
    Drop(kIdFirstField + 1, {target});
    // The expected name is ProposePatchName applied to the ANSI forms of the dropped paths and
    // then widened, so the window must reach the same name through the same conversions.
    const std::string proposed =
        ProposePatchName(windows::AnsiFromUserText(original), windows::AnsiFromUserText(original),
                         windows::AnsiFromUserText(target), PathSyntax::Windows);
    EXPECT_EQ(Text(kIdFirstField + 2), windows::WideFromAnsi(proposed));
    // The first six wide characters are C, the colon, a backslash, the two-character folder name
    // and a backslash.
    EXPECT_EQ(Text(kIdFirstField + 2).substr(0, 6), Wide(u8"C:\\数据\\")) << "in the original's folder";
}

TEST_F(MainWindowTest, ADroppedOrChosenPathTheCodePageCannotCarryIsRefusedWithItsMessage)
{
    // Thai lies outside code page 936.
    const std::wstring uncarried = Wide(u8"C:\\ก.iso");
    // A known path is set first, so the test can see that the refused drop leaves it in place.
    SetText(kIdFirstField, L"C:\\kept.iso");
    Drop(kIdFirstField, {uncarried});
    // The browse dialog answers with the same path, so the second refusal comes from the
    // chosen-file route and not from the drop.
    m_dialogs.files = {uncarried};
    Click(kIdFirstBrowseButton + 1);
    // There is one box per refusal: one for the drop and one for the browse.
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    for (const ShownBox& box : m_dialogs.boxes) {
        EXPECT_EQ(box.text, Wide(u8"文件路径中含有系统代码页无法表示的字符"));
        EXPECT_EQ(box.caption, L"  提示");
    }
    EXPECT_EQ(Text(kIdFirstField), L"C:\\kept.iso");
    EXPECT_EQ(Text(kIdFirstField + 1), L"");
}

TEST_F(MainWindowTest, BrowseFillsTheFieldFromItsDialogAndACancelChangesNothing)
{
    // Three scripted answers come in order: a path, a cancel and a patch path, and each browse
    // click uses up one.
    m_dialogs.files = {L"C:\\images\\old.iso", std::nullopt, L"C:\\p\\fix.delta"};
    Click(kIdFirstBrowseButton);
    EXPECT_EQ(Text(kIdFirstField), L"C:\\images\\old.iso");
    Click(kIdFirstBrowseButton);
    EXPECT_EQ(Text(kIdFirstField), L"C:\\images\\old.iso") << "cancelled";
    Click(kIdFirstBrowseButton + 2);
    EXPECT_EQ(Text(kIdFirstField + 2), L"C:\\p\\fix.delta");
    // The cancelled dialog is recorded too, which makes three openings; the filters are stored in
    // their pipe-separated form.
    ASSERT_EQ(m_dialogs.openedDialogs.size(), 3u);
    EXPECT_EQ(m_dialogs.openedDialogs[0].filter, L"镜像文件(*.iso)|*.iso|压缩档(*.rar)|*.rar|所有文件(*.*)|*.*");
    EXPECT_EQ(m_dialogs.openedDialogs[2].filter, L"补丁包(*.delta)|*.delta|所有文件(*.*)|*.*");
}

TEST_F(MainWindowTest, APressOnTheHelpPagesFreeAreaShowsTheMessageAndOnTheTextsNothing)
{
    ChoosePage(2);
    // Left, right and middle presses at (5, 5) on the help page itself each raise the box.
    for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        SendMessageW(Control(kIdFirstPage + 2), press, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(m_dialogs.boxes.size(), 3u);
    for (const ShownBox& box : m_dialogs.boxes) {
        EXPECT_EQ(box.text, L"小样上当了吧！还没写呢");
        EXPECT_EQ(box.caption, L"Vandrel");
        EXPECT_EQ(box.flags, static_cast<unsigned>(MB_OK));
    }
    // Presses on the scroll and fade texts reach those controls, not the page, and add no box.
    for (int text : {kIdScrollText, kIdFadeText})
        SendMessageW(Control(text), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(m_dialogs.boxes.size(), 3u);
}

// Closes the first message box that appears with the caption, reading its text.
struct BoxCloser final {
    // Static because the timer callback receives no object to write to; the value persists from
    // one test to the next.
    static inline std::wstring seenText;
    // Runs on each thread-timer tick that the message box's modal loop dispatches, and does
    // nothing until a dialog with the application caption exists.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD)
    {
        HWND box = FindWindowW(L"#32770", L"Vandrel");
        if (!box)
            return;
        wchar_t text[256] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        seenText = text;
        // The timer is killed before the box is closed, so the callback cannot fire again.
        KillTimer(nullptr, timer);
        // Posting IDOK lets the modal loop close the box, and PlainMessage then returns.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
};

TEST_F(MainWindowTest, TheSystemsOwnMessageBoxShowsThePlainMessageAndCloses)
{
    SystemDialogs dialogs(m_window->Handle());
    // The timer must exist before PlainMessage is called, because the call blocks until the box is
    // closed.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &BoxCloser::Tick);
    dialogs.PlainMessage(L"小样上当了吧！还没写呢");
    KillTimer(nullptr, timer);
    EXPECT_EQ(BoxCloser::seenText, L"小样上当了吧！还没写呢");
}

TEST(NullSeparatedFilterTest, PairsBecomeTheDialogsFilterForm)
{
    // The expected text needs its explicit length of 18, since a literal with embedded nulls would
    // otherwise end at the first null; each of the four parts plus its null counts 7, 4, 2 and 4,
    // and one more null ends the list.
    EXPECT_EQ(NullSeparatedFilter(L"a(*.x)|*.x|b|*.*"), std::wstring(L"a(*.x)\0*.x\0b\0*.*\0\0", 18));
}

} // namespace
} // namespace vandrel::win32test
