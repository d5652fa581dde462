// The browse buttons and drop targets of the six fields: which dialog each
// browse opens and where, which field it fills, the name then proposed for the
// page's third field, and that a cancelled dialog changes nothing.
#include "ui/core/file_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using Fields = std::array<std::string, 6>;

// The window's fields in memory; each dialog run takes the next scripted
// answer (nothing: cancelled) and is recorded with its start folder.
class MemoryPage final : public PageFields {
public:
    // Indexed by FieldId cast to a number. As the cases below show, 0 to 2 are the make page's
    // original, target and patch, and 3 to 5 are the apply page's original, patch and output.
    Fields fields;
    // Both dialogs take from this one queue, front first. Once it is empty, a dialog answers
    // nothing, as if cancelled.
    std::deque<std::optional<std::string>> answers;
    struct Run {
        OpenDialogId dialog;
        std::string startFolder;
    };
    // Holds open-file dialog runs only. Folder dialog runs go to folderRuns, so a test can tell
    // the two apart.
    std::vector<Run> runs;
    // The paths IsFolder reports as existing folders. The start-folder test lists them with a
    // trailing slash, matching the start folders it expects.
    std::set<std::string> folders;
    std::string home = "/home/u";

    // at() throws on an index past 5 instead of reading outside the array.
    std::string FieldText(FieldId field) const override { return fields.at(static_cast<std::size_t>(field)); }
    void SetFieldText(FieldId field, const std::string& text) override
    {
        fields.at(static_cast<std::size_t>(field)) = text;
    }
    std::optional<std::string> RunOpenDialog(OpenDialogId dialog, const std::string& startFolder) override
    {
        runs.push_back({dialog, startFolder});
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
    std::optional<std::string> RunFolderDialog(const std::string& startFolder) override
    {
        // The folder dialog takes no dialog id, so only its start folder is recorded.
        folderRuns.push_back(startFolder);
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
    std::vector<std::string> folderRuns;
    bool IsFolder(const std::string& path) const override { return folders.count(path) > 0; }
    std::string HomeFolder() const override { return home; }
};

// One browse: the field whose button is pressed, the dialog that must open for it, the six fields
// before, the dialog's answer, and the six fields expected after.
struct BrowseCase {
    const char* name;
    FieldId field;
    OpenDialogId dialog;
    Fields before;
    std::optional<std::string> chosen;  // nothing: cancelled
    Fields after;
};

TEST(FileFields, EachBrowseFillsItsFieldAndProposesTheThird)
{
    constexpr auto D1 = OpenDialogId::Images;
    constexpr auto D2 = OpenDialogId::Patches;
    // On the make page the proposed patch name is the target's name, a dash, the original's name
    // and .delta. It is placed in the folder of the file just chosen and replaces whatever the
    // patch field held. For example, choosing target /build/new.iso beside original /iso/old.iso
    // gives /build/new.iso-old.iso.delta. With only one of the two filled, the patch field stays
    // as it was, and a field holding only blanks counts as filled.
    const BrowseCase cases[] = {
        {"original alone: no proposal", FieldId::MakeOriginal, D1, {"", "", "keep", "", "", ""}, "/iso/old.iso",
         {"/iso/old.iso", "", "keep", "", "", ""}},
        {"original, target present: patch in the original's folder", FieldId::MakeOriginal, D1,
         {"", "/build/new.iso", "", "", "", ""}, "/iso/old.iso",
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"target, original present: patch in the target's folder", FieldId::MakeTarget, D1,
         {"/iso/old.iso", "", "typed.delta", "", "", ""}, "/build/new.iso",
         {"/iso/old.iso", "/build/new.iso", "/build/new.iso-old.iso.delta", "", "", ""}},
        {"names with dashes keep them", FieldId::MakeTarget, D1, {"/iso/app-1.0.iso", "", "", "", "", ""},
         "/iso/app-2.0.iso", {"/iso/app-1.0.iso", "/iso/app-2.0.iso", "/iso/app-2.0.iso-app-1.0.iso.delta", "", "", ""}},
        {"blanks count as filled", FieldId::MakeTarget, D1, {" ", "", "", "", "", ""}, "/build/new.iso",
         {" ", "/build/new.iso", "/build/new.iso- .delta", "", "", ""}},
        {"patch field: nothing more", FieldId::MakePatch, D2, {"/iso/old.iso", "/build/new.iso", "", "", "", ""},
         "/p/mine.delta", {"/iso/old.iso", "/build/new.iso", "/p/mine.delta", "", "", ""}},
        {"original, patch present: first-dash cut", FieldId::ApplyOriginal, D1,
         {"", "", "", "", "/p/app-2.0.iso-app-1.0.iso.delta", "x"}, "/iso/app-1.0.iso",
         {"", "", "", "/iso/app-1.0.iso", "/p/app-2.0.iso-app-1.0.iso.delta", "/p/app"}},
        {"patch, original present: first-dash cut", FieldId::ApplyPatch, D2, {"", "", "", "/iso/old.iso", "", ""},
         "/p/new.iso-old.iso.delta", {"", "", "", "/iso/old.iso", "/p/new.iso-old.iso.delta", "/p/new.iso"}},
        {"patch with several dashes: cut at the first", FieldId::ApplyPatch, D2,
         {"", "", "", "/iso/app-1.0.iso", "", ""}, "/p/app-2.0.iso-app-1.0.iso.delta",
         {"", "", "", "/iso/app-1.0.iso", "/p/app-2.0.iso-app-1.0.iso.delta", "/p/app"}},
        {"patch without a dash: original's name @ patch name + extension", FieldId::ApplyPatch, D2,
         {"", "", "", "/iso/old.iso", "", ""}, "/my-patches/fix.delta",
         {"", "", "", "/iso/old.iso", "/my-patches/fix.delta", "/my-patches/old.iso@fix.delta.iso"}},
        {"patch alone: no proposal", FieldId::ApplyPatch, D2, {"", "", "", "", "", "keep"}, "/p/new.iso-old.iso.delta",
         {"", "", "", "", "/p/new.iso-old.iso.delta", "keep"}},
        {"output field: nothing more", FieldId::ApplyOutput, D1, {"", "", "", "/iso/old.iso", "/p/fix.delta", ""},
         "/out/new.iso", {"", "", "", "/iso/old.iso", "/p/fix.delta", "/out/new.iso"}},
        {"cancelled: nothing changes", FieldId::MakeOriginal, D1, {"keep", "/build/new.iso", "mine.delta", "", "", ""},
         std::nullopt, {"keep", "/build/new.iso", "mine.delta", "", "", ""}},
        {"cancelled on the apply page: nothing changes", FieldId::ApplyPatch, D2,
         {"", "", "", "/iso/old.iso", "", "mine"}, std::nullopt, {"", "", "", "/iso/old.iso", "", "mine"}},
        {"Windows names", FieldId::MakeTarget, D1, {"D:\\iso\\old.iso", "", "", "", "", ""}, "F:\\build\\new.iso",
         {"D:\\iso\\old.iso", "F:\\build\\new.iso", "F:\\build\\new.iso-old.iso.delta", "", "", ""}},
    };
    for (const BrowseCase& c : cases) {
        // Names the failing case in each message, since all cases share one loop.
        SCOPED_TRACE(c.name);
        MemoryPage page;
        // Windows path rules are used only when the chosen answer contains a backslash. A
        // cancelled case has no answer and runs with POSIX rules.
        const bool windows = c.chosen && c.chosen->find('\\') != std::string::npos;
        FileFieldHandlers handlers(page, windows ? PathSyntax::Windows : PathSyntax::Posix);
        // The fields are set after the handlers are built, so the handlers must read them from the
        // page when Browse runs.
        page.fields = c.before;
        // A single answer: the dialog this browse opens receives c.chosen, or a cancel when it is
        // nullopt.
        page.answers = {c.chosen};

        handlers.Browse(c.field);

        // Each browse opens exactly one dialog, even when it is cancelled. If not, ASSERT ends the
        // case before the fields are compared.
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].dialog, c.dialog);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(page.fields[i], c.after[i]) << "field " << i;
    }
}

// A drop delivers a list of paths, and only its first item is used.
struct DropCase {
    const char* name;
    FieldId field;
    Fields before;
    std::vector<std::string> dropped;
    Fields after;
};

TEST(FileFields, EachDropTakesTheFirstItemAndProposesTheThird)
{
    const DropCase cases[] = {
        {"original, target present: patch in the original's folder", FieldId::MakeOriginal,
         {"", "/build/new.iso", "", "", "", ""}, {"/iso/old.iso"},
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"target, original present: patch still in the original's folder", FieldId::MakeTarget,
         {"/iso/old.iso", "", "", "", "", ""}, {"/build/new.iso"},
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"original alone: no proposal", FieldId::MakeOriginal, {"", "", "keep", "", "", ""}, {"/iso/old.iso"},
         {"/iso/old.iso", "", "keep", "", "", ""}},
        {"several items: only the first", FieldId::MakeTarget, {"/iso/old.iso", "", "", "", "", ""},
         {"/build/new.iso", "/build/other.iso", "/build/third.iso"},
         {"/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta", "", "", ""}},
        {"a folder is taken like a file", FieldId::MakeOriginal, {"", "/build/new.iso", "", "", "", ""}, {"/data/fw"},
         {"/data/fw", "/build/new.iso", "/data/new.iso-fw.delta", "", "", ""}},
        {"patch field: nothing more", FieldId::MakePatch, {"/iso/old.iso", "/build/new.iso", "", "", "", ""},
         {"/p/x.delta"}, {"/iso/old.iso", "/build/new.iso", "/p/x.delta", "", "", ""}},
        {"original, patch present: last-dash cut", FieldId::ApplyOriginal,
         {"", "", "", "", "/p/app-2.0.iso-app-1.0.iso.delta", ""}, {"/iso/app-1.0.iso"},
         {"", "", "", "/iso/app-1.0.iso", "/p/app-2.0.iso-app-1.0.iso.delta", "/p/app-2.0.iso-app"}},
        {"patch, original present: last-dash cut", FieldId::ApplyPatch, {"", "", "", "/iso/old.iso", "", "typed"},
         {"/p/new.iso-old.iso.delta"}, {"", "", "", "/iso/old.iso", "/p/new.iso-old.iso.delta", "/p/new.iso"}},
        {"patch without a dash", FieldId::ApplyPatch, {"", "", "", "/a/archive.tar.gz", "", ""}, {"/p/fix.delta"},
         {"", "", "", "/a/archive.tar.gz", "/p/fix.delta", "/p/archive.tar.gz@fix.delta.gz"}},
        {"output field: nothing more", FieldId::ApplyOutput, {"", "", "", "/iso/old.iso", "/p/fix.delta", ""},
         {"/out/new.iso"}, {"", "", "", "/iso/old.iso", "/p/fix.delta", "/out/new.iso"}},
        {"names with blanks and Chinese", FieldId::MakeOriginal, {"", "/盘/新 版.iso", "", "", "", ""}, {"/盘/旧 版.iso"},
         {"/盘/旧 版.iso", "/盘/新 版.iso", "/盘/新 版.iso-旧 版.iso.delta", "", "", ""}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPage page;
        FileFieldHandlers handlers(page, PathSyntax::Posix);
        page.fields = c.before;

        handlers.Drop(c.field, c.dropped);

        // A drop never runs a dialog.
        EXPECT_TRUE(page.runs.empty());
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(page.fields[i], c.after[i]) << "field " << i;
    }
}

// Each field's browse and drop fill that field alone.
TEST(FileFields, BrowseAndDropServeTheirFields)
{
    // One page and one handler set serve all six fields. Each round clears the fields first, so no
    // other field is filled and no name is proposed.
    MemoryPage page;
    FileFieldHandlers handlers(page, PathSyntax::Posix);
    // The dialog each field opens, by index: images for the two originals, the target and the
    // output, and patches for the two patch fields.
    const OpenDialogId dialogs[] = {OpenDialogId::Images, OpenDialogId::Images,
                                    OpenDialogId::Patches, OpenDialogId::Images,
                                    OpenDialogId::Patches, OpenDialogId::Images};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        page.fields = {};
        page.runs.clear();
        page.answers = {"/b/chosen"};
        handlers.Browse(static_cast<FieldId>(i));
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].dialog, dialogs[i]);
        // The handlers' dialog must agree with the field's rule from RuleOf.
        EXPECT_EQ(RuleOf(static_cast<FieldId>(i)).dialog, dialogs[i]);
        Fields expected{};
        expected[i] = "/b/chosen";
        EXPECT_EQ(page.fields, expected);

        // Only the page is cleared. expected still holds the browsed path at index i, which the
        // drop then overwrites.
        page.fields = {};
        handlers.Drop(static_cast<FieldId>(i), {"/d/dropped"});
        expected[i] = "/d/dropped";
        EXPECT_EQ(page.fields, expected);
    }
}

// Where each dialog opens: the field's folder, else the folder last chosen in
// this run (by either dialog), else home.
TEST(FileFields, DialogsOpenInTheFieldsFolderElseTheLastChosenElseHome)
{
    // The page and handlers last across all steps, since the start folder depends on what earlier
    // steps chose.
    MemoryPage page;
    page.folders = {"/home/u", "/a/", "/b/"};
    FileFieldHandlers handlers(page, PathSyntax::Posix);
    struct Step {
        const char* name;
        FieldId field;
        std::string fieldText;
        std::optional<std::string> chosen;
        std::string expectedFolder;
    };
    // Step by step: the first browse is cancelled, so home stays. The second chooses /a/new.iso
    // but still opens at home. The third, in the patch dialog, opens at /a/. The fourth opens in
    // its field's folder /b/ and chooses /b/old.iso. The last two fall back to /b/, because
    // fix.delta names no folder and /gone/ is not among page.folders.
    const Step steps[] = {
        {"nothing chosen yet: home", FieldId::MakeOriginal, "", std::nullopt, "/home/u"},
        {"cancelled before: still home", FieldId::MakeTarget, "", "/a/new.iso", "/home/u"},
        {"empty field: the folder just chosen, by the other dialog too", FieldId::MakePatch, "", std::nullopt, "/a/"},
        {"the field's folder", FieldId::ApplyOriginal, "/b/old.iso", "/b/old.iso", "/b/"},
        {"a relative field: the last chosen folder", FieldId::ApplyPatch, "fix.delta", std::nullopt, "/b/"},
        {"a field in a missing folder: the last chosen folder", FieldId::ApplyOutput, "/gone/new.iso", std::nullopt,
         "/b/"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Sets only this step's field; the others keep what earlier steps wrote.
        page.SetFieldText(step.field, step.fieldText);
        page.runs.clear();
        page.answers = {step.chosen};
        handlers.Browse(step.field);
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].startFolder, step.expectedFolder);
    }
    // The folder is kept with its trailing slash, as the dialogs receive it.
    EXPECT_EQ(handlers.lastChosenFolder(), "/b/");
}

// Folders in the fields: a set's name and its output folder are proposed by
// the files' rule, the labels say what the fields name, and the folder
// dialog serves only the fields that can name an existing folder.
TEST(FileFields, FoldersMakeSetsWithNamesByTheFilesRule)
{
    struct Case {
        const char* name;
        FieldId field;
        bool drop;
        Fields before;
        std::string chosen;
        Fields after;
    };
    // Folder sets take .vandrel.zip in place of .delta, and a chosen folder's trailing slash is
    // dropped: browsing /w/season2/ fills /w/season2 and proposes /w/season2-season1.vandrel.zip.
    // On the apply page no extension is added to the output, so /d/fix.zip with original
    // /s/season1 gives /d/season1@fix.
    const Case cases[] = {
        {"make: target folder browsed", FieldId::MakeTarget, false, {"/s/season1", "", "", "", "", ""}, "/w/season2/",
         {"/s/season1", "/w/season2", "/w/season2-season1.vandrel.zip", "", "", ""}},
        {"make: original folder dropped", FieldId::MakeOriginal, true, {"", "/w/season2", "", "", "", ""}, "/s/season1",
         {"/s/season1", "/w/season2", "/s/season2-season1.vandrel.zip", "", "", ""}},
        {"apply: set dropped, output folder by the first dash", FieldId::ApplyPatch, true,
         {"", "", "", "/s/season1", "", ""}, "/d/season2-season1.vandrel.zip",
         {"", "", "", "/s/season1", "/d/season2-season1.vandrel.zip", "/d/season2"}},
        {"apply: unzipped set browsed", FieldId::ApplyPatch, false, {"", "", "", "/s/season1", "", ""}, "/d/fix-s1",
         {"", "", "", "/s/season1", "/d/fix-s1", "/d/fix"}},
        {"apply: set named without a dash", FieldId::ApplyOriginal, false, {"", "", "", "", "/d/fix.zip", ""},
         "/s/season1", {"", "", "", "/s/season1", "/d/fix.zip", "/d/season1@fix"}},
    };
    for (const Case& c : cases) {
        MemoryPage page;
        page.fields = c.before;
        // Only these paths are folders. /d/fix-s1 lets a browsed, unzipped set count as one.
        page.folders = {"/s/season1", "/w/season2", "/d/fix-s1"};
        if (c.drop) {
            // A temporary handler set is enough here, since each case starts from a fresh page and
            // no start folder is checked.
            FileFieldHandlers(page, PathSyntax::Posix).Drop(c.field, {c.chosen});
        } else {
            page.answers = {c.chosen};
            FileFieldHandlers(page, PathSyntax::Posix).BrowseFolder(c.field);
            EXPECT_EQ(page.folderRuns.size(), 1u) << c.name;
        }
        EXPECT_EQ(page.fields, c.after) << c.name;
    }

    // Neither the patch nor the output field is offered the folder dialog.
    MemoryPage page;
    // Two answers are queued so that either dialog would have one to take. Neither is taken,
    // because both fields refuse the folder dialog.
    page.answers = {"/s/season1", "/s/season1"};
    FileFieldHandlers handlers(page, PathSyntax::Posix);
    handlers.BrowseFolder(FieldId::MakePatch);
    handlers.BrowseFolder(FieldId::ApplyOutput);
    EXPECT_TRUE(page.folderRuns.empty());
    EXPECT_EQ(page.fields, Fields{});

    // The labels follow what the fields name.
    page.folders = {"/s/season1", "/w/season2", "/d/fix-s1"};
    // With every field empty, each field gets its file label. The two originals share one label
    // and the two patch fields another.
    const std::array<std::string_view, 6> files = {"原始文件", "目标文件", "补丁文件", "原始文件", "补丁文件", "生成文件"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(FieldLabel(static_cast<FieldId>(i), page), files[i]) << i;
    // Each field now names a folder or a .vandrel.zip set, and each label switches. /d/fix is not
    // among page.folders, so the output's folder label does not come from its own path being a
    // folder.
    page.fields = {"/s/season1", "/w/season2", "/x.vandrel.zip", "/s/season1", "/d/fix.vandrel.zip", "/d/fix"};
    const std::array<std::string_view, 6> folders = {"原始目录", "目标目录", "补丁集", "原始目录", "补丁集", "生成目录"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(FieldLabel(static_cast<FieldId>(i), page), folders[i]) << i;
    // The set suffix matches regardless of case. MakeOriginal keeps its file label even though the
    // target beside it names a folder.
    page.fields = {"/iso/old.iso", "/w/season2", "", "/iso/old.iso", "/d/Fix.Vandrel.ZIP", ""};
    EXPECT_EQ(FieldLabel(FieldId::MakeOriginal, page), "原始文件");
    EXPECT_EQ(FieldLabel(FieldId::MakePatch, page), "补丁文件");
    EXPECT_EQ(FieldLabel(FieldId::ApplyPatch, page), "补丁集") << "a set named on the apply page says so";
    EXPECT_EQ(FieldLabel(FieldId::ApplyOutput, page), "生成文件");
}

TEST(FileFields, FiltersSplitIntoDescriptionAndPattern)
{
    // A filter string alternates description and pattern, split on |, and each pair becomes one
    // FilterPair.
    EXPECT_EQ(FilterPairs(FilterOf(OpenDialogId::Images)),
              (std::vector<FilterPair>{{"镜像文件(*.iso)", "*.iso"}, {"压缩档(*.rar)", "*.rar"}, {"所有文件(*.*)", "*.*"}}));
    EXPECT_EQ(FilterPairs(FilterOf(OpenDialogId::Patches)),
              (std::vector<FilterPair>{{"补丁包(*.delta)", "*.delta"}, {"所有文件(*.*)", "*.*"}}));
    // A trailing description with no pattern is dropped, and one pattern may join several globs
    // with ;.
    EXPECT_EQ(FilterPairs("Images|*.iso;*.img|Odd"), (std::vector<FilterPair>{{"Images", "*.iso;*.img"}}));
    // An empty filter gives no pairs.
    EXPECT_TRUE(FilterPairs("").empty());
}

} // namespace
} // namespace vandrel
