// The work folder, its clean-ups, and the choice and writing of the encoder.

#include "engine/errors.h"
#include "engine/platform.h"
#include "engine/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each case sets TMPDIR for one pass of the loop. Unset, relative and empty values all give
// "/tmp/". Absolute values are used with a closing slash, so "/var/tmp" becomes "/var/tmp/" and a
// value that already ends in one is kept as it is.
TEST(TempFolder, FollowsTmpdirOnlyWhenAbsolute)
{
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp/"},
        {"relative/dir", "/tmp/"},
        {"", "/tmp/"},
        {"/var/tmp", "/var/tmp/"},
        {"/home/a b/tmp/", "/home/a b/tmp/"},
    };
    for (const Case& c : cases) {
        test::ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(platform::TempFolder(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

TEST(WorkFolder, MadeOwnerOnlyInsideTheTemporaryFolder)
{
    TempDir temp;
    // The name is "vandrel-" plus the effective user id, so uid 1000 under "/tmp/x/" gives
    // "/tmp/x/vandrel-1000/". A second call must find and reuse that folder rather than fail on
    // it.
    const std::string work = GetWorkFolder(temp.path());
    EXPECT_EQ(work, temp.path() + "vandrel-" + std::to_string(::geteuid()) + "/");
    struct stat info {};
    // lstat rather than stat, so S_ISDIR judges the entry itself; a link to a folder would not
    // pass.
    ASSERT_EQ(::lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(GetWorkFolder(temp.path()), work) << "a second query finds the same folder";
}

TEST(WorkFolder, RefusesFoldersOthersCouldPlantFilesIn)
{
    TempDir temp;
    const std::string name = "vandrel-" + std::to_string(::geteuid());
    const std::string work = temp / name;

    // A symbolic link to a folder that someone else prepared.
    ::mkdir((temp / "elsewhere").c_str(), 0700);
    // The link's target is a private 0700 folder, yet the call must still throw, because the name
    // itself is a link.
    ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), work.c_str()), 0);
    EXPECT_THROW(GetWorkFolder(temp.path()), PlatformError);
    ::unlink(work.c_str());

    // Writable by the group or by everyone.
    for (mode_t mode : {0770, 0707, 0777}) {
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        ::chmod(work.c_str(), mode);
        // try/catch rather than EXPECT_THROW so the message can be read: it must say "is not
        // private" and give the folder's full path.
        try {
            GetWorkFolder(temp.path());
            ADD_FAILURE() << "mode " << std::oct << mode << " accepted";
        } catch (const PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find("is not private"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(work), std::string::npos) << "names the folder";
        }
        ::rmdir(work.c_str());
    }

    // A plain file where the folder should be.
    WriteFile(work, "x");
    // A regular file at the folder's name must also make the call throw.
    EXPECT_THROW(GetWorkFolder(temp.path()), PlatformError);
}

TEST(WorkFolder, RefusesAFolderOwnedBySomeoneElse)
{
    // Giving a folder to another user needs root, so other runs skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    TempDir temp;
    const std::string work = temp / ("vandrel-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    // The mode stays 0700, so the owner uid 65534 alone must cause the refusal.
    ASSERT_EQ(::chown(work.c_str(), 65534, 65534), 0);
    EXPECT_THROW(GetWorkFolder(temp.path()), PlatformError);
}

TEST(ScratchFiles, EachCleanUpDeletesItsOwnSetOnly)
{
    struct Case {
        const char* name;
        const std::vector<std::string_view>* set;
        std::vector<std::string> survivors;
    };
    const Case cases[] = {
        {"start", &StartCleanUp(), {"temp.cmd"}},
        {"error text", &ErrorTextCleanUp(), {"Xdelta.exe", "temp.log", "temp.cmd"}},
        {"verdict", &VerdictCleanUp(), {"temp.log", "temp.cmd"}},
    };
    // The same five files are written into a fresh folder for each case. The start clean-up keeps
    // only temp.cmd, the error-text clean-up removes only error.log and event.log, and the verdict
    // clean-up also removes Xdelta.exe.
    const std::vector<std::string> all{"error.log", "event.log", "Xdelta.exe", "temp.log", "temp.cmd"};
    for (const Case& c : cases) {
        TempDir work;
        for (const std::string& name : all)
            WriteFile(work / name, name);
        DeleteScratchFiles(work.path(), *c.set);
        for (const std::string& name : all) {
            // A name must survive exactly when it is listed in the case's survivors.
            const bool survives = std::find(c.survivors.begin(), c.survivors.end(), name) != c.survivors.end();
            EXPECT_EQ(Exists(work / name), survives) << c.name << ": " << name;
        }
    }
}

TEST(ScratchFiles, DeletionNeverFailsAndNeverFollowsALink)
{
    TempDir work;
    TempDir outside;
    WriteFile(outside / "precious", "keep me");
    // error.log is a link to a file outside the work folder. Deleting it must remove the link and
    // leave the target's content as it is.
    ASSERT_EQ(::symlink((outside / "precious").c_str(), (work / "error.log").c_str()), 0);
    ::mkdir((work / "event.log").c_str(), 0700);  // a folder: cannot be deleted as a file

    DeleteScratchFiles(work.path(), StartCleanUp());  // absent names, a folder: no error

    EXPECT_FALSE(Exists(work / "error.log")) << "the link itself goes";
    EXPECT_EQ(ReadFile(outside / "precious"), "keep me");
    EXPECT_TRUE(Exists(work / "event.log"));
}

TEST(ChooseEncoder, ExternalOnlyForAFileBesideTheProgramInAnyLetterCase)
{
    struct Case {
        const char* entry;  // what lies beside the program; nullptr for nothing
        bool isFolder;
        EncoderChoice expected;
    };
    const Case cases[] = {
        {nullptr, false, EncoderChoice::BuiltIn},
        {"Xdelta.exe", false, EncoderChoice::External},
        {"xdelta.exe", false, EncoderChoice::External},
        {"XDELTA.EXE", false, EncoderChoice::External},
        {"Xdelta.exe", true, EncoderChoice::BuiltIn},
        {"Xdelta.exe.bak", false, EncoderChoice::BuiltIn},
    };
    for (const Case& c : cases) {
        TempDir program;
        TempDir work;
        // At most one entry lies beside the program. Only plain files named Xdelta.exe, in any
        // letter case, choose External; a folder of that name or a longer name does not.
        if (c.entry && c.isFolder)
            ::mkdir((program / c.entry).c_str(), 0700);
        else if (c.entry)
            WriteFile(program / c.entry, "#!/bin/true\n");
        const std::string label = c.entry ? c.entry : "(none)";

        EXPECT_EQ(ChooseEncoder(work.path(), program.path()), c.expected) << label;
        // EncoderPath() takes no arguments and reports the last ChooseEncoder decision. An
        // External choice keeps the spelling as found, e.g. "XDELTA.EXE". Otherwise the path is
        // Xdelta.exe in the work folder.
        if (c.expected == EncoderChoice::External)
            EXPECT_EQ(EncoderPath(), program.path() + c.entry) << "uses the name as found";
        else
            EXPECT_EQ(EncoderPath(), work.path() + "Xdelta.exe") << label;
    }
}

TEST(ChooseEncoder, IgnoresAnEncoderInTheStartUpFolder)
{
    TempDir program;
    TempDir startup;
    TempDir work;
    WriteFile(startup / "Xdelta.exe", "x");
    // The encoder lies only in the current folder, and the program folder is empty, so the choice
    // must stay BuiltIn.
    test::ScopedCurrentFolder cwd(startup.path());
    EXPECT_EQ(ChooseEncoder(work.path(), program.path()), EncoderChoice::BuiltIn);
}

TEST(ExtractEncoder, WritesTheBuiltInEncoderUnchangedAndRunnable)
{
    TempDir work;
    TempDir cwd;
    // The current folder is an empty scratch folder; an encoder found there would stop
    // ExtractEncoder from writing anything, as the next test shows.
    test::ScopedCurrentFolder inCwd(cwd.path());
    const std::string builtIn = ReadFile(BUILT_IN_ENCODER);
    // The old file is longer and has mode 0644. Extraction must leave exactly the built-in bytes,
    // with no leftover tail, and mode 0700.
    WriteFile(work / "Xdelta.exe", std::string(builtIn.size() + 4096, 'z'));  // an older, longer file is replaced
    ::chmod((work / "Xdelta.exe").c_str(), 0644);

    ExtractEncoder(work.path());

    // Compared as a whole; a byte dump of a megabyte would say nothing more.
    EXPECT_TRUE(ReadFile(work / "Xdelta.exe") == builtIn) << "the encoder as the build made it, " << BUILT_IN_ENCODER;
    struct stat info {};
    ASSERT_EQ(::stat((work / "Xdelta.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Exit code 0 from "-V" shows the written file can run, not just that its bytes match.
    EXPECT_EQ(test::RunProgram(work / "Xdelta.exe", {"-V"}), 0);
}

TEST(ExtractEncoder, WritesNothingWhenTheCurrentFolderHoldsAnEncoder)
{
    // Both spellings suppress extraction, so letter case is ignored in the current folder too.
    for (const char* name : {"Xdelta.exe", "xdelta.EXE"}) {
        TempDir work;
        TempDir cwd;
        WriteFile(cwd / name, "external");
        test::ScopedCurrentFolder inCwd(cwd.path());
        ExtractEncoder(work.path());
        EXPECT_FALSE(Exists(work / "Xdelta.exe")) << name;
    }
}

TEST(ExtractEncoder, NeverWritesThroughAPlantedLink)
{
    TempDir work;
    TempDir outside;
    TempDir cwd;
    test::ScopedCurrentFolder inCwd(cwd.path());
    WriteFile(outside / "victim", "unchanged");
    // The encoder's name in the work folder is a link to an outside file. Extraction must throw
    // instead of writing through it.
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (work / "Xdelta.exe").c_str()), 0);
    try {
        ExtractEncoder(work.path());
        ADD_FAILURE() << "wrote through the link";
    } catch (const PlatformError& error) {
        // rfind with position 0 returns 0 only when the message starts with this text, so only the
        // prefix is fixed; the rest may vary.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + work.path() + "Xdelta.exe\". ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(ReadFile(outside / "victim"), "unchanged");
}

TEST(Errors, MessagesByCodeAndTheClosingStop)
{
    const std::pair<int, std::string> messages[] = {
        {2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {40, "I/O error 40"},
    };
    // Known codes map to fixed texts. An unknown code such as 40 becomes "I/O error 40".
    for (const auto& [code, message] : messages)
        EXPECT_EQ(InOutError(code).what(), message);

    // A stop is added only when the text does not already end in a stop or a closing bracket.
    // Empty text stays empty.
    EXPECT_EQ(WithClosingStop("File not found"), "File not found.");
    EXPECT_EQ(WithClosingStop("Stream write error."), "Stream write error.");
    EXPECT_EQ(WithClosingStop("ends in a bracket)"), "ends in a bracket)");
    EXPECT_EQ(WithClosingStop(""), "");
}

} // namespace
} // namespace vandrel
