// The temporary output on Windows, held open from its creation to its move:
// what someone who may write to the output's folder can no longer do to it,
// the move that replaces only the agreed file, the note a later start
// removes it by, and the stamps that tell whether a file changed.

#include "engine/platform/errors.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/encoder/script_quoting.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;
using windows::WideFromAnsi;

// Runs the built-in encoder through a job script as RunPatchJob does, writing
// into the held file by its writer name.
void RunEncoderInto(const platform::FileBeside& file, JobKind kind, const std::string& source,
                    const std::string& input, const std::string& work)
{
    ExtractEncoder(work);
    const JobRequest request{kind, source, input, file.writerName, false, work, work + "Xdelta.exe"};
    platform::WriteTextFile(work + "temp.cmd", platform::InterpreterText(JobScriptText(request)));
    ASSERT_EQ(platform::RunJobScript(work + "temp.cmd", {}, &file), 0);
    ASSERT_EQ(ReadFile(work + "event.log"), "0 \r\n") << ReadFile(work + "error.log");
}

// Someone else who may write to the output's folder: while the job runs he
// cannot take the temporary's name away (and link it to a file of the
// user's, which the encoder would then write); once the encoder has closed it,
// he cannot rename his own file over it. What is put in place is the patch.
TEST(WindowsHeldOutput, NoOneCanRenameDeleteOrReplaceTheTemporaryBeforeItIsMoved)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    const std::string original = files / "original.bin";
    const std::string target = files / "target.bin";
    const std::string bytes = wintest::RandomBytes(200000, 7);
    WriteFile(original, bytes);
    WriteFile(target, wintest::ChangedCopy(bytes));
    const std::string victim = files / "victim.bin";
    WriteFile(victim, "a file of the user's");
    WriteFile(files / "attacker.bin", "the attacker's bytes");

    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(files / "out.delta", reason);
    ASSERT_TRUE(file) << reason;
    const std::wstring name = WideFromAnsi(file->path);
    const bool takenAway = MoveFileExW(name.c_str(), WideFromAnsi(files / "away.tmp").c_str(), 0) != 0;
    EXPECT_FALSE(takenAway) << "renamed while held";
    if (takenAway)
        CreateHardLinkW(name.c_str(), WideFromAnsi(victim).c_str(), nullptr);
    EXPECT_FALSE(DeleteFileW(name.c_str())) << "deleted while held";

    RunEncoderInto(*file, JobKind::MakePatch, original, target, work);
    EXPECT_EQ(ReadFile(victim), "a file of the user's");

    EXPECT_FALSE(MoveFileExW(WideFromAnsi(files / "attacker.bin").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "another file renamed over the finished one";
    {
        // The checks read what the encoder wrote, through the held file.
        const platform::FileReader reader(*file);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.ReadAt(0, kVcdiffMagic.size()), std::string(kVcdiffMagic));
        ASSERT_TRUE(reader.Stamp());
        EXPECT_EQ(reader.Stamp()->size, reader.Size());
    }
    platform::PutFileInPlace(*file, files / "out.delta", std::nullopt);
    platform::CloseFileBeside(*file);
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
    EXPECT_EQ(ReadFile(files / "attacker.bin"), "the attacker's bytes");

    // The patch put in place rebuilds the target.
    std::optional<platform::FileBeside> rebuilt = platform::CreateFileBeside(files / "rebuilt.bin", reason);
    ASSERT_TRUE(rebuilt) << reason;
    RunEncoderInto(*rebuilt, JobKind::ApplyPatch, original, files / "out.delta", work);
    platform::PutFileInPlace(*rebuilt, files / "rebuilt.bin", std::nullopt);
    platform::CloseFileBeside(*rebuilt);
    EXPECT_EQ(ReadFile(files / "rebuilt.bin"), ReadFile(target));
}

// The encoder writes the temporary as its standard output and names it
// "(stdout)" in its messages: the user reads the output's path instead.
TEST(WindowsHeldOutput, TheEncodersWordsForItsStandardOutputNameTheOutput)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    WriteFile(files / "old.bin", "the original");
    WriteFile(files / "new.bin", "the target");
    wintest::ScopedEnv said("FAKE_ENCODER_STDERR", std::string("xdelta3: file write failed: (stdout): disk full\n"));
    wintest::ScopedEnv status("FAKE_ENCODER_STATUS", std::string("1"));
    std::optional<JobOutcome> seen;
    RunPatchJob(JobRequest{JobKind::MakePatch, files / "old.bin", files / "new.bin", files / "-x.delta", false, work,
                           wintest::FakeEncoder()},
                [&](const JobOutcome& outcome) { seen = outcome; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, JobOutcome::Kind::ErrorText);
    EXPECT_EQ(seen->errorText, "xdelta3: file write failed: " + (files / "-x.delta") + ": disk full");
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
}

// Another program that may write to the output's folder tries, all through
// a make and an apply that replace earlier files, to open each temporary
// output for writing and to delete it: once as the temporary appears, again
// and again while the encoder runs, and after the encoder has closed its
// output, before the checks. It never gets in. What takes each name is the
// job's own result, and the replaced files' permissions pass to them.
TEST(WindowsHeldOutput, NoOneElseCanWriteOrDeleteTheTemporaryFromItsCreationToItsMove)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    const std::string original = files / "original.bin";
    const std::string target = files / "target.bin";
    const std::string bytes = wintest::RandomBytes(3 << 20, 5);
    WriteFile(original, bytes);
    WriteFile(target, wintest::ChangedCopy(bytes));
    const std::string patch = files / "fix.delta";
    const std::string rebuilt = files / "rebuilt.bin";
    WriteFile(patch, "yesterday's patch");
    WriteFile(rebuilt, "yesterday's file");

    std::atomic<bool> done{false};
    std::atomic<int> tries{0};
    std::atomic<int> gotIn{0};
    std::thread meddler([&] {
        while (!done) {
            for (const std::string& name : wintest::TemporaryOutputsIn(files.path())) {
                const std::wstring wide = WideFromAnsi(files / name);
                const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    DWORD written = 0;
                    ::WriteFile(file, "ATTACKER PAYLOAD", 16, &written, nullptr);
                    CloseHandle(file);
                    ++gotIn;
                }
                if (DeleteFileW(wide.c_str()))
                    ++gotIn;
                ++tries;
            }
            Sleep(0);
        }
    });
    // Waits until the meddler has tried `more` times from now on.
    const auto letHimTry = [&tries](int more) {
        const int from = tries;
        while (tries < from + more)
            Sleep(1);
    };
    const auto run = [&](JobKind kind, const std::string& input, const std::string& output) {
        std::optional<JobOutcome> seen;
        PatchJobHooks hooks;
        hooks.watchOutput = [&](const platform::FileBeside&) { letHimTry(3); };
        hooks.checkOutput = [&](const platform::FileBeside&, const platform::WaitTick&) -> std::optional<JobOutcome> {
            letHimTry(3);
            return std::nullopt;
        };
        JobRequest request{kind, original, input, output, true, work, work + "Xdelta.exe"};
        request.replacing = platform::StampOfFile(output);
        RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; },
                    [&](platform::RunningProcesses&) { letHimTry(1); }, hooks);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->kind, JobOutcome::Kind::Succeeded) << seen->errorText;
    };
    run(JobKind::MakePatch, target, patch);
    run(JobKind::ApplyPatch, patch, rebuilt);
    done = true;
    meddler.join();

    EXPECT_EQ(gotIn, 0);
    EXPECT_EQ(ReadFile(rebuilt), ReadFile(target));
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
}

// A temporary that will replace a file is the user's alone until the move,
// where it takes the replaced file's permissions; a new output gets the
// folder's, as any new file does.
TEST(WindowsHeldOutput, AReplacingTemporaryIsTheUsersAloneUntilItTakesTheReplacedFilesPermissions)
{
    TempDir files;
    const std::string output = files / "out.iso";
    WriteFile(output, "the old output");
    // The replaced file lets everyone read it.
    {
        EXPLICIT_ACCESS_W everyone{};
        BuildExplicitAccessWithNameW(&everyone, const_cast<wchar_t*>(L"Everyone"), GENERIC_READ, SET_ACCESS,
                                     NO_INHERITANCE);
        PACL acl = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &everyone, nullptr, &acl), ERROR_SUCCESS);
        ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(WideFromAnsi(output).c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, acl, nullptr),
                  ERROR_SUCCESS);
        LocalFree(acl);
    }
    const auto readers = [](const std::string& path) {
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::vector<std::string> sids;
        if (GetNamedSecurityInfoW(WideFromAnsi(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
            return std::vector<std::string>{"unreadable"};
        for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
                char* text = nullptr;
                if (ConvertSidToStringSidA(&ace->SidStart, &text)) {
                    sids.emplace_back(text);
                    LocalFree(text);
                }
            }
        }
        LocalFree(descriptor);
        return sids;
    };
    const std::vector<std::string> before = readers(output);
    const auto everyone = [](const std::vector<std::string>& sids) {
        return std::find(sids.begin(), sids.end(), "S-1-1-0") != sids.end();
    };
    ASSERT_TRUE(everyone(before));

    const std::optional<platform::FileStamp> replacing = platform::StampOfFile(output);
    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(output, reason);
    ASSERT_TRUE(file) << reason;
    // (Wine keeps permissions as the Linux file's mode, and shows SYSTEM too.)
    const std::vector<std::string> whileHeld = readers(file->path);
    EXPECT_FALSE(whileHeld.empty());
    EXPECT_FALSE(everyone(whileHeld)) << "the user's own account alone";
    platform::PutFileInPlace(*file, output, replacing);
    platform::CloseFileBeside(*file);
    EXPECT_EQ(readers(output), before);
}

// A stopped job removes its temporary while a thread of its own still reads
// it (the rebuilt file's hash, through a duplicate of the held handle): the
// removal is taken at once, and the file goes as the reader lets go, so the
// note of it can go too. (Before, the name was opened again to delete it,
// which the reader's handle refused, and the note was deleted anyway.)
TEST(WindowsHeldOutput, ARemovalWhileAReaderOfOursHoldsTheFileTakesItWhenTheReaderLetsGo)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(files / "out.iso", reason);
    ASSERT_TRUE(file) << reason;
    ASSERT_TRUE(wintest::WriteAsTheJobDoes(*file, std::string(100000, 'x'), work));
    const std::string name = file->path;
    {
        const platform::FileReader reader(*file);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_TRUE(platform::RemoveFileBeside(*file));
        platform::CloseFileBeside(*file);
        EXPECT_EQ(reader.ReadAt(0, 4), "xxxx") << "the reader goes on reading what it holds";
    }
    EXPECT_FALSE(Exists(name));
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
}

// A new output replaces nothing that appeared meanwhile; an agreed overwrite
// replaces only the file that was there when the user agreed.
TEST(WindowsHeldOutput, TheMoveReplacesOnlyTheFileTheUserAgreedTo)
{
    enum class Meddling { None, FileAppears, OtherFileRenamedOver, OutputRemoved };
    struct Case {
        const char* name;
        std::optional<std::string> before;  // the output when the job starts
        Meddling meddling;
        bool taken;                          // OutputTakenError expected
        std::optional<std::string> after;   // the output then
    };
    const Case cases[] = {
        {"a new output", std::nullopt, Meddling::None, false, "the result"},
        {"a file appeared at a new output's name", std::nullopt, Meddling::FileAppears, true, "appeared"},
        {"the agreed overwrite", "the old output", Meddling::None, false, "the result"},
        {"another file renamed over the agreed one", "the old output", Meddling::OtherFileRenamedOver, true,
         "renamed over"},
        {"the agreed one removed", "the old output", Meddling::OutputRemoved, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        const std::string output = files / "out.iso";
        if (c.before)
            WriteFile(output, *c.before);
        const std::optional<platform::FileStamp> replacing =
            c.before ? platform::StampOfFile(output) : std::nullopt;
        ASSERT_EQ(replacing.has_value(), c.before.has_value());
        std::string reason;
        std::optional<platform::FileBeside> file = platform::CreateFileBeside(output, reason);
        ASSERT_TRUE(file) << reason;
        ASSERT_TRUE(wintest::WriteAsTheJobDoes(*file, "the result", work));
        switch (c.meddling) {
        case Meddling::None: break;
        case Meddling::FileAppears: WriteFile(output, "appeared"); break;
        case Meddling::OtherFileRenamedOver:
            WriteFile(files / "other", "renamed over");
            ASSERT_TRUE(MoveFileExW(WideFromAnsi(files / "other").c_str(), WideFromAnsi(output).c_str(),
                                    MOVEFILE_REPLACE_EXISTING));
            break;
        case Meddling::OutputRemoved: ASSERT_TRUE(DeleteFileW(WideFromAnsi(output).c_str())); break;
        }
        bool taken = false;
        try {
            platform::PutFileInPlace(*file, output, replacing);
        } catch (const OutputTakenError&) {
            taken = true;
            platform::RemoveFileBeside(*file);
        }
        platform::CloseFileBeside(*file);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(Exists(output), c.after.has_value());
        if (c.after && Exists(output)) {
            EXPECT_EQ(ReadFile(output), *c.after);
        }
        EXPECT_TRUE(wintest::TemporaryOutputsIn(files.path()).empty());
    }
}

// The start after a killed Vandrel.exe removes the temporary it left, by its
// file ID: only while the noted name still holds that very file.
TEST(WindowsHeldOutput, TheNoteOfAnUnfinishedOutputRemovesThatFileOnly)
{
    enum class Afterwards { Nothing, OtherFileInItsName, NoteUnreadable };
    struct Case {
        const char* name;
        Afterwards afterwards;
        bool temporaryRemoved;
    };
    const Case cases[] = {
        {"the program ended during the job", Afterwards::Nothing, true},
        {"another file took its name since", Afterwards::OtherFileInItsName, false},
        {"a note that names nothing", Afterwards::NoteUnreadable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        const std::string note = work + std::string(kUnfinishedOutputNoteName);
        std::string reason;
        std::optional<platform::FileBeside> file = platform::CreateFileBeside(files / "out.iso", reason);
        ASSERT_TRUE(file) << reason;
        ASSERT_TRUE(wintest::WriteAsTheJobDoes(*file, "half a result", work));
        platform::NoteFileBeside(note, *file);
        const std::string name = file->path;
        // What the system does to the handles of a process that is killed.
        platform::CloseFileBeside(*file);
        switch (c.afterwards) {
        case Afterwards::Nothing: break;
        case Afterwards::OtherFileInItsName:
            ASSERT_TRUE(MoveFileExW(WideFromAnsi(name).c_str(), WideFromAnsi(files / "moved").c_str(), 0));
            WriteFile(name, "someone else's");
            break;
        case Afterwards::NoteUnreadable: WriteFile(note, "12 x\r\n" + name + "\r\n"); break;
        }
        platform::RemoveNotedFile(note);
        EXPECT_FALSE(Exists(note));
        EXPECT_EQ(Exists(name), !c.temporaryRemoved);
        if (c.afterwards == Afterwards::OtherFileInItsName) {
            EXPECT_EQ(ReadFile(name), "someone else's");
            EXPECT_EQ(ReadFile(files / "moved"), "half a result") << "the noted file moved away is not looked for";
        }
    }
}

// A job notes its temporary output while it runs, and only then.
TEST(WindowsHeldOutput, TheJobNotesItsTemporaryWhileItRuns)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    const std::string note = work + std::string(kUnfinishedOutputNoteName);
    WriteFile(files / "old.iso", "old");
    WriteFile(files / "new.iso", "new");
    wintest::ScopedEnv output("FAKE_ENCODER_OUTPUT_HEX", std::string("D6C3C400"));
    std::optional<std::string> noted;
    std::vector<std::string> temporaries;
    std::optional<JobOutcome> seen;
    RunPatchJob(JobRequest{JobKind::MakePatch, files / "old.iso", files / "new.iso", files / "out.delta", false, work,
                           wintest::FakeEncoder()},
                [&](const JobOutcome& outcome) { seen = outcome; },
                [&](platform::RunningProcesses&) {
                    if (!noted && Exists(note)) {
                        noted = ReadFile(note);
                        temporaries = wintest::TemporaryOutputsIn(files.path());
                    }
                });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, JobOutcome::Kind::Succeeded) << seen->errorText;
    ASSERT_TRUE(noted) << "no note while the job ran";
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_TRUE(noted->ends_with("\\" + temporaries[0] + "\r\n")) << *noted;
    EXPECT_FALSE(Exists(note));
}

// A file written in place, its size unchanged, has another stamp: Wine keeps
// the times of the Linux file (st_mtim, st_ctim).
TEST(WindowsStamps, AWriteThatKeepsTheSizeChangesTheStamp)
{
    TempDir dir;
    const std::string path = dir / "image.iso";
    WriteFile(path, "0123456789");
    {
        // Times far back, so that the write below changes them whatever the
        // clock's resolution.
        const HANDLE file = CreateFileW(WideFromAnsi(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SYSTEMTIME longAgo{2001, 1, 1, 1, 0, 0, 0, 0};
        FILETIME time{};
        SystemTimeToFileTime(&longAgo, &time);
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);
    }
    const std::optional<platform::FileStamp> before = platform::StampOfFile(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 10u);
    EXPECT_EQ(platform::FileReader(path).Stamp(), before);
    {
        const HANDLE file = CreateFileW(WideFromAnsi(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                        nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFilePointer(file, 3, nullptr, FILE_BEGIN);
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(file, "x", 1, &written, nullptr));
        CloseHandle(file);
    }
    const std::optional<platform::FileStamp> after = platform::StampOfFile(path);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->device, before->device);
    EXPECT_EQ(after->file, before->file);
    EXPECT_NE(after->modified, before->modified) << "LastWriteTime";
    // ChangeTime is the time of the last change of any kind (Wine: st_ctim):
    // setting LastWriteTime back moved it to now, and it never goes back.
    EXPECT_GT(before->changed, before->modified);
    EXPECT_GE(after->changed, before->changed);

    // Another file in the same name is another file.
    WriteFile(dir / "other", "0123456789");
    ASSERT_TRUE(MoveFileExW(WideFromAnsi(dir / "other").c_str(), WideFromAnsi(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    const std::optional<platform::FileStamp> replaced = platform::StampOfFile(path);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->file, after->file);

    // What is no regular file has no stamp; a device is never opened.
    wintest::MakeFolder(dir / "folder");
    for (const std::string& none : {dir / "missing", dir / "folder", std::string("CON"), std::string("CONIN$"),
                                    std::string("NUL"), std::string("\\\\.\\pipe\\vandrel-none")})
        EXPECT_EQ(platform::StampOfFile(none), std::nullopt) << none;
}

} // namespace
} // namespace vandrel
