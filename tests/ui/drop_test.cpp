// Dropping files and folders from a file manager on the six fields reaches
// the field handlers (the rules themselves are tested in tests/ui_core), the
// drop targets keep every dropped name, and nothing else in the window takes
// a drop.
#include "ui_test_support.h"

#include "ui/qt/bit_button.h"
#include "ui/qt/file_drop_target.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// Drives the window's six path fields with simulated drops, using the WindowTest fixture's window
// and its fields() list. That list runs in this order: make original, make target, make patch,
// apply original, apply patch, apply output. Each case sets all six texts, drops URLs on one field
// and then compares all six, so a proposal written into another field is checked too. The other
// tests check that each drop target is bound to its field, that plain text and web links are
// refused, and that every widget that is not a field refuses drops.
class Drop : public WindowTest {};

// One drop: the six field texts before it, the paths dropped on field number `field` (counted from
// 1, so 1 is make original and 6 is apply output), and all six texts expected after it.
struct DropCase {
    const char* name;
    int field;  // 1..6
    std::array<const char*, 6> before;
    std::vector<const char*> dropped;
    std::array<const char*, 6> after;
};

TEST_F(Drop, EachFieldTakesTheFirstItemAndProposesTheThird)
{
    // Proposals worked through: with original /iso/old.iso and target /build/new.iso, the patch is
    // named target name, dash, original name, .delta, and placed in the original's folder, giving
    // /iso/new.iso-old.iso.delta. On the apply page the output is the patch's name cut at its last
    // dash, in the patch's folder: app-2.0.iso-app-1.0.iso.delta gives /p/app-2.0.iso-app. The
    // sixth case shows that a typed output is replaced.
    const DropCase cases[] = {
        {"original, target present: patch in the original's folder", 1, {"", "/build/new.iso", "", "", "", ""},
         {"/iso/old.iso"}, {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"target, original present: patch still in the original's folder", 2, {"/iso/old.iso", "", "", "", "", ""},
         {"/build/new.iso"}, {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"several items: only the first", 2, {"/iso/old.iso", "", "", "", "", ""},
         {"/build/new.iso", "/build/other.iso", "/build/third.iso"},
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"patch field: nothing more", 3, {"/iso/old.iso", "/build/new.iso", "", "", "", ""}, {"/p/x.delta"},
         {"/iso/old.iso", "/build/new.iso", "/p/x.delta", "", "", ""}},
        {"original, patch present: last-dash cut", 4, {"", "", "", "", "/p/app-2.0.iso-app-1.0.iso.delta", ""},
         {"/iso/app-1.0.iso"}, {"", "", "", "/iso/app-1.0.iso", "/p/app-2.0.iso-app-1.0.iso.delta", "/p/app-2.0.iso-app"}},
        {"patch, original present: last-dash cut", 5, {"", "", "", "/iso/old.iso", "", "typed"},
         {"/p/new.iso-old.iso.delta"}, {"", "", "", "/iso/old.iso", "/p/new.iso-old.iso.delta", "/p/new.iso"}},
        {"output field: nothing more", 6, {"", "", "", "/iso/old.iso", "/p/fix.delta", ""}, {"/out/new.iso"},
         {"", "", "", "/iso/old.iso", "/p/fix.delta", "/out/new.iso"}},
        {"names with blanks and Chinese", 1, {"", "/盘/新 版.iso", "", "", "", ""}, {"/盘/旧 版.iso"},
         {"/盘/旧 版.iso", "/盘/新 版.iso", "/盘/新 版.iso-旧 版.iso.delta", "", "", ""}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets all six fields, so nothing carries over from the case before.
        for (std::size_t i = 0; i < 6; ++i)
            fields()[i]->setText(QString::fromUtf8(c.before[i]));
        QList<QUrl> urls;
        for (const char* path : c.dropped)
            urls.append(QUrl::fromLocalFile(QString::fromUtf8(path)));

        // DropUrls reports whether the drop was taken; c.field - 1 turns the 1-based field number
        // into an index.
        EXPECT_TRUE(DropUrls(fields()[std::size_t(c.field - 1)], urls));

        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(fields()[i]->text(), QString::fromUtf8(c.after[i])) << "field " << i;
    }
    // A drop target keeps only the names of its latest drop. Field 1 took /iso/old.iso in the
    // first case, but only the last case's name remains. Field 2 keeps all three names of the
    // third case, though the field itself took only the first.
    EXPECT_EQ(window->makeOriginalDrop->droppedNames(), QStringList{QStringLiteral("/盘/旧 版.iso")});
    EXPECT_EQ(window->makeTargetDrop->droppedNames(),
              (QStringList{"/build/new.iso", "/build/other.iso", "/build/third.iso"}));
}

TEST_F(Drop, EachTargetIsBoundToItsField)
{
    const FileDropTarget* targets[] = {window->makeOriginalDrop, window->makeTargetDrop, window->makePatchDrop,
                                       window->applyOriginalDrop, window->applyPatchDrop, window->applyOutputDrop};
    // fields() and the targets array share one order, so index i pairs each target with the field
    // it must feed.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(targets[i]->dropTarget(), fields()[i]) << i;
}

TEST_F(Drop, TextAndWebLinksAreRefusedAndTheFieldKeepsItsText)
{
    window->makeOriginalField->setText(QStringLiteral("keep"));
    QMimeData text;
    text.setText(QStringLiteral("/iso/old.iso"));
    // Plain text holding a path is not a file drop and is refused.
    EXPECT_FALSE(DropMime(window->makeOriginalField, &text));
    EXPECT_FALSE(DropUrls(window->makeOriginalField, {QUrl(QStringLiteral("https://example.org/a.iso"))}));
    EXPECT_EQ(window->makeOriginalField->text(), QStringLiteral("keep"));

    // A web link first and a file after it: the file is the first local item.
    EXPECT_TRUE(DropUrls(window->makeOriginalField, {QUrl(QStringLiteral("https://example.org/a.iso")),
                                         QUrl::fromLocalFile(QStringLiteral("/iso/b.iso"))}));
    EXPECT_EQ(window->makeOriginalField->text(), QStringLiteral("/iso/b.iso"));
}

TEST_F(Drop, LabelsButtonsAndPagesRefuseDrops)
{
    QWidget* others[] = {window->makeOriginalLabel,  window->applyPatchLabel,    window->makeOriginalBrowse,   window->applyOutputBrowse,
                         window->makePatchButton, window->applyPatchButton,   window->makePatchPage, window->helpPage,
                         window->applyPatchFrame, window->statusBar, window->pageTabs, window.get()};
    for (QWidget* widget : others) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Each widget gets a local file that a field would accept, so a refusal here comes from
        // the widget and not from the path.
        EXPECT_FALSE(DropUrls(widget, {QUrl::fromLocalFile(QStringLiteral("/iso/old.iso"))}));
    }
    // No refused drop may reach a field by another route, so the fixture's empty fields must stay
    // empty.
    for (QLineEdit* field : fields())
        EXPECT_TRUE(field->text().isEmpty());
}

} // namespace
} // namespace vandrel::test
