// The encoder and the interpreter failing or missing: an external encoder
// removed, added or unusable, the encoder killed or flooding its error
// stream, vandrel-cmd missing, leftovers of earlier runs, and two copies of
// the program starting jobs at once.

#include "as_other_user.h"
#include "row_helpers.h"
#include "scene.h"
#include "snapshot.h"

#include "engine/encoder/work_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

const std::string kNotRunnable = "' 不是内部或外部命令，也不是可运行的程序";

void PutEncoder(const std::string& path, mode_t mode = 0755)
{
    WriteFile(path, test::ReadFile(test::kStockXdelta3));
    ::chmod(path.c_str(), mode);
}

void MakeFields(Scene& s)
{
    s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
}

// The process whose executable is `path`, or 0.
pid_t FindProcessOf(const std::string& path)
{
    pid_t found = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            char target[4096];
            const std::string link = "/proc/" + std::to_string(pid) + "/exe";
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) {
                found = pid;
                break;
            }
        }
        ::closedir(proc);
    }
    return found;
}

// The real built-in encoder, ended by `signal` as soon as it is seen running.
Row KilledMidJob(std::string name, int signal)
{
    return {std::move(name), Command::Make,
            [signal](Scene& s) {
                // An unrelated 2 MiB target keeps the encoder busy for a while.
                WriteFile(s.files / "old.iso", test::RandomBytes(2 << 20, 5));
                WriteFile(s.files / "new.iso", test::RandomBytes(2 << 20, 6));
                MakeFields(s);
                auto killed = std::make_shared<pid_t>(0);
                s.keep.push_back(killed);
                s.keepAlive = [killed, signal, encoder = s.WorkFolder() + "Xdelta.exe"] {
                    if (*killed == 0) {
                        if (const pid_t pid = FindProcessOf(encoder); pid > 0 && ::kill(pid, signal) == 0)
                            *killed = pid;
                    }
                };
            },
            [](const Scene& s) {
                Expected e{{FailedFresh(Command::Make, s.fields[2])}, std::nullopt, true};
                e.extra = [](const Scene& s) {
                    EXPECT_NE(*std::static_pointer_cast<pid_t>(s.keep.at(0)), 0) << "the encoder was seen and ended";
                };
                return e;
            }};
}

// A row with the fake encoder, whose error stream and status the row sets.
Row FakeEncoder(std::string name, std::vector<std::pair<const char*, std::string>> settings,
                std::function<std::string()> errorText)
{
    return {std::move(name), Command::Make,
            [settings](Scene& s) {
                PutInputs(s);
                MakeFields(s);
                s.encoderPath = test::kFakeEncoder;
                for (const auto& [variable, value] : settings)
                    s.SetEnv(variable, value);
            },
            [errorText](const Scene& s) {
                if (errorText().empty())
                    return Expected{{FailedFresh(Command::Make, s.fields[2])}, std::nullopt, true};
                return Expected{{{errorText(), "提示", kInfo}}, std::nullopt, true, kWorkAfterErrorText};
            }};
}

// A page for the other copy of the program: blocks in its first KeepAlive
// once the job's script has been written (the hashing before it ticks too,
// when it is slow) until told to go on, so that its job is in the middle
// while we look.
class HeldPage final : public CommandPage {
public:
    HeldPage(std::string a, std::string b, std::string c, std::string work, int go)
        : m_fields{a, b, c}, m_work(std::move(work)), m_go(go)
    {
    }
    std::string FieldText(int field) const override { return m_fields[field]; }
    void SetFieldText(int field, const std::string& text) override { m_fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    void ShowPlatformError(const std::string& message) override { m_message = message; }
    int ShowMessage(const std::string& text, const std::string&, unsigned) override
    {
        m_message = text;
        return kIdOk;
    }
    void KeepAlive() override
    {
        if (m_held || !(test::Exists(m_work + "temp.cmd") || test::Exists(m_work + "event.log")))
            return;
        m_held = true;
        char byte;
        while (::read(m_go, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    std::string m_fields[3];
    std::string m_message;

private:
    std::string m_work;
    int m_go;
    bool m_held = false;
};

// The other copy, a forked process in the middle of its own job.
struct OtherCopy {
    pid_t pid = -1;
    int go = -1;
    test::TempDir files;

    void Release()
    {
        if (go >= 0)
            ::close(go);
        go = -1;
    }
    int Wait()
    {
        Release();
        int status = -1;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~OtherCopy() { Wait(); }
};

Row TwoCopiesAtOnce()
{
    return {"TwoCopiesAtOnce", Command::Make,
            [](Scene& s) {
                PutInputs(s);
                MakeFields(s);
                auto other = std::make_shared<OtherCopy>();
                s.keep.push_back(other);
                WriteInputs(s, other->files / "a.iso", other->files / "b.iso");
                int pipeFds[2];
                ASSERT_EQ(::pipe(pipeFds), 0);
                other->pid = ::fork();
                if (other->pid == 0) {
                    ::close(pipeFds[1]);
                    HeldPage page(other->files / "a.iso", other->files / "b.iso", other->files / "ab.delta",
                                  s.WorkFolder(), pipeFds[0]);
                    try {
                        RunMakePatchCommand(page, {s.program.path(), s.WorkFolder() + "Xdelta.exe", s.temp.path()});
                    } catch (...) {
                        ::_exit(2);
                    }
                    ::_exit(page.m_message == other->files / "ab.delta" + " 补丁制作成功" ? 0 : 1);
                }
                ::close(pipeFds[0]);
                other->go = pipeFds[1];
                // Its script has run to the end once it has deleted itself;
                // its outcome files then wait for it to read them. The trial
                // of its patch has started beside it (its log is open) and
                // waits for the rest of the patch.
                const std::string work = s.WorkFolder();
                for (int i = 0; i < 6000 && (test::Exists(work + "temp.cmd") || !test::Exists(work + "event.log") ||
                                             !test::Exists(work + "proof-error.log"));
                     ++i)
                    ::usleep(10000);
                ASSERT_FALSE(test::Exists(work + "temp.cmd"));
                ASSERT_TRUE(test::Exists(work + "event.log"));
                ASSERT_TRUE(test::Exists(work + "proof-error.log"));
            },
            [](const Scene&) {
                Expected e{{Notice("另一个补丁任务正在进行，请稍后再试")},
                           std::nullopt,
                           false,
                           // The note of its temporary output too: that file is
                           // still in use, not a leftover of an ended run.
                           std::set<std::string>{"vandrel.lock", "error.log", "event.log", "Xdelta.exe", "output.note",
                                                 "proof.cmd", "proof-error.log", "proof-xdelta.exe"}};
                e.extra = [](const Scene& s) {
                    EXPECT_EQ(test::ReadFile(s.WorkFolder() + "event.log"), "0 \r\n") << "its outcome is left alone";
                    EXPECT_EQ(test::ReadFile(s.WorkFolder() + "error.log"), "");
                    auto other = std::static_pointer_cast<OtherCopy>(s.keep.at(0));
                    const int status = other->Wait();
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its job succeeded: " << status;
                    EXPECT_TRUE(PatchRebuilds(other->files / "a.iso", other->files / "ab.delta", other->files / "b.iso"));
                };
                return e;
            }};
}

// An "Xdelta.exe" that someone else could have put beside the program (a
// script that would leave PWNED behind): the built-in encoder is used.
Row UntrustedExternal(std::string name, std::function<void(Scene&)> plant, bool needsRoot = false)
{
    Row row = MakeSucceeds(std::move(name), [](Scene& s) {
        ASSERT_EQ(s.encoderPath, s.WorkFolder() + "Xdelta.exe") << "built-in chosen at start-up";
        PutInputs(s);
        MakeFields(s);
    });
    row.beforeStartUp = plant;
    row.needsRoot = needsRoot;
    return row;
}

void PutPlantedEncoder(Scene& s, const std::string& name, mode_t mode)
{
    WriteFile(s.program / name, "#!/bin/sh\ntouch '" + s.files / "PWNED" + "'\n");
    ::chmod((s.program / name).c_str(), mode);
}

// A folder outside the recorded ones, kept until the scene ends: what the
// other user does in there is his business, not a change made by the job.
std::string KeptFolder(Scene& s)
{
    auto folder = std::make_shared<test::TempDir>();
    s.keep.push_back(folder);
    ::chmod(folder->path().c_str(), 0755);
    return folder->path();
}

// "Xdelta.exe" beside the program is a link to <kept>/pub/tools/xdelta3, a
// copy of the stock encoder; pub is made with `pubMode`.
std::string PutLinkIntoPub(Scene& s, mode_t pubMode)
{
    const std::string pub = KeptFolder(s) + "pub";
    ::mkdir(pub.c_str(), pubMode);
    ::chmod(pub.c_str(), pubMode);
    ::mkdir((pub + "/tools").c_str(), 0755);
    PutEncoder(pub + "/tools/xdelta3");
    EXPECT_EQ(::symlink((pub + "/tools/xdelta3").c_str(), (s.program / "Xdelta.exe").c_str()), 0);
    return pub;
}

// The other user renames pub/tools and puts a tools of his own in its place,
// whose xdelta3 leaves PWNED in pub.
void SwapTools(const std::string& pub)
{
    const std::string script = "#!/bin/sh\ntouch '" + pub + "/PWNED'\n";
    EXPECT_TRUE(RunAsUser(kOtherUser, [&] {
        const bool ok = ::rename((pub + "/tools").c_str(), (pub + "/tools.old").c_str()) == 0 &&
                        ::mkdir((pub + "/tools").c_str(), 0755) == 0;
        if (ok) {
            WriteFile(pub + "/tools/xdelta3", script);
            ::chmod((pub + "/tools/xdelta3").c_str(), 0755);
        }
        return std::string(ok ? "" : "x");
    }) == std::string()) << "the other user swaps pub/tools";
}

// The row also checks that nothing of pub ran.
Row NothingOfPubRuns(Row row)
{
    auto expect = row.expect;
    row.expect = [expect](const Scene& s) {
        Expected e = expect(s);
        auto extra = e.extra;
        e.extra = [extra](const Scene& s) {
            if (extra)
                extra(s);
            EXPECT_FALSE(test::Exists(std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "pub/PWNED"))
                << "the other user's program ran as this user";
        };
        return e;
    };
    return row;
}

std::vector<Row> Rows()
{
    std::vector<Row> rows = {
        // The external encoder chosen at start-up is gone when the job runs:
        // the built-in one is written, but the script names the missing file.
        {"ExternalRemovedAfterStart", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             MakeFields(s);
             ::unlink((s.program / "Xdelta.exe").c_str());
         },
         [](const Scene& s) {
             Expected e{{{"'" + s.program / "Xdelta.exe" + kNotRunnable, "提示", kInfo}}, std::nullopt, true,
                        kWorkAfterErrorText};
             e.extra = [](const Scene& s) { EXPECT_EQ(s.encoderPath, s.program / "Xdelta.exe"); };
             return e;
         },
         false, true, false, false, [](Scene& s) { PutEncoder(s.program / "Xdelta.exe"); }},
        // Placed beside the program after start-up: nothing is written out,
        // and the built-in path the script names was just cleaned up.
        {"ExternalAddedAfterStart", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             MakeFields(s);
             PutEncoder(s.program / "Xdelta.exe");
         },
         [](const Scene& s) {
             return Expected{{{"'" + s.WorkFolder() + "Xdelta.exe" + kNotRunnable, "提示", kInfo}}, std::nullopt, true};
         }},
        [] {
            Row row = MakeSucceeds("ExternalUsed", [](Scene& s) {
                PutInputs(s);
                MakeFields(s);
            });
            row.beforeStartUp = [](Scene& s) { PutEncoder(s.program / "Xdelta.exe"); };
            return row;
        }(),
        [] {
            Row row = MakeSucceeds("ExternalInCapitals", [](Scene& s) {
                ASSERT_EQ(s.encoderPath, s.program / "XDELTA.EXE");
                PutInputs(s);
                MakeFields(s);
            });
            row.beforeStartUp = [](Scene& s) { PutEncoder(s.program / "XDELTA.EXE"); };
            return row;
        }(),
        [] {
            Row row = MakeSucceeds("FolderNamedLikeTheEncoder", [](Scene& s) {
                ASSERT_EQ(s.encoderPath, s.WorkFolder() + "Xdelta.exe");
                PutInputs(s);
                MakeFields(s);
            });
            row.beforeStartUp = [](Scene& s) { ::mkdir((s.program / "Xdelta.exe").c_str(), 0755); };
            return row;
        }(),
        [] {
            Row row = EncoderComplains(
                "ExternalNotRunnable", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    MakeFields(s);
                },
                [](const Scene& s) { return "'" + s.program / "Xdelta.exe" + kNotRunnable; });
            row.beforeStartUp = [](Scene& s) { PutEncoder(s.program / "Xdelta.exe", 0644); };
            auto expect = row.expect;
            row.expect = [expect](const Scene& s) {
                Expected e = expect(s);
                e.workAfter = std::set<std::string>{"vandrel.lock"};  // an external one lies beside the program
                return e;
            };
            return row;
        }(),
        UntrustedExternal("ExternalWritableByOthers", [](Scene& s) { PutPlantedEncoder(s, "Xdelta.exe", 0777); }),
        UntrustedExternal("ExternalInCapitalsWritableByGroup", [](Scene& s) { PutPlantedEncoder(s, "xDELTA.exe", 0775); }),
        UntrustedExternal("ExternalInAProgramFolderOthersCanWrite",
                          [](Scene& s) {
                              PutPlantedEncoder(s, "Xdelta.exe", 0755);
                              ::chmod(s.program.path().c_str(), 01777);
                          }),
        UntrustedExternal("ExternalOfAnotherUser",
                          [](Scene& s) {
                              PutPlantedEncoder(s, "Xdelta.exe", 0755);
                              ASSERT_EQ(::lchown((s.program / "Xdelta.exe").c_str(), kOtherUser, kOtherUser), 0);
                          },
                          true),
        // pub is open to all: the other user swaps tools after start-up.
        [] {
            Row row = UntrustedExternal(
                "ExternalLinkBelowAFolderOpenToAll", [](Scene& s) { PutLinkIntoPub(s, 0777); }, true);
            auto prepare = row.prepare;
            row.prepare = [prepare](Scene& s) {
                prepare(s);
                SwapTools(std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "pub");
            };
            return NothingOfPubRuns(row);
        }(),
        // Chosen at start-up while pub was safe; pub is opened to all and
        // the other user swaps tools before the job: the job's own check
        // sees it, and the built-in encoder runs instead.
        [] {
            Row row = MakeSucceeds("ExternalChangedAfterStart", [](Scene& s) {
                ASSERT_EQ(s.encoderPath, s.program / "Xdelta.exe") << "external chosen at start-up";
                PutInputs(s);
                MakeFields(s);
                const std::string pub = std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "pub";
                ::chmod(pub.c_str(), 0777);
                SwapTools(pub);
            });
            row.beforeStartUp = [](Scene& s) { PutLinkIntoPub(s, 0755); };
            row.needsRoot = true;
            return NothingOfPubRuns(row);
        }(),
        // The script names the file the check passed, not the link beside
        // the program: the complaint shows which.
        [] {
            Row row = EncoderComplains(
                "ExternalNamedByTheFileChecked", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    MakeFields(s);
                },
                [](const Scene& s) {
                    return "'" + std::static_pointer_cast<test::TempDir>(s.keep.at(0))->path() + "pub/tools/xdelta3" +
                           kNotRunnable;
                });
            row.beforeStartUp = [](Scene& s) {
                const std::string pub = PutLinkIntoPub(s, 0755);
                ::chmod((pub + "/tools/xdelta3").c_str(), 0644);
            };
            auto expect = row.expect;
            row.expect = [expect](const Scene& s) {
                Expected e = expect(s);
                e.workAfter = std::set<std::string>{"vandrel.lock"};  // an external one lies beside the program
                return e;
            };
            return row;
        }(),
        // The link leads to a safe file, but anyone could replace the link.
        UntrustedExternal("ExternalLinkInAProgramFolderOpenToAll",
                          [](Scene& s) {
                              const std::string safe = KeptFolder(s) + "xdelta3";
                              PutEncoder(safe);
                              ASSERT_EQ(::symlink(safe.c_str(), (s.program / "Xdelta.exe").c_str()), 0);
                              ::chmod(s.program.path().c_str(), 0777);
                          }),
        KilledMidJob("EncoderKilled", SIGKILL),
        KilledMidJob("EncoderTerminated", SIGTERM),
        // The real encoder on a machine that cannot give it the memory for its
        // source window (the user's own -B through XDELTA here): the job ends
        // with the encoder's line and its sentence, and nothing of it stays.
        // The kernel's out-of-memory killer ends it with SIGKILL instead: the
        // EncoderKilled row.
        {"EncoderOutOfMemory", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             MakeFields(s);
             s.encoderPath = MEMORY_LIMITED_ENCODER;
             s.SetEnv("LIMITED_ENCODER_PROGRAM", s.WorkFolder() + "Xdelta.exe");
             s.SetEnv("LIMITED_ENCODER_BYTES", std::to_string(256 << 20));
             s.SetEnv("XDELTA", "-B 1073741824");
         },
         [](const Scene&) {
             Expected e{{{Explained("xdelta3: malloc: Cannot allocate memory", "malloc: "), "提示", kInfo}},
                        std::nullopt,
                        true,
                        kWorkAfterErrorText};
             e.outputUntouched = true;
             return e;
         }},
        FakeEncoder("EncoderCrashes", {{"FAKE_ENCODER_SIGNAL", "11"}}, [] { return std::string(); }),
        FakeEncoder("MegabytesOnStandardError", {{"FAKE_ENCODER_STDERR_BYTES", "16000000"}},
                    [] { return std::string(79, 'x'); }),
        FakeEncoder("LongFirstLineOnStandardError",
                    {{"FAKE_ENCODER_STDERR", std::string(100000, 'y') + "\r\n"},
                     {"FAKE_ENCODER_STDERR_BYTES", "4000000"},
                     {"FAKE_ENCODER_STATUS", "1"}},
                    // Shown cut to its start and end around a "…".
                    [] { return std::string(149, 'y') + "…" + std::string(150, 'y'); }),
        {"InterpreterMissing", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             MakeFields(s);
         },
         // Nothing of the job that could not start stays in the work folder.
         [](const Scene&) {
             return Expected{{}, "File not found.", false, std::set<std::string>{"vandrel.lock"}};
         },
         false, true, false, true},
        MakeSucceeds("LeftoverScriptIsNeverRun",
                     [](Scene& s) {
                         PutInputs(s);
                         MakeFields(s);
                         WriteFile(s.WorkFolder() + "temp.cmd", "\"/usr/bin/touch\" \"" + s.files / "PWNED" + "\" 2>\"" +
                                                                     s.WorkFolder() + "x.log\"\r\ndel %0\r\n");
                     }),
        MakeSucceeds("CrashedRunLeftovers",
                     [](Scene& s) {
                         PutInputs(s);
                         MakeFields(s);
                         const std::string work = s.WorkFolder();
                         WriteFile(work + "error.log", "stale error\r\n");
                         WriteFile(work + "event.log", "1 \r\n");
                         WriteFile(work + "temp.log", "?");
                         WriteFile(work + "Xdelta.exe", "#!/bin/sh\ntouch '" + s.files / "PWNED" + "'\n");
                         ::chmod((work + "Xdelta.exe").c_str(), 0700);
                     }),
        EncoderComplains("CrashedRunLeftoversBeforeAFailingJob", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             WriteFile(s.files / "p.delta", "not a patch");
                             WriteFile(s.WorkFolder() + "error.log", "stale error\r\n");
                             WriteFile(s.WorkFolder() + "event.log", "0 \r\n");
                         },
                         [](const Scene&) {
                             return Explained("xdelta3: not a VCDIFF input: XD3_INVALID_INPUT", "not a VCDIFF input");
                         }),
        TwoCopiesAtOnce(),
    };
    return rows;
}

class Encoder : public ::testing::TestWithParam<Row> {};

TEST_P(Encoder, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, Encoder, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
