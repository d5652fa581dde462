/*
 * Runs make and apply by giving the window's commands a ConsolePage in place of the window.
 * RunCommandLine parses the arguments, answers help and version, makes each name absolute without
 * trailing separators, and proposes the third name when only two are given. It then runs the make
 * or apply command for a patch or a set. The page records how the command ended; ExitStatusOf
 * turns that into the exit status, and only a success prints the output's path on the standard
 * output.
 */
#include "ui/cli/run_command_line.h"

#include "engine/commands/commands.h"
#include "engine/platform/errors.h"
#include "engine/platform/paths.h"
#include "engine/sets/set_commands.h"
#include "engine/sets/set_names.h"
#include "engine/sets/set_manifest.h"
#include "ui/cli/command_line.h"

#include <optional>
#include <variant>

namespace vandrel::cli {
namespace {

// The words the window asks before replacing an output, up to the question.
constexpr std::string_view kOutputExists = " 文件已存在";
// Shown after kOutputExists when nobody can be asked, so the refusal tells how to get past it.
constexpr std::string_view kForceHint = "（加 --force 可覆盖 / add --force to replace it）";

// The console as the commands' page: the fields are the names given, the
// message boxes are lines on the standard error, the overwrite question is
// asked on a terminal or answered by --force.
class ConsolePage final : public CommandPage {
public:
    // Fields the command line did not give stay empty strings.
    ConsolePage(Console& console, const std::string (&names)[3], bool force)
        : m_console(console), m_force(force)
    {
        for (int i = 0; i < 3; ++i)
            m_fields[i] = names[i];
    }

    std::string FieldText(int field) const override { return m_fields[field]; }
    void SetFieldText(int field, const std::string& text) override { m_fields[field] = text; }
    // There are no buttons on a console, so the label and state are dropped.
    void SetButton(bool, const std::string&) override {}

    int ShowMessage(const std::string& text, const std::string&, unsigned flags) override
    {
        // A box without yes/no buttons is information or an error: it is printed and answered as
        // OK.
        if ((flags & kMbYesNo) == 0) {
            m_console.Message(text);
            return kIdOk;
        }
        // The only question a command asks: may the existing output be replaced?
        if (m_force)
            return kIdYes;
        // The order matters: --force says yes without asking, a terminal gets the question, and
        // anything else gets no with a hint.
        if (m_console.CanAsk()) {
            const std::optional<std::string> answer = m_console.Ask(text + "[y/N] ");
            // Only "y", "Y", "yes" or "是" mean yes; "Yes", an empty line or the end of input all
            // mean no.
            return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "是")
                       ? kIdYes
                       : kIdNo;
        }
        // Built from m_output, which RunCommandLine sets before the command runs, instead of from
        // the question's own text.
        m_console.Message(m_output + std::string(kOutputExists) + std::string(kForceHint));
        return kIdNo;
    }

    void ShowPlatformError(const std::string& message) override { m_console.Message(message); }
    bool StopRequested() override { return m_console.StopAsked(); }

    void ShowJobProgress(const std::string& text) override
    {
        if (m_console.ShowsProgress())
            m_console.Progress(text);
    }
    void EndJobProgress() override
    {
        if (m_console.ShowsProgress())
            m_console.Progress({});
    }
    // If the command never calls this, Ending stays nullopt and the exit status is failure.
    void CommandEnded(CommandEnding ending) override { m_ending = ending; }

    void SetOutputName(const std::string& output) { m_output = output; }
    std::optional<CommandEnding> Ending() const { return m_ending; }

private:
    Console& m_console;
    bool m_force;
    std::string m_fields[3];
    std::string m_output;
    std::optional<CommandEnding> m_ending;
};

// nullopt for a relative name when the current folder is unknown (gone).
std::optional<std::string> AbsoluteName(const std::string& name, const std::string& currentFolder)
{
    const PathSyntax syntax = HostPathSyntax();
    // On Windows, "C:file" has no separator after the colon, so it counts as relative and gets the
    // current folder put in front.
    const bool absolute = syntax == PathSyntax::Posix
                              ? name.starts_with('/')
                              : name.starts_with("\\\\") ||
                                    (name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'));
    if (absolute)
        return name;
    if (currentFolder.empty())
        return std::nullopt;
    const char separator = syntax == PathSyntax::Posix ? '/' : '\\';
    // Joined with exactly one separator: "/home/u" and "a.iso" give "/home/u/a.iso", and "/" with
    // "a.iso" gives "/a.iso".
    return currentFolder.back() == separator ? currentFolder + name : currentFolder + separator + name;
}

int ExitStatusOf(std::optional<CommandEnding> ending)
{
    if (!ending)
        return kExitFailed;
    switch (*ending) {
    case CommandEnding::Succeeded:
    case CommandEnding::AlreadyApplied: return kExitSucceeded;
    case CommandEnding::Stopped: return kExitStopped;
    case CommandEnding::Declined:
    case CommandEnding::Refused:
    case CommandEnding::Failed: return kExitFailed;
    }
    // Reached only by a value outside the listed enumerators.
    return kExitFailed;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, Console& console, const CommandPlace& place)
{
    const std::variant<ParsedCommand, UsageError> parsed = ParseCommandLine(arguments);
    // The reason comes first, then the full usage, both on the standard error, and the status is
    // 2.
    if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
        console.Message(error->reason);
        console.Message(std::string(UsageText()));
        return kExitUsage;
    }
    const ParsedCommand& command = std::get<ParsedCommand>(parsed);
    if (command.action == Action::Help) {
        // Asked-for help goes to the standard output and exits 0.
        console.Result(std::string(UsageText()));
        return kExitSucceeded;
    }
    if (command.action == Action::Version) {
        console.Result("vandrel " + place.version);
        return kExitSucceeded;
    }

    const bool making = command.action == Action::Make;
    std::string names[3];
    // Only the given names are converted; with two names names[2] stays empty until it is proposed
    // below.
    for (std::size_t i = 0; i < command.names.size(); ++i) {
        const std::optional<std::string> absolute = AbsoluteName(command.names[i], place.currentFolder);
        // The first relative name that cannot be resolved stops the run before any job starts.
        if (!absolute) {
            console.Message("无法读取当前文件夹，请给出完整路径 / the current folder cannot be read: give full paths");
            return kExitFailed;
        }
        // With trailing separators removed, "a/" and "a" name the same folder, and the proposed
        // names are built from the bare name.
        names[i] = sets::WithoutTrailingSeparators(*absolute, HostPathSyntax());
    }
    // The output named as the window names it after a browse of the second field.
    // Folders make and apply patch sets.
    const bool set = sets::NamesASet(names[0]);
    if (command.names.size() == 2) {
        // Make passes the target as the folder source, which puts the patch beside the target;
        // apply cuts the name at the first dash, as a browse does.
        names[2] = making ? ProposePatchName(names[1], names[0], names[1], HostPathSyntax())
                          : ProposeOutputName(names[0], names[1], DashCut::First, HostPathSyntax());
        // For a set, the proposed patch name becomes a set name and the proposed output becomes a
        // folder name.
        if (set)
            names[2] = making ? sets::SetNameFromPatchName(names[2], HostPathSyntax())
                              : sets::FolderNameFromOutputName(names[2]);
    }
    // Given all three names, including a proposed third one.
    console.KnowNames({names[0], names[1], names[2]});
    ConsolePage page(console, names, command.force);
    page.SetOutputName(names[2]);
    const CommandContext context{place.programFolder, {}, {}};
    try {
        // The command runs the whole job through the page, which answers its questions and records
        // its ending.
        making ? sets::RunMakePatchOrSetCommand(page, context) : sets::RunApplyPatchOrSetCommand(page, context);
    } catch (const PlatformError& error) {
        console.Message(error.what());
        return kExitFailed;
    }
    const int status = ExitStatusOf(page.Ending());
    // AlreadyApplied also exits 0, but only Succeeded prints the output's path.
    if (page.Ending() == CommandEnding::Succeeded)
        console.Result(names[2]);
    return status;
}

} // namespace vandrel::cli
