// The work folder under every $TMPDIR a user or another local user can
// arrange: unset, relative, with blanks, through a link, on a file system that
// runs no programs; a place that is a link, someone else's or open to others
// (passed over for the cache folder); links planted for each scratch name; and
// another user swapping the folder while jobs run.

#include "as_other_user.h"
#include "row_helpers.h"
#include "scene.h"

#include "engine/platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

void MakeFields(Scene& s)
{
    PutInputs(s);
    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
}

// $TMPDIR as given; the job must succeed in <temp>/vandrel-<uid>/. The rows
// that fall back on /tmp get a /tmp of their own: the machine's
// /tmp/vandrel-<uid> belongs to the user's own Vandrel, and to the other
// test runs on the machine.
Row WithTmpdir(std::string name, std::function<std::optional<std::string>(Scene&)> tmpdir, std::string expectedTemp)
{
    Row row = MakeSucceeds(std::move(name), [](Scene& s) { MakeFields(s); });
    row.beforeStartUp = [tmpdir](Scene& s) {
        s.tempFromEnvironment = true;
        s.SetEnv("TMPDIR", tmpdir(s));
    };
    row.privateSystemTemp = !expectedTemp.empty();
    auto expect = row.expect;
    row.expect = [expect, expectedTemp](const Scene& s) {
        Expected e = expect(s);
        const std::string temp = expectedTemp.empty() ? s.temp / "blank %TEMP% \"q\" dir/" : expectedTemp;
        EXPECT_EQ(s.WorkFolder(), temp + "vandrel-" + std::to_string(::geteuid()) + "/");
        return e;
    };
    return row;
}

// The temporary place is someone else's or open to others: it is left as it
// is and the job runs in the cache folder instead.
Row PassedOver(std::string name, std::function<void(Scene&)> plant, bool needsRoot = false)
{
    Row row = MakeSucceeds(std::move(name), [](Scene& s) { MakeFields(s); });
    row.beforeStartUp = [plant](Scene& s) {
        plant(s);
        s.workInCache = true;
    };
    row.needsRoot = needsRoot;
    auto expect = row.expect;
    row.expect = [expect](const Scene& s) {
        Expected e = expect(s);
        auto extra = e.extra;
        e.extra = [extra](const Scene& s) {
            extra(s);
            EXPECT_TRUE(test::Exists(s.WorkFolder() + "vandrel.lock")) << "the job ran in " << s.WorkFolder();
        };
        return e;
    };
    return row;
}

std::string TempPlace(const Scene& s)
{
    return s.temp / ("vandrel-" + std::to_string(s.user));
}

Row WorkFolderMode(std::string name, mode_t mode)
{
    return PassedOver(std::move(name), [mode](Scene& s) {
        ::mkdir(TempPlace(s).c_str(), 0700);
        ::chmod(TempPlace(s).c_str(), mode);
    });
}

// Empty when a tmpfs can be mounted here, else why not.
std::string CannotMount()
{
    test::TempDir probe;
    if (::mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
    ::umount2(probe.path().c_str(), MNT_DETACH);
    return {};
}

Row SwappedTwoLevelsUp()
{
    Row row = PassedOver(
        "TemporaryFolderInAFolderOpenToAll",
        [](Scene& s) {
            // Outside the recorded folders: the other user changes it.
            auto share = std::make_shared<test::TempDir>();
            s.keep.push_back(share);
            ::chmod(share->path().c_str(), 0755);
            const std::string open = *share / "share";
            ::mkdir(open.c_str(), 0777);
            ::chmod(open.c_str(), 0777);
            ASSERT_EQ(::mkdir((open + "/alice").c_str(), 0700), 0);
            s.tempFromEnvironment = true;
            s.SetEnv("TMPDIR", open + "/alice");
        },
        true);
    auto prepare = row.prepare;
    row.prepare = [prepare](Scene& s) {
        prepare(s);
        WriteFile(s.files / "p.delta", "an older patch the user agrees to replace");
        s.answers = {kIdYes};
        const std::string open = std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "share";
        const std::string work = open + "/alice/vandrel-" + std::to_string(::geteuid());
        const std::string marker = open + "/PWNED";
        s.whileAsked = [open, work, marker] {
            const std::string script = "\"/usr/bin/touch\" \"" + marker + "\" 2>\"" + open + "/err\"\r\ndel %0\r\n";
            EXPECT_TRUE(RunAsUser(kOtherUser, [&] {
                bool ok = ::rename((open + "/alice").c_str(), (open + "/alice.old").c_str()) == 0 &&
                          ::mkdir((open + "/alice").c_str(), 0755) == 0 && ::mkdir(work.c_str(), 0777) == 0;
                if (ok) {
                    test::WriteFile(work + "/temp.cmd", script);
                    ::chmod((work + "/temp.cmd").c_str(), 0666);
                }
                return std::string(ok ? "" : "x");
            }) == std::string()) << "the other user swaps alice";
        };
    };
    auto expect = row.expect;
    row.expect = [expect](const Scene& s) {
        Expected e = expect(s);
        e.messages.insert(e.messages.begin(),
                          Message{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion});
        e.messages.back().caption = "提示";
        auto extra = e.extra;
        e.extra = [extra](const Scene& s) {
            extra(s);
            const std::string open = std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "share";
            EXPECT_FALSE(test::Exists(open + "/PWNED")) << "his script ran as this user";
        };
        return e;
    };
    return row;
}

// A link planted in the work folder under `scratch`, pointing to a file outside.
std::function<void(Scene&)> PlantLink(const char* scratch)
{
    return [scratch](Scene& s) {
        MakeFields(s);
        ::mkdir((s.temp / "outside").c_str(), 0755);
        WriteFile(s.temp / "outside/victim", "must stay as it is");
        ::unlink((s.WorkFolder() + scratch).c_str());
        ASSERT_EQ(::symlink((s.temp / "outside/victim").c_str(), (s.WorkFolder() + scratch).c_str()), 0);
    };
}

std::vector<Row> Rows()
{
    std::vector<Row> rows = {
        WithTmpdir("TmpdirUnset", [](Scene&) { return std::nullopt; }, "/tmp/"),
        WithTmpdir("TmpdirEmpty", [](Scene&) { return std::string(); }, "/tmp/"),
        WithTmpdir("TmpdirRelative", [](Scene&) { return std::string("relative/tmp"); }, "/tmp/"),
        WithTmpdir("TmpdirWithBlanksQuotesAndPercent",
                   [](Scene& s) {
                       const std::string folder = s.temp / "blank %TEMP% \"q\" dir";
                       ::mkdir(folder.c_str(), 0755);
                       return folder;
                   },
                   ""),
        [] {
            Row row = MakeSucceeds("TmpdirThroughALink", [](Scene& s) { MakeFields(s); });
            row.beforeStartUp = [](Scene& s) {
                ::mkdir((s.temp / "real").c_str(), 0755);
                ::symlink((s.temp / "real").c_str(), (s.temp / "link").c_str());
                s.tempFromEnvironment = true;
                s.SetEnv("TMPDIR", s.temp / "link");
            };
            return row;
        }(),
        PassedOver("WorkFolderIsALink",
                   [](Scene& s) {
                       ::mkdir((s.temp / "elsewhere").c_str(), 0700);
                       ::symlink((s.temp / "elsewhere").c_str(), TempPlace(s).c_str());
                   }),
        PassedOver("WorkFolderIsAFile", [](Scene& s) { WriteFile(TempPlace(s), "a file"); }),
        PassedOver("WorkFolderOfAnotherUser",
                   [](Scene& s) {
                       ::mkdir(TempPlace(s).c_str(), 0700);
                       ASSERT_EQ(::chown(TempPlace(s).c_str(), kOtherUser, kOtherUser), 0);
                   },
                   true),
        // Another user makes the folder first, in a sticky temporary folder
        // where nobody can remove it but him: never a lock-out.
        PassedOver("TakenFirstByAnotherUser",
                   [](Scene& s) {
                       ::chmod(s.temp.path().c_str(), 01777);
                       const std::string place = TempPlace(s);
                       ASSERT_TRUE(RunAsUser(kOtherUser, [place] {
                           return std::string(::mkdir(place.c_str(), 0700) == 0 ? "" : "x");
                       }) == std::string());
                   },
                   true),
        // Others may rename what lies in a temporary folder that is open to
        // them and not sticky: nothing of ours goes there.
        PassedOver("TemporaryFolderOpenToAllNotSticky",
                   [](Scene& s) {
                       ::mkdir((s.temp / "open").c_str(), 0777);
                       ::chmod((s.temp / "open").c_str(), 0777);
                       s.tempFromEnvironment = true;
                       s.SetEnv("TMPDIR", s.temp / "open");
                   }),
        // $TMPDIR is alice's own 0700 folder, but in a share open to all.
        // While the overwrite question shows, another user renames alice
        // and builds an alice of his own, with a script at temp.cmd: a
        // folder checked only one level up would have had it run as alice.
        SwappedTwoLevelsUp(),
        // Sticky, but his: the sticky bit does not bind the folder's owner.
        PassedOver("StickyTemporaryFolderOfAnotherUser",
                   [](Scene& s) {
                       const std::string his = s.temp / "his tmp";
                       ::mkdir(his.c_str(), 01777);
                       ::chmod(his.c_str(), 01777);
                       ASSERT_EQ(::chown(his.c_str(), kOtherUser, kOtherUser), 0);
                       s.tempFromEnvironment = true;
                       s.SetEnv("TMPDIR", his);
                   },
                   true),
        [] {
            // A temporary folder on a file system mounted noexec: the built-in
            // encoder could not run there.
            Row row = PassedOver("TemporaryFolderRunsNoPrograms", [](Scene& s) {
                const std::string mounted = s.temp / "noexec";
                ::mkdir(mounted.c_str(), 0755);
                ASSERT_EQ(::mount("tmpfs", mounted.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4m,mode=1777"), 0)
                    << std::strerror(errno);
                s.keep.push_back(std::shared_ptr<void>(nullptr, [mounted](void*) { ::umount2(mounted.c_str(), MNT_DETACH); }));
                s.tempFromEnvironment = true;
                s.SetEnv("TMPDIR", mounted);
            });
            row.skipReason = CannotMount;
            return row;
        }(),
        [] {
            Row row = PassedOver("TmpdirMissing", [](Scene& s) {
                s.tempFromEnvironment = true;
                s.SetEnv("TMPDIR", s.temp / "no such folder");
            });
            return row;
        }(),
        // No place usable at start-up (the window showed the error and chose
        // no encoder); once one is, the first command chooses the encoder.
        [] {
            Row row = MakeSucceeds("NoEncoderChosenAtStartUp", [](Scene& s) { MakeFields(s); });
            row.startUp = false;
            return row;
        }(),
        WorkFolderMode("WorkFolderWritableByOthers", 0777),
        WorkFolderMode("WorkFolderWritableByGroup", 0770),
        WorkFolderMode("WorkFolderWritableByAllButSticky", 01777),
        // None usable: the error names the last place tried.
        {"NoPlaceUsable", Command::Make,
         [](Scene& s) {
             MakeFields(s);
             WriteFile(s.temp / "cache", "a file where the cache folder should be");
         },
         [](const Scene& s) {
             return Expected{{}, "Cannot create the work folder \"" + s.temp / "cache/vandrel/work/" + "\". Not a directory",
                             false, std::nullopt};
         },
         false, false, false, false,
         [](Scene& s) {
             ::mkdir(TempPlace(s).c_str(), 0700);
             ::chmod(TempPlace(s).c_str(), 0777);
         }},
        [] {
            Row row = MakeSucceeds("WorkFolderReadableByOthers", [](Scene& s) { MakeFields(s); });
            row.startUp = false;
            row.beforeStartUp = [](Scene& s) {
                ::mkdir(s.WorkFolder().c_str(), 0700);
                ::chmod(s.WorkFolder().c_str(), 0755);
            };
            return row;
        }(),
        // A planted link to a file outside takes the scratch name; the start
        // clean-up removes the link itself and the job runs as usual.
        MakeSucceeds("PlantedLinkAsErrorLog", PlantLink("error.log")),
        MakeSucceeds("PlantedLinkAsEventLog", PlantLink("event.log")),
        MakeSucceeds("PlantedLinkAsEncoder", PlantLink("Xdelta.exe")),
        MakeSucceeds("PlantedLinkAsTempLog", PlantLink("temp.log")),
        // The script is not part of the start clean-up: it is never written
        // through the link, and the job stops with the platform's error.
        {"PlantedLinkAsScript", Command::Make, PlantLink("temp.cmd"),
         [](const Scene&) {
             return Expected{{}, "File access denied.", false, std::set<std::string>{"vandrel.lock", "temp.cmd"}};
         }},
        // The lock cannot be taken through a link, which reads as another
        // copy being busy: no job, nothing written.
        {"PlantedLinkAsLock", Command::Make, PlantLink("vandrel.lock"),
         [](const Scene&) {
             return Expected{{Notice("另一个补丁任务正在进行，请稍后再试")}, std::nullopt, false,
                             std::set<std::string>{"vandrel.lock"}};
         }},
    };
    return rows;
}

// Another user swaps his own folder with the work folder again and again
// (renameat2 RENAME_EXCHANGE) in a temporary folder that is open to all and
// not sticky, hoping that a job runs his "Xdelta.exe" or reads his outcome.
// Bounded: a fixed number of real jobs, each of which must succeed.
TEST(WorkFolderRace, SwappedWhileJobsRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the swapping user as another uid";
    Scene s;
    PutInputs(s);
    // The cache folder the jobs may fall back on lies in the scene's own temp.
    const std::string open = s.temp / "open";
    ::mkdir(open.c_str(), 0777);
    ::chmod(open.c_str(), 0777);
    s.tempFromEnvironment = true;
    s.SetEnv("TMPDIR", open);
    const std::string place = open + "/vandrel-" + std::to_string(::geteuid());
    const std::string his = open + "/his";
    const std::string marker = s.files / "PWNED";
    ASSERT_EQ(::mkdir(place.c_str(), 0700), 0) << "the victim's folder, made by an earlier run";
    auto swapper = StartAsUser(kOtherUser, [place, his, marker] {
        ::mkdir(his.c_str(), 0777);
        const std::string script = "#!/bin/sh\ntouch '" + marker + "'\n";
        for (;;) {
            // Whichever of the two folders is his gets his encoder again.
            for (const std::string& folder : {his, place}) {
                const std::string encoder = folder + "/Xdelta.exe";
                ::unlink(encoder.c_str());
                const int fd = ::open(encoder.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0777);
                if (fd >= 0) {
                    [[maybe_unused]] ssize_t n = ::write(fd, script.data(), script.size());
                    ::fchmod(fd, 0777);
                    ::close(fd);
                }
            }
            ::syscall(SYS_renameat2, AT_FDCWD, place.c_str(), AT_FDCWD, his.c_str(), RENAME_EXCHANGE);
        }
    });
    ASSERT_TRUE(swapper);

    constexpr int kJobs = 30;
    for (int i = 0; i < kJobs && !test::Exists(marker); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / ("p" + std::to_string(i) + ".delta"));
        const RunResult result = s.Run(Command::Make);
        EXPECT_EQ(result.error, std::nullopt);
        ASSERT_EQ(result.messages, std::vector<Message>{Message({s.fields[2] + " 补丁制作成功", "信息", kInfo})});
        EXPECT_TRUE(PatchRebuilds(s.files / "old.iso", s.fields[2], s.files / "new.iso"));
    }
    swapper.reset();
    EXPECT_FALSE(test::Exists(marker)) << "his encoder ran as this user";
}

class WorkFolder : public ::testing::TestWithParam<Row> {};

TEST_P(WorkFolder, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, WorkFolder, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
