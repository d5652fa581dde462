// An output in a folder that another local user can write to (a 0777 folder
// without the sticky bit, or a team folder), with that user acting while the
// job runs; and replaced outputs whose permissions must pass on exactly. The
// attacker's moves are made by the encoder itself (a wrapper that acts, then
// runs the stock xdelta3), so each case happens at the same point every time.
// The user's own files (a stand-in for ~/.bashrc, an autostart folder) lie in
// the files folder, which every row checks for changes.

#include "../engine/acl_text.h"
#include "as_other_user.h"
#include "row_helpers.h"
#include "scene.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::WriteFile;

// A folder everyone may write to, sticky bit off, outside the folders a row
// compares: what the attacker leaves there is the attacker's.
std::string MakeSharedFolder(Scene& s)
{
    auto shared = std::make_shared<test::TempDir>();
    ::chmod(shared->path().c_str(), 0777);
    s.keep.push_back(shared);
    const std::string path = shared->path();
    return path.ends_with('/') ? path : path + "/";
}

// The encoder: `attack` (shell lines) runs first, then the stock xdelta3.
void EncoderThatFirst(Scene& s, const std::string& attack)
{
    s.encoderPath = s.program / "xdelta3-with-a-neighbour";
    WriteFile(s.encoderPath, "#!/bin/sh\n" + attack + "\nexec '" + test::kStockXdelta3 + "' \"$@\"\n");
    ::chmod(s.encoderPath.c_str(), 0755);
}

// The apply fields, rebuilding new.iso into `output`.
void ApplyInto(Scene& s, const std::string& output)
{
    PutPatchToApply(s);
    s.fields[2] = output;
}

// Empty when the files folder keeps ACLs, else why not.
std::string NoAcls()
{
    test::TempDir probe;
    acl_t acl = ::acl_from_text("user::rw-\nuser:65534:r--\ngroup::r--\nmask::r--\nother::---\n");
    const int set = ::acl_set_file(probe.path().c_str(), ACL_TYPE_ACCESS, acl);
    const int error = errno;
    ::acl_free(acl);
    return set == 0 ? std::string() : std::string("no ACLs here (") + std::strerror(error) + ")";
}

// The temporary file is replaced while the encoder starts: the job's result
// never goes through what was put there, nor takes the output's place.
Row TemporaryFileReplaced(std::string name, std::string replacement)
{
    return {std::move(name), Command::Apply,
            [replacement](Scene& s) {
                const std::string shared = MakeSharedFolder(s);
                ApplyInto(s, shared + "out.iso");
                WriteFile(s.files / "bashrc", "the user's own settings");
                std::string attack = "for f in '" + shared + "'out.iso.vandrel-*.tmp; do rm -f \"$f\"; " + replacement +
                                     "; done";
                const std::size_t at = attack.find("<victim>");
                if (at != std::string::npos)
                    attack.replace(at, 8, s.files / "bashrc");
                EncoderThatFirst(s, attack);
            },
            [](const Scene& s) {
                Expected e{{},
                           "Cannot save the file \"" + s.fields[2] + "\". Its temporary file was replaced by another.",
                           false};
                e.extra = [](const Scene& s) {
                    EXPECT_TRUE(test::ReadFile(s.files / "bashrc") == "the user's own settings")
                        << "the user's file was written through the planted link";
                    struct stat info {};
                    EXPECT_NE(::lstat(s.fields[2].c_str(), &info), 0) << "nothing took the output's name";
                };
                return e;
            }};
}

// Owner, mode and bytes of a file ("nothing" when there is none).
std::string Described(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    return std::to_string(info.st_uid) + " " + std::to_string(info.st_mode & 07777) + " " + test::ReadFile(path);
}

// Shell lines that put another user's 0666 file at `path`.
std::string PlantOthersFile(const std::string& path)
{
    return "printf 'theirs' > '" + path + "' && chmod 666 '" + path + "' && chown 65534:65534 '" + path + "'";
}

// Another member of a team folder takes the output's name while the job
// runs: the user's result is not saved and the member's file keeps its
// bytes, mode and owner. Before, the job copied the mode of their file onto
// the user's result and renamed it over theirs (a new output) or replaced
// a file the user never agreed to replace.
Row OutputTakenDuringTheJob(std::string name, Command command, bool agreed)
{
    Row row{std::move(name), command,
            [agreed, command](Scene& s) {
                const std::string shared = MakeSharedFolder(s);
                // A team folder: the group's, files made in it inherit the group.
                ::chmod(shared.c_str(), 02777);
                if (command == Command::Apply) {
                    ApplyInto(s, shared + "tool.bin");
                } else {
                    PutInputs(s);
                    s.Fill(s.files / "old.iso", s.files / "new.iso", shared + "tool.bin");
                }
                std::string attack = PlantOthersFile(shared + "tool.bin");
                if (agreed) {
                    WriteFile(s.fields[2], "the user's old tool");
                    ::chmod(s.fields[2].c_str(), 0640);
                    s.answers = {kIdYes};
                    attack = "mv '" + shared + "tool.bin' '" + shared + "moved aside' && " + attack;
                }
                EncoderThatFirst(s, attack);
            },
            [agreed](const Scene& s) {
                Expected e{{Notice(s.fields[2] + " 在任务期间被另一个文件占用，结果未保存")}, std::nullopt, false};
                if (agreed)
                    e.messages.insert(e.messages.begin(),
                                      {s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion});
                e.extra = [agreed](const Scene& s) {
                    const std::string folder = s.fields[2].substr(0, s.fields[2].rfind('/') + 1);
                    EXPECT_EQ(Described(s.fields[2]), "65534 438 theirs") << "their file is left as it was";
                    if (agreed) {
                        EXPECT_EQ(Described(folder + "moved aside"),
                                  std::to_string(::geteuid()) + " 416 the user's old tool");
                    }
                    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                        EXPECT_EQ(entry.path().filename().string().find(".vandrel-"), std::string::npos)
                            << "the temporary output is left: " << entry.path();
                    }
                };
                return e;
            }};
    row.needsRoot = true;  // gives the planted file to another user
    return row;
}

std::vector<Row> Rows()
{
    Row folderSwapped{"OutputFolderSwappedForALinkDuringTheJob", Command::Apply,
                      [](Scene& s) {
                          const std::string shared = MakeSharedFolder(s);
                          ::mkdir((shared + "adir").c_str(), 0755);
                          ::mkdir((s.files / "autostart").c_str(), 0755);
                          ApplyInto(s, shared + "adir/game.desktop");
                          EncoderThatFirst(s, "mv '" + shared + "adir' '" + shared + "adir.real' && ln -s '" +
                                                  s.files / "autostart" + "' '" + shared + "adir'");
                      },
                      [](const Scene& s) {
                          Expected e{{{s.fields[2] + " 应用补丁成功！", "信息", kInfo}}, std::nullopt, true};
                          e.extra = [](const Scene& s) {
                              const std::string real = s.fields[2].substr(0, s.fields[2].rfind("adir/")) + "adir.real";
                              EXPECT_EQ(FileFingerprint(real + "/game.desktop"), FileFingerprint(s.files / "new.iso"))
                                  << "the result lies in the folder the job began in";
                              EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real),
                                                      std::filesystem::directory_iterator()),
                                        1)
                                  << "and nothing else is left there";
                              EXPECT_TRUE(std::filesystem::is_empty(s.files / "autostart"));
                          };
                          return e;
                      }};

    // Permission bits and ACLs of a replaced output pass on once the encoder
    // has finished, never before it opens its file.
    Row readOnly{"ReadOnlyOutputReplacedStaysReadOnly", Command::Apply,
                 [](Scene& s) {
                     PutPatchToApply(s);
                     WriteFile(s.fields[2], "the old output");
                     ::chmod(s.fields[2].c_str(), 0444);
                     s.answers = {kIdYes};
                 },
                 [](const Scene& s) {
                     Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                                 {s.fields[2] + " 应用补丁成功！", "提示", kInfo}},
                                std::nullopt,
                                true};
                     e.extra = [](const Scene& s) {
                         struct stat info {};
                         ASSERT_EQ(::stat(s.fields[2].c_str(), &info), 0);
                         EXPECT_EQ(info.st_mode & 07777, 0444u);
                         EXPECT_EQ(FileFingerprint(s.fields[2]), FileFingerprint(s.files / "new.iso"));
                     };
                     return e;
                 }};
    readOnly.asOtherUser = true;

    Row acl{"ReplacedOutputKeepsItsAclWhole", Command::Apply,
            [](Scene& s) {
                PutPatchToApply(s);
                WriteFile(s.fields[2], "the old output");
                // A named user may write, the owning group may only read;
                // the mask (the group bits `ls` shows) is rw-.
                acl_t list = ::acl_from_text("user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::r--\n");
                ::acl_set_file(s.fields[2].c_str(), ACL_TYPE_ACCESS, list);
                ::acl_free(list);
                s.answers = {kIdYes};
            },
            [](const Scene& s) {
                Expected e{{{s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion},
                            {s.fields[2] + " 应用补丁成功！", "提示", kInfo}},
                           std::nullopt,
                           true};
                e.extra = [](const Scene& s) {
                    EXPECT_EQ(test::AclText(s.fields[2]), "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::r--")
                        << "the group gains no write access";
                    EXPECT_EQ(FileFingerprint(s.fields[2]), FileFingerprint(s.files / "new.iso"));
                };
                return e;
            }};
    acl.skipReason = NoAcls;

    return {
        TemporaryFileReplaced("TemporaryFileReplacedByALinkToTheUsersFile", "ln -s '<victim>' \"$f\""),
        TemporaryFileReplaced("TemporaryFileReplacedByAnotherUsersFile",
                              ": > \"$f\"; chmod 666 \"$f\"; chown 65534:65534 \"$f\""),
        folderSwapped,
        OutputTakenDuringTheJob("NewPatchNameTakenByAnotherUserDuringTheJob", Command::Make, false),
        OutputTakenDuringTheJob("NewOutputNameTakenByAnotherUserDuringTheJob", Command::Apply, false),
        OutputTakenDuringTheJob("AgreedOutputSwappedForAnotherUsersFileDuringTheJob", Command::Apply, true),
        readOnly,
        acl,
    };
}

class SharedFolder : public ::testing::TestWithParam<Row> {};

TEST_P(SharedFolder, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, SharedFolder, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
