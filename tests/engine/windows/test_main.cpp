// The Windows test programs start as the program does: DLLs from the system folder only.

#include "engine/platform/windows/job_process.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    vandrel::windows::RestrictDllSearch();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
