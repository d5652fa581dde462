// Jobs on a hostile or unusual Windows: delayed expansion on by default, an
// encoder that reports success without writing, scratch files of other
// programs in the temporary folder, "%" in the temporary folder's path, and
// streams given as names.

#include "engine/commands/commands.h"
#include "engine/platform/errors.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <optional>
#include <vector>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::ReadFile;
using wintest::ScopedEnv;
using wintest::TempDir;
using wintest::WriteFile;
using Kind = JobOutcome::Kind;

// A page whose fields the test fills; it records every message box and error.
class RecordingPage final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::pair<std::string, std::string>> messages;  // text, caption ("error" for the error box)

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned) override
    {
        messages.emplace_back(text, caption);
        return kIdYes;
    }
    void ShowPlatformError(const std::string& message) override { messages.emplace_back(message, "error"); }
};

// Makes new-old.delta in `files` from two small images through the whole
// make-patch command, with `work`'s encoder and `temp` as the temporary
// folder; the messages it showed.
std::vector<std::pair<std::string, std::string>> MakeAPatchOfTwoImages(const TempDir& files, const std::string& work,
                                                                       const std::string& temp, std::size_t size,
                                                                       unsigned seed)
{
    const std::string bytes = wintest::RandomBytes(size, seed);
    WriteFile(files / "old.iso", bytes);
    WriteFile(files / "new.iso", wintest::ChangedCopy(bytes));
    RecordingPage page;
    page.fields[0] = files / "old.iso";
    page.fields[1] = files / "new.iso";
    page.fields[2] = files / "new-old.delta";
    RunMakePatchCommand(page, CommandContext{files.path(), work + "Xdelta.exe", temp});
    return page.messages;
}

// Real cmd.exe applies DelayedExpansion from HKCU or HKLM before it reads its
// switches, and /d does not turn it off. Wine's cmd.exe ignores the registry,
// so such a machine is shown by a /v:on in front of the job's own switches:
// those must turn it off again, or "!X!" in a quoted path is replaced and the
// encoder reads a decoy and writes elsewhere.
TEST(WindowsJobHardening, DelayedExpansionOnByDefaultLeavesExclamationMarksInNames)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    WriteFile(files / "t_a!X!b.bin", "the original");
    WriteFile(files / "t_ab.bin", "a decoy");
    WriteFile(files / "new!X!.bin", "the target");
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", files / "args");
    ScopedEnv x("X", "");
    const JobRequest request{JobKind::MakePatch, files / "t_a!X!b.bin", files / "new!X!.bin", files / "out !X!.delta",
                             false, work, wintest::FakeEncoder()};
    platform::WriteTextFile(work + "temp.cmd", platform::InterpreterText(JobScriptText(request)));

    const std::wstring interpreter = windows::SystemCommandInterpreter();
    std::wstring commandLine = windows::JobScriptCommandLine(interpreter, windows::WideFromAnsi(work + "temp.cmd"));
    const std::wstring quotedInterpreter = L"\"" + interpreter + L"\"";
    ASSERT_EQ(commandLine.rfind(quotedInterpreter, 0), 0u);
    commandLine.insert(quotedInterpreter.size(), L" /v:on");
    windows::JobProcess job;
    ASSERT_TRUE(job.Start(interpreter, commandLine));
    job.Wait({});

    std::string argv;
    for (const std::string& argument :
         {std::string("-f"), std::string("-e"), std::string("-s"), request.sourcePath, request.inputPath, request.outputPath})
        argv += argument + '\0';
    const std::string recorded = ReadFile(files / "args");
    EXPECT_EQ(recorded.substr(recorded.find('\0') + 1), argv) << "argv[1..] as the encoder saw them";
    EXPECT_TRUE(Exists(request.outputPath));
    EXPECT_FALSE(Exists(files / "out .delta"));
    EXPECT_EQ(ReadFile(work + "event.log"), "0 \r\n");
    EXPECT_FALSE(Exists(work + "temp.cmd"));
}

TEST(WindowsJobHardening, MadePatchWithoutTheVcdiffMagicFailsAndKeepsTheOldOutput)
{
    struct Case {
        const char* name;
        const char* hex;      // FAKE_ENCODER_OUTPUT_HEX
        std::string written;  // the same bytes
        Kind expected;
    };
    const Case cases[] = {
        {"nothing written", "-", "", Kind::Failed},
        {"two of the three bytes", "D6C3", "\xD6\xC3", Kind::Failed},
        {"another format", "4D5A", "MZ", Kind::Failed},
        {"the magic and a version byte", "D6C3C400", std::string("\xD6\xC3\xC4\0", 4), Kind::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        WriteFile(files / "old.iso", "old");
        WriteFile(files / "new.iso", "new");
        WriteFile(files / "out.delta", "the old output");
        ScopedEnv output("FAKE_ENCODER_OUTPUT_HEX", std::string(c.hex));
        std::vector<JobOutcome> outcomes;
        RunPatchJob(JobRequest{JobKind::MakePatch, files / "old.iso", files / "new.iso", files / "out.delta", true,
                               work, wintest::FakeEncoder(), {}, platform::StampOfFile(files / "out.delta")},
                    [&](const JobOutcome& outcome) { outcomes.push_back(outcome); });
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, c.expected);
        EXPECT_EQ(ReadFile(files / "out.delta"), c.expected == Kind::Succeeded ? c.written : "the old output");
        EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
    }
}

// Another program's files with the scratch files' names, directly in the
// temporary folder, survive a whole command with the real encoder.
TEST(WindowsJobHardening, ScratchFilesLiveInAFolderOfTheirOwnInsideTheTemporaryFolder)
{
    TempDir temp;
    TempDir files;
    wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
    const char* names[] = {"error.log", "event.log", "temp.log", "temp.cmd", "Xdelta.exe", "vandrel.lock"};
    for (const char* name : names)
        WriteFile(temp / name, std::string("another program's ") + name);
    const std::string work = GetWorkFolder(temp.path());
    EXPECT_EQ(work, temp / "Vandrel\\");

    const auto messages = MakeAPatchOfTwoImages(files, work, temp.path(), 64 * 1024, 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, files / "new-old.delta" + " 补丁制作成功");
    for (const char* name : names)
        EXPECT_EQ(ReadFile(temp / name), std::string("another program's ") + name) << name;
}

// A shared temporary folder where another account made "Vandrel" first: a
// file, or a folder everyone may write to (where he could plant a link named
// like a scratch file, or the encoder). Neither is used: the work folder is
// one of the user's own in the local application data, and what he planted
// is left alone through a whole command.
TEST(WindowsJobHardening, AWorkFolderOthersMayWriteToIsPassedOver)
{
    enum class Planted { File, FolderEveryoneWrites };
    for (const Planted planted : {Planted::File, Planted::FolderEveryoneWrites}) {
        SCOPED_TRACE(planted == Planted::File ? "a file" : "a folder everyone may write to");
        TempDir temp;
        TempDir files;
        wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
        const std::string shared = temp / "Vandrel";
        if (planted == Planted::File) {
            WriteFile(shared, "a file");
        } else {
            // Given its permissions after it is made, as Wine keeps them.
            wintest::MakeFolder(shared);
            EXPLICIT_ACCESS_W everyone{};
            BuildExplicitAccessWithNameW(&everyone, const_cast<wchar_t*>(L"Everyone"), GENERIC_ALL, SET_ACCESS,
                                         SUB_CONTAINERS_AND_OBJECTS_INHERIT);
            PACL acl = nullptr;
            ASSERT_EQ(SetEntriesInAclW(1, &everyone, nullptr, &acl), ERROR_SUCCESS);
            ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(windows::WideFromAnsi(shared).c_str()),
                                            SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr),
                      ERROR_SUCCESS);
            LocalFree(acl);
            WriteFile(shared + "\\Xdelta.exe", "his encoder");
        }
        const std::string work = GetWorkFolder(temp.path());
        EXPECT_NE(work.rfind(temp.path(), 0), 0u) << work;
        EXPECT_TRUE(work.ends_with("\\Vandrel\\work\\")) << work;

        const auto messages = MakeAPatchOfTwoImages(files, work, temp.path(), 32 * 1024, 6);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, files / "new-old.delta" + " 补丁制作成功");
        if (planted == Planted::File)
            EXPECT_EQ(ReadFile(shared), "a file");
        else
            EXPECT_EQ(ReadFile(shared + "\\Xdelta.exe"), "his encoder");
    }
}

// cmd.exe expands "%OS%" in the command line that names the job script: a
// temporary folder whose path holds it is reached by its short name when that
// has no "%", else refused with the reason before anything is written.
// "tmp %OS% x" gets "TMP_~SBD" from Wine (NTFS would keep the "%", a valid
// 8.3 character, and refuse); "%OS%" is a valid 8.3 name, its own short name.
TEST(WindowsJobHardening, TemporaryFolderWithPercentIsNamedWithoutItOrRefused)
{
    for (const char* name : {"tmp %OS% x", "%OS%"}) {
        SCOPED_TRACE(name);
        TempDir base;
        TempDir files;
        wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
        const std::string temp = base / (std::string(name) + "\\");
        wintest::MakeFolder(temp);
        const std::string bytes = wintest::RandomBytes(32 * 1024, 4);
        WriteFile(files / "old.iso", bytes);
        WriteFile(files / "new.iso", wintest::ChangedCopy(bytes));
        RecordingPage page;
        page.fields[0] = files / "old.iso";
        page.fields[1] = files / "new.iso";
        page.fields[2] = files / "new-old.delta";

        std::optional<std::string> work;
        try {
            work = GetWorkFolder(temp);
        } catch (const PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find("holds \"%\""), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("Set TEMP and TMP"), std::string::npos) << error.what();
        }
        if (work) {
            RunMakePatchCommand(page, CommandContext{files.path(), *work + "Xdelta.exe", temp});
            ASSERT_EQ(page.messages.size(), 1u);
            EXPECT_EQ(work->find('%'), std::string::npos) << *work;
            EXPECT_TRUE(platform::SameFile(*work, temp + "Vandrel\\"));
            EXPECT_EQ(page.messages[0].first, files / "new-old.delta" + " 补丁制作成功");
            EXPECT_FALSE(Exists(*work + "temp.cmd"));
        } else {
            // The window shows the command's platform error in its error box.
            EXPECT_THROW(RunMakePatchCommand(page, CommandContext{files.path(), "", temp}), PlatformError);
            EXPECT_TRUE(page.messages.empty());
            EXPECT_FALSE(Exists(files / "new-old.delta"));
            EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
        }
        if (std::string(name) == "%OS%") {
            EXPECT_FALSE(work.has_value()) << "a valid 8.3 name is its own short name";
        }
    }
}

// "a.bin:s" names a stream of a.bin. Wine keeps no streams, so what the
// commands would write there is not shown; the refusal comes before any
// presence check and any file is touched.
TEST(WindowsJobHardening, NamesWithAColonPastTheDriveAreRefused)
{
    TempDir temp;
    TempDir files;
    wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
    WriteFile(files / "old.iso", "old");
    WriteFile(files / "new.iso", "new");
    WriteFile(files / "a.bin", "a file whose stream would be written");
    const std::string plain[3] = {files / "old.iso", files / "new.iso", files / "out.delta"};
    for (const std::string& stream : {files / "a.bin:s", files / "a.bin::$DATA", files / "old.iso:Zone.Identifier"}) {
        for (int field = 0; field < 3; ++field) {
            RecordingPage page;
            for (int i = 0; i < 3; ++i)
                page.fields[i] = plain[i];
            page.fields[field] = stream;
            RunMakePatchCommand(page, CommandContext{files.path(), wintest::FakeEncoder(), temp.path()});
            ASSERT_EQ(page.messages.size(), 1u) << stream;
            EXPECT_EQ(page.messages[0].first, stream + " 不是普通文件");
            EXPECT_EQ(page.messages[0].second, "  提示");
            EXPECT_FALSE(Exists(files / "out.delta"));
            EXPECT_EQ(ReadFile(files / "a.bin"), "a file whose stream would be written");
        }
    }
    JobRequest request{JobKind::MakePatch, plain[0], plain[1], files / "a.bin:s", false, GetWorkFolder(temp.path()),
                       wintest::FakeEncoder()};
    EXPECT_THROW(RunPatchJob(request, [](const JobOutcome&) { ADD_FAILURE() << "reported"; }), PlatformError);
}

} // namespace
} // namespace vandrel
