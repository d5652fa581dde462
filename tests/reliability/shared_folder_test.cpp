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
