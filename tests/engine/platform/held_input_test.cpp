// An input is held by what was opened, checked on the descriptor: whatever
// the name holds by then (a FIFO swapped in after the look at it) is never
// taken for the file, nor waited on.

#include "engine/platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace {

struct ScopedHook {
    explicit ScopedHook(std::function<void()> hook) { platform::g_betweenInputLookAndOpen = std::move(hook); }
    ~ScopedHook() { platform::g_betweenInputLookAndOpen = nullptr; }
};

TEST(HeldInput, IsReadThroughItsNameForJobsWhateverTheFileIsRenamedTo)
{
    test::TempDir files;
    const std::string path = files / "old.bin";
    test::WriteFile(path, "the original");
    std::optional<platform::HeldInput> held = platform::HoldInput(path);
    ASSERT_TRUE(held);
    ASSERT_EQ(std::rename(path.c_str(), (files / "moved.bin").c_str()), 0);
    test::WriteFile(path, "another file under its name");
    EXPECT_EQ(test::ReadFile(held->readerName), "the original");
    platform::ReleaseInput(*held);
    platform::ReleaseInput(*held);  // twice: nothing happens
    EXPECT_EQ(held->file, -1);
}

TEST(HeldInput, AFifoSwappedInAfterTheLookIsNeverHeld)
{
    test::TempDir files;
    const std::string path = files / "old.bin";
    const std::string fifo = files / "fifo";
    test::WriteFile(path, "the original");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ScopedHook swap([&] { ASSERT_EQ(std::rename(fifo.c_str(), path.c_str()), 0); });
    // A FIFO opened for reading without a writer would not block here (the
    // open does not wait), but taken for the file it would hand the encoder
    // something that never ends.
    EXPECT_FALSE(platform::HoldInput(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the swap happened";
}

TEST(HeldInput, OnlyRegularFilesAreHeld)
{
    test::TempDir files;
    EXPECT_FALSE(platform::HoldInput(files / "missing"));
    EXPECT_FALSE(platform::HoldInput(files.path()));
    EXPECT_FALSE(platform::HoldInput(""));
}

} // namespace
} // namespace vandrel
