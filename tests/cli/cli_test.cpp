// `vandrel make` and `vandrel apply` run as a user runs them: the installed
// program started with arguments, no terminal, no display.

#include "cli_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using clitest::Finished;
using clitest::RunProgram;

const std::string kProgram = VANDREL_PROGRAM;
const std::string kFixtures = ARMOR_FIXTURES;

// A fresh folder of the test's own in $TMPDIR, removed at the end.
class Folder final {
public:
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = base && *base ? base : "/tmp";
        while (pattern.size() > 1 && pattern.back() == '/')
            pattern.pop_back();
        pattern += "/vandrel-cli-XXXXXX";
        m_path = ::mkdtemp(pattern.data()) ? pattern + "/" : throw std::runtime_error("mkdtemp");
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string operator/(const std::string& name) const { return m_path + name; }
    const std::string& path() const { return m_path; }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string m_path;
};

// A work folder of the test's own for every program it starts (their
// $TMPDIR): tests that run side by side never wait for each other's lock.
class OwnWorkPlace final {
public:
    OwnWorkPlace()
    {
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr)
            m_previous = previous;
        ::setenv("TMPDIR", m_place.path().c_str(), 1);
    }
    ~OwnWorkPlace()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    Folder m_place;
    std::optional<std::string> m_previous;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// The original and a target with a few bytes inserted, in `folder`.
void MakeInputs(const Folder& folder, std::size_t size)
{
    const std::string original = RandomBytes(size, 7);
    WriteFile(folder / "old.bin", original);
    WriteFile(folder / "new.bin", original.substr(0, size / 3) + "a few new bytes" + original.substr(size / 3));
}

TEST(CommandLine, MakeAndApplyRoundTripAndTheStockDecoderAgrees)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 300000);
    const std::string patch = folder / "fix.delta";

    const Finished made = RunProgram(kProgram, {"make", folder / "old.bin", folder / "new.bin", patch});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, patch + "\n");
    EXPECT_EQ(made.err, patch + " 补丁制作成功\n");
    const Finished stock = RunProgram(STOCK_XDELTA3, {"-d", "-f", "-s", folder / "old.bin", patch, folder / "stock.bin"});
    ASSERT_EQ(stock.status, 0) << stock.err;
    EXPECT_EQ(ReadFile(folder / "stock.bin"), ReadFile(folder / "new.bin"));

    // Without the last name, the output is named as the window names it.
    const Finished applied = RunProgram(kProgram, {"apply", folder / "old.bin", patch});
    EXPECT_EQ(applied.status, 0) << applied.err;
    const std::string proposed = folder / "old.bin@fix.delta.bin";
    EXPECT_EQ(applied.out, proposed + "\n");
    EXPECT_EQ(applied.err, proposed + " 应用补丁成功！\n");
    EXPECT_EQ(ReadFile(proposed), ReadFile(folder / "new.bin"));

    // The target itself: already patched, which is no failure; nothing is written.
    const std::set<std::string> before = folder.Names();
    const Finished again = RunProgram(kProgram, {"apply", folder / "new.bin", patch, folder / "again.bin"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, folder / "new.bin" + " 已经是打过该补丁的文件，无需再次应用\n");
    EXPECT_EQ(folder.Names(), before);
}

// Relative names are taken against the current folder, and a make without
// the patch's name gets the window's proposal.
TEST(CommandLine, RelativeNamesAreTheCurrentFoldersAndTheProposalIsTheWindows)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 50000);
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    const Finished made = RunProgram(kProgram, {"make", "old.bin", "new.bin"});
    fs::current_path(previous);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, folder / "new.bin-old.bin.delta" + "\n");
    EXPECT_TRUE(fs::exists(folder / "new.bin-old.bin.delta"));
}

// Each gets a clear message and its status, and nothing is written.
TEST(CommandLine, BadInputIsRefusedWithItsStatusAndWritesNothing)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 20000);
    fs::create_directory(folder / "a folder");
    WriteFile(folder / "existing.delta", "yesterday's patch");
    WriteFile(folder / "wrong.bin", ReadFile(kFixtures + "/wrong.bin"));
    WriteFile(folder / "armored.delta", ReadFile(kFixtures + "/armored.delta"));
    const std::string o = folder / "old.bin";
    const std::string t = folder / "new.bin";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string said;  // in the standard error
    };
    const Case cases[] = {
        {"an unknown command", {"mend", o, t}, 2, "unknown command: mend"},
        {"an unknown option", {"make", "--fast", o, t}, 2, "unknown option: --fast"},
        {"one name", {"make", o}, 2, "missing file names"},
        {"four names", {"apply", o, t, folder / "a", folder / "b"}, 2, "too many file names"},
        {"a standard stream", {"make", o, "-", folder / "p.delta"}, 2, "\"-\" 不是文件名"},
        {"a folder and a file", {"make", folder / "a folder", t, folder / "p.delta"}, 1, "必须都是文件夹，或都是文件"},
        {"the output is an input", {"make", o, t, t}, 1, "不能与"},
        {"a line break in a name", {"make", o, t, folder / "p\n.delta"}, 1, "换行符"},
        {"an existing output, no terminal, no --force", {"make", o, t, folder / "existing.delta"}, 1,
         folder / "existing.delta 文件已存在"},
        {"the wrong original", {"apply", folder / "wrong.bin", folder / "armored.delta", folder / "out.bin"}, 1,
         "原始文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = folder.Names();
        const Finished finished = RunProgram(kProgram, c.arguments);
        EXPECT_EQ(finished.status, c.status) << finished.err;
        EXPECT_NE(finished.err.find(c.said), std::string::npos) << finished.err;
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(folder.Names(), before);
        EXPECT_EQ(ReadFile(folder / "existing.delta"), "yesterday's patch");
    }
    // With --force the existing output is replaced.
    const Finished forced = RunProgram(kProgram, {"make", "--force", o, t, folder / "existing.delta"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(ReadFile(folder / "existing.delta"), "yesterday's patch");
}

// Folders make and apply a patch set, named as the window names it.
TEST(CommandLine, FoldersMakeAndApplyAPatchSet)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 100000);
    fs::create_directories(folder / "season1/sub");
    fs::create_directories(folder / "season2/sub");
    fs::rename(folder / "old.bin", folder / "season1/sub/ep.bin");
    fs::rename(folder / "new.bin", folder / "season2/sub/ep.bin");
    WriteFile(folder / "season2/notes.txt", "new notes\n");

    const Finished made = RunProgram(kProgram, {"make", folder / "season1", folder / "season2"});
    const std::string set = folder / "season2-season1.vandrel.zip";
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, set + "\n");
    EXPECT_EQ(made.err, set + " 补丁集制作成功\n");

    // The proposal is the target folder's name, which exists: never merged into.
    const Finished applied = RunProgram(kProgram, {"apply", folder / "season1", set});
    EXPECT_EQ(applied.status, 1);
    EXPECT_EQ(applied.err, folder / "season2" + " 已存在。补丁集只写入新的文件夹，请换一个名称\n");
    const Finished into = RunProgram(kProgram, {"apply", folder / "season1", set, folder / "rebuilt"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(ReadFile(folder / "rebuilt/sub/ep.bin"), ReadFile(folder / "season2/sub/ep.bin"));
    EXPECT_EQ(ReadFile(folder / "rebuilt/notes.txt"), "new notes\n");
}

// Started from a folder that is gone: full names still work, relative ones
// are refused with the reason (never taken against another folder).
TEST(CommandLine, ACurrentFolderThatIsGoneLeavesOnlyFullNames)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 20000);
    const fs::path previous = fs::current_path();
    fs::create_directory(folder / "gone");
    fs::current_path(folder / "gone");
    fs::remove(folder / "gone");
    const Finished full = RunProgram(kProgram, {"make", folder / "old.bin", folder / "new.bin", folder / "p.delta"});
    const Finished relative = RunProgram(kProgram, {"make", "old.bin", "new.bin"});
    fs::current_path(previous);
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(relative.status, 1) << relative.err;
    EXPECT_NE(relative.err.find("give full paths"), std::string::npos) << relative.err;
}

TEST(CommandLine, HelpInBothLanguagesAndTheVersion)
{
    const OwnWorkPlace work;
    const Finished help = RunProgram(kProgram, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("vandrel make  原始文件 目标文件 [补丁文件]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("vandrel apply ORIGINAL PATCH [OUTPUT]"), std::string::npos) << help.out;
    const Finished version = RunProgram(kProgram, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vandrel ", 0), 0u) << version.out;
}

// Ctrl+C, SIGTERM and SIGHUP stop a running job as Esc does: status 130, the
// window's words, the old output kept and nothing of the job left.
TEST(CommandLine, TerminationSignalsStopTheJobAndLeaveNothing)
{
    const OwnWorkPlace work;
    Folder folder;
    MakeInputs(folder, 48u << 20);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteFile(folder / "fix.delta", "yesterday's patch");
        const std::set<std::string> before = folder.Names();
        // A job that ended before the signal reached it proves nothing: it
        // is run again (a slower machine, not a failure).
        std::optional<Finished> stopped;
        for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
            clitest::Process process(kProgram, {"make", "--force", folder / "old.bin", folder / "new.bin",
                                                folder / "fix.delta"});
            // Once its temporary output exists, the job is under way.
            bool underWay = false;
            while (!underWay && process.Running()) {
                for (const std::string& name : folder.Names())
                    underWay = underWay || name.find(".vandrel-") != std::string::npos;
                if (!underWay)
                    std::this_thread::yield();
            }
            process.Signal(signal);
            Finished finished = process.Wait();
            if (finished.status != 0)
                stopped = std::move(finished);
            else
                WriteFile(folder / "fix.delta", "yesterday's patch");
        }
        ASSERT_TRUE(stopped) << "every job ended before its signal";
        EXPECT_EQ(stopped->status, 130) << stopped->err;
        EXPECT_EQ(stopped->err, folder / "fix.delta" + " 任务已取消\n");
        EXPECT_EQ(stopped->out, "");
        EXPECT_EQ(ReadFile(folder / "fix.delta"), "yesterday's patch");
        EXPECT_EQ(folder.Names(), before);
    }
}

} // namespace
} // namespace vandrel
