// Bad and unusual input files: missing, folders, unreadable, empty, tiny,
// over 4 GiB, relative, names with every character a shell or the job
// script could take for its own, line breaks, and paths over PATH_MAX.

#include "row_helpers.h"
#include "scene.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

// A sparse file of 4 GiB and a bit, with a few bytes written near its end.
void SparseOver4GiB(const std::string& path)
{
    constexpr off_t kSize = (off_t{4} << 30) + 12345;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ASSERT_EQ(::pwrite(fd, "tail bytes", 10, kSize - 100), 10);
    ::close(fd);
}

// Makes folders below `root` until the path is over 4096 bytes long and
// returns that folder (ending in '/'). The chain is made step by step, as no
// single system call takes such a path.
std::string DeepFolder(const std::string& root)
{
    const std::string segment(200, 'd');
    std::string path = root;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    while (path.size() <= 4200) {
        ::mkdirat(fd, segment.c_str(), 0755);
        const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += segment + "/";
    }
    ::close(fd);
    return path;
}

// Writes `bytes` into a file in a folder too deep for one path.
void WriteDeep(const std::string& root, const std::string& deep, const std::string& name, const std::string& bytes)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string rest = deep.substr(root.size());
    for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
        const int next = ::openat(fd, rest.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
}

// Names that mean something to a shell, to cmd.exe or to the job script.
struct OddName {
    const char* label;
    std::string part;
};

const OddName kOddNames[] = {
    {"Blanks", "  old image  "},
    {"Quotes", "say \"hi\" '"},
    {"Percent", "100%PATH% %0 %%"},
    {"CommandSubstitution", "$(touch PWNED)"},
    {"Backquotes", "`touch PWNED`"},
    {"ShellOperators", ";&|<>()^!*?[a]~"},
    {"Chinese", "新建 文件夹"},
    {"InvalidUtf8", "\xff\xfe\xc3(\x80"},
};

std::vector<Row> Rows()
{
    std::vector<Row> rows = {
        Refused("MissingOriginal", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "absent.iso", s.files / "new.iso", s.files / "p.delta");
                },
                [](const Scene& s) { return "原始文件 " + s.fields[0] + " 文件不存在！"; }),
        Refused("MissingTarget", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files / "absent.iso", s.files / "p.delta");
                },
                [](const Scene& s) { return "目标文件 " + s.fields[1] + " 文件不存在！"; }),
        Refused("MissingPatch", Command::Apply,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files / "absent.delta", s.files / "out.iso");
                },
                [](const Scene& s) { return "补丁文件 " + s.fields[1] + " 文件不存在！"; }),
        Refused("OriginalIsAFolder", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    ::mkdir((s.files / "folder.iso").c_str(), 0755);
                    s.Fill(s.files / "folder.iso", s.files / "new.iso", s.files / "p.delta");
                },
                [](const Scene& s) { return "原始文件 " + s.fields[0] + " 文件不存在！"; }),
        Refused("PatchIsAFolder", Command::Apply,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files.path(), s.files / "out.iso");
                },
                [](const Scene& s) { return "补丁文件 " + s.fields[1] + " 文件不存在！"; }),
        Refused("OnlyBlanks", Command::Apply,
                [](Scene& s) {
                    PutInputs(s);
                    s.Fill("   ", s.files / "new.iso", s.files / "out.iso");
                },
                [](const Scene&) { return std::string("原始文件     文件不存在！"); }),
        EncoderComplains("UnreadableOriginal", Command::Make,
                         [](Scene& s) {
                             PutInputs(s);
                             ::chmod((s.files / "old.iso").c_str(), 0);
                             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: read: " + s.fields[0] + ": Permission denied";
                         },
                         true),
        EncoderComplains("UnreadableTarget", Command::Make,
                         [](Scene& s) {
                             PutInputs(s);
                             ::chmod((s.files / "new.iso").c_str(), 0);
                             s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: read: " + s.fields[1] + ": Permission denied";
                         },
                         true),
        EncoderComplains("UnreadablePatch", Command::Apply,
                         [](Scene& s) {
                             PutInputs(s);
                             StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                             ::chmod((s.files / "p.delta").c_str(), 0);
                             s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
                         },
                         [](const Scene& s) {
                             return "xdelta3: file open failed: read: " + s.fields[1] + ": Permission denied";
                         },
                         true),
        MakeSucceeds("EmptyOriginal",
                     [](Scene& s) {
                         PutInputs(s);
                         WriteFile(s.files / "old.iso", "");
                         s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                     }),
        MakeSucceeds("EmptyTarget",
                     [](Scene& s) {
                         PutInputs(s);
                         WriteFile(s.files / "new.iso", "");
                         s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                     }),
        MakeSucceeds("BothEmpty",
                     [](Scene& s) {
                         WriteFile(s.files / "old.iso", "");
                         WriteFile(s.files / "new.iso", "");
                         s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                     }),
        ApplySucceeds("EmptyOriginalApplied",
                      [](Scene& s) {
                          PutInputs(s);
                          WriteFile(s.files / "old.iso", "");
                          StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                          s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
                      },
                      "new.iso"),
        MakeSucceeds("FewBytes",
                     [](Scene& s) {
                         WriteFile(s.files / "old.iso", "abc");
                         WriteFile(s.files / "new.iso", "abXcd");
                         s.Fill(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                     }),
        ApplySucceeds("FewBytesApplied",
                      [](Scene& s) {
                          WriteFile(s.files / "old.iso", "abc");
                          WriteFile(s.files / "new.iso", "abXcd");
                          StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                          s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
                      },
                      "new.iso"),
        // Encoding a 4 GiB target takes over a minute here; a sparse original
        // of that size with a small target shows the large-file handling.
        MakeSucceeds("OriginalOver4GiB",
                     [](Scene& s) {
                         SparseOver4GiB(s.files / "big.iso");
                         WriteFile(s.files / "new.iso", test::RandomBytes(4096, 3));
                         s.Fill(s.files / "big.iso", s.files / "new.iso", s.files / "p.delta");
                     }),
        ApplySucceeds("OriginalOver4GiBApplied",
                      [](Scene& s) {
                          SparseOver4GiB(s.files / "big.iso");
                          WriteFile(s.files / "new.iso", test::RandomBytes(4096, 3));
                          StockPatch(s.files / "big.iso", s.files / "new.iso", s.files / "p.delta");
                          s.Fill(s.files / "big.iso", s.files / "p.delta", s.files / "out.iso");
                      },
                      "new.iso"),
        // Packed files are delta-coded as they are: no notice, no decompressor
        // started, and the stock encoder without its own unpacking (-D -R)
        // reads the same patch.
        [] {
            Row row = MakeSucceeds("GzipInputs", [](Scene& s) {
                PutGzipInputs(s);
                PutRecordingGzipFirstOnPath(s);
                s.Fill(s.files / "old.iso.gz", s.files / "new.iso.gz", s.files / "p.delta");
            });
            row.expect = [](const Scene& s) {
                Expected e{{{s.fields[2] + " 补丁制作成功", "信息", kInfo}}, std::nullopt, true};
                e.extra = [](const Scene& s) {
                    EXPECT_EQ(RecordedGzipStarts(s), "");
                    test::TempDir out;
                    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-D", "-R", "-d", "-s", s.files / "old.iso.gz",
                                                                     s.OutputPath(), out / "by-stock.gz"}),
                              0);
                    EXPECT_EQ(FileFingerprint(out / "by-stock.gz"), FileFingerprint(s.files / "new.iso.gz"));
                };
                return e;
            };
            return row;
        }(),
        ApplySucceeds("GzipInputsApplied",
                      [](Scene& s) {
                          PutGzipInputs(s);
                          ASSERT_EQ(test::RunProgram(test::kStockXdelta3,
                                                     {"-f", "-D", "-R", "-e", "-s", s.files / "old.iso.gz",
                                                      s.files / "new.iso.gz", s.files / "p.delta"}),
                                    0);
                          PutRecordingGzipFirstOnPath(s);
                          s.Fill(s.files / "old.iso.gz", s.files / "p.delta", s.files / "out.gz");
                      },
                      "new.iso.gz"),
        MakeSucceeds("RelativePathsAgainstTheProgramFolder",
                     [](Scene& s) {
                         ::mkdir((s.program / "sub").c_str(), 0755);
                         WriteInputs(s, s.program / "sub/old.iso", s.program / "new.iso");
                         // The same names in the current folder must play no part.
                         WriteFile(s.files / "new.iso", "decoy");
                         s.Fill("sub/old.iso", "./new.iso", "sub/../p.delta");
                     }),
        Refused("RelativePathMissingFromTheProgramFolder", Command::Make,
                [](Scene& s) {
                    PutInputs(s);  // in the current folder only
                    s.Fill("old.iso", "new.iso", "p.delta");
                },
                [](const Scene&) { return std::string("原始文件 old.iso 文件不存在！"); }),
        Refused("LineFeedInOriginal", Command::Make,
                [](Scene& s) {
                    PutInputs(s, "old\n.iso");
                    s.Fill(s.files / "old\n.iso", s.files / "new.iso", s.files / "p.delta");
                },
                [](const Scene&) { return std::string("文件路径中不能含有换行符"); }),
        Refused("CarriageReturnInTarget", Command::Make,
                [](Scene& s) {
                    PutInputs(s, "old.iso", "new\r.iso");
                    s.Fill(s.files / "old.iso", s.files / "new\r.iso", s.files / "p.delta");
                },
                [](const Scene&) { return std::string("文件路径中不能含有换行符"); }),
        Refused("LineBreakInOutput", Command::Apply,
                [](Scene& s) {
                    PutInputs(s);
                    StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
                    s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out\r\necho PWNED.iso");
                },
                [](const Scene&) { return std::string("文件路径中不能含有换行符"); }),
        // No system call takes a path over PATH_MAX: the file cannot be
        // reached by that name, so it counts as missing.
        Refused("OriginalPathOver4096Bytes", Command::Make,
                [](Scene& s) {
                    PutInputs(s);
                    const std::string deep = DeepFolder(s.files.path());
                    WriteDeep(s.files.path(), deep, "old.iso", test::ReadFile(s.files / "old.iso"));
                    s.Fill(deep + "old.iso", s.files / "new.iso", s.files / "p.delta");
                },
                [](const Scene& s) { return "原始文件 " + s.fields[0] + " 文件不存在！"; }),
        // xdelta3 itself cuts its message about such a path and pads it with
        // bytes from its own memory; the user sees that first line, and the
        // job never counts as a success.
        {"OutputPathOver4096Bytes", Command::Make,
         [](Scene& s) {
             PutInputs(s);
             s.Fill(s.files / "old.iso", s.files / "new.iso", DeepFolder(s.files.path()) + "p.delta");
         },
         [](const Scene& s) {
             Expected e{{}, std::nullopt, true, kWorkAfterErrorText};
             const std::string start = "xdelta3: file open failed: write: " + s.fields[2].substr(0, 200);
             e.checkMessages = [start](const std::vector<Message>& messages) {
                 ASSERT_EQ(messages.size(), 1u);
                 EXPECT_EQ(messages[0].text.substr(0, start.size()), start);
                 EXPECT_EQ(messages[0].caption, "提示");
                 EXPECT_EQ(messages[0].flags, kInfo);
             };
             return e;
         }},
    };
    for (const OddName& odd : kOddNames) {
        const std::string original = "old " + odd.part + ".iso";
        const std::string target = "new " + odd.part + ".iso";
        rows.push_back(MakeSucceeds(std::string("Make") + odd.label, [=](Scene& s) {
            ::mkdir((s.files / odd.part).c_str(), 0755);
            WriteInputs(s, s.files / odd.part + "/" + original, s.files / target);
            s.Fill(s.files / odd.part + "/" + original, s.files / target, s.files / odd.part + "/" + target + ".delta");
        }));
        rows.push_back(ApplySucceeds(
            std::string("Apply") + odd.label,
            [=](Scene& s) {
                WriteInputs(s, s.files / original, s.files / target);
                StockPatch(s.files / original, s.files / target, s.files / "p.delta");
                WriteFile(s.files / ("p" + odd.part + ".delta"), test::ReadFile(s.files / "p.delta"));
                s.Fill(s.files / original, s.files / ("p" + odd.part + ".delta"), s.files / ("out " + odd.part));
            },
            target));
    }
    return rows;
}

class Inputs : public ::testing::TestWithParam<Row> {};

TEST_P(Inputs, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, Inputs, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
