// Where the output cannot or must not be written: a read-only folder or file
// system, a full disc (a file-size limit), an existing file the user keeps,
// something other than a regular file, the work folder, and the output naming
// one of the inputs. Whatever fails, the output's name holds no half-written file.

#include "row_helpers.h"
#include "scene.h"
#include "snapshot.h"

#include "engine/platform/embedded_encoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

// An unrelated target: its patch is as big as the target itself.
void PutUnrelatedInputs(Scene& s, std::size_t size)
{
    // Both files are `size` bytes and unrelated, so the patch is about as large as the target.
    // With 2 << 20 that is 2 MiB, twice the 1 MiB disc of MountSmallDisc.
    WriteFile(s.files / "old.iso", test::RandomBytes(size, 1));
    WriteFile(s.files / "new.iso", test::RandomBytes(size, 2));
}

// A 1 MiB tmpfs in the files folder, unmounted when the scene ends; "ro"
// mounts it read-only.
std::string MountSmallDisc(Scene& s, std::string_view how = "rw")
{
    // The mount point lies inside the scene's files folder, so every path on the disc starts with
    // that folder, just as the expected messages show it.
    const std::string folder = s.files / "small disc";
    ::mkdir(folder.c_str(), 0755);
    // MS_NOSUID and MS_NODEV are always set. MS_RDONLY is added only when `how` is exactly "ro";
    // any other text, the default "rw" included, gives a writable disc.
    const unsigned long flags = MS_NOSUID | MS_NODEV | (how == "ro" ? MS_RDONLY : 0);
    // EXPECT and not ASSERT, since this function returns a value. A failed mount is recorded, and
    // the plain folder is still returned.
    EXPECT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=1m,mode=0755"), 0)
        << "mounting a tmpfs: " << std::strerror(errno);
    // A shared_ptr holding null still runs its deleter when its last copy goes, so the unmount
    // happens when the scene drops `keep`. MNT_DETACH lets it succeed even while a file on the
    // disc is still open.
    s.keep.push_back(std::shared_ptr<void>(nullptr, [folder](void*) { ::umount2(folder.c_str(), MNT_DETACH); }));
    // The trailing slash lets callers append a bare file name, as in MountSmallDisc(s) +
    // "out.iso".
    return folder + "/";
}

// Empty when a tmpfs can be mounted here, else why not.
std::string CannotMount()
{
    // The probe uses its own temporary folder, so the scene's files are left alone.
    test::TempDir probe;
    // No flags and a 64 KiB size: only whether mount succeeds matters. A refused mount gives a
    // reason naming errno's text.
    if (::mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
    ::umount2(probe.path().c_str(), MNT_DETACH);
    return {};
}

// Empty when a device node can be made here, else why not.
std::string CannotMakeDevices()
{
    // This is checked before mknod, so a run without root gets its reason without trying to make
    // anything.
    if (::geteuid() != 0)
        return "needs root to make a device node of its own";
    test::TempDir probe;
    // These are the same device numbers as the OutputIsADevice row uses, so a success here means
    // that row's own mknod can succeed too.
    if (::mknod((probe / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        return std::string("cannot make a device node here (") + std::strerror(errno) + ")";
    return {};
}

// A limit the built-in encoder fits under when it is written out, but not the
// patch or file of the inputs below, which are larger than the encoder.
const rlim_t kLimitAboveTheEncoder = EmbeddedEncoderBytes().size() + 256 * 1024;
// This is 768 KiB above kLimitAboveTheEncoder. With an encoder of 500 KiB, for example, the limit
// is 756 KiB and the unrelated inputs are 1524 KiB. The encoder is then written out under the
// limit, but the patch and the rebuilt file both pass it.
const std::size_t kLargerThanTheLimit = EmbeddedEncoderBytes().size() + 1024 * 1024;
// Only FileSizeLimitBelowTheEncoder uses this limit; that row expects writing out the encoder to
// fail under it.
constexpr rlim_t kLimitBelowTheEncoder = 64 * 1024;

// Outputs that are no regular file, or that lie in the work folder, are
// refused before anything is written.
std::vector<Row> RefusedOutputs()
{
    // The message is built from s.fields[2] as prepare left it, so each row sharing this lambda
    // expects its own output name.
    const auto notRegular = [](const Scene& s) { return s.fields[2] + " 不是普通文件"; };
    std::vector<Row> rows = {
        Refused("OutputIsADanglingLink", Command::Apply,
                [](Scene& s) {
                    // The link is made at the output name that PutPatchToApply set. Writing
                    // through it would create planted.desktop inside autostart, a file that does
                    // not exist yet.
                    PutPatchToApply(s);
                    ::mkdir((s.files / "autostart").c_str(), 0755);
                    ::symlink((s.files / "autostart/planted.desktop").c_str(), s.fields[2].c_str());
                },
                notRegular),
        Refused("OutputIsALinkToAFile", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    // This text is what a write through the link would replace; the expected
                    // refusal means it stays as written.
                    WriteFile(s.files / "victim", "not to be written through");
                    ::symlink((s.files / "victim").c_str(), (s.files / "p.delta").c_str());
                    // Fill comes last, so the output field names the link made on the line above.
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                },
                notRegular),
        Refused("OutputIsAFifo", Command::Apply,
                [](Scene& s) {
                    // Opening a FIFO for writing waits for a reader, so this row expects the
                    // refusal before anything opens the output.
                    PutPatchToApply(s);
                    ::mkfifo(s.fields[2].c_str(), 0644);
                },
                notRegular),
        // A null device of the row's own: with the refusal broken, the job
        // replaces this one, never the system's /dev/null.
        [&] {
            // An immediately called lambda builds the row, so its skipReason is set before it
            // joins the list.
            Row row = Refused("OutputIsADevice", Command::Make,
                              [](Scene& s) {
                                  PutInputs(s);
                                  // ASSERT ends prepare at once if the node cannot be made, so the
                                  // job never runs against a missing output.
                                  ASSERT_EQ(::mknod((s.files / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0)
                                      << std::strerror(errno);
                                  // The output field names the new node in the files folder, not
                                  // any node under /dev.
                                  s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "null");
                              },
                              notRegular);
            // The probe is stored uncalled, so building the list makes no device node.
            row.skipReason = CannotMakeDevices;
            return row;
        }(),
        Refused("OutputIsALinkToAFolder", Command::Apply,
                [](Scene& s) {
                    // Here the name itself is a link. A check that looks at the link and one that
                    // follows it to the folder both find no regular file.
                    PutPatchToApply(s);
                    ::mkdir((s.files / "folder").c_str(), 0755);
                    ::symlink((s.files / "folder").c_str(), s.fields[2].c_str());
                },
                notRegular),
    };
    // One fixed message serves every work-folder row, whatever the output's name.
    const auto inWork = [](const Scene&) { return std::string("不能把文件保存在工作文件夹中"); };
    // Each pair becomes one row. For example, label "Script" gives the row
    // OutputInTheWorkFolderScript with the output WorkFolder() + "temp.cmd".
    const std::pair<const char*, const char*> workNames[] = {
        {"ErrorLog", "error.log"}, {"EventLog", "event.log"}, {"Script", "temp.cmd"}, {"NewFile", "out.iso"}};
    for (const auto& [label, name] : workNames) {
        // `name` points at a string literal, which lives for the whole program, so capturing the
        // pointer by value is enough even after the loop ends.
        rows.push_back(Refused(std::string("OutputInTheWorkFolder") + label, Command::Apply,
                               [name](Scene& s) {
                                   PutPatchToApply(s);
                                   // Only the output field is replaced; the original and patch
                                   // stay as PutPatchToApply made them.
                                   s.fields[2] = s.WorkFolder() + name;
                               },
                               inWork));
    }
    // The output's text goes through "shortcut", a link to the work folder, and never spells the
    // work folder's own path. Only a check that resolves the link finds where it lies.
    rows.push_back(Refused("OutputInTheWorkFolderThroughALink", Command::Make,
                           [](Scene& s) {
                               PutInputs(s);
                               ::symlink(s.WorkFolder().c_str(), (s.files / "shortcut").c_str());
                               s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "shortcut/p.delta");
                           },
                           inWork));
    rows.push_back(Refused("OutputInTheWorkFolderByARelativeName", Command::Make,
                           [](Scene& s) {
                               PutInputs(s);
                               const std::string work = s.WorkFolder();
                               // The name is built from the last part of the temp folder's parent
                               // and the last part of the work folder. For example, with temp at
                               // /t/a/b and work at /t/a/w/, it reads ../a/w/./p.delta, which only
                               // names the work folder once resolved from the directory the job
                               // starts in.
                               s.Fill(s.files / "old.iso", s.files / "new.iso",
                                      "../" + std::filesystem::path(s.temp.path()).parent_path().filename().string() +
                                          "/" + std::filesystem::path(work).parent_path().filename().string() +
                                          "/./p.delta");
                           },
                           inWork));
    return rows;
}

// The user agreed to overwrite, and the job fails: the old file stays byte for byte.
std::vector<Row> FailedOverwrites()
{
    // overwriteThen takes the final message and returns an expect function. That function gives
    // the overwrite question followed by that message, adds kWorkAfterErrorText, and sets
    // outputUntouched on every result.
    const auto overwriteThen = [](const std::string& text) {
        return [text](const Scene& s) {
            Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion}, {text, "提示", kInfo}},
                       std::nullopt,
                       true,
                       kWorkAfterErrorText};
            e.outputUntouched = true;
            return e;
        };
    };
    // The patch is made in the plain files folder; only the output lies on the small disc.
    Row fullDisc{"ExistingOutputOnAFullDisc", Command::Apply,
                 [](Scene& s) {
                     PutUnrelatedInputs(s, 2 << 20);
                     StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                     s.Fill(s.files / "old.iso", s.files / "p.delta", MountSmallDisc(s) + "out.iso");
                     // The 300 KiB old file leaves about 724 KiB free on the 1 MiB disc, less than
                     // the 2 MiB rebuild, so the job fails while the old file still takes the
                     // output's name.
                     WriteFile(s.fields[2], test::RandomBytes(300 * 1024, 5));
                     ::chmod(s.fields[2].c_str(), 0640);
                     // A yes to the overwrite question lets the job start over the existing file.
                     s.answers = {kIdYes};
                 },
                 {}};
    // expect is set after construction so the lambda can capture overwriteThen; the braces above
    // left it empty.
    fullDisc.expect = [overwriteThen](const Scene& s) {
        return overwriteThen(Explained("xdelta3: write failed: " + s.fields[2] + ": No space left on device",
                                       "No space left on device"))(s);
    };
    // Without a tmpfs, the row is skipped rather than failed.
    fullDisc.skipReason = CannotMount;
    Row limit{"ExistingOutputOverTheFileSizeLimit", Command::Apply,
              [](Scene& s) {
                  // As in FileSizeLimitApply, the rebuilt file outgrows the limit. The expected
                  // result is the plain failure warning, not an Explained encoder line.
                  PutUnrelatedInputs(s, kLargerThanTheLimit);
                  StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                  s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
                  WriteFile(s.fields[2], "the file the user keeps");
                  s.answers = {kIdYes};
                  // The limit stays above the encoder, so only the rebuilt file meets it.
                  s.fileSizeLimit = kLimitAboveTheEncoder;
              },
              [](const Scene& s) {
                  Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                              {s.fields[2] + " 应用补丁失败", "  错误", kWarn}},
                             std::nullopt,
                             true};
                  // The kept file must survive the failure unchanged.
                  e.outputUntouched = true;
                  return e;
              }};
    return {fullDisc, limit};
}

// Only a finished file takes the output's name, keeping the mode of the file
// it replaces; until then the old file stays where it was.
std::vector<Row> WrittenWhole()
{
    Row replaced{"ReplacedOutputKeepsItsModeAndIsUntouchedDuringTheJob", Command::Apply,
                 [](Scene& s) {
                     // Mode 0604 on the old output is what the check below expects to find on the
                     // replacement.
                     PutPatchToApply(s);
                     WriteFile(s.fields[2], "the old output");
                     ::chmod(s.fields[2].c_str(), 0604);
                     s.answers = {kIdYes};
                     // `seen` is shared by the `look` lambda and the final check. It is pushed
                     // into `keep` last so the check can find it at keep.back(); anything pushed
                     // after it would break that lookup.
                     auto seen = std::make_shared<std::set<std::string>>();
                     // The hook below goes with the scene.
                     s.keep.push_back(std::shared_ptr<void>(nullptr, [](void*) {
                         platform::g_beforeOutputRename = nullptr;
                     }));
                     s.keep.push_back(seen);
                     // Plain copies of the output's name and the folder are captured, so `look`
                     // needs no reference to the Scene.
                     const std::string output = s.fields[2];
                     const std::string folder = s.files.path();
                     const auto look = [seen, output, folder] {
                         // Any change to the old output's bytes before the rename is recorded as
                         // its own entry.
                         if (test::ReadFile(output) != "the old output")
                             seen->insert("output changed during the job");
                         // Only the files folder's top level is listed. A name starting "out.iso."
                         // marks a file beside the output, and the set keeps one entry for a name
                         // seen on many calls.
                         for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                             const std::string name = entry.path().filename().string();
                             if (name.starts_with("out.iso."))
                                 seen->insert(name);
                         }
                     };
                     // On every tick the job gives, and once for certain right
                     // before the finished file takes the output's name: a
                     // quick job need not give a tick at all.
                     s.keepAlive = look;
                     // This second route to `look` runs even when the job gives no tick.
                     platform::g_beforeOutputRename = look;
                 },
                 [](const Scene& s) {
                     Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                                 {s.fields[2] + " 应用补丁成功！", "提示", kInfo}},
                                std::nullopt,
                                true};
                     e.extra = [](const Scene& s) {
                         struct stat info {};
                         ASSERT_EQ(::stat((s.files / "out.iso").c_str(), &info), 0);
                         // 07777 strips the file-type bits, leaving the permissions and the set-id
                         // and sticky bits to compare with 0604.
                         EXPECT_EQ(info.st_mode & 07777, 0604u);
                         EXPECT_EQ(FileFingerprint(s.files / "out.iso"), FileFingerprint(s.files / "new.iso"));
                         // keep.back() is `seen`, by the push order in prepare.
                         auto seen = std::static_pointer_cast<std::set<std::string>>(s.keep.back());
                         // A size of 1 alone can mean either one temporary name or only the
                         // "output changed" entry. The regex below tells the two apart.
                         ASSERT_EQ(seen->size(), 1u) << "one temporary file beside the output, the output untouched";
                         // An accepted name looks like out.iso.vandrel-a1B2c3.tmp: six letters or
                         // digits between the fixed parts.
                         EXPECT_TRUE(std::regex_match(*seen->begin(), std::regex(R"(out\.iso\.vandrel-[A-Za-z0-9]{6}\.tmp)")))
                             << *seen->begin();
                     };
                     return e;
                 }};
    Row fresh{"NewOutputGetsTheModeOfANewFile", Command::Make,
              [](Scene& s) {
                  PutInputs(s);
                  s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                  // umask returns the old mask and is process-wide, so the old mask is restored
                  // when the scene drops `keep`.
                  const mode_t old = ::umask(027);
                  s.keep.push_back(std::shared_ptr<void>(nullptr, [old](void*) { ::umask(old); }));
              },
              [](const Scene& s) {
                  Expected e{{{s.fields[2] + " 补丁制作成功", "信息", kInfo}}, std::nullopt, true};
                  e.extra = [](const Scene& s) {
                      struct stat info {};
                      ASSERT_EQ(::stat(s.fields[2].c_str(), &info), 0);
                      EXPECT_EQ(info.st_mode & 07777, 0640u) << "0666 less the umask 027";
                      EXPECT_TRUE(PatchRebuilds(s.files / "old.iso", s.fields[2], s.files / "new.iso"));
                  };
                  return e;
              }};
    return {replaced, fresh};
}


// Collects every row of this file: the inline list first, then RefusedOutputs, FailedOverwrites
// and WrittenWhole appended in that order. Each row's name becomes a test name, so names must be
// unique.
std::vector<Row> Rows()
{
    std::vector<Row> rows = {
        OutputCannotBeMade("ReadOnlyFolderMake", Command::Make,
                         [](Scene& s) {
                             PutInputs(s);
                             ::mkdir((s.files / "locked").c_str(), 0555);
                             // Only "locked" lacks write bits, so creating p.delta inside it fails
                             // with Permission denied while the inputs stay readable.
                             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "locked/p.delta");
                         },
                         [](const Scene& s) {
                             return Explained("xdelta3: file open failed: write: " + s.fields[2] + ": Permission denied",
                                              "Permission denied");
                         },
                         true),
        OutputCannotBeMade("ReadOnlyFolderApply", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             ::mkdir((s.files / "locked").c_str(), 0555);
                             // For Apply, only the output field is moved into the locked folder
                             // after PutPatchToApply.
                             s.fields[2] = s.files / "locked/out.iso";
                         },
                         [](const Scene& s) {
                             return Explained("xdelta3: file open failed: write: " + s.fields[2] + ": Permission denied",
                                              "Permission denied");
                         },
                         true),
        // The encoder is ended by SIGXFSZ when its output reaches the limit:
        // status 153, nothing on standard error, so the job failed.
        {"FileSizeLimitMake", Command::Make,
         [](Scene& s) {
             // The unrelated inputs make a patch larger than the limit, so the encoder reaches the
             // limit while writing it.
             PutUnrelatedInputs(s, kLargerThanTheLimit);
             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.fileSizeLimit = kLimitAboveTheEncoder;
         },
         [](const Scene& s) { return Expected{{FailedFresh(Command::Make, s.fields[2])}, std::nullopt, true}; }},
        {"FileSizeLimitApply", Command::Apply,
         [](Scene& s) {
             PutUnrelatedInputs(s, kLargerThanTheLimit);
             // The patch is made here without any limit; only the apply job runs under it.
             StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
             s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
             s.fileSizeLimit = kLimitAboveTheEncoder;
         },
         [](const Scene& s) { return Expected{{FailedFresh(Command::Apply, s.fields[2])}, std::nullopt, true}; }},
        [] {
            // The row is built in a lambda so it can carry the mount probe as its skipReason.
            Row row = EncoderComplains("FullFileSystemMake", Command::Make,
                                       [](Scene& s) {
                                           PutUnrelatedInputs(s, 2 << 20);
                                           // MountSmallDisc runs inside prepare, so each run
                                           // mounts a fresh disc whose unmount goes with that
                                           // scene.
                                           s.Fill(s.files / "old.iso", s.files / "new.iso", MountSmallDisc(s) + "p.delta");
                                       },
                                       [](const Scene& s) {
                                           return Explained("xdelta3: write failed: " + s.fields[2] +
                                                                ": No space left on device",
                                                            "No space left on device");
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
                                           return Explained("xdelta3: write failed: " + s.fields[2] +
                                                                ": No space left on device",
                                                            "No space left on device");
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
             // At 64 KiB the built-in encoder cannot be written out, so the job fails before the
             // encoder runs.
             s.fileSizeLimit = kLimitBelowTheEncoder;
         },
         // Nothing of the job stays: neither its script nor the encoder's part.
         [](const Scene&) {
             return Expected{{}, "Stream write error.", false, std::set<std::string>{"vandrel.lock"}};
         }},
        {"ExistingOutputAnsweredNo", Command::Apply,
         [](Scene& s) {
             PutPatchToApply(s);
             // The explicit length of 18 keeps the NUL and the 0xff byte that follow the 16
             // characters; without it, the string would stop at the NUL.
             WriteFile(s.fields[2], std::string("precious bytes\r\n\x00\xff", 18));
             ::utimensat(AT_FDCWD, s.fields[2].c_str(), nullptr, 0);
             // No to the overwrite question: the job must end there and leave the file alone.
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
                 // Setting the times to now gives a nanosecond value unlikely to repeat, so any
                 // rewrite would show as a change here.
                 EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
                 // Replacing the file by a rename gives a new inode even with the same bytes; this
                 // check catches that.
                 EXPECT_EQ(after.st_ino, before.st_ino);
             };
             return e;
         }},
        {"ExistingPatchAnsweredNo", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             // Make asks the same overwrite question for an existing patch, and a no again ends
             // the job.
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
             // A yes to the question makes the rebuilt file replace "stale".
             WriteFile(s.fields[2], "stale");
             s.answers = {kIdYes};
         },
         [](const Scene& s) {
             Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                         {s.fields[2] + " 应用补丁成功！", "提示", kInfo}},
                        std::nullopt,
                        true};
             e.extra = [](const Scene& s) {
                 // Fingerprints compare the whole rebuilt file with new.iso.
                 EXPECT_EQ(FileFingerprint(s.fields[2]), FileFingerprint(s.files / "new.iso"));
             };
             return e;
         }},
        Refused("OutputIsAFolder", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    ::mkdir((s.files / "folder.delta").c_str(), 0755);
                    // A folder at the output's name is refused, even though its name looks like a
                    // patch.
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "folder.delta");
                },
                [](const Scene& s) { return s.fields[2] + " 不是普通文件"; }),
        OutputCannotBeMade("OutputInAMissingFolder", Command::Apply,
                           [](Scene& s) {
                               PutPatchToApply(s);
                               // The missing folder is never looked up beforehand, so the error
                               // comes from the encoder's open.
                               s.fields[2] = s.files / "no such folder/out.iso";
                           },
                           [](const Scene& s) {
                               return Explained("xdelta3: file open failed: write: " + s.fields[2] +
                                                    ": No such file or directory",
                                                "No such file or directory");
                           }),
        Refused("OutputIsTheTarget", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    // Here the output and the target are the same path word for word.
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "new.iso");
                },
                [](const Scene&) { return std::string("补丁文件不能与原始文件或目标文件相同"); }),
        Refused("OutputIsTheOriginalByAnotherName", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    // "sub" is made after Fill, so ./sub/../old.iso leads to old.iso both
                    // lexically and through the file system.
                    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "./sub/../old.iso");
                    ::mkdir((s.files / "sub").c_str(), 0755);
                },
                [](const Scene&) { return std::string("补丁文件不能与原始文件或目标文件相同"); }),
        Refused("OutputIsTheOriginalThroughALink", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    ::symlink(s.fields[0].c_str(), (s.files / "link.iso").c_str());
                    // After PutPatchToApply, s.fields[0] is the original, so link.iso points at
                    // it.
                    s.fields[2] = s.files / "link.iso";
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
        Refused("OutputIsTheOriginalRelative", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    // The relative original "old.iso" and the output s.program / "old.iso" match
                    // only when the original is resolved against the program folder; this copy
                    // makes that file real.
                    WriteFile(s.program / "old.iso", test::ReadFile(s.files / "old.iso"));
                    s.fields[0] = "old.iso";
                    s.fields[2] = s.program / "old.iso";
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
        // Only the output field is not looked up before the job; a name no
        // file system takes cannot be made, so no job runs.
        OutputCannotBeMade("OutputNameOfTwoMegabytes", Command::Make,
                           [](Scene& s) {
                               PutInputs(s);
                               // 2 << 20 is 2,097,152 'n' characters in a single name, far beyond
                               // any file system's name length.
                               s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / std::string(2 << 20, 'n'));
                           },
                           [](const Scene& s) {
                               // This is a plain line, not Explained.
                               return "xdelta3: file open failed: write: " + s.fields[2] + ": File name too long";
                           }),
        [] {
            Row row = OutputCannotBeMade("ReadOnlyFileSystem", Command::Apply,
                                         [](Scene& s) {
                                             PutPatchToApply(s);
                                             // "ro" mounts the disc read-only, so the open fails
                                             // even though the folder's mode is 0755.
                                             s.fields[2] = MountSmallDisc(s, "ro") + "out.iso";
                                         },
                                         [](const Scene& s) {
                                             return Explained("xdelta3: file open failed: write: " + s.fields[2] +
                                                                  ": Read-only file system",
                                                              "Read-only file system");
                                         });
            row.skipReason = CannotMount;
            return row;
        }(),
        // A file system whose files cannot grow that far (FAT's 4 GiB): the
        // real encoder under a file-size limit, with the signal that would
        // end it ignored as the write then fails with EFBIG.
        EncoderComplains("FileTooLarge", Command::Apply,
                         [](Scene& s) {
                             PutUnrelatedInputs(s, kLargerThanTheLimit);
                             StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                             s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
                             s.encoderPath = s.program / "limited-xdelta3";
                             // trap '' ignores SIGXFSZ, and an ignored signal stays ignored across
                             // exec. The stock encoder then gets EFBIG from its write at the
                             // limit.
                             WriteFile(s.encoderPath, "#!/bin/sh\ntrap '' XFSZ\nexec '" + test::kStockXdelta3 + "' \"$@\"\n");
                             ::chmod(s.encoderPath.c_str(), 0700);
                             // The limit is above the encoder, so the wrapper and encoder start
                             // and only the output's growth hits the limit.
                             s.fileSizeLimit = kLimitAboveTheEncoder;
                         },
                         [](const Scene& s) {
                             return Explained("xdelta3: write failed: " + s.fields[2] + ": File too large",
                                              "File too large");
                         }),
    };
    // The grouped rows are moved in after the inline list, in the order shown.
    for (Row& row : RefusedOutputs())
        rows.push_back(std::move(row));
    for (Row& row : FailedOverwrites())
        rows.push_back(std::move(row));
    for (Row& row : WrittenWhole())
        rows.push_back(std::move(row));
    return rows;
}

// The parameter is a whole Row, so each row becomes one test.
class Output : public ::testing::TestWithParam<Row> {};

TEST_P(Output, Row)
{
    // CheckRow runs the row's scene and compares what happened with its expect function.
    CheckRow(GetParam());
}

// The row's name is the test's name, so Rows() must give each row a distinct name.
INSTANTIATE_TEST_SUITE_P(Reliability, Output, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
