/*
 * Drives the six file fields of the make and apply pages. kRules has one entry at each field's
 * number, giving the open dialog that field uses and the name proposed after a browse or a drop.
 * Browse, BrowseFolder and Drop write the field, and then Propose fills the patch or output field
 * from the fields as they now stand. FieldLabel gives a label its folder wording when the fields
 * name folders or a set, and the last chosen folder, kept in the handlers, sets where later
 * dialogs start.
 */
#include "ui/core/file_fields.h"

#include "engine/sets/set_names.h"
#include "ui/core/dialog_folder.h"
#include "ui/core/window_texts.h"

#include <array>
#include <cstddef>

namespace vandrel {

namespace {

// Browsing the target puts the patch beside the target just chosen, dropping
// it keeps it beside the original; browsing cuts the patch's name at its
// first dash, dropping at its last.
constexpr std::array<FieldRule, 6> kRules = {{
    {OpenDialogId::Images, Proposal::PatchInFieldsFolder, Proposal::PatchInOriginalsFolder},
    {OpenDialogId::Images, Proposal::PatchInFieldsFolder, Proposal::PatchInOriginalsFolder},
    {OpenDialogId::Patches, Proposal::None, Proposal::None},
    {OpenDialogId::Images, Proposal::OutputFirstDash, Proposal::OutputLastDash},
    {OpenDialogId::Patches, Proposal::OutputFirstDash, Proposal::OutputLastDash},
    {OpenDialogId::Images, Proposal::None, Proposal::None},
}};

} // namespace

std::string_view FilterOf(OpenDialogId dialog)
{
    // Every dialog other than Images gets the patch filter.
    return dialog == OpenDialogId::Images ? kImageFilter : kPatchFilter;
}

std::vector<FilterPair> FilterPairs(std::string_view pipeFilter)
{
    std::vector<std::string_view> items;
    // Splits at every bar; for the last item bar is npos, so bar - start is large and substr takes
    // the rest of the string.
    for (std::size_t start = 0;;) {
        const std::size_t bar = pipeFilter.find('|', start);
        items.push_back(pipeFilter.substr(start, bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    std::vector<FilterPair> pairs;
    // Items are taken two by two; an odd last item with no pattern is dropped, and an empty filter
    // gives one empty item and no pairs.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        pairs.push_back({std::string(items[i]), std::string(items[i + 1])});
    return pairs;
}

bool AcceptsFolder(FieldId field)
{
    // Of the six fields, only the make patch field and the apply output field refuse a folder.
    return field == FieldId::MakeOriginal || field == FieldId::MakeTarget || field == FieldId::ApplyOriginal ||
           field == FieldId::ApplyPatch;
}

std::string_view FieldLabel(FieldId field, const PageFields& page)
{
    const auto folder = [&](FieldId id) {
        const std::string text = page.FieldText(id);
        // An empty field never counts as a folder, so IsFolder is never asked about "".
        return !text.empty() && page.IsFolder(text);
    };
    bool names = false;
    switch (field) {
    case FieldId::MakeOriginal:
    case FieldId::MakeTarget:
    case FieldId::ApplyOriginal:
        names = folder(field);
        break;
    case FieldId::MakePatch:
        // The patch field follows the original, because two folders make a set.
        names = folder(FieldId::MakeOriginal);
        break;
    case FieldId::ApplyPatch:
        // A set extension on the patch name is enough, even before that file exists.
        names = folder(FieldId::ApplyOriginal) || folder(FieldId::ApplyPatch) ||
                sets::HasSetExtension(page.FieldText(FieldId::ApplyPatch));
        break;
    case FieldId::ApplyOutput:
        names = folder(FieldId::ApplyOriginal);
        break;
    }
    const auto index = static_cast<std::size_t>(field);
    // at throws for a field number outside the tables.
    return names ? kFolderLabelTexts.at(index) : kLabelTexts.at(index).text;
}

const FieldRule& RuleOf(FieldId field)
{
    return kRules.at(static_cast<std::size_t>(field));
}

FileFieldHandlers::FileFieldHandlers(PageFields& page, PathSyntax syntax) : m_page(page), m_syntax(syntax)
{
}

std::string FileFieldHandlers::StartFolder(FieldId field) const
{
    return DialogStartFolder(m_page.FieldText(field), m_lastChosenFolder, m_page.HomeFolder(), m_syntax,
                             [this](const std::string& folder) { return m_page.IsFolder(folder); });
}

void FileFieldHandlers::Browse(FieldId field)
{
    const FieldRule& rule = RuleOf(field);
    // A cancelled dialog returns nullopt and leaves the field and the last chosen folder as they
    // were.
    const std::optional<std::string> chosen = m_page.RunOpenDialog(rule.dialog, StartFolder(field));
    if (!chosen)
        return;
    m_page.SetFieldText(field, *chosen);
    // The chosen file's folder becomes where later dialogs start.
    m_lastChosenFolder = FolderPart(*chosen, m_syntax);
    Propose(rule.afterBrowse, *chosen);
}

void FileFieldHandlers::BrowseFolder(FieldId field)
{
    if (!AcceptsFolder(field))
        return;
    const std::optional<std::string> chosen = m_page.RunFolderDialog(StartFolder(field));
    if (!chosen)
        return;
    // With trailing separators removed, the last chosen folder becomes the parent of the chosen
    // folder.
    const std::string folder = sets::WithoutTrailingSeparators(*chosen, m_syntax);
    m_page.SetFieldText(field, folder);
    m_lastChosenFolder = FolderPart(folder, m_syntax);
    Propose(RuleOf(field).afterBrowse, folder);
}

void FileFieldHandlers::Drop(FieldId field, const std::vector<std::string>& names)
{
    // Only the first dropped name is used; an empty drop clears the field, and Propose then stops
    // because one of the fields it reads is empty.
    const std::string name = names.empty() ? std::string() : names.front();
    m_page.SetFieldText(field, name);
    Propose(RuleOf(field).afterDrop, name);
}

void FileFieldHandlers::Propose(Proposal proposal, const std::string& written)
{
    switch (proposal) {
    case Proposal::None:
        return;
    case Proposal::PatchInFieldsFolder:
    case Proposal::PatchInOriginalsFolder: {
        const std::string original = sets::WithoutTrailingSeparators(m_page.FieldText(FieldId::MakeOriginal), m_syntax);
        const std::string target = sets::WithoutTrailingSeparators(m_page.FieldText(FieldId::MakeTarget), m_syntax);
        // If either field is empty, the patch field is left as it is.
        if (original.empty() || target.empty())
            return;
        const std::string folderSource =
            proposal == Proposal::PatchInFieldsFolder ? sets::WithoutTrailingSeparators(written, m_syntax) : original;
        const std::string patch = ProposePatchName(folderSource, original, target, m_syntax);
        // Two folders make a set.
        m_page.SetFieldText(FieldId::MakePatch,
                            m_page.IsFolder(original) ? sets::SetNameFromPatchName(patch, m_syntax) : patch);
        return;
    }
    case Proposal::OutputFirstDash:
    case Proposal::OutputLastDash: {
        const std::string original = sets::WithoutTrailingSeparators(m_page.FieldText(FieldId::ApplyOriginal), m_syntax);
        const std::string patch = sets::WithoutTrailingSeparators(m_page.FieldText(FieldId::ApplyPatch), m_syntax);
        if (original.empty() || patch.empty())
            return;
        // A browse cuts the name at the first dash, a drop at the last.
        const DashCut cut = proposal == Proposal::OutputFirstDash ? DashCut::First : DashCut::Last;
        const std::string output = ProposeOutputName(original, patch, cut, m_syntax);
        // A set is applied into a new folder.
        m_page.SetFieldText(FieldId::ApplyOutput,
                            m_page.IsFolder(original) ? sets::FolderNameFromOutputName(output) : output);
        return;
    }
    }
}

} // namespace vandrel
