// The work folder under every $TMPDIR a user or another local user can
// arrange: unset, relative, with blanks, through a link; a work folder that is
// a link, someone else's or open to others; links planted for each scratch name.

#include "as_other_user.h"
#include "row_helpers.h"
#include "scene.h"

#include "engine/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

void MakeFields(Scene& s)
{
    PutInputs(s);
    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
}

std::string NotPrivate(const Scene& s)
{
    return "The work folder \"" + s.WorkFolder() +
           "\" is not private: it must be a folder of your own that no one else can write to";
}

// The rows that use the real /tmp share one work folder and its job lock;
// they take turns even when ctest runs tests side by side.
std::shared_ptr<void> HoldSharedTemp()
{
    const int fd = ::open("/tmp/vandrel-reliability-shared-tmp.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    return std::shared_ptr<void>(nullptr, [fd](void*) {
        if (fd >= 0)
            ::close(fd);
    });
}

// $TMPDIR as given; the job must succeed in <temp>/vandrel-<uid>/.
Row WithTmpdir(std::string name, std::function<std::optional<std::string>(Scene&)> tmpdir, std::string expectedTemp)
{
    Row row = MakeSucceeds(std::move(name), [](Scene& s) { MakeFields(s); });
    row.beforeStartUp = [tmpdir, expectedTemp](Scene& s) {
        if (!expectedTemp.empty())
            s.keep.push_back(HoldSharedTemp());
        s.tempFromEnvironment = true;
        s.SetEnv("TMPDIR", tmpdir(s));
    };
    auto expect = row.expect;
    row.expect = [expect, expectedTemp](const Scene& s) {
        Expected e = expect(s);
        const std::string temp = expectedTemp.empty() ? s.temp / "blank %TEMP% \"q\" dir/" : expectedTemp;
        EXPECT_EQ(s.WorkFolder(), temp + "vandrel-" + std::to_string(::geteuid()) + "/");
        if (!expectedTemp.empty()) {
            // The shared /tmp work folder may hold another run's lock; only
            // the scratch files are ours to check.
            e.workAfter.reset();
            auto extra = e.extra;
            e.extra = [extra](const Scene& s) {
                extra(s);
                for (const char* name : {"error.log", "event.log", "Xdelta.exe", "temp.cmd", "temp.log"})
                    EXPECT_FALSE(test::Exists(s.WorkFolder() + name)) << name;
            };
        }
        return e;
    };
    return row;
}

// A work folder that must be refused before anything is written.
Row NotPrivateRow(std::string name, std::function<void(Scene&)> plant, bool needsRoot = false)
{
    Row row{std::move(name), Command::Make,
            [plant](Scene& s) {
                MakeFields(s);
                plant(s);
            },
            [](const Scene& s) { return Expected{{}, NotPrivate(s), false, std::set<std::string>{}}; }};
    row.startUp = false;
    row.needsRoot = needsRoot;
    return row;
}

Row WorkFolderMode(std::string name, mode_t mode)
{
    return NotPrivateRow(std::move(name), [mode](Scene& s) {
        const std::string work = s.WorkFolder();
        ::mkdir(work.c_str(), 0700);
        ::chmod(work.c_str(), mode);
    });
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
        NotPrivateRow("WorkFolderIsALink",
                      [](Scene& s) {
                          ::mkdir((s.temp / "elsewhere").c_str(), 0700);
                          ::symlink((s.temp / "elsewhere").c_str(), (s.temp / "vandrel-" + std::to_string(s.user)).c_str());
                      }),
        NotPrivateRow("WorkFolderIsAFile",
                      [](Scene& s) { WriteFile(s.temp / "vandrel-" + std::to_string(s.user), "a file"); }),
        NotPrivateRow("WorkFolderOfAnotherUser",
                      [](Scene& s) {
                          const std::string work = s.WorkFolder();
                          ::mkdir(work.c_str(), 0700);
                          ASSERT_EQ(::chown(work.c_str(), kOtherUser, kOtherUser), 0);
                      },
                      true),
        {"TmpdirMissing", Command::Make, [](Scene& s) { MakeFields(s); },
         [](const Scene& s) {
             return Expected{{}, "Cannot create the work folder \"" + s.WorkFolder() + "\". No such file or directory",
                             false};
         },
         false, false, false, false,
         [](Scene& s) {
             s.tempFromEnvironment = true;
             s.SetEnv("TMPDIR", s.temp / "no such folder");
         }},
        WorkFolderMode("WorkFolderWritableByOthers", 0777),
        WorkFolderMode("WorkFolderWritableByGroup", 0770),
        WorkFolderMode("WorkFolderWritableByAllButSticky", 01777),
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

class WorkFolder : public ::testing::TestWithParam<Row> {};

TEST_P(WorkFolder, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, WorkFolder, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
