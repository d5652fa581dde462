// Where the output cannot or must not be written: a read-only folder, a full
// disc (a file-size limit), an existing file the user keeps, a folder, and the
// output naming one of the inputs.

#include "row_helpers.h"
#include "scene.h"
#include "snapshot.h"

#include "engine/embedded_encoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

// An unrelated target: its patch is as big as the target itself.
void PutUnrelatedInputs(Scene& s, std::size_t size)
{
    WriteFile(s.files / "old.iso", test::RandomBytes(size, 1));
    WriteFile(s.files / "new.iso", test::RandomBytes(size, 2));
}

// A 1 MiB tmpfs in the files folder, unmounted when the scene ends.
std::string MountSmallDisc(Scene& s)
{
    const std::string folder = s.files / "small disc";
    ::mkdir(folder.c_str(), 0755);
    EXPECT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0)
        << "mounting a tmpfs: " << std::strerror(errno);
    s.keep.push_back(std::shared_ptr<void>(nullptr, [folder](void*) { ::umount2(folder.c_str(), MNT_DETACH); }));
    return folder + "/";
}

// Empty when a tmpfs can be mounted here, else why not.
std::string CannotMount()
{
    test::TempDir probe;
    if (::mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
    ::umount2(probe.path().c_str(), MNT_DETACH);
    return {};
}

// A limit the built-in encoder fits under when it is written out, but not the
// patch or file of the inputs below, which are larger than the encoder.
const rlim_t kLimitAboveTheEncoder = EmbeddedEncoderBytes().size() + 256 * 1024;
const std::size_t kLargerThanTheLimit = EmbeddedEncoderBytes().size() + 1024 * 1024;
constexpr rlim_t kLimitBelowTheEncoder = 64 * 1024;

std::vector<Row> Rows()
{
    std::vector<Row> rows = {
        EncoderComplains("ReadOnlyFolderMake", Command::Make,
                         [](Scene& s) {
                             PutInputs(s);
                             ::mkdir((s.files / "locked").c_str(), 0555);
                             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "locked/p.delta");
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: write: " + s.fields[2] + ": Permission denied";
                         },
                         true),
        EncoderComplains("ReadOnlyFolderApply", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             ::mkdir((s.files / "locked").c_str(), 0555);
                             s.fields[2] = s.files / "locked/out.iso";
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: write: " + s.fields[2] + ": Permission denied";
                         },
                         true),
        // The encoder is ended by SIGXFSZ when its output reaches the limit:
        // status 153, nothing on standard error, so the job failed.
        {"FileSizeLimitMake", Command::Make,
         [](Scene& s) {
             PutUnrelatedInputs(s, kLargerThanTheLimit);
             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.fileSizeLimit = kLimitAboveTheEncoder;
         },
         [](const Scene& s) { return Expected{{FailedFresh(Command::Make, s.fields[2])}, std::nullopt, true}; }},
        {"FileSizeLimitApply", Command::Apply,
         [](Scene& s) {
             PutUnrelatedInputs(s, kLargerThanTheLimit);
             StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
             s.fileSizeLimit = kLimitAboveTheEncoder;
         },
         [](const Scene& s) { return Expected{{FailedFresh(Command::Apply, s.fields[2])}, std::nullopt, true}; }},
        [] {
            Row row = EncoderComplains("FullFileSystemMake", Command::Make,
                                       [](Scene& s) {
                                           PutUnrelatedInputs(s, 2 << 20);
                                           s.Fill(s.files / "old.iso", s.files / "new.iso", MountSmallDisc(s) + "p.delta");
                                       },
                                       [](const Scene& s) {
                                           return "xdelta3: write failed: " + s.fields[2] + ": No space left on device";
                                       });
            row.skipReason = CannotMount;
            return row;
        }(),
        [] {
            Row row = EncoderComplains("FullFileSystemApply", Command::Apply,
                                       [](Scene& s) {
                                           PutUnrelatedInputs(s, 2 << 20);
                                           StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                                           s.Fill(s.files / "old.iso", s.files / "p.delta", MountSmallDisc(s) + "out.iso");
                                       },
                                       [](const Scene& s) {
                                           return "xdelta3: write failed: " + s.fields[2] + ": No space left on device";
                                       });
            row.skipReason = CannotMount;
            return row;
        }(),
        // Below the encoder's own size the built-in encoder cannot be written
        // out: the platform's error, and the button is idle again.
        {"FileSizeLimitBelowTheEncoder", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.fileSizeLimit = kLimitBelowTheEncoder;
         },
         [](const Scene&) {
             return Expected{{}, "Stream write error.", false, std::set<std::string>{"vandrel.lock", "temp.cmd", "Xdelta.exe"}};
         }},
        {"ExistingOutputAnsweredNo", Command::Apply,
         [](Scene& s) {
             PutPatchToApply(s);
             WriteFile(s.fields[2], std::string("precious bytes\r\n\x00\xff", 18));
             ::utimensat(AT_FDCWD, s.fields[2].c_str(), nullptr, 0);
             s.answers = {kIdNo};
         },
         [](const Scene& s) {
             struct stat before {};
             ::stat(s.fields[2].c_str(), &before);
             Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion}}, std::nullopt, false};
             e.extra = [before](const Scene& s) {
                 struct stat after {};
                 ::stat(s.fields[2].c_str(), &after);
                 EXPECT_EQ(test::ReadFile(s.fields[2]), std::string("precious bytes\r\n\x00\xff", 18));
                 EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
                 EXPECT_EQ(after.st_ino, before.st_ino);
             };
             return e;
         }},
        {"ExistingPatchAnsweredNo", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             WriteFile(s.files / "p.delta", "an older patch");
             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.answers = {kIdNo};
         },
         [](const Scene& s) {
             return Expected{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion}}, std::nullopt, false};
         }},
        {"ExistingOutputAnsweredYes", Command::Apply,
         [](Scene& s) {
             PutPatchToApply(s);
             WriteFile(s.fields[2], "stale");
             s.answers = {kIdYes};
         },
         [](const Scene& s) {
             Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                         {s.fields[2] + " 应用补丁成功！", "提示", kInfo}},
                        std::nullopt,
                        true};
             e.extra = [](const Scene& s) {
                 EXPECT_EQ(FileFingerprint(s.fields[2]), FileFingerprint(s.files / "new.iso"));
             };
             return e;
         }},
        EncoderComplains("OutputIsAFolder", Command::Make,
                         [](Scene& s) {
                             PutInputs(s);
                             ::mkdir((s.files / "folder.delta").c_str(), 0755);
                             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "folder.delta");
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: write: " + s.fields[2] + ": Is a directory";
                         }),
        EncoderComplains("OutputInAMissingFolder", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             s.fields[2] = s.files / "no such folder/out.iso";
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: write: " + s.fields[2] + ": No such file or directory";
                         }),
        Refused("OutputIsTheTarget", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "new.iso");
                },
                [](const Scene&) { return std::string("补丁文件不能与原始文件或目标文件相同"); }),
        Refused("OutputIsTheOriginalByAnotherName", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "./sub/../old.iso");
                    ::mkdir((s.files / "sub").c_str(), 0755);
                },
                [](const Scene&) { return std::string("补丁文件不能与原始文件或目标文件相同"); }),
        Refused("OutputIsTheOriginalThroughALink", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    ::symlink(s.fields[0].c_str(), (s.files / "link.iso").c_str());
                    s.fields[2] = s.files / "link.iso";
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
        Refused("OutputIsTheOriginalRelative", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    WriteFile(s.program / "old.iso", test::ReadFile(s.files / "old.iso"));
                    s.fields[0] = "old.iso";
                    s.fields[2] = s.program / "old.iso";
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
        // Only the output field is not looked up before the job, so any text
        // reaches the script. vandrel-cmd refuses a script this long before it
        // opens the error log, and the missing log reads as "File not found".
        {"OutputNameOfTwoMegabytes", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / std::string(2 << 20, 'n'));
         },
         [](const Scene&) {
             return Expected{{}, "File not found.", false, std::set<std::string>{"vandrel.lock", "temp.cmd", "Xdelta.exe"}};
         }},
    };
    return rows;
}

class Output : public ::testing::TestWithParam<Row> {};

TEST_P(Output, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, Output, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
