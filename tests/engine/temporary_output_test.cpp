// The file the encoder writes into: where and how it is made, put in place
// and removed.

#include "engine/temporary_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// lstat reads the entry itself rather than following a link; 07777 keeps the permission bits
// together with the set-id and sticky bits.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A failed Create becomes a test failure that shows its reason; the nullopt is still returned, so
// callers must check it before use.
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
    // Two creations for the same output must give two distinct empty files, each named after the
    // output with six alphanumeric characters, and neither may create the output itself.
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
    // With a relative output such as "-c", the temporary path stays relative and starts with the
    // output's name.
    EXPECT_TRUE(relative->path().starts_with("-c.vandrel-")) << "relative stays relative: " << relative->path();
}

TEST(TemporaryOutput, PutInPlaceReplacesTheOutputKeepingItsPermissionBits)
{
    TempDir dir;
    WriteFile(dir / "out.iso", "old");
    ::chmod((dir / "out.iso").c_str(), 0640);
    std::optional<TemporaryOutput> made = Make(dir / "out.iso");
    ASSERT_TRUE(made);
    // The existing output's mode, 0640, is given to the temporary file when it is created, before
    // any bytes are written.
    EXPECT_EQ(ModeOf(made->path()), 0640u);
    WriteFile(made->path(), "new");
    EXPECT_EQ(ReadFile(dir / "out.iso"), "old") << "untouched until the new file is complete";
    const std::string path = made->path();
    made->PutInPlace();
    // Destroying the object after PutInPlace must leave the renamed file alone, and the output
    // must read "new".
    made.reset();
    EXPECT_EQ(ReadFile(dir / "out.iso"), "new");
    EXPECT_EQ(ModeOf(dir / "out.iso"), 0640u);
    EXPECT_FALSE(Exists(path));
}

TEST(TemporaryOutput, ANewOutputGetsTheModeOfANewFile)
{
    TempDir dir;
    // Under umask 022 a new file gets 0666 & ~022 = 0644. The old umask is put back right after
    // Create, so later tests are not affected.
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
        // A second Remove, with the file already gone, must be harmless.
        made->Remove();
    }
    std::string dropped;
    {
        std::optional<TemporaryOutput> made = Make(dir / "out.iso");
        ASSERT_TRUE(made);
        dropped = made->path();
    }
    // Dropping the object without PutInPlace or Remove deletes the temporary file as well, and the
    // old output is kept.
    EXPECT_FALSE(Exists(dropped)) << "an error on the way removes it too";
    EXPECT_EQ(ReadFile(dir / "out.iso"), "old");
}

TEST(TemporaryOutput, ALongNameIsShortenedToFitAndATooLongOneFails)
{
    TempDir dir;
    const std::string name(250, 'n');
    std::optional<TemporaryOutput> made = Make(dir / name);
    ASSERT_TRUE(made);
    // 250 characters plus ".vandrel-", six characters and ".tmp" would come to 269, so the name is
    // shortened until the last path part is exactly 255 bytes.
    EXPECT_EQ(made->path().size() - dir.path().size(), 255u);

    std::string reason;
    // A 256-character output name cannot exist at all, so Create fails with the system's text for
    // an overlong name.
    EXPECT_FALSE(TemporaryOutput::Create(dir / std::string(256, 'n'), reason));
    EXPECT_EQ(reason, "File name too long");
}

TEST(TemporaryOutput, FailureGivesTheSystemsEnglishWords)
{
    TempDir dir;
    std::string reason;
    EXPECT_FALSE(TemporaryOutput::Create(dir / "missing/out.iso", reason));
    EXPECT_EQ(reason, "No such file or directory");
    // The line has the same shape as the encoder's own failed-write message, so it can be
    // explained by the same table.
    EXPECT_EQ(OutputOpenFailedLine(dir / "missing/out.iso", reason),
              "xdelta3: file open failed: write: " + dir / "missing/out.iso" + ": No such file or directory");
}

} // namespace
} // namespace vandrel
