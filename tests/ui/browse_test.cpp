// The browse buttons reach the field handlers: each opens its dialog, fills
// its field and the proposal reaches the page's third field; a cancel reaches
// them as one. The rules themselves are tested in tests/ui_core.
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// One row of the table: the button is looked up by object name, and `dialog` picks which dialog
// object must have opened. `before` and `after` give the six texts in `fields()` order: the make
// page's original, target and patch fields, then the apply page's original, patch and output
// fields.
struct BrowseCase {
    const char* name;
    const char* button;
    // 1 means `window->imageDialog` and 2 means `window->patchDialog`, as the comparison after the
    // click maps them.
    int dialog;  // 1 or 2
    std::array<const char*, 6> before;
    // This becomes the single answer queued in `dialogs.files` for the row's one click.
    std::optional<const char*> chosen;  // nullopt: cancelled
    std::array<const char*, 6> after;
};

// `WindowTest` supplies `window`, `dialogs`, `fields()` and `program`, all of which the tests
// below use.
class Browse : public WindowTest {};

TEST_F(Browse, EachButtonFillsItsFieldAndProposesTheThird)
{
    // The proposed patch name is the target's file name, a dash, the original's file name and
    // ".delta", placed in the folder of the field just chosen: /iso/old.iso with /build/new.iso
    // gives /iso/new.iso-old.iso.delta. On the apply page the output is the patch path cut at its
    // first dash, so /p/app-2.0.iso-app-1.0.iso.delta gives /p/app, replacing the "x" that was
    // there.
    const BrowseCase cases[] = {
        {"original, target present: patch in the original's folder", "makeOriginalBrowse", 1,
         {"", "/build/new.iso", "", "", "", ""}, "/iso/old.iso",
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"target, original present: patch in the target's folder", "makeTargetBrowse", 1,
         {"/iso/old.iso", "", "typed.delta", "", "", ""}, "/build/new.iso",
         {"/iso/old.iso", "/build/new.iso", "/build/new.iso-old.iso.delta", "", "", ""}},
        {"patch field: nothing more", "makePatchBrowse", 2, {"/iso/old.iso", "/build/new.iso", "", "", "", ""},
         "/p/mine.delta", {"/iso/old.iso", "/build/new.iso", "/p/mine.delta", "", "", ""}},
        {"original, patch present: first-dash cut", "applyOriginalBrowse", 1,
         {"", "", "", "", "/p/app-2.0.iso-app-1.0.iso.delta", "x"}, "/iso/app-1.0.iso",
         {"", "", "", "/iso/app-1.0.iso", "/p/app-2.0.iso-app-1.0.iso.delta", "/p/app"}},
        {"patch, original present: first-dash cut", "applyPatchBrowse", 2, {"", "", "", "/iso/old.iso", "", ""},
         "/p/new.iso-old.iso.delta", {"", "", "", "/iso/old.iso", "/p/new.iso-old.iso.delta", "/p/new.iso"}},
        {"output field: nothing more", "applyOutputBrowse", 1, {"", "", "", "/iso/old.iso", "/p/fix.delta", ""},
         "/out/new.iso", {"", "", "", "/iso/old.iso", "/p/fix.delta", "/out/new.iso"}},
        {"cancelled: nothing changes", "makeOriginalBrowse", 1, {"keep", "/build/new.iso", "mine.delta", "", "", ""},
         std::nullopt, {"keep", "/build/new.iso", "mine.delta", "", "", ""}},
    };
    // Each row sets all six fields from its own `before` texts, so rows do not depend on what an
    // earlier row left behind.
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < 6; ++i)
            fields()[i]->setText(QString::fromUtf8(c.before[i]));
        // Clearing first makes the size check below count only this row's click.
        dialogs.openedDialogs.clear();
        // `files` is consumed one entry per opened dialog, and an empty optional makes that dialog
        // report a cancel.
        dialogs.files = {c.chosen ? std::optional<QString>(QString::fromUtf8(*c.chosen)) : std::nullopt};

        window->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();

        // The assertion guards the `[0]` index on the next line and stops the row before the field
        // checks run.
        ASSERT_EQ(dialogs.openedDialogs.size(), 1u);
        // This compares addresses, so the check demands the very dialog object the window owns,
        // not merely one of the same kind.
        EXPECT_EQ(dialogs.openedDialogs[0], c.dialog == 1 ? &window->imageDialog : &window->patchDialog);
        // All six fields are checked, so a handler that touched a field on the other page would
        // fail here too.
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(fields()[i]->text(), QString::fromUtf8(c.after[i])) << "field " << i;
    }
}

// A dialog keeps its name and filter between uses, also across the fields it
// serves; a cancel keeps them too.
TEST_F(Browse, DialogsKeepTheirNameAndFilterBetweenUses)
{
    // Three clicks consume these answers in order: the first chooses a.rar, the second is
    // cancelled, and the third chooses b.iso.
    dialogs.files = {QStringLiteral("/iso/a.rar"), std::nullopt, QStringLiteral("/iso/b.iso")};
    // The checks below expect filter index 1 after the first open and 0 after the third, with the
    // cancelled open leaving 1 in place.
    dialogs.filterChoices = {1, 0};
    window->makeOriginalBrowse->click();
    // The chosen name stays on the dialog object after it closes, and the next open starts from
    // it.
    EXPECT_EQ(window->imageDialog.FileName, QStringLiteral("/iso/a.rar"));
    EXPECT_EQ(window->imageDialog.filterIndex, 1);

    // The target button uses the same image dialog, and its cancel leaves both the field and the
    // dialog's name and filter as they were.
    window->makeTargetBrowse->click();  // cancelled
    EXPECT_EQ(window->makeTargetField->text(), QString());
    EXPECT_EQ(window->imageDialog.FileName, QStringLiteral("/iso/a.rar"));
    EXPECT_EQ(window->imageDialog.filterIndex, 1);

    window->applyOriginalBrowse->click();
    // `openedWithNames` holds the name each open started with: empty for the first open, then
    // a.rar for both the cancelled open and the apply page's open. This shows that the image
    // dialog is shared across pages and that a cancel does not clear it.
    EXPECT_EQ(dialogs.openedWithNames, (QStringList{QString(), QStringLiteral("/iso/a.rar"), QStringLiteral("/iso/a.rar")}));
    EXPECT_EQ(window->applyOriginalField->text(), QStringLiteral("/iso/b.iso"));
    EXPECT_EQ(window->imageDialog.filterIndex, 0);
    // The patch dialog was never opened, so the image dialog's choices did not reach it.
    EXPECT_TRUE(window->patchDialog.FileName.isEmpty());
}

// The dialogs open where the field handlers say, from the real folders and
// home: never the program folder, which a command has made the current one.
TEST_F(Browse, DialogsOpenInTheFieldsFolderElseTheLastChosenElseHome)
{
    // The folders are real because the handlers fall back past folders that do not exist, as the
    // last step checks.
    TempFolder temp;
    const QString home = temp.makeFolder(QStringLiteral("home"));
    const QString a = temp.makeFolder(QStringLiteral("a"));
    const QString b = temp.makeFolder(QStringLiteral("b"));
    // `HOME` points at a known folder so the home fallback can be compared exactly.
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    // The program folder is made current so that any fallback to the current folder would fail the
    // `EXPECT_NE` check in the loop.
    ASSERT_TRUE(QDir::setCurrent(program.path()));

    struct Step {
        const char* name;
        QPushButton* button;
        QLineEdit* field;
        QString fieldText;
        std::optional<QString> chosen;
        QString expectedFolder;
    };
    // The steps build on each other: the second step's choice of a/new.iso makes a/ the last
    // chosen folder for the third step's patch dialog, and the fourth step's b/ is what the fifth
    // falls back to when its field's folder "gone" does not exist. Chosen folders are expected
    // with a trailing slash; home is expected without one.
    const Step steps[] = {
        {"nothing chosen yet: home", window->makeOriginalBrowse, window->makeOriginalField, QString(), std::nullopt, home},
        {"cancelled before: still home", window->makeTargetBrowse, window->makeTargetField, QString(),
         a + QStringLiteral("/new.iso"), home},
        {"empty field: the folder just chosen, by the other dialog too", window->makePatchBrowse, window->makePatchField,
         QString(), std::nullopt, a + QLatin1Char('/')},
        {"the field's folder", window->applyOriginalBrowse, window->applyOriginalField, b + QStringLiteral("/old.iso"),
         b + QStringLiteral("/old.iso"), b + QLatin1Char('/')},
        {"a field in a missing folder: the last chosen folder", window->applyOutputBrowse, window->applyOutputField,
         temp.path() + QStringLiteral("/gone/new.iso"), std::nullopt, b + QLatin1Char('/')},
    };
    // The steps run in order against one window, so reordering them changes which folder each one
    // expects.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.field->setText(step.fieldText);
        dialogs.openedDialogs.clear();
        dialogs.files = {step.chosen};
        step.button->click();
        ASSERT_EQ(dialogs.openedDialogs.size(), 1u);
        // `InitialDir` is read from the dialog that opened, after it returned, and is expected to
        // be the folder it was opened in.
        EXPECT_EQ(dialogs.openedDialogs[0]->InitialDir, step.expectedFolder);
        EXPECT_NE(QDir(dialogs.openedDialogs[0]->InitialDir), QDir(program.path()));
    }
}

} // namespace
} // namespace vandrel::test
