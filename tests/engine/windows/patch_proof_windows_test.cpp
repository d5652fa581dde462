// Made patches tried before they are kept, and apply's digest checks beside
// the decoder, with cmd.exe and the Windows encoder: the decoder reads the
// held patch as its standard input and writes into a pipe that is read
// behind it, so nothing it rebuilds is ever stored.

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::ReadFile;
using wintest::WriteFile;

const std::string kNotProven = " 校验失败：制作出的补丁无法还原目标文件，补丁未保存";
const std::string kOutputMismatch = " 校验失败：还原出的文件与补丁记录的目标文件不同";

std::string Fixture(const std::string& name)
{
    std::string path = "Z:" ARMOR_FIXTURES "/" + name;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::pair<std::string, std::string>> shown;  // text, caption
    // The stop is requested once this file exists.
    std::string stopOnceExists;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        shown.emplace_back(text, caption);
        return (flags & kMbYesNo) ? kIdYes : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
    bool StopRequested() override { return !stopOnceExists.empty() && Exists(stopOnceExists); }
};

struct Scene {
    wintest::TempDir temp;
    wintest::TempDir base;
    std::string work = GetWorkFolder(temp.path());
    std::string files = base / "files\\";

    Scene() { wintest::MakeFolder(files); }
    std::string Copy(const std::string& fixture, const std::string& as)
    {
        WriteFile(files + as, ReadFile(Fixture(fixture)));
        return files + as;
    }
    Page Run(bool apply, const std::string& a, const std::string& b, const std::string& c,
             const std::string& encoder = {}, const std::string& stopOnceExists = {})
    {
        Page page;
        page.fields[0] = a;
        page.fields[1] = b;
        page.fields[2] = c;
        page.stopOnceExists = stopOnceExists;
        const CommandContext context{base.path(), encoder.empty() ? work + "Xdelta.exe" : encoder, temp.path()};
        apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);
        return page;
    }
    void ExpectNothingLeft() const
    {
        EXPECT_TRUE(wintest::TemporaryOutputsIn(files).empty());
        for (const char* scratch : {"temp.cmd", "error.log", "event.log", "proof.tmp", "output.note", "proof.cmd",
                                    "proof-error.log", "proof-event.log"})
            EXPECT_FALSE(Exists(work + scratch)) << scratch;
    }
};

// The stand-in encoder writes only the first bytes of a patch and ends well,
// and as a decoder of it writes nothing: a patch that rebuilds no target.
TEST(WindowsProof, PatchThatDoesNotRebuildTheTargetIsNeverKept)
{
    Scene scene;
    wintest::ScopedEnv magicOnly("FAKE_ENCODER_OUTPUT_HEX", std::string("D6C3C400"));
    const std::string original = scene.Copy("old.bin", "old.bin");
    const std::string target = scene.Copy("new.bin", "new.bin");
    const std::string patch = scene.files + "fix.delta";
    WriteFile(patch, "the patch made yesterday");
    const Page page = scene.Run(false, original, target, patch, wintest::FakeEncoder());
    ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the report";
    EXPECT_EQ(page.shown[1], std::make_pair(patch + kNotProven, std::string("提示")));
    EXPECT_EQ(ReadFile(patch), "the patch made yesterday");
    scene.ExpectNothingLeft();
}

TEST(WindowsProof, StopWhileTheMadePatchIsTriedLeavesNothing)
{
    Scene scene;
    const std::string original = scene.Copy("old.bin", "old.bin");
    const std::string target = scene.Copy("new.bin", "new.bin");
    const std::string patch = scene.files + "fix.delta";
    WriteFile(patch, "the patch made yesterday");
    // The decoder's script exists only while the patch is tried.
    const Page page = scene.Run(false, original, target, patch, {}, scene.work + "proof.cmd");
    ASSERT_EQ(page.shown.size(), 2u);
    EXPECT_EQ(page.shown[1], std::make_pair(patch + " 任务已取消", std::string("信息")));
    EXPECT_EQ(ReadFile(patch), "the patch made yesterday");
    EXPECT_EQ(page.fields[0], original) << "the fields keep their texts";
    scene.ExpectNothingLeft();
}

TEST(WindowsProof, ApplyChecksTheDigestsBesideTheDecoder)
{
    struct Case {
        const char* patch;
        bool fakeDecoder;     // writes nothing, and ends well
        std::string notice;  // after the output's name; empty: applied
    };
    const Case cases[] = {
        {"armored.delta", false, ""},
        {"armored.delta", true, kOutputMismatch},
        {"not-armored.delta", false, ""},
    };
    for (const Case& c : cases) {
        Scene scene;
        const std::string original = scene.Copy("old.bin", "old.bin");
        const std::string patch = scene.Copy(c.patch, "p.delta");
        const std::string output = scene.files + "rebuilt.bin";
        WriteFile(output, "precious bytes");
        const Page page = scene.Run(true, original, patch, output, c.fakeDecoder ? wintest::FakeEncoder() : "");
        ASSERT_EQ(page.shown.size(), 2u) << c.patch;
        if (c.notice.empty()) {
            EXPECT_EQ(page.shown[1].first, output + " 应用补丁成功！");
            EXPECT_EQ(ReadFile(output), ReadFile(Fixture("new.bin")));
        } else {
            EXPECT_EQ(page.shown[1], std::make_pair(output + c.notice, std::string("提示")));
            EXPECT_EQ(ReadFile(output), "precious bytes");
        }
        scene.ExpectNothingLeft();
    }
}

} // namespace
} // namespace vandrel
