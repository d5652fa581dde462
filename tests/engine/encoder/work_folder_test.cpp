// The work folder, its clean-ups, and the choice and writing of the encoder.

#include "engine/platform/errors.h"
#include "engine/platform/platform.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <functional>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// TMPDIR is followed only when it is set, not empty and absolute; otherwise the result is /tmp/. A
// missing trailing slash is added and an existing one kept, and blanks inside the path pass
// through.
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
        // For nullopt the variable is unset, which the failure label shows as (unset). Each loop
        // pass gets its own value.
        test::ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(platform::TempFolder(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

TEST(WorkFolder, MadeOwnerOnlyInsideTheTemporaryFolder)
{
    TempDir temp;
    // The folder name is vandrel- plus the effective user id, placed directly inside the given
    // temporary folder.
    const std::string work = GetWorkFolder(temp.path());
    EXPECT_EQ(work, temp.path() + "vandrel-" + std::to_string(::geteuid()) + "/");
    struct stat info {};
    // lstat rather than stat is used, so the check proves a real directory at that path rather
    // than a link to one.
    ASSERT_EQ(::lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call must accept the folder the first call made instead of failing because it
    // already exists.
    EXPECT_EQ(GetWorkFolder(temp.path()), work) << "a second query finds the same folder";
}

// A temporary and a cache folder of the test's own; no system runtime folder.
struct Places {
    // XDG_RUNTIME_DIR is unset, so the temporary folder is tried first. XDG_CACHE_HOME points into
    // the test's own home, so the fallback lands there instead of the user's real cache.
    TempDir temp;
    TempDir home;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    test::ScopedEnv cache{"XDG_CACHE_HOME", home / "cache"};
    // TempPlace is where the work folder goes when the temporary folder passes its checks;
    // CachePlace is where it goes when it does not.
    std::string TempPlace() const { return temp / ("vandrel-" + std::to_string(::geteuid())) + "/"; }
    std::string CachePlace() const { return home / "cache/vandrel/work/"; }
};

bool OwnerOnlyFolder(const std::string& path)
{
    struct stat info {};
    // lstat means a link to an owner-only folder does not count; the entry itself must be a
    // directory with mode exactly 0700.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700;
}

TEST(WorkFolder, APlaceTakenOrOpenToOthersIsPassedOverForTheCacheFolder)
{
    struct Case {
        const char* name;
        std::function<void(const Places&)> plant;
    };
    // Each case spoils the temporary place in one way. TempPlace without its trailing slash names
    // the entry itself, so the link or the file sits exactly at the folder's name. mkdir is
    // followed by chmod so the group and other write bits are set regardless of the umask.
    const Case cases[] = {
        {"a link to a folder someone else prepared",
         [](const Places& p) {
             ::mkdir((p.temp / "elsewhere").c_str(), 0700);
             ::symlink((p.temp / "elsewhere").c_str(), p.TempPlace().substr(0, p.TempPlace().size() - 1).c_str());
         }},
        {"a file", [](const Places& p) { WriteFile(p.TempPlace().substr(0, p.TempPlace().size() - 1), "x"); }},
        {"writable by the group", [](const Places& p) { ::mkdir(p.TempPlace().c_str(), 0700), ::chmod(p.TempPlace().c_str(), 0770); }},
        {"writable by others", [](const Places& p) { ::mkdir(p.TempPlace().c_str(), 0700), ::chmod(p.TempPlace().c_str(), 0707); }},
        {"in a temporary folder others can write to, not sticky",
         [](const Places& p) { ::chmod(p.temp.path().c_str(), 0777); }},
        {"in a temporary folder the group can write to, not sticky",
         [](const Places& p) { ::chmod(p.temp.path().c_str(), 0770); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Places for each case gives fresh folders and environment, so one case's planting
        // cannot leak into the next.
        Places places;
        c.plant(places);
        EXPECT_EQ(GetWorkFolder(places.temp.path()), places.CachePlace());
        EXPECT_TRUE(OwnerOnlyFolder(places.CachePlace()));
        // The cache's vandrel parent must be owner-only too, not just the work folder below it.
        EXPECT_TRUE(OwnerOnlyFolder(places.home / "cache/vandrel")) << "made owner-only as well";
    }
}

// The temporary folder is private, but a folder above it, or the folder that
// holds a link on the way to it, is not: whoever can rename in there can put
// a tree of his own under the same path between the check and the job.
TEST(WorkFolder, AFolderHigherUpThatSomeoneElseCanChangeIsPassedOver)
{
    struct Case {
        const char* name;
        std::function<std::string(const Places&)> tempFolder;
        bool needsRoot = false;
    };
    // This builds share with exactly the given mode, with chmod after mkdir so the umask cannot
    // change it, and puts an owner-only alice below it. alice itself always passes, so only the
    // folders above it decide the case.
    const auto aliceIn = [](const Places& p, mode_t shareMode) {
        ::mkdir((p.temp / "share").c_str(), 0755);
        ::chmod((p.temp / "share").c_str(), shareMode);
        ::mkdir((p.temp / "share/alice").c_str(), 0700);
        return p.temp / "share/alice/";
    };
    const Case cases[] = {
        {"two levels up, open to others", [&](const Places& p) { return aliceIn(p, 0777); }},
        {"two levels up, open to the group", [&](const Places& p) { return aliceIn(p, 0775); }},
        {"three levels up, open to others",
         [&](const Places& p) {
             // share is 0755 here, so the only open folder is the test's temporary folder one
             // level higher.
             const std::string alice = aliceIn(p, 0755);
             ::chmod(p.temp.path().c_str(), 0777);
             return alice;
         }},
        {"two levels up, another user's",
         [&](const Places& p) {
             const std::string alice = aliceIn(p, 0755);
             // Giving share to another user needs root, so this case carries needsRoot.
             EXPECT_EQ(::chown((p.temp / "share").c_str(), 65534, 65534), 0);
             return alice;
         },
         true},
        {"through a link that lies in a folder open to others",
         [](const Places& p) {
             ::mkdir((p.temp / "open").c_str(), 0777);
             ::chmod((p.temp / "open").c_str(), 0777);
             ::mkdir((p.temp / "safe").c_str(), 0700);
             ::symlink((p.temp / "safe").c_str(), (p.temp / "open/tmp").c_str());
             // The target folder is private, but the link open/tmp lies in a folder anyone can
             // write to. The link itself could therefore be replaced.
             return p.temp / "open/tmp/";
         }},
        {"through a link that leads below a folder open to others",
         [&](const Places& p) {
             // The link short lies in a 0700 folder, but it resolves below share, which is open to
             // all.
             aliceIn(p, 0777);
             ::symlink("share/alice", (p.temp / "short").c_str());
             return p.temp / "short/";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A skipped case only prints and continues, so the cases that do not need root still run
        // in the same test.
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << '\n';
            continue;
        }
        Places places;
        const std::string temp = c.tempFolder(places);
        EXPECT_EQ(GetWorkFolder(temp), places.CachePlace());
        // A rejected place must be left untouched, not just passed over.
        EXPECT_FALSE(Exists(temp + "vandrel-" + std::to_string(::geteuid()))) << "nothing is made there";
    }
}

TEST(WorkFolder, FoldersHigherUpThatAreStickyOrReachedThroughSafeLinksAreFine)
{
    // share is sticky and open to all, so nobody else can rename alice away. The relative link
    // wanders through . and .. yet still resolves to alice. The returned path keeps the link as
    // given, while the folder is made inside share/alice.
    Places places;
    ::mkdir((places.temp / "share").c_str(), 01777);
    ::chmod((places.temp / "share").c_str(), 01777);
    ::mkdir((places.temp / "share/alice").c_str(), 0700);
    ::symlink("share/./alice/../alice", (places.temp / "short").c_str());
    EXPECT_EQ(GetWorkFolder(places.temp / "short/"), places.temp / "short/vandrel-" + std::to_string(::geteuid()) + "/");
    EXPECT_TRUE(OwnerOnlyFolder(places.temp / "share/alice/vandrel-" + std::to_string(::geteuid())));
}

TEST(WorkFolder, AStickyTemporaryFolderOpenToAllIsFine)
{
    Places places;
    ::chmod(places.temp.path().c_str(), 01777);
    // The sticky bit makes an open temporary folder acceptable, so the work folder stays there
    // instead of moving to the cache.
    EXPECT_EQ(GetWorkFolder(places.temp.path()), places.TempPlace());
}

TEST(WorkFolder, TheSystemsPerUserFolderComesFirst)
{
    Places places;
    TempDir runtime;
    test::ScopedEnv set("XDG_RUNTIME_DIR", runtime.path());
    // With XDG_RUNTIME_DIR set, vandrel/ inside it is used before the temporary folder and is made
    // owner-only.
    EXPECT_EQ(GetWorkFolder(places.temp.path()), runtime / "vandrel/");
    EXPECT_TRUE(OwnerOnlyFolder(runtime / "vandrel"));

    // Taken there too: the temporary folder is next.
    ::rmdir((runtime / "vandrel").c_str());
    WriteFile(runtime / "vandrel", "x");
    EXPECT_EQ(GetWorkFolder(places.temp.path()), places.TempPlace());
}

TEST(WorkFolder, NoUsablePlaceIsAnErrorNamingTheLastOneTried)
{
    Places places;
    ::chmod(places.temp.path().c_str(), 0777);
    ::mkdir((places.home / "cache").c_str(), 0700);
    WriteFile(places.home / "cache/vandrel", "a file where the folder should be");
    try {
        GetWorkFolder(places.temp.path());
        ADD_FAILURE() << "no place should be usable";
    } catch (const PlatformError& error) {
        // rfind with position 0 is a prefix test. The message must start with the cache place, the
        // last one tried, in quotes and followed by a full stop and a blank, with the reason after
        // that.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create the work folder \"" + places.CachePlace() + "\". ", 0), 0u)
            << error.what();
    }
}

TEST(WorkFolder, AFolderOwnedBySomeoneElseIsPassedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    Places places;
    ASSERT_EQ(::mkdir(places.TempPlace().c_str(), 0700), 0);
    ASSERT_EQ(::chown(places.TempPlace().c_str(), 65534, 65534), 0);
    // An owner-only folder owned by another user is rejected as well, and the cache place is used.
    EXPECT_EQ(GetWorkFolder(places.temp.path()), places.CachePlace());
}

TEST(WorkFolder, ScratchFilesFollowTheCheckedFolderNotItsPath)
{
    Places places;
    // After the check, the folder is renamed away and a fresh one is made at the same path.
    // Writes, reads and deletes through the old path must all reach the moved folder, the one that
    // was checked.
    const std::string work = GetWorkFolder(places.temp.path());
    // The folder is moved away and another put at its name after the check.
    ASSERT_EQ(::rename(work.c_str(), (places.temp / "moved").c_str()), 0);
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    platform::WriteTextFile(work + "temp.cmd", "script");
    EXPECT_EQ(ReadFile(places.temp / "moved/temp.cmd"), "script");
    EXPECT_FALSE(Exists(work + "temp.cmd"));
    EXPECT_EQ(platform::ReadFirstLine(work + "temp.cmd"), "script");
    // The job script name alone is enough to remove temp.cmd from the moved folder.
    DeleteScratchFiles(work, {kJobScriptName});
    EXPECT_FALSE(Exists(places.temp / "moved/temp.cmd"));
}

TEST(ScratchFiles, EachCleanUpDeletesItsOwnSetOnly)
{
    struct Case {
        const char* name;
        const std::vector<std::string_view>* set;
        std::vector<std::string> survivors;
    };
    // The survivors are the names a set leaves behind. error.log, event.log and the three proof
    // names never survive any set. Only the start set removes temp.cmd's neighbours while keeping
    // temp.cmd, and only the error text set keeps Xdelta.exe.
    const Case cases[] = {
        {"start", &StartCleanUp(), {"temp.cmd"}},
        {"error text", &ErrorTextCleanUp(), {"Xdelta.exe", "temp.log", "temp.cmd", "proof.tmp"}},
        {"verdict", &VerdictCleanUp(), {"temp.log", "temp.cmd", "proof.tmp"}},
        {"cancel", &CancelCleanUp(), {"temp.log"}},
    };
    // The tried patch's decoder has its own script and logs, which every set removes.
    const std::vector<std::string> all{"error.log",       "event.log", "Xdelta.exe",      "temp.log",
                                       "temp.cmd",        "proof.tmp", "proof.cmd",       "proof-error.log",
                                       "proof-event.log"};
    for (const Case& c : cases) {
        // A fresh folder for each case, filled with every name, each file holding its own name as
        // content.
        TempDir work;
        for (const std::string& name : all)
            WriteFile(work / name, name);
        DeleteScratchFiles(work.path(), *c.set);
        for (const std::string& name : all) {
            const bool survives = std::find(c.survivors.begin(), c.survivors.end(), name) != c.survivors.end();
            EXPECT_EQ(Exists(work / name), survives) << c.name << ": " << name;
        }
    }
}

// DeleteScratchFiles raises no error for absent names or for a folder where a file is expected. A
// link is removed as a link, so its target outside the work folder keeps its content.
TEST(ScratchFiles, DeletionNeverFailsAndNeverFollowsALink)
{
    TempDir work;
    TempDir outside;
    WriteFile(outside / "precious", "keep me");
    ASSERT_EQ(::symlink((outside / "precious").c_str(), (work / "error.log").c_str()), 0);
    ::mkdir((work / "event.log").c_str(), 0700);  // a folder: cannot be deleted as a file

    DeleteScratchFiles(work.path(), StartCleanUp());  // absent names, a folder: no error

    EXPECT_FALSE(Exists(work / "error.log")) << "the link itself goes";
    EXPECT_EQ(ReadFile(outside / "precious"), "keep me");
    EXPECT_TRUE(Exists(work / "event.log"));
}

// External is chosen only for a regular file named Xdelta.exe, in any letter case, in the program
// folder. A folder of that name or a longer name does not count. EncoderPath then gives the name
// as spelled on disk; otherwise it gives Xdelta.exe in the work folder.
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
        if (c.entry && c.isFolder)
            ::mkdir((program / c.entry).c_str(), 0700);
        else if (c.entry)
            WriteFile(program / c.entry, "#!/bin/true\n");
        const std::string label = c.entry ? c.entry : "(none)";

        // program.path() + c.entry works because the path ends in a slash.
        EXPECT_EQ(ChooseEncoder(work.path(), program.path()), c.expected) << label;
        if (c.expected == EncoderChoice::External)
            EXPECT_EQ(EncoderPath(), program.path() + c.entry) << "uses the name as found";
        else
            EXPECT_EQ(EncoderPath(), work.path() + "Xdelta.exe") << label;
    }
}

TEST(ChooseEncoder, AnExternalEncoderSomeoneElseCouldHavePutThereIsNotUsed)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir& program, const TempDir& elsewhere)> arrange;
        EncoderChoice expected;
        // Where the program lies, when not directly in `program`.
        std::function<std::string(const TempDir& elsewhere)> programFolder = {};
    };
    // put writes a stub script, then sets its mode exactly with chmod so the umask does not
    // matter.
    const auto put = [](const std::string& path, mode_t mode) {
        WriteFile(path, "#!/bin/true\n");
        ::chmod(path.c_str(), mode);
    };
    const auto makeFolder = [](const std::string& path, mode_t mode) {
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
    };
    // Group or other write access on the file, on the program folder, on any folder above it, or
    // on a folder holding a link on the way, makes the choice BuiltIn. A sticky folder higher up
    // is accepted, but a sticky program folder itself is not. Links are followed through relative
    // steps and .. to the final file.
    const Case cases[] = {
        {"owner-only file", [&](const TempDir& p, const TempDir&) { put(p / "Xdelta.exe", 0700); },
         EncoderChoice::External},
        {"writable by the group", [&](const TempDir& p, const TempDir&) { put(p / "Xdelta.exe", 0770); },
         EncoderChoice::BuiltIn},
        {"writable by others, in capitals", [&](const TempDir& p, const TempDir&) { put(p / "XDELTA.EXE", 0757); },
         EncoderChoice::BuiltIn},
        {"in a program folder others can write to",
         [&](const TempDir& p, const TempDir&) {
             put(p / "Xdelta.exe", 0755);
             ::chmod(p.path().c_str(), 0777);
         },
         EncoderChoice::BuiltIn},
        {"in a sticky program folder others can write to",
         [&](const TempDir& p, const TempDir&) {
             put(p / "xdelta.exe", 0755);
             ::chmod(p.path().c_str(), 01777);
         },
         EncoderChoice::BuiltIn},
        {"a link to the system's xdelta3",
         [&](const TempDir& p, const TempDir&) { ::symlink(test::kStockXdelta3.c_str(), (p / "Xdelta.exe").c_str()); },
         EncoderChoice::External},
        {"a link into a folder others can write to",
         [&](const TempDir& p, const TempDir& e) {
             put(e / "xdelta3", 0755);
             ::chmod(e.path().c_str(), 0777);
             ::symlink((e / "xdelta3").c_str(), (p / "Xdelta.exe").c_str());
         },
         EncoderChoice::BuiltIn},
        // pub is open to all: anyone can rename tools and put a tools of his own there.
        {"a link into a folder below one others can write to",
         [&](const TempDir& p, const TempDir& e) {
             makeFolder(e / "pub", 0777);
             makeFolder(e / "pub/tools", 0755);
             put(e / "pub/tools/xdelta3", 0755);
             ::symlink((e / "pub/tools/xdelta3").c_str(), (p / "Xdelta.exe").c_str());
         },
         EncoderChoice::BuiltIn},
        // Anyone can replace the link itself.
        {"a link to a safe file, in a program folder others can write to",
         [&](const TempDir& p, const TempDir&) {
             ::symlink(test::kStockXdelta3.c_str(), (p / "Xdelta.exe").c_str());
             ::chmod(p.path().c_str(), 0777);
         },
         EncoderChoice::BuiltIn},
        {"a program folder below one others can write to",
         [&](const TempDir&, const TempDir& e) {
             // programFolder replaces the default, so the program lies two levels into elsewhere,
             // below the 0777 open folder.
             makeFolder(e / "open", 0777);
             makeFolder(e / "open/program", 0755);
             put(e / "open/program/Xdelta.exe", 0755);
         },
         EncoderChoice::BuiltIn, [](const TempDir& e) { return e / "open/program/"; }},
        {"a program folder below a sticky one open to all",
         [&](const TempDir&, const TempDir& e) {
             // The same layout with open made sticky is accepted, so the choice is External.
             makeFolder(e / "open", 01777);
             makeFolder(e / "open/program", 0755);
             put(e / "open/program/Xdelta.exe", 0755);
         },
         EncoderChoice::External, [](const TempDir& e) { return e / "open/program/"; }},
        {"a link through links and \"..\" to a safe file",
         [&](const TempDir& p, const TempDir& e) {
             // t links to tools, and tools/again links back to xdelta3 through .. and .; every
             // folder passed is 0755, so the chain is accepted.
             makeFolder(e / "tools", 0755);
             put(e / "tools/xdelta3", 0755);
             ::symlink("tools", (e / "t").c_str());
             ::symlink("../tools/./xdelta3", (e / "tools/again").c_str());
             ::symlink((e / "t/again").c_str(), (p / "Xdelta.exe").c_str());
         },
         EncoderChoice::External},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        TempDir elsewhere;
        TempDir work;
        ::chmod(program.path().c_str(), 0755);
        ::chmod(elsewhere.path().c_str(), 0755);
        c.arrange(program, elsewhere);
        const std::string folder = c.programFolder ? c.programFolder(elsewhere) : program.path();
        EXPECT_EQ(ChooseEncoder(work.path(), folder), c.expected);
        if (c.expected == EncoderChoice::BuiltIn) {
            // For a rejected encoder, EncoderPath points at the work folder's copy.
            EXPECT_EQ(EncoderPath(), work.path() + "Xdelta.exe");
            // At job time the same file is not taken for an external one either.
            test::ScopedCurrentFolder cwd(folder);
            // With the program folder as the current folder, the rejected file still must not stop
            // ExtractEncoder from writing the built-in copy.
            ExtractEncoder(work.path());
            EXPECT_TRUE(Exists(work / "Xdelta.exe")) << "the built-in one is written out";
        }
    }
}

TEST(ChooseEncoder, AnExternalEncoderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TempDir program;
    TempDir work;
    WriteFile(program / "Xdelta.exe", "#!/bin/true\n");
    ::chmod((program / "Xdelta.exe").c_str(), 0755);
    ASSERT_EQ(::chown((program / "Xdelta.exe").c_str(), 65534, 65534), 0);
    // A file owned by another user is rejected even with mode 0755.
    EXPECT_EQ(ChooseEncoder(work.path(), program.path()), EncoderChoice::BuiltIn);
}

TEST(ChooseEncoder, IgnoresAnEncoderInTheStartUpFolder)
{
    TempDir program;
    TempDir startup;
    TempDir work;
    WriteFile(startup / "Xdelta.exe", "x");
    test::ScopedCurrentFolder cwd(startup.path());
    // Only the program folder is searched; Xdelta.exe in the current folder does not make the
    // choice External.
    EXPECT_EQ(ChooseEncoder(work.path(), program.path()), EncoderChoice::BuiltIn);
}

TEST(ExtractEncoder, WritesTheBuiltInEncoderUnchangedAndRunnable)
{
    TempDir work;
    // An empty current folder, so ExtractEncoder is not told to skip writing.
    TempDir cwd;
    test::ScopedCurrentFolder inCwd(cwd.path());
    const std::string builtIn = ReadFile(BUILT_IN_ENCODER);
    // The old file is longer and has mode 0644. Equality afterwards proves it was truncated, with
    // no leftover tail, and not just overwritten from the start.
    WriteFile(work / "Xdelta.exe", std::string(builtIn.size() + 4096, 'z'));  // an older, longer file is replaced
    ::chmod((work / "Xdelta.exe").c_str(), 0644);

    ExtractEncoder(work.path());

    // Compared as a whole; a byte dump of a megabyte would say nothing more.
    EXPECT_TRUE(ReadFile(work / "Xdelta.exe") == builtIn) << "the encoder as the build made it, " << BUILT_IN_ENCODER;
    struct stat info {};
    ASSERT_EQ(::stat((work / "Xdelta.exe").c_str(), &info), 0);
    // Whatever the old mode was, the written encoder ends up at exactly 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Running it with -V and getting exit status 0 shows the file is runnable as written.
    EXPECT_EQ(test::RunProgram(work / "Xdelta.exe", {"-V"}), 0);
}

TEST(ExtractEncoder, WritesNothingWhenTheCurrentFolderHoldsAnEncoder)
{
    // With Xdelta.exe, in any letter case, in the current folder, ExtractEncoder writes nothing
    // into the work folder.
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
    // A link sits at the encoder's name in the work folder and points at a file outside.
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (work / "Xdelta.exe").c_str()), 0);
    try {
        ExtractEncoder(work.path());
        ADD_FAILURE() << "wrote through the link";
    } catch (const PlatformError& error) {
        // The error text starts with Cannot create file, the quoted path, a full stop and a blank,
        // and the link's target keeps its content.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + work.path() + "Xdelta.exe\". ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(ReadFile(outside / "victim"), "unchanged");
}

TEST(Errors, AFullDiskIsDiskFull)
{
    // A "full" device of the test's own: a fault in the code under test must
    // not be able to replace the system's /dev/full.
    TempDir dir;
    const std::string full = dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
    try {
        platform::WriteTextFile(full, "no room");
        ADD_FAILURE() << "the write should fail";
    } catch (const InOutError& error) {
        // A write that fails for lack of room maps to code 101 with the text Disk full.
        EXPECT_EQ(error.code(), 101);
        EXPECT_STREQ(error.what(), "Disk full");
    }
    struct stat info {};
    // The node must still be a character device: the write went to it, and it was never replaced
    // by a new regular file.
    EXPECT_TRUE(::lstat(full.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) << "written to, never replaced";
}

TEST(Errors, MessagesByCodeAndTheClosingStop)
{
    // Known codes map to fixed texts; any other code gives I/O error followed by the number, as 40
    // shows.
    const std::pair<int, std::string> messages[] = {
        {2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {40, "I/O error 40"},
    };
    for (const auto& [code, message] : messages)
        EXPECT_EQ(InOutError(code).what(), message);

    // WithClosingStop adds a full stop unless the text already ends in one or in a closing
    // bracket. Empty text stays empty.
    EXPECT_EQ(WithClosingStop("File not found"), "File not found.");
    EXPECT_EQ(WithClosingStop("Stream write error."), "Stream write error.");
    EXPECT_EQ(WithClosingStop("ends in a bracket)"), "ends in a bracket)");
    EXPECT_EQ(WithClosingStop(""), "");
}

} // namespace
} // namespace vandrel
