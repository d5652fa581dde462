// The commands' refusals of outputs that must not be written, on Windows.

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace vandrel {
namespace {

using wintest::Native;
using wintest::WriteFile;

// A page whose fields the test fills; it records every message box.
class RecordingPage final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::pair<std::string, std::string>> messages;  // text, caption

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned) override
    {
        messages.emplace_back(text, caption);
        return kIdNo;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
};

TEST(WindowsCommands, OutputThatIsNoRegularFileOrLiesInTheWorkFolderIsRefused)
{
    wintest::TempDir temp;
    wintest::TempDir base;
    const std::string work = GetWorkFolder(temp.path());
    const std::string original = base / Native(u8"原始.iso");
    const std::string target = base / "target.iso";
    WriteFile(original, "original");
    WriteFile(target, "target");
    wintest::MakeFolder(base / Native(u8"文件夹.delta"));

    struct Case {
        std::string output;
        std::string refusal;
    };
    // An output whose temporary's path would be longer than the encoder can open.
    const std::string deep = base / std::string(MAX_PATH - 20 - base.path().size(), 'd');
    wintest::MakeFolder(deep);
    const std::string tooLong = deep + "\\" + "out.delta";
    std::vector<Case> cases = {
        // The engine's own texts are its literals; only the path is an ANSI text.
        {base / Native(u8"文件夹.delta"), base / Native(u8"文件夹.delta") + " 不是普通文件"},
        {work + "p.delta", "不能把文件保存在工作文件夹中"},
        {tooLong, tooLong + " 的路径太长，无法保存"},
    };
    // The devices every folder holds: refused, never asked about or written to.
    for (const std::string& device : {std::string("CON"), std::string("LPT1"), std::string("CONIN$"),
                                      std::string("CONOUT$"), std::string("NUL"), std::string("COM1"),
                                      std::string("aux"), base / "con.delta", base / "LPT9.iso"})
        cases.push_back({device, device + " 不是普通文件"});
    for (const Case& c : cases) {
        RecordingPage page;
        page.fields[0] = original;
        page.fields[1] = target;
        page.fields[2] = c.output;
        RunMakePatchCommand(page, CommandContext{base.path(), wintest::FakeEncoder(), temp.path()});
        ASSERT_EQ(page.messages.size(), 1u) << c.output;
        EXPECT_EQ(page.messages[0].first, c.refusal);
        EXPECT_EQ(page.messages[0].second, "  提示");
        EXPECT_EQ(page.fields[2], c.output) << "the fields keep their texts";
        EXPECT_TRUE(wintest::TemporaryOutputsIn(base.path()).empty());
        EXPECT_TRUE(wintest::TemporaryOutputsIn(work).empty());
        EXPECT_TRUE(wintest::TemporaryOutputsIn(deep + "\\").empty());
    }
}

} // namespace
} // namespace vandrel
