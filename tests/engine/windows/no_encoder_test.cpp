// A program that carries no encoder resource: the job stops before anything runs.

#include "engine/platform/errors.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(MissingEncoderResource, ExtractEncoderRaisesResourceNotFound)
{
    wintest::TempDir work;
    wintest::TempDir cwd;
    wintest::ScopedCurrentFolder inCwd(cwd.path());
    try {
        ExtractEncoder(work.path());
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_STREQ(error.what(), "Resource xdelta not found");
    }
    EXPECT_FALSE(wintest::Exists(work / "Xdelta.exe"));
}

} // namespace
} // namespace vandrel
