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

#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;
using windows::WideFromAnsi;

// Opens the name for writing as xdelta3 does on Windows (GENERIC_WRITE,
// sharing reading only, CREATE_ALWAYS) and writes `bytes`; false when it cannot.
bool WriteAsTheEncoderDoes(const std::string& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(WideFromAnsi(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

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

// The real encoder names a relative output that begins with "-" as the job
// hands it over: "./" and the held file's writer name, the very text the job
// turns back into the field's text. (Its open is made to fail by a reader
// that shares no writing, which the held file's sharing lets in.)
TEST(WindowsHeldOutput, TheEncoderNamesADashOutputInTheFormTheJobTurnsBack)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    wintest::ScopedCurrentFolder cwd(files.path());
    WriteFile("old.bin", "the original");
    WriteFile("new.bin", "the target");
    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside("-x.delta", reason);
    ASSERT_TRUE(file) << reason;
    ASSERT_EQ(file->writerName.rfind("-x.delta.vandrel-", 0), 0u) << file->writerName;
    const HANDLE reader = CreateFileW(WideFromAnsi(file->writerName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    ExtractEncoder(work);
    const JobRequest request{JobKind::MakePatch, "old.bin", "new.bin", file->writerName, false, work,
                             work + "Xdelta.exe"};
    platform::WriteTextFile(work + "temp.cmd", platform::InterpreterText(JobScriptText(request)));
    ASSERT_TRUE(platform::RunJobScript(work + "temp.cmd", {}, &*file));
    const std::string line = platform::ReadFirstLine(work + "error.log");
    EXPECT_EQ(line.rfind("xdelta3: file open failed: write: ./" + file->writerName + ": ", 0), 0u)
        << line << ReadFile(work + "event.log");

    CloseHandle(reader);
    platform::RemoveFileBeside(*file);
    platform::CloseFileBeside(*file);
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
        TempDir files;
        const std::string output = files / "out.iso";
        if (c.before)
            WriteFile(output, *c.before);
        const std::optional<platform::FileStamp> replacing =
            c.before ? platform::StampOfFile(output) : std::nullopt;
        ASSERT_EQ(replacing.has_value(), c.before.has_value());
        std::string reason;
        std::optional<platform::FileBeside> file = platform::CreateFileBeside(output, reason);
        ASSERT_TRUE(file) << reason;
        ASSERT_TRUE(WriteAsTheEncoderDoes(file->writerName, "the result"));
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
        ASSERT_TRUE(WriteAsTheEncoderDoes(file->writerName, "half a result"));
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
