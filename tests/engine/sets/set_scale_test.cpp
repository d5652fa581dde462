// A patch set of 10,000 files: a run of its own, as it takes its time under
// the sanitizers on a busy machine.

#include "set_scene.h"

#include <gtest/gtest.h>

namespace vandrel::sets::test {
namespace {

TEST(PatchSetsAtScale, TenThousandFilesWithAFewChanged)
{
    Scene scene;
    Tree originals, targets;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "d" + std::to_string(i % 37) + "/f" + std::to_string(i);
        originals[name] = targets[name] = "file " + std::to_string(i) + "\n";
    }
    targets["d1/f1"] = "changed\n";
    targets["d2/f2"] = RandomBytes(3000, 3);
    WriteTree(scene / "orig", originals);
    WriteTree(scene / "target", targets);
    Page made = scene.Run(false, scene / "orig", scene / "target", scene / "s.zip");
    ASSERT_EQ(made.ending, CommandEnding::Succeeded) << made.Said();
    Page applied = scene.Run(true, scene / "orig", scene / "s.zip", scene / "out");
    ASSERT_EQ(applied.ending, CommandEnding::Succeeded) << applied.Said();
    EXPECT_EQ(ReadTree(scene / "out"), targets);
}

} // namespace
} // namespace vandrel::sets::test
