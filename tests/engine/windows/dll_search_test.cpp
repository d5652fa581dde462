// A DLL planted beside the program is never loaded: bcrypt.dll, which is no
// KnownDLL, comes from the system folder only. Wine loads its own built-in
// DLLs first; WINEDLLOVERRIDES=bcrypt=n,b makes it look beside the program
// first, as Windows does for any DLL that is not a KnownDLL. Wine takes that
// variable from the environment the first Wine process was started with, not
// from a changed Win32 environment, so scripts/test-windows.sh sets it.

#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::TempDir;

// Run by the test below: makes a temporary output, which takes random bytes.
TEST(WindowsDllSearchHelper, MakesATemporaryOutput)
{
    const char* folder = std::getenv("PLANTED_DLL_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "only run by WindowsDllSearch.BcryptPlantedBesideTheProgramIsNeverLoaded";
    std::string reason;
    const auto made = platform::CreateFileBeside(std::string(folder) + "out.iso", reason);
    ASSERT_TRUE(made) << reason;
}

int RunCopy(const std::string& program, const char* filter)
{
    windows::JobProcess process;
    const std::wstring application = windows::WideFromAnsi(program);
    if (!process.Start(application, windows::QuotedArgument(application) + L" --gtest_filter=" +
                                        windows::WideFromAnsi(filter)))
        return -1;
    const auto code = process.Wait({});
    return code ? *code : -1;
}

TEST(WindowsDllSearch, BcryptPlantedBesideTheProgramIsNeverLoaded)
{
    TempDir dir;
    const std::string copy = dir / "vandrel_copy.exe";
    ASSERT_TRUE(CopyFileW(windows::WideFromAnsi(wintest::ThisProgram()).c_str(), windows::WideFromAnsi(copy).c_str(), TRUE));
    ASSERT_TRUE(CopyFileW(windows::WideFromAnsi(platform::ProgramFolder() + "planted\\bcrypt.dll").c_str(),
                          windows::WideFromAnsi(dir / "bcrypt.dll").c_str(), TRUE));
    wintest::ScopedEnv marker("PLANTED_DLL_MARKER", dir / "loaded");
    wintest::ScopedEnv folder("PLANTED_DLL_FOLDER", dir.path());

    // The control: a program that imports bcrypt.dll statically, as this one
    // once did, loads the planted copy.
    const std::string importer = dir / "bcrypt_importer.exe";
    ASSERT_TRUE(CopyFileW(windows::WideFromAnsi(platform::ProgramFolder() + "planted\\bcrypt_importer.exe").c_str(),
                          windows::WideFromAnsi(importer).c_str(), TRUE));
    const int importerStatus = wintest::Run(importer, {});
    if (!Exists(dir / "loaded"))
        GTEST_SKIP() << "this system loads no bcrypt.dll from the program's folder, so planting cannot be shown "
                        "(under Wine, start the tests with WINEDLLOVERRIDES holding bcrypt=n,b)";
    EXPECT_EQ(importerStatus, 1) << "the planted BCryptGenRandom fails";
    DeleteFileW(windows::WideFromAnsi(dir / "loaded").c_str());

    EXPECT_EQ(RunCopy(copy, "WindowsDllSearchHelper.MakesATemporaryOutput"), 0) << "random bytes from the system's bcrypt";
    EXPECT_FALSE(Exists(dir / "loaded")) << "the planted bcrypt.dll ran in the program";
    EXPECT_EQ(wintest::TemporaryOutputsIn(dir.path()).size(), 1u);
}

} // namespace
} // namespace vandrel
