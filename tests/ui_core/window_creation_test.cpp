// The window's creation: the start clean-up, skipped while another copy holds
// the work folder for a job, and the encoder named in the first status panel.
#include "ui/core/window_creation.h"

#include "engine/job/job_lock.h"
#include "engine/platform/platform.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// The running test's full name: ctest runs each test in its own process, in
// parallel, so the name keeps their folders apart.
std::string CurrentTestName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// A fresh folder below the temporary folder, removed at the end; its path
// ends in a separator, as the engine's folders do.
class ScratchFolder final {
public:
    explicit ScratchFolder(const char* name)
        : m_path(fs::temp_directory_path() / ("vandrel-ui-core-" + CurrentTestName() + "-" + name))
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    std::string path() const { return (m_path / "").string(); }
    void write(const std::string& name) const { std::ofstream(m_path / name) << "x"; }
    // Which of `names` are present.
    std::vector<std::string> present(const std::vector<std::string>& names) const
    {
        std::vector<std::string> found;
        for (const std::string& name : names)
            if (fs::exists(m_path / name))
                found.push_back(name);
        return found;
    }

private:
    fs::path m_path;
};

const std::vector<std::string> kScratchNames = {"Xdelta.exe", "error.log", "event.log", "temp.cmd", "temp.log"};

TEST(WindowCreation, StartCleanUpLeavesOnlyTheJobScript)
{
    ScratchFolder work("work");
    for (const std::string& name : kScratchNames)
        work.write(name);
    CleanWorkFolderAtCreation(work.path());
    EXPECT_EQ(work.present(kScratchNames), std::vector<std::string>{"temp.cmd"});
}

TEST(WindowCreation, StartCleanUpWaitsWhileAnotherCopyRunsAJob)
{
    ScratchFolder work("work");
    for (const std::string& name : kScratchNames)
        work.write(name);
    JobLock other;
    ASSERT_TRUE(other.TryTake(work.path()));
    CleanWorkFolderAtCreation(work.path());
    EXPECT_EQ(work.present(kScratchNames), kScratchNames);
}

#ifndef _WIN32
// A run ended in the middle of a job (SIGKILL, a crash) left its temporary
// output beside the output and its note in the work folder: the next
// window's creation removes the file, unless another copy's job is running.
TEST(WindowCreation, StartCleanUpRemovesTheOutputAKilledRunLeft)
{
    for (const bool otherCopyRuns : {false, true}) {
        SCOPED_TRACE(otherCopyRuns ? "another copy runs a job" : "no other copy");
        ScratchFolder work("work");
        ScratchFolder files("files");
        std::string reason;
        std::optional<platform::FileBeside> left = platform::CreateFileBeside(files.path() + "out.iso", reason);
        ASSERT_TRUE(left) << reason;
        platform::NoteFileBeside(work.path() + std::string(kUnfinishedOutputNoteName), *left);
        platform::CloseFileBeside(*left);  // the run ends without removing it
        JobLock other;
        if (otherCopyRuns) {
            ASSERT_TRUE(other.TryTake(work.path()));
        }
        CleanWorkFolderAtCreation(work.path());
        EXPECT_EQ(fs::exists(left->path), otherCopyRuns);
        EXPECT_EQ(fs::exists(work.path() + std::string(kUnfinishedOutputNoteName)), otherCopyRuns);
    }
}
#endif

TEST(WindowCreation, FirstPanelNamesTheEncoderChosen)
{
    ScratchFolder work("work");
    ScratchFolder program("program");
    EXPECT_EQ(ChooseEncoderStatus(work.path(), program.path()), kBuiltInEncoderStatus);
    EXPECT_EQ(EncoderPath(), work.path() + std::string(kEncoderFileName));

    program.write(std::string(kEncoderFileName));
    EXPECT_EQ(ChooseEncoderStatus(work.path(), program.path()), kExternalEncoderStatus);
    EXPECT_EQ(EncoderPath(), program.path() + std::string(kEncoderFileName));
}

} // namespace
} // namespace vandrel
