// Engine messages for the screen: the engine's UTF-8 texts and the ANSI paths
// they hold, each read in its own encoding.

#include "ui/win32/display_text.h"

#include "window_test_support.h"

#include "engine/platform/windows/code_pages.h"

#include <gtest/gtest.h>

namespace vandrel::win32test {
namespace {

TEST(DisplayTextTest, PathsInTheAnsiCodePageAndMessagesInUtf8)
{
    const std::wstring path = Wide(u8"C:\\数据\\新 版.delta");
    const std::string ansiPath = windows::AnsiFromUserText(path);
    struct Case final {
        const char* name;
        std::string message;
        std::vector<std::string> paths;
        std::wstring shown;
    };
    const Case cases[] = {
        {"path then message", ansiPath + " 补丁制作成功", {ansiPath}, path + L" 补丁制作成功"},
        {"message only", "请稍候......", {}, L"请稍候......"},
        {"empty path ignored", "信息", {""}, L"信息"},
        {"unknown ANSI line then message", windows::AnsiFromUserText(Wide(u8"找不到文件。")) + "\n\n说明",
         {}, Wide(u8"找不到文件。\n\n说明")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::MessageForDisplay(c.message, c.paths), c.shown) << c.name;
}

} // namespace
} // namespace vandrel::win32test
