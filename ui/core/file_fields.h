#pragma once
// The six file fields of the window and the handlers of their browse
// buttons and drop targets: which field a browse or a drop fills, through
// which file-open dialog, and the name then proposed for the page's third
// field. Front ends implement PageFields and forward their clicks and drops.

#include "engine/platform/paths.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Make-patch page: original, target, patch. Apply-patch page: original,
// patch, output.
enum class FieldId { MakeOriginal, MakeTarget, MakePatch, ApplyOriginal, ApplyPatch, ApplyOutput };

// The two file-open dialogs: images and archives, and patches.
enum class OpenDialogId { Images, Patches };

// The dialogs' filters as "description|pattern|description|pattern...". The
// dialogs have no title of their own.
inline constexpr std::string_view kImageFilter = "镜像文件(*.iso)|*.iso|压缩档(*.rar)|*.rar|所有文件(*.*)|*.*";
inline constexpr std::string_view kPatchFilter = "补丁包(*.delta)|*.delta|所有文件(*.*)|*.*";
// The hint of every browse button.
inline constexpr std::string_view kBrowseHint = "浏览文件";
// The browse button's menu, where a field can name a folder.
inline constexpr std::string_view kBrowseFileItem = "选择文件…";
inline constexpr std::string_view kBrowseFolderItem = "选择文件夹…";

std::string_view FilterOf(OpenDialogId dialog);

struct FilterPair {
    std::string description;  // shown, e.g. "补丁包(*.delta)"
    std::string pattern;      // applied, e.g. "*.delta"

    bool operator==(const FilterPair&) const = default;
};
// The pairs of a filter text, in order; a description without a pattern is
// left out.
std::vector<FilterPair> FilterPairs(std::string_view pipeFilter);

// What fills the page's third field once a browse or a drop has written a
// field, provided both input fields of the page are non-empty.
enum class Proposal {
    None,
    PatchInFieldsFolder,     // ProposePatchName, folder of the field just written
    PatchInOriginalsFolder,  // ProposePatchName, folder of the make-patch original
    OutputFirstDash,         // ProposeOutputName, patch name cut at its first "-"
    OutputLastDash,          // ProposeOutputName, cut at its last "-"
};

struct FieldRule {
    OpenDialogId dialog;
    Proposal afterBrowse;
    Proposal afterDrop;
};
const FieldRule& RuleOf(FieldId field);

// Whether a field may name a folder that exists: the folders of a set, or a
// set unzipped into a folder. A set's output folder is new, so it is typed
// or proposed, never chosen.
bool AcceptsFolder(FieldId field);

// What a field's label reads now: a field that names a folder says so, and
// so does the field of a set (the make page's third field once the original
// is a folder; the apply page's second once it or the original is a folder,
// or it ends in the set's extension).
class PageFields;
std::string_view FieldLabel(FieldId field, const PageFields& page);

// What the handlers see of the window. Texts are the engine's bytes.
class PageFields {
public:
    virtual ~PageFields() = default;
    virtual std::string FieldText(FieldId field) const = 0;
    virtual void SetFieldText(FieldId field, const std::string& text) = 0;
    // Runs `dialog` modally, opening in `startFolder` with the name and filter
    // it kept from its last use. Returns the full path confirmed; nothing when
    // cancelled, and then the dialog keeps its name and filter.
    virtual std::optional<std::string> RunOpenDialog(OpenDialogId dialog, const std::string& startFolder) = 0;
    // Runs the folder dialog modally, opening in `startFolder`. Returns the
    // folder confirmed; nothing when cancelled.
    virtual std::optional<std::string> RunFolderDialog(const std::string& startFolder) = 0;
    // Whether `path` names an existing folder.
    virtual bool IsFolder(const std::string& path) const = 0;
    // The user's home folder, where a dialog opens when nothing better is known.
    virtual std::string HomeFolder() const = 0;
};

// The browse and drop handlers of every field. Keeps the folder last chosen
// in a dialog during this run; nothing is kept between runs.
class FileFieldHandlers final {
public:
    explicit FileFieldHandlers(PageFields& page, PathSyntax syntax = HostPathSyntax());

    // Browse: run the field's dialog from the start folder (see
    // DialogStartFolder); a confirmed name fills the field and then the
    // proposal follows. A cancelled dialog changes nothing.
    void Browse(FieldId field);
    // Drop: the first name fills the field, the others are ignored, and then
    // the proposal follows.
    void Drop(FieldId field, const std::vector<std::string>& names);
    // Browse for a folder (a set's originals or targets, or a set that was
    // unzipped): as Browse, through the folder dialog. Fields that cannot
    // name a folder (AcceptsFolder) are left alone.
    void BrowseFolder(FieldId field);


    // Where the dialog for `field` would open now.
    std::string StartFolder(FieldId field) const;
    const std::string& lastChosenFolder() const { return m_lastChosenFolder; }

private:
    // `written`: the name just put into the field, as the browse or drop gave it.
    void Propose(Proposal proposal, const std::string& written);

    PageFields& m_page;
    PathSyntax m_syntax;
    std::string m_lastChosenFolder;
};

} // namespace vandrel
