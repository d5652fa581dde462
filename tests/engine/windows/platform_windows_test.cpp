// The Windows side of the platform layer, on real files.

#include "engine/platform/errors.h"
#include "engine/job/job_lock.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::MakeFolder;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

// Both folders end in a backslash, so a file name can be appended directly. The program folder is
// a prefix of this test program's own path.
TEST(WindowsFolders, TemporaryAndProgramFolderEndInABackslash)
{
    const std::string temp = platform::TempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');

    const std::string program = platform::ProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '\\');
    EXPECT_EQ(wintest::ThisProgram().rfind(program, 0), 0u);
}

TEST(WindowsMemory, AvailableMemoryIsThePhysicalMemoryFreeNow)
{
    // The source window's budget: something, and never more than the machine has.
    const std::optional<std::uint64_t> available = platform::AvailableMemory();
    // The value must be present on Windows, above zero and no more than the total physical memory.
    ASSERT_TRUE(available.has_value());
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(*available, 0u);
    EXPECT_LE(*available, status.ullTotalPhys);
}

TEST(WindowsFiles, PresenceIgnoresLetterCaseAndIsNeverAFolderOrAPattern)
{
    TempDir dir;
    WriteFile(dir / "Xdelta.exe", "x");
    MakeFolder(dir / "folder.exe");
    const std::pair<std::string, bool> cases[] = {
        {dir / "Xdelta.exe", true},   {dir / "XDELTA.EXE", true},  {dir / "xdelta.exe", true},
        {dir / "folder.exe", false},  {dir / "X?elta.exe", false}, {dir / "*.exe", false},
        {dir / "missing.exe", false}, {"", false},
    };
    // FileExists ignores letter case. It is false for a folder, for wildcard patterns, for a
    // missing name and for an empty path.
    for (const auto& [path, exists] : cases)
        EXPECT_EQ(platform::FileExists(path), exists) << path;

    wintest::ScopedCurrentFolder cwd(dir.path());
    // A relative name is resolved against the current folder.
    EXPECT_TRUE(platform::FileExists("xDelta.exe")) << "relative to the current folder";
    // An empty folder means the current one. The result is spelled as the directory stores it, not
    // as it was asked for.
    EXPECT_EQ(platform::FindFileIgnoringCase("", "xdelta.EXE"), "Xdelta.exe") << "the name as the folder holds it";
    // A folder is never returned, even when its name matches.
    EXPECT_EQ(platform::FindFileIgnoringCase(dir.path(), "FOLDER.exe"), std::nullopt);
}

TEST(WindowsFiles, SameFileByVolumeAndIndexWhateverTheSpelling)
{
    TempDir dir;
    WriteFile(dir / "a.iso", "a");
    WriteFile(dir / "b.iso", "b");
    std::string slashes = dir / "a.iso";
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    // Letter case, forward slashes and a ".." through a folder that does not exist all name the
    // same file.
    EXPECT_TRUE(platform::SameFile(dir / "a.iso", dir / "A.ISO"));
    EXPECT_TRUE(platform::SameFile(dir / "a.iso", slashes));
    EXPECT_TRUE(platform::SameFile(dir / "a.iso", dir.path() + "sub\\..\\a.iso"));
    EXPECT_FALSE(platform::SameFile(dir / "a.iso", dir / "b.iso"));
    EXPECT_FALSE(platform::SameFile(dir / "a.iso", dir / "missing.iso"));
    // When neither file exists, equal texts still count as the same file.
    EXPECT_TRUE(platform::SameFile(dir / "missing.iso", dir / "missing.iso")) << "the same text";
}

TEST(WindowsFiles, DeletionIsQuietAndLeavesFoldersAlone)
{
    TempDir dir;
    WriteFile(dir / "error.log", "x");
    MakeFolder(dir / "event.log");
    platform::DeleteFileQuietly(dir / "error.log");
    // A folder is left in place, and a missing file raises nothing.
    platform::DeleteFileQuietly(dir / "event.log");
    platform::DeleteFileQuietly(dir / "absent.log");
    EXPECT_FALSE(Exists(dir / "error.log"));
    EXPECT_TRUE(Exists(dir / "event.log"));
}

TEST(WindowsFiles, FirstLineDropsCarriageReturnsAndStopsAtCtrlZ)
{
    // Every CR is dropped, not only the one before LF, so "a\rb\r\r\n" gives "ab". A Ctrl-Z (0x1a)
    // ends the line early. A 70000-byte line with no newline is kept whole. Bytes above 0x7f pass
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"0 \r\n", "0 "},
        {"one\r\ntwo\r\n", "one"},
        {"\r\nsecond", ""},
        {"a\rb\r\r\n", "ab"},
        {"before\x1a" "after\n", "before"},
        {std::string(70000, 'k'), std::string(70000, 'k')},
        {"\xd5\xd2\xb2\xbb\xb5\xbd\xce\xc4\xbc\xfe\xa1\xa3\r\r\n", "\xd5\xd2\xb2\xbb\xb5\xbd\xce\xc4\xbc\xfe\xa1\xa3"},
    };
    TempDir dir;
    for (const auto& [content, line] : cases) {
        platform::WriteTextFile(dir / "file", content);
        // WriteTextFile writes the bytes as given, with no CR LF translation.
        EXPECT_EQ(ReadFile(dir / "file"), content) << "written exactly";
        EXPECT_EQ(platform::ReadFirstLine(dir / "file"), line) << content.substr(0, 40);
    }
    try {
        platform::ReadFirstLine(dir / "missing.log");
        FAIL();
    } catch (const InOutError& error) {
        // A missing file raises InOutError carrying the system error code 2.
        EXPECT_EQ(error.code(), 2);
    }
    // Writing into a folder that does not exist also raises InOutError.
    EXPECT_THROW(platform::WriteTextFile(dir / "no\\such\\folder.cmd", "x"), InOutError);
}

TEST(WindowsFiles, EncoderThatCannotBeCreatedNamesTheFileAndTheReason)
{
    TempDir dir;
    const std::string path = dir / "missing\\Xdelta.exe";
    const unsigned char bytes[] = {'M', 'Z'};
    try {
        platform::WriteExecutableFile(path, bytes);
        FAIL();
    } catch (const PlatformError& error) {
        const std::string message = error.what();
        // The message names the path in quotes and then appends the system's reason text, which
        // must not be empty.
        EXPECT_EQ(message.rfind("Cannot create file \"" + path + "\". ", 0), 0u) << message;
        EXPECT_GT(message.size(), ("Cannot create file \"" + path + "\". ").size()) << "with the system's reason";
    }
}

TEST(WindowsFiles, KindAndSizeOfWhatAPathNames)
{
    TempDir dir;
    WriteFile(dir / "file.iso", "three");
    WriteFile(dir / "empty.iso", "");
    MakeFolder(dir / "folder.iso");
    struct Case {
        std::string path;
        platform::EntryKind kind;
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {dir / "file.iso", platform::EntryKind::RegularFile, 5},
        {dir / "empty.iso", platform::EntryKind::RegularFile, 0},
        {dir / "folder.iso", platform::EntryKind::Other, std::nullopt},
        {dir / "missing.iso", platform::EntryKind::Missing, std::nullopt},
        {dir / "missing\\file.iso", platform::EntryKind::Missing, std::nullopt},
        {"", platform::EntryKind::Missing, std::nullopt},
        {"NUL", platform::EntryKind::Other, std::nullopt},
        // The devices every folder holds, with or without a folder or an
        // extension, in any letter case; names that only begin like one are files.
        {"CON", platform::EntryKind::Other, std::nullopt},
        {"conin$", platform::EntryKind::Other, std::nullopt},
        {"CONOUT$", platform::EntryKind::Other, std::nullopt},
        {"LPT1", platform::EntryKind::Other, std::nullopt},
        {"COM9", platform::EntryKind::Other, std::nullopt},
        {dir / "aux.delta", platform::EntryKind::Other, std::nullopt},
        {dir / "Prn .iso", platform::EntryKind::Other, std::nullopt},
        {dir / "com1.tar.gz", platform::EntryKind::Other, std::nullopt},
        {"C:LPT9", platform::EntryKind::Other, std::nullopt},
        {dir / "console.iso", platform::EntryKind::RegularFile, 4},
        {dir / "com10", platform::EntryKind::RegularFile, 4},
        {dir / "lpt0.iso", platform::EntryKind::RegularFile, 4},
        {dir / "nul1", platform::EntryKind::RegularFile, 4},
    };
    // The files whose names only begin like a device are created here, after the table but before
    // it is checked.
    for (const char* name : {"console.iso", "com10", "lpt0.iso", "nul1"})
        WriteFile(dir / name, "file");
    // For each case, KindOfEntry, FileSize and FileExists must agree. A size exists only for a
    // regular file, and FileExists is true only for one.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KindOfEntry(c.path), c.kind) << c.path;
        EXPECT_EQ(platform::FileSize(c.path), c.size) << c.path;
        EXPECT_EQ(platform::FileExists(c.path), c.kind == platform::EntryKind::RegularFile) << c.path;
    }
    // A symbolic link is never a regular file, wherever it leads. (Wine's
    // CreateSymbolicLinkW reports success but makes nothing.)
    const std::wstring link = windows::WideFromAnsi(dir / "link.iso");
    // Link creation can fail without the needed privilege. The checks run only when a link was
    // actually made.
    if (CreateSymbolicLinkW(link.c_str(), windows::WideFromAnsi(dir / "file.iso").c_str(), 0) &&
        GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(platform::KindOfEntry(dir / "link.iso"), platform::EntryKind::Other);
        EXPECT_FALSE(platform::IsTrustedProgram(dir.path(), "link.iso"));
    }
}

// The reads behind the source window's choice: pieces at chosen offsets,
// shorter where the file ends, through a name in the ANSI code page.
TEST(WindowsFiles, FileReaderReadsAtOffsetsAndOnlyRegularFiles)
{
    TempDir dir;
    // 3 MiB of content, so reads can land past the 2 MiB mark.
    const std::string bytes = test::DistinctBytes(3 << 20, 5);
    const std::string name = dir / wintest::Native(u8"新 镜像.iso");
    WriteFile(name, bytes);
    const platform::FileReader reader(name);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), bytes.size());
    // Offsets 0, 4093 and 2 MiB + 7 are each read twice, and equal results show ReadAt keeps no
    // position.
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{4093}, std::uint64_t{(2 << 20) + 7}}) {
        EXPECT_EQ(reader.ReadAt(at, 64), bytes.substr(at, 64)) << at;
        EXPECT_EQ(reader.ReadAt(at, 64), bytes.substr(at, 64)) << at << ", again: no position is kept";
    }
    // Only 10 bytes remain at this offset, so the read returns those 10 bytes.
    EXPECT_EQ(reader.ReadAt(bytes.size() - 10, 64), bytes.substr(bytes.size() - 10));
    // A read past the end gives an empty string, not nullopt.
    EXPECT_EQ(reader.ReadAt(bytes.size() + 100, 64), std::string());
    EXPECT_EQ(reader.ReadAt(0, 1 << 20), bytes.substr(0, 1 << 20));

    MakeFolder(dir / "folder.iso");
    // A missing file, a folder, a device and an empty path all fail to open, and ReadAt on them
    // returns nullopt.
    for (const std::string& path : {dir / "missing.iso", dir / "folder.iso", std::string("NUL"), std::string()}) {
        const platform::FileReader none(path);
        EXPECT_FALSE(none.IsOpen()) << path;
        EXPECT_EQ(none.ReadAt(0, 64), std::nullopt) << path;
    }
}

TEST(WindowsFiles, FileBesideIsNewAndNamedAfterTheOutput)
{
    TempDir dir;
    const std::string output = dir / wintest::Native(u8"补丁 (1).delta");
    WriteFile(output, "old");
    std::string reason;
    const auto first = platform::CreateFileBeside(output, reason);
    const auto second = platform::CreateFileBeside(output, reason);
    ASSERT_TRUE(first && second) << reason;
    EXPECT_NE(first->path, second->path);
    for (const std::string& path : {first->path, second->path}) {
        EXPECT_EQ(path.rfind(output + ".vandrel-", 0), 0u) << path;
        // The name is the output plus ".vandrel-", six characters and ".tmp", which adds 19
        // characters.
        EXPECT_EQ(path.size(), output.size() + std::string(".vandrel-XXXXXX.tmp").size()) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
        // Each call makes a new, empty file with a different name.
        EXPECT_EQ(ReadFile(path), "") << "created empty";
    }
    EXPECT_EQ(ReadFile(output), "old") << "the output itself is not touched";

    // A relative output gives a relative name; a long name is shortened to fit.
    wintest::ScopedCurrentFolder cwd(dir.path());
    // A relative output gives a name relative to the current folder.
    const auto relative = platform::CreateFileBeside("out.iso", reason);
    ASSERT_TRUE(relative) << reason;
    EXPECT_EQ(relative->path.rfind("out.iso.vandrel-", 0), 0u) << relative->path;
    EXPECT_TRUE(Exists(dir / relative->path));
    const std::string longName(250, 'n');
    const auto shortened = platform::CreateFileBeside(longName, reason);
    ASSERT_TRUE(shortened) << reason;
    // 250 characters plus the 19 added would exceed 255, so the name is cut to a total of 255.
    EXPECT_EQ(shortened->path.size(), 255u);

    // No folder: the reason in the words the encoder prints (FormatMessage).
    EXPECT_FALSE(platform::CreateFileBeside(dir / "missing\\out.iso", reason));
    // The expected reason is the system text for ERROR_PATH_NOT_FOUND with trailing CR and LF
    // removed, compared against what CreateFileBeside reports.
    char expected[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_PATH_NOT_FOUND,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), expected, sizeof expected, nullptr);
    std::string words = expected;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r'))
        words.pop_back();
    EXPECT_EQ(reason, words);
}

TEST(WindowsFiles, PutFileInPlaceReplacesTheOld)
{
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(dir / "out.iso", reason);
    ASSERT_TRUE(file) << reason;
    const std::string temporary = file->path;
    TempDir temp;
    ASSERT_TRUE(wintest::WriteAsTheJobDoes(*file, "new", GetWorkFolder(temp.path())));
    // The stamp is taken from the current output just before it is replaced.
    platform::PutFileInPlace(*file, dir / "out.iso", platform::StampOfFile(dir / "out.iso"));
    EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
    // Replacing the output consumes the temporary, which no longer exists.
    EXPECT_FALSE(Exists(temporary));
    // Once moved it is the user's: nothing holds it, and it goes nowhere again.
    EXPECT_TRUE(MoveFileExW(windows::WideFromAnsi(dir / "out.iso").c_str(),
                            windows::WideFromAnsi(dir / "fresh.iso").c_str(), 0));
    // After the move, RemoveFileBeside and CloseFileBeside leave fresh.iso untouched.
    platform::RemoveFileBeside(*file);
    platform::CloseFileBeside(*file);
    EXPECT_EQ(ReadFile(dir / "fresh.iso"), "new");
    // What holds no file is never moved.
    try {
        // A FileBeside built only from paths holds no open file, so PutFileInPlace raises an error
        // that names the target.
        platform::PutFileInPlace(platform::FileBeside{dir / "fresh.iso", dir / "fresh.iso", dir / "fresh.iso"}, dir / "other.iso",
                                 std::nullopt);
        FAIL();
    } catch (const PlatformError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot save the file \"" + dir / "other.iso" + "\". ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(ReadFile(dir / "fresh.iso"), "new");
    // The failed call creates nothing and moves nothing.
    EXPECT_FALSE(Exists(dir / "other.iso"));
}

// The encoder opens files with the ANSI API, which takes full paths shorter
// than MAX_PATH: the output's path leaves room for the 19 characters the
// temporary's name adds, or there is none.
TEST(WindowsFiles, RoomBesideAnOutputIsThatOfTheTemporarysFullPath)
{
    TempDir dir;
    const std::size_t added = std::string(".vandrel-XXXXXX.tmp").size();
    // The test needs dir.path() short enough to leave room for the 19 added characters.
    ASSERT_LT(dir.path().size() + added, std::size_t{MAX_PATH - 1});
    // For example, with a 40-character dir.path(), longest is 259 - 19 - 40 = 200. The fitting
    // path then has 240 characters, and its temporary has 259.
    const std::size_t longest = MAX_PATH - 1 - added - dir.path().size();
    const std::string fits = dir / std::string(longest, 'a');
    const std::string tooLong = dir / std::string(longest + 1, 'a');
    EXPECT_TRUE(platform::RoomForFileBeside(fits));
    EXPECT_FALSE(platform::RoomForFileBeside(tooLong));
    {
        // A relative output is taken against the current folder, as the encoder takes it.
        wintest::ScopedCurrentFolder cwd(dir.path());
        // The same limit applies to a relative name, measured against the current folder.
        EXPECT_TRUE(platform::RoomForFileBeside(std::string(longest, 'a')));
        EXPECT_FALSE(platform::RoomForFileBeside(std::string(longest + 1, 'a')));
    }

    // The limit is the encoder's: it opens the longest temporary, and not one longer.
    const auto encoderOpens = [](const std::string& path) {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    };
    std::string reason;
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(fits, reason);
    ASSERT_TRUE(file) << reason;
    const std::string temporary = file->path;
    // The temporary made beside the longest fitting output is exactly MAX_PATH - 1 characters
    // long.
    EXPECT_EQ(temporary.size(), std::size_t{MAX_PATH - 1});
    platform::RemoveFileBeside(*file);
    platform::CloseFileBeside(*file);
    // The file is removed before CreateFileA recreates it at that length.
    EXPECT_TRUE(encoderOpens(temporary));
    // Windows stops at MAX_PATH - 1 characters; Wine one later (measured:
    // 260 characters open, 261 fail with ERROR_FILENAME_EXCED_RANGE).
    EXPECT_FALSE(encoderOpens(dir / std::string(longest + 2, 'a') + ".vandrel-abcdef.tmp"));
}

TEST(WindowsFiles, TrustedProgramIsARegularFileAndTheWorkFolderOneOfItsOwn)
{
    TempDir dir;
    WriteFile(dir / "Xdelta.exe", "MZ");
    MakeFolder(dir / "folder.exe");
    EXPECT_TRUE(platform::IsTrustedProgram(dir.path(), "Xdelta.exe"));
    // A folder or a missing name is not accepted as a program.
    EXPECT_FALSE(platform::IsTrustedProgram(dir.path(), "folder.exe"));
    EXPECT_FALSE(platform::IsTrustedProgram(dir.path(), "missing.exe"));
    wintest::ScopedCurrentFolder cwd(dir.path());
    EXPECT_TRUE(platform::IsTrustedProgram("", "Xdelta.exe")) << "an empty folder is the current one";

    // The private work folder is the given folder plus "Vandrel\".
    EXPECT_EQ(platform::PrivateWorkFolder(dir.path()), dir / "Vandrel\\");
    try {
        platform::PrivateWorkFolder(dir / "missing\\");
        FAIL();
    } catch (const PlatformError& error) {
        // A base folder that does not exist raises an error whose message contains that path.
        EXPECT_NE(std::string(error.what()).find(dir / "missing\\"), std::string::npos) << error.what();
    }
}

TEST(WindowsLock, OneHolderAtATime)
{
    TempDir work;
    JobLock first;
    JobLock second;
    // Before anyone takes the lock, it is not held elsewhere.
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
    ASSERT_TRUE(first.TryTake(work.path()));
    // A second JobLock in the same process is refused while the first holds the lock.
    EXPECT_FALSE(second.TryTake(work.path()));
    EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));
    first.Release();
    // Once released, the lock can be taken by the other JobLock.
    EXPECT_TRUE(second.TryTake(work.path()));
}

// Run by the test below in a second process: takes the lock, says so, waits.
TEST(WindowsLockHolder, HoldsTheLockUntilKilled)
{
    // The environment variable is set only by the test below. Without it, this test is skipped in
    // normal runs.
    const char* folder = std::getenv("VANDREL_TEST_HOLD_LOCK");
    if (folder == nullptr)
        GTEST_SKIP() << "only run as the other process of WindowsLock.SeenAcrossProcessesAndFreedWhenTheHolderDies";
    JobLock held;
    ASSERT_TRUE(held.TryTake(folder));
    // The ready file tells the parent that the lock is held.
    WriteFile(std::string(folder) + "ready", "y");
    // Sixty seconds is long enough for the parent to check the lock and then kill this process.
    Sleep(60000);
}

TEST(WindowsLock, SeenAcrossProcessesAndFreedWhenTheHolderDies)
{
    TempDir work;
    wintest::ScopedEnv hold("VANDREL_TEST_HOLD_LOCK", work.path());
    windows::JobProcess holder;
    const std::wstring program = windows::WideFromAnsi(wintest::ThisProgram());
    // Runs this same test program, filtered to the holder test, inside a job object.
    ASSERT_TRUE(holder.Start(program, L"\"" + program + L"\" --gtest_filter=WindowsLockHolder.*"));
    // Polls up to 400 × 25 ms, about 10 s, for the ready file.
    for (int i = 0; i < 400 && !Exists(work / "ready"); ++i)
        Sleep(25);
    ASSERT_TRUE(Exists(work / "ready"));
    EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));

    holder.Terminate(9);
    // Waiting for the killed process lets the system release its lock before the check.
    holder.Wait({});
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path())) << "a killed copy leaves no stale lock";
}

} // namespace
} // namespace vandrel
