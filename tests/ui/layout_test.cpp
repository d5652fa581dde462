// The window as built: every control of the layout table, the fonts, the
// colours, the hints, the keyboard order and the status bar.
#include "ui_test_support.h"

#include "ui/qt/app_icon.h"
#include "ui/qt/bit_button.h"
#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/scroll_text.h"
#include "ui/qt/main_window.h"

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// No SetUp here: the window is built but not shown, and only the tests that need on-screen
// geometry or pixels show it themselves.
class LayoutTest : public ::testing::Test {
protected:
    TempFolder program;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window = MakeWindow(dialogs, program.path());
};

// Geometry is relative to `parent`; a null `text` skips the text check while "" requires it empty,
// and a null `hint` requires an empty tooltip.
struct Control {
    const char* name;
    QWidget* widget;
    QWidget* parent;
    QRect geometry;
    const char* text;
    const char* hint;
};

TEST_F(LayoutTest, WindowSettings)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vandrel"));
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Vandrel"));
    EXPECT_EQ(window->geometry(), QRect(257, 291, 443, 292));
    // Equal minimum and maximum sizes keep the window from being resized, which fits the missing
    // maximise button checked below.
    EXPECT_EQ(window->minimumSize(), QSize(443, 292));
    EXPECT_EQ(window->maximumSize(), QSize(443, 292));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window->windowOpacity(), 1.0);

    const QList<QSize> sizes = window->windowIcon().availableSizes();
    // The icon must hold an image at each of these four sizes, not one image scaled on demand.
    for (int size : {16, 24, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;

    const QFontInfo font(window->font());
    EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(font.pixelSize(), 11);
    // Along with the pixel size, the line height is pinned, so a substitute font with other
    // metrics fails here.
    EXPECT_EQ(QFontMetrics(window->font()).height(), 13);

    // The geometry is read again after showing, so placement by the window system may not move or
    // resize the window.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->geometry(), QRect(257, 291, 443, 292));
}

TEST_F(LayoutTest, EveryControlWhereTheTableSaysWithItsTextAndHint)
{
    // The make-patch page's rect, with its origin at 0,0, serves as the bound for controls on all
    // three pages.
    const QRect pageArea = window->makePatchPage->rect();
    MainWindow& w = *window;
    // Labels sit inside their frames, but fields and buttons are children of the page itself, so
    // their rects are in page coordinates; for example, makeOriginalLabel at 8,25 lies within a
    // frame that starts at 8,8.
    const Control controls[] = {
        {"pageTabs", w.pageTabs, window.get(), {0, 0, 443, 273}, nullptr, nullptr},
        {"makePatchFrame", w.makePatchFrame, w.makePatchPage, {8, 8, 419, 161}, "", nullptr},
        {"makeOriginalLabel", w.makeOriginalLabel, w.makePatchFrame, {8, 25, 48, 15}, "原始文件", "原始文件路径"},
        {"makeTargetLabel", w.makeTargetLabel, w.makePatchFrame, {8, 72, 48, 15}, "目标文件", "目标文件路径"},
        {"makePatchLabel", w.makePatchLabel, w.makePatchFrame, {8, 120, 48, 15}, "补丁文件",
         "将生成的原始文件和目标文件的差异补丁文件"},
        {"makeOriginalField", w.makeOriginalField, w.makePatchPage, {72, 32, 289, 21}, "", nullptr},
        {"makeTargetField", w.makeTargetField, w.makePatchPage, {72, 80, 289, 21}, "", nullptr},
        {"makePatchField", w.makePatchField, w.makePatchPage, {72, 128, 289, 21}, "", nullptr},
        {"makeOriginalBrowse", w.makeOriginalBrowse, w.makePatchPage, {376, 32, 33, 25}, "...", "浏览文件"},
        {"makeTargetBrowse", w.makeTargetBrowse, w.makePatchPage, {376, 80, 33, 25}, "...", "浏览文件"},
        {"makePatchBrowse", w.makePatchBrowse, w.makePatchPage, {376, 128, 33, 25}, "...", "浏览文件"},
        {"makePatchButton", w.makePatchButton, w.makePatchPage, {136, 184, 161, 49}, "制作补丁", nullptr},
        {"applyPatchFrame", w.applyPatchFrame, w.applyPatchPage, {8, 8, 419, 161}, "", nullptr},
        {"applyOriginalLabel", w.applyOriginalLabel, w.applyPatchFrame, {8, 24, 48, 15}, "原始文件", "原始文件路径"},
        {"applyPatchLabel", w.applyPatchLabel, w.applyPatchFrame, {8, 72, 48, 15}, "补丁文件", "补丁包差异文件"},
        {"applyOutputLabel", w.applyOutputLabel, w.applyPatchFrame, {8, 120, 48, 15}, "生成文件", "生成的新文件"},
        {"applyOriginalField", w.applyOriginalField, w.applyPatchPage, {72, 32, 289, 21}, "", nullptr},
        {"applyPatchField", w.applyPatchField, w.applyPatchPage, {72, 80, 289, 21}, "", nullptr},
        {"applyOutputField", w.applyOutputField, w.applyPatchPage, {72, 128, 289, 21}, "", nullptr},
        {"applyOriginalBrowse", w.applyOriginalBrowse, w.applyPatchPage, {376, 32, 33, 25}, "...", "浏览文件"},
        {"applyPatchBrowse", w.applyPatchBrowse, w.applyPatchPage, {376, 80, 33, 25}, "...", "浏览文件"},
        {"applyOutputBrowse", w.applyOutputBrowse, w.applyPatchPage, {376, 128, 33, 25}, "...", "浏览文件"},
        {"applyPatchButton", w.applyPatchButton, w.applyPatchPage, {136, 184, 161, 49}, "应用补丁", nullptr},
        {"helpScrollText", w.helpScrollText, w.helpPage, {24, 16, 383, 177},
         nullptr, nullptr},
        {"creditFadeText", w.creditFadeText, w.helpPage, {336, 216, 89, 25},
         nullptr, nullptr},
        {"statusBar", w.statusBar, window.get(), {0, 273, 443, 19}, nullptr, nullptr},
    };

    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = control.widget;
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), QString::fromLatin1(control.name));
        EXPECT_EQ(widget->geometry(), control.geometry);
        EXPECT_EQ(widget->parentWidget(), control.parent);
        if (control.text) {
            QString text;
            // The casts are tried in this order; a widget that matches none keeps an empty text,
            // so any non-empty expected text would then fail.
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                text = edit->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            else if (auto* box = qobject_cast<QGroupBox*>(widget))
                text = box->title();
            EXPECT_EQ(text, QString::fromUtf8(control.text));
        }
        EXPECT_EQ(widget->toolTip(), control.hint ? QString::fromUtf8(control.hint) : QString());
        // The page area of every page is the same, and holds every control.
        if (control.parent == w.makePatchPage || control.parent == w.applyPatchPage || control.parent == w.helpPage) {
            // The whole rect must fit, not just its corner: makePatchButton spans x 136 to 296 and
            // y 184 to 232, and all of that must lie inside the page.
            EXPECT_TRUE(pageArea.contains(widget->geometry())) << pageArea.width() << "x" << pageArea.height();
        }
    }
}

TEST_F(LayoutTest, PagesInOrderMakePatchPageActiveNoPictures)
{
    QTabWidget* tabs = window->pageTabs;
    // This is asserted so the loop over three indexes cannot read past the last tab.
    ASSERT_EQ(tabs->count(), 3);
    const char* captions[] = {"制作补丁", "应用补丁", "帮助"};
    QWidget* pages[] = {window->makePatchPage, window->applyPatchPage, window->helpPage};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(captions[i]));
        EXPECT_EQ(tabs->widget(i), pages[i]);
        // A null icon means the tab shows only its caption.
        EXPECT_TRUE(tabs->tabIcon(i).isNull());
    }
    EXPECT_EQ(tabs->currentWidget(), window->makePatchPage);
    EXPECT_EQ(window->makePatchPage->size(), window->applyPatchPage->size());
}

TEST_F(LayoutTest, HintsOnlyOnLabelsAndBrowseButtons)
{
    const QSet<QObject*> hinted = {window->makeOriginalLabel,  window->makeTargetLabel,  window->makePatchLabel,  window->applyOriginalLabel,
                                   window->applyPatchLabel,  window->applyOutputLabel,  window->makeOriginalBrowse, window->makeTargetBrowse,
                                   window->makePatchBrowse, window->applyOriginalBrowse, window->applyPatchBrowse, window->applyOutputBrowse};
    // findChildren searches recursively, so the tab bar and other built-in parts of the window are
    // covered too and must carry no tooltip.
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        SCOPED_TRACE(widget->objectName().toStdString() + " " + widget->metaObject()->className());
        EXPECT_EQ(!widget->toolTip().isEmpty(), hinted.contains(widget));
    }
    // The window is not among its own children, so it is checked on its own.
    EXPECT_TRUE(window->toolTip().isEmpty());
}

TEST_F(LayoutTest, FieldsEmptyPlainEditableBlueOnlyForTheOutputs)
{
    const QColor windowText = window->palette().color(QPalette::Text);
    // If the window text were already blue, the test could not tell the output fields apart from
    // the others, so it stops here.
    ASSERT_NE(windowText, QColor(Qt::blue));
    QLineEdit* edits[] = {window->makeOriginalField, window->makeTargetField, window->makePatchField, window->applyOriginalField, window->applyPatchField, window->applyOutputField};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(edits[i]->text().isEmpty());
        EXPECT_FALSE(edits[i]->isReadOnly());
        // Indexes 2 and 5 are makePatchField and applyOutputField, the two fields naming files the
        // program writes.
        const bool output = i == 2 || i == 5;
        EXPECT_EQ(edits[i]->palette().color(QPalette::Active, QPalette::Text),
                  output ? QColor(Qt::blue) : windowText);
        EXPECT_EQ(QFontInfo(edits[i]->font()).pixelSize(), 11);
    }
}

TEST_F(LayoutTest, LabelsAreTheirFieldsBuddiesAndNameThemForScreenReaders)
{
    const std::pair<QLabel*, QLineEdit*> pairs[] = {{window->makeOriginalLabel, window->makeOriginalField}, {window->makeTargetLabel, window->makeTargetField},
                                                    {window->makePatchLabel, window->makePatchField}, {window->applyOriginalLabel, window->applyOriginalField},
                                                    {window->applyPatchLabel, window->applyPatchField}, {window->applyOutputLabel, window->applyOutputField}};
    for (const auto& [label, edit] : pairs) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->buddy(), edit);
        // The screen-reader name of each field is exactly its label's caption.
        EXPECT_EQ(edit->accessibleName(), label->text());
        const QFontInfo font(label->font());
        EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
        EXPECT_EQ(font.pixelSize(), 11);
    }
}

TEST_F(LayoutTest, StatusBarPanels)
{
    QLabel* first = window->statusPanel(0);
    QLabel* second = window->statusPanel(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("使用内置： xdelta3.0"));
    const QString credit = second->text();
    // The credit must start with exactly 21 spaces: the first 21 characters are blank and the 22nd
    // is not.
    EXPECT_TRUE(credit.startsWith(QString(21, QLatin1Char(' '))));
    EXPECT_NE(credit.at(21), QLatin1Char(' '));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Panel 1 covers the first 160 pixels, panel 2 starts there and reaches
    // the right edge of the bar.
    EXPECT_EQ(second->geometry().left(), 160);
    // QRect::right() is inclusive, so a panel that reaches the edge ends at the bar's width minus
    // one.
    EXPECT_EQ(second->geometry().right(), window->statusBar->width() - 1);
    EXPECT_LE(first->geometry().right(), 160);
    EXPECT_FALSE(window->statusBar->isSizeGripEnabled());
}

TEST_F(LayoutTest, DialogFiltersInQtForm)
{
    // `Filter` keeps the pipe-separated name and pattern pairs, and `nameFilters` turns each pair
    // into "name (pattern)", with *.* becoming *.
    EXPECT_EQ(window->imageDialog.Filter,
              QStringLiteral("镜像文件(*.iso)|*.iso|压缩档(*.rar)|*.rar|所有文件(*.*)|*.*"));
    EXPECT_EQ(window->imageDialog.nameFilters,
              (QStringList{QStringLiteral("镜像文件(*.iso) (*.iso)"), QStringLiteral("压缩档(*.rar) (*.rar)"),
                           QStringLiteral("所有文件(*.*) (*)")}));
    EXPECT_EQ(window->patchDialog.nameFilters,
              (QStringList{QStringLiteral("补丁包(*.delta) (*.delta)"), QStringLiteral("所有文件(*.*) (*)")}));
    // Both dialogs start on their first filter with no file name chosen.
    for (const OpenDialogState* dialog : {&window->imageDialog, &window->patchDialog}) {
        EXPECT_EQ(dialog->filterIndex, 0);
        EXPECT_TRUE(dialog->FileName.isEmpty());
    }
}

TEST(FilterConversion, PairsBecomeNamePatternEntries)
{
    // Semicolons in a pattern become spaces, and a name left without a pattern ("Odd") is dropped;
    // an empty filter string yields no entries.
    EXPECT_EQ(QtNameFilters(QStringLiteral("Images|*.iso;*.img|Odd")),
              QStringList{QStringLiteral("Images (*.iso *.img)")});
    EXPECT_EQ(QtNameFilters(QString()), QStringList());

    const OpenDialogState dialog(QStringLiteral("补丁包(*.delta)|*.delta|所有文件(*.*)|*.*"));
    // A lookup matches either the full Qt entry or its name part alone, but a bare pattern matches
    // nothing and gives -1.
    EXPECT_EQ(dialog.indexOfFilter(QStringLiteral("所有文件(*.*) (*)")), 1);
    EXPECT_EQ(dialog.indexOfFilter(QStringLiteral("所有文件(*.*)")), 1);
    EXPECT_EQ(dialog.indexOfFilter(QStringLiteral("补丁包(*.delta)")), 0);
    EXPECT_EQ(dialog.indexOfFilter(QStringLiteral("*.delta")), -1);
}

TEST_F(LayoutTest, OnlyTheSixFieldsTakeDrops)
{
    const QSet<QWidget*> fields = {window->makeOriginalField, window->makeTargetField, window->makePatchField,
                                   window->applyOriginalField, window->applyPatchField, window->applyOutputField};
    // The window itself refuses drops; among all its descendants only the six fields accept them.
    EXPECT_FALSE(window->acceptDrops());
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        SCOPED_TRACE(widget->objectName().toStdString() + " " + widget->metaObject()->className());
        EXPECT_EQ(widget->acceptDrops(), fields.contains(widget));
    }
}

// The command buttons show their caption with a green check mark on its
// right; the mark turns grey when the button is disabled.
TEST_F(LayoutTest, CommandButtonsCarryACheckMarkRightOfTheCaption)
{
    // The button is grabbed after showing and switching to its page, so it is laid out at its real
    // size.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (BitButton* button : {window->makePatchButton, window->applyPatchButton}) {
        window->pageTabs->setCurrentWidget(button->parentWidget());
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(button->objectName().toStdString() + (enabled ? " enabled" : " disabled"));
            button->setEnabled(enabled);
            const QImage image = button->grab().toImage();
            const QRect mark = button->markRect();
            // The caption must end kSpacing pixels before the mark; any green pixel left of that
            // line would mean the mark overlaps the caption.
            const int textRight = mark.left() - BitButton::kSpacing;
            EXPECT_GT(mark.left(), button->width() / 2);
            int green = 0;
            int grey = 0;
            int greenLeftOfMark = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // A pixel counts as green when its green channel is above 90 and both red and
                    // blue are below 60.
                    const bool isGreen = c.green() > 90 && c.red() < 60 && c.blue() < 60;
                    green += isGreen;
                    greenLeftOfMark += isGreen && x < textRight;
                    // Grey is counted only inside the mark's rect: equal red, green and blue,
                    // darker than 150.
                    grey += mark.contains(x, y) && c.red() == c.green() && c.green() == c.blue() && c.red() < 150;
                }
            }
            EXPECT_EQ(greenLeftOfMark, 0);
            if (enabled) {
                EXPECT_GT(green, 20);
            } else {
                EXPECT_EQ(green, 0);
                EXPECT_GT(grey, 20);
            }
        }
        // Re-enabled so the button does not stay disabled after the second pass.
        button->setEnabled(true);
    }
    // The left-to-right direction is checked because "right of the caption" above assumes it.
    EXPECT_EQ(window->makePatchButton->layoutDirection(), Qt::LeftToRight);
}

TEST(ProgramIcon, DrawnAtEverySize)
{
    for (int size : kIconSizes) {
        const QImage image = ProgramIconPixmap(size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Opaque in the middle, transparent in the corner.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    }
}

} // namespace
} // namespace vandrel::test
