// The file the encoder writes into: where and how it is made, put in place
// and removed.

#include "engine/job/temporary_output.h"
#include "acl_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include "engine/platform/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::optional<TemporaryOutput> Make(const std::string& output)
{
    std::string reason;
    std::optional<TemporaryOutput> made = TemporaryOutput::Create(output, reason);
    EXPECT_TRUE(made) << reason;
    return made;
}

TEST(TemporaryOutput, IsANewEmptyFileBesideTheOutputNamedAfterIt)
{
    TempDir dir;
    std::optional<TemporaryOutput> first = Make(dir / "out.iso");
    std::optional<TemporaryOutput> second = Make(dir / "out.iso");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->path().starts_with(dir.path()));
    EXPECT_TRUE(std::regex_match(first->path().substr(dir.path().size()),
                                 std::regex(R"(out\.iso\.vandrel-[A-Za-z0-9]{6}\.tmp)")))
        << first->path();
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(ReadFile(first->path()), "");
    EXPECT_FALSE(Exists(dir / "out.iso"));

    test::ScopedCurrentFolder cwd(dir.path());
    std::optional<TemporaryOutput> relative = Make("-c");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->path().starts_with("-c.vandrel-")) << "relative stays relative: " << relative->path();
}

// What holds the file and its folder is handed to the job's encoder only on
// purpose (by number): any other program this process starts never gets it.
TEST(TemporaryOutput, ItsDescriptorsCloseOnExec)
{
    TempDir dir;
    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ASSERT_TRUE(made);
    for (const std::intptr_t fd : {made->file().file, made->file().folder}) {
        ASSERT_GE(fd, 0);
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        ASSERT_NE(flags, -1);
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
    }
}

TEST(TemporaryOutput, PutInPlaceReplacesTheOutputKeepingItsPermissionBits)
{
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    ::chmod((dir / "out.iso").c_str(), 0640);
    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ASSERT_TRUE(made);
    EXPECT_EQ(ModeOf(made->path()), 0600u) << "the owner's alone while the encoder writes it";
    WriteFile(made->writerName(), "new");
    EXPECT_EQ(ReadFile(dir / "out.iso"), "old") << "untouched until the new file is complete";
    const std::string path = made->path();
    made->PutInPlace(platform::StampOfFile(dir / "out.iso"));
    made.reset();
    EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
    EXPECT_EQ(ModeOf(dir / "out.iso"), 0640u);
    EXPECT_FALSE(Exists(path));
}

TEST(TemporaryOutput, ANewOutputGetsTheModeOfANewFile)
{
    TempDir dir;
    const mode_t old = ::umask(022);
    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ::umask(old);
    ASSERT_TRUE(made);
    EXPECT_EQ(ModeOf(made->path()), 0644u);
}

TEST(TemporaryOutput, WhatIsNotPutInPlaceIsRemoved)
{
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    std::string removed;
    {
        std::optional<TemporaryOutput> made = Make(dir / "out.iso");
        ASSERT_TRUE(made);
        removed = made->path();
        made->Remove();
        EXPECT_FALSE(Exists(removed));
        made->Remove();
    }
    std::string dropped;
    {
        std::optional<TemporaryOutput> made = Make(dir / "out.iso");
        ASSERT_TRUE(made);
        dropped = made->path();
    }
    EXPECT_FALSE(Exists(dropped)) << "an error on the way removes it too";
    EXPECT_EQ(ReadFile(dir / "out.iso"), "old");
}

TEST(TemporaryOutput, ALongNameIsShortenedToFitAndATooLongOneFails)
{
    TempDir dir;
    // 255 bytes is the longest name the file system takes: it still fits.
    for (const std::size_t length : {250u, 255u}) {
        const std::string name(length, 'n');
        std::optional<TemporaryOutput> made = Make(dir / name);
        ASSERT_TRUE(made) << length;
        EXPECT_EQ(made->path().size() - dir.path().size(), 255u) << length;
        EXPECT_TRUE(made->path().ends_with(".tmp")) << length;
        WriteFile(made->writerName(), "whole");
        made->PutInPlace(std::nullopt);
        EXPECT_EQ(ReadFile(dir / name), "whole") << length;
    }

    std::string reason;
    EXPECT_FALSE(TemporaryOutput::Create(dir / std::string(256, 'n'), reason));
    EXPECT_EQ(reason, "File name too long");
}

TEST(TemporaryOutput, FailureGivesTheSystemsEnglishWords)
{
    TempDir dir;
    std::string reason;
    EXPECT_FALSE(TemporaryOutput::Create(dir / "missing/out.iso", reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(OutputOpenFailedLine(dir / "missing/out.iso", reason),
              "xdelta3: file open failed: write: " + dir / "missing/out.iso" + ": No such file or directory");
}

TEST(TemporaryOutput, ATakenNameIsPassedOverAndWhatHoldsItIsUntouched)
{
    // Whatever someone has put under the name chosen first (a file of their
    // own, a link to a file of the user's) is neither opened nor changed: the
    // next name is taken.
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case c : {Case{"a regular file", false}, Case{"a link", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "victim", "the user's own");
        const std::string planted = dir / "out.iso.vandrel-AAAAAA.tmp";
        if (c.link)
            ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0);
        else
            WriteFile(planted, "planted");
        std::vector<std::string> parts = {"AAAAAA", "BBBBBB"};
        std::size_t next = 0;
        std::string reason;
        std::optional<TemporaryOutput> made =
            TemporaryOutput::Create(dir / "out.iso", reason, [&] { return parts.at(next++); });
        ASSERT_TRUE(made) << reason;
        EXPECT_EQ(made->path(), dir / "out.iso.vandrel-BBBBBB.tmp");
        EXPECT_EQ(next, 2u);
        WriteFile(made->writerName(), "new");
        made->PutInPlace(std::nullopt);
        EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
        EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
        if (!c.link) {
            EXPECT_EQ(ReadFile(planted), "planted");
        }
        struct stat info {};
        ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.link);
    }
}

TEST(TemporaryOutput, TheEncoderWritesTheHeldFileWhateverHappensToItsName)
{
    // Someone who can write to the folder removes the temporary file and puts
    // a link to a file of the user's under its name. Writing by the name the
    // encoder is given reaches the file held open, and the link never takes
    // the output's place.
    TempDir dir;
    WriteFile(dir / "victim", "the user's own");
    WriteFile(dir / "out.iso", "old");
    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ASSERT_TRUE(made);
    ASSERT_EQ(::unlink(made->path().c_str()), 0);
    ASSERT_EQ(::symlink((dir / "victim").c_str(), made->path().c_str()), 0);
    EXPECT_FALSE(made->writerName().starts_with(dir.path())) << made->writerName();
    WriteFile(made->writerName(), "the patched result");
    EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
    try {
        made->PutInPlace(platform::StampOfFile(dir / "out.iso"));
        ADD_FAILURE() << "a replaced temporary file was put in place";
    } catch (const PlatformError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot save the file \"" + dir / "out.iso" + "\". Its temporary file was replaced by another");
    }
    made.reset();
    EXPECT_EQ(ReadFile(dir / "out.iso"), "old");
    EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
    struct stat info {};
    EXPECT_EQ(::lstat((dir.path() + "/victim").c_str(), &info), 0);
}

TEST(TemporaryOutput, TheFolderIsHeldWhileItsNameIsSwapped)
{
    // The output's folder is renamed and a link to another folder put in its
    // place: the file is still made, written and renamed in the folder it was
    // created in.
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "autostart").c_str(), 0755), 0);
    std::optional<TemporaryOutput> made = Make(dir / "adir/game.desktop");
    ASSERT_TRUE(made);
    ASSERT_EQ(::rename((dir / "adir").c_str(), (dir / "adir.real").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "autostart").c_str(), (dir / "adir").c_str()), 0);
    WriteFile(made->writerName(), "result");
    made->PutInPlace(std::nullopt);
    EXPECT_EQ(ReadFile(dir / "adir.real/game.desktop"), "result");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "autostart"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "adir.real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(TemporaryOutput, AReadOnlyOutputIsReplacedAndStaysReadOnly)
{
    // The permissions pass on only once the file is written: a 0444 output
    // must not make the encoder's own file unwritable (checked as a user
    // that permissions bind; root writes anyway).
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    ::chmod((dir / "out.iso").c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        std::string reason;
        std::optional<TemporaryOutput> made = TemporaryOutput::Create(dir / "out.iso", reason);
        if (!made)
            ::_exit(4);
        const int fd = ::open(made->writerName().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, "new", 3) != 3 || ::close(fd) != 0)
            ::_exit(5);
        try {
            made->PutInPlace(platform::StampOfFile(dir / "out.iso"));
        } catch (...) {
            ::_exit(6);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop to another user, 4: not made, 5: not writable, "
                                         "6: not put in place";
    EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
    EXPECT_EQ(ModeOf(dir / "out.iso"), 0444u);
}

TEST(TemporaryOutput, AReplacedOutputsAclPassesOnWhole)
{
    // A named user may write, the owning group may only read; the mask (what
    // `ls` shows as the group bits) is rw-. The group must not gain write.
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    const char* kAcl = "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n";
    acl_t acl = ::acl_from_text(kAcl);
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file((dir / "out.iso").c_str(), ACL_TYPE_ACCESS, acl);
    ::acl_free(acl);
    if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "the test folder's file system keeps no ACLs";
    ASSERT_EQ(set, 0) << std::strerror(errno);
    const std::string before = test::AclText(dir / "out.iso");

    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ASSERT_TRUE(made);
    WriteFile(made->writerName(), "new");
    made->PutInPlace(platform::StampOfFile(dir / "out.iso"));
    EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
    EXPECT_EQ(test::AclText(dir / "out.iso"), before);
    EXPECT_EQ(ModeOf(dir / "out.iso"), 0660u) << "the mask shows as the group bits, as before";
}

// The note a job leaves for its temporary output names the file by device,
// inode and birth: a file made under that name since, which the file system
// may have given the freed inode number, is someone else's and stays.
TEST(TemporaryOutput, TheNoteRemovesOnlyTheFileItWasWrittenFor)
{
    struct NoteCase {
        const char* what;
        std::function<std::string(const std::string& note)> edit;
        bool removed;
    };
    const std::vector<NoteCase> cases = {
        {"as written", [](const std::string& note) { return note; }, true},
        {"another birth with the same inode",
         [](const std::string& note) {
             const std::size_t birth = note.find(' ', note.find(' ') + 1) + 1;
             return note.substr(0, birth) + "1.5" + note.substr(note.find(' ', birth));
         },
         false},
        {"a note from before births were kept",
         [](const std::string& note) {
             const std::size_t birth = note.find(' ', note.find(' ') + 1) + 1;
             return note.substr(0, birth) + note.substr(note.find(' ', birth) + 1);
         },
         true},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string reason;
        std::optional<platform::FileBeside> left = platform::CreateFileBeside(dir / "out.iso", reason);
        ASSERT_TRUE(left) << reason;
        platform::NoteFileBeside(dir / "output.note", *left);
        platform::CloseFileBeside(*left);
        const std::string note = ReadFile(dir / "output.note");
        ASSERT_TRUE(std::regex_match(note, std::regex(R"(\d+ \d+ (\d+\.\d+|-) /.*out\.iso\..*)"))) << note;
        WriteFile(dir / "output.note", c.edit(note));
        platform::RemoveNotedFile(dir / "output.note");
        EXPECT_EQ(Exists(left->path), !c.removed);
        EXPECT_FALSE(Exists(dir / "output.note"));
    }
}

} // namespace
} // namespace vandrel

namespace vandrel {
namespace {

// The owner, mode and bytes of a file: what someone else's file must keep.
std::string Described(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    return std::to_string(info.st_uid) + " " + std::to_string(info.st_mode & 07777) + " " + ReadFile(path);
}

// Names in `folder` that hold a temporary output.
std::vector<std::string> TemporariesIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".vandrel-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// Someone else's file of mode 0666 at `path`; returns how it is described.
std::string PlantOthersFile(const std::string& path)
{
    WriteFile(path, "someone else's");
    ::chmod(path.c_str(), 0666);
    ::lchown(path.c_str(), 65534, 65534);
    return Described(path);
}

// What someone else can do to the names while the job runs, at the two
// moments that matter: before the last look at the names (a move during the
// encoder's run), and between that look and the rename (test hook). Whatever
// they do, the output's name never ends up with someone else's file that the
// job put there or took the permissions of, their file keeps what it had, the
// file the user agreed to replace stays whole, and the temporary goes.
TEST(TemporaryOutput, ANameTakenMeanwhileIsNeverReplacedNorPutInPlace)
{
    enum class Output { New, Agreed };
    enum class When { DuringTheJob, AtTheRename };
    enum class Move { OutputTaken, AgreedFileSwapped, AgreedFileRemoved, TemporarySwapped };
    struct Case {
        const char* what;
        Output output;
        When when;
        Move move;
    };
    const Case cases[] = {
        {"a new output's name taken during the job", Output::New, When::DuringTheJob, Move::OutputTaken},
        {"a new output's name taken at the rename", Output::New, When::AtTheRename, Move::OutputTaken},
        {"the agreed file swapped during the job", Output::Agreed, When::DuringTheJob, Move::AgreedFileSwapped},
        {"the agreed file swapped at the rename", Output::Agreed, When::AtTheRename, Move::AgreedFileSwapped},
        {"the agreed file removed during the job", Output::Agreed, When::DuringTheJob, Move::AgreedFileRemoved},
        {"the agreed file removed at the rename", Output::Agreed, When::AtTheRename, Move::AgreedFileRemoved},
        {"a new output's temporary swapped at the rename", Output::New, When::AtTheRename, Move::TemporarySwapped},
        {"an overwrite's temporary swapped at the rename", Output::Agreed, When::AtTheRename, Move::TemporarySwapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string output = dir / "tool.bin";
        if (c.output == Output::Agreed) {
            WriteFile(output, "the user's old tool");
            ::chmod(output.c_str(), 0640);
        }
        const std::optional<platform::FileStamp> agreed =
            c.output == Output::Agreed ? platform::StampOfFile(output) : std::nullopt;
        ASSERT_EQ(agreed.has_value(), c.output == Output::Agreed);
        std::optional<TemporaryOutput> made = Make(output);
        ASSERT_TRUE(made);
        WriteFile(made->writerName(), "the user's new tool");
        const std::string temporary = made->path();

        std::string othersBefore;
        const auto move = [&] {
            switch (c.move) {
            case Move::OutputTaken:
                othersBefore = PlantOthersFile(output);
                break;
            case Move::AgreedFileSwapped:
                ::rename(output.c_str(), (dir / "moved aside").c_str());
                othersBefore = PlantOthersFile(output);
                break;
            case Move::AgreedFileRemoved:
                ::rename(output.c_str(), (dir / "moved aside").c_str());
                break;
            case Move::TemporarySwapped:
                ::unlink(temporary.c_str());
                othersBefore = PlantOthersFile(temporary);
                break;
            }
        };
        if (c.when == When::DuringTheJob)
            move();
        else
            platform::g_beforeOutputRename = move;
        const std::string usersOld = std::to_string(::geteuid()) + " 416 the user's old tool";

        bool taken = false;
        std::string message;
        try {
            made->PutInPlace(agreed);
        } catch (const OutputTakenError& error) {
            taken = true;
            message = error.what();
        } catch (const PlatformError& error) {
            message = error.what();
        }
        platform::g_beforeOutputRename = nullptr;
        made.reset();

        if (c.move == Move::TemporarySwapped) {
            EXPECT_FALSE(taken) << message;
            EXPECT_EQ(message, "Cannot save the file \"" + output + "\". Its temporary file was replaced by another");
            EXPECT_EQ(Described(temporary), othersBefore) << "their file is back where they put it";
            EXPECT_EQ(Described(output), c.output == Output::Agreed ? usersOld : "nothing");
            continue;
        }
        EXPECT_TRUE(taken) << "no OutputTakenError; said: " << message;
        if (c.move == Move::AgreedFileRemoved) {
            EXPECT_EQ(Described(output), "nothing");
        } else {
            EXPECT_EQ(Described(output), othersBefore) << "their file is left exactly as it was";
        }
        if (c.output == Output::Agreed) {
            EXPECT_EQ(Described(dir / "moved aside"), usersOld);
        }
        EXPECT_TRUE(TemporariesIn(dir.path()).empty());
    }
}

TEST(TemporaryOutput, AnOverwriteKeepsTheAgreedFilesOwnPermissionsEvenWhenItChangedInPlace)
{
    // The agreed file is the same file after an edit in place (same inode):
    // it is replaced, and its permissions at the moment of the rename pass on.
    TempDir dir;
    const std::string output = dir / "tool.bin";
    WriteFile(output, "old");
    const std::optional<platform::FileStamp> agreed = platform::StampOfFile(output);
    std::optional<TemporaryOutput> made = Make(output);
    ASSERT_TRUE(made);
    WriteFile(made->writerName(), "new");
    WriteFile(output, "edited in place");
    ::chmod(output.c_str(), 0604);
    made->PutInPlace(agreed);
    made.reset();
    EXPECT_EQ(ReadFile(output), "new");
    EXPECT_EQ(ModeOf(output), 0604u);
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
}

} // namespace
} // namespace vandrel
