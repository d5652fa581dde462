// The two commands through the Win32 window: the real encoder, real files,
// Chinese and blank-holding paths, the busy button while the report shows.

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vandrel::win32test {
namespace {

using namespace vandrel::win32;

// A fresh folder in the user's temporary folder, removed with its files.
class WideTempDir final {
public:
    WideTempDir()
    {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        m_path = std::wstring(temp) + Wide(u8"窗口 测试 ") + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"\\";
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~WideTempDir()
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((m_path + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((m_path + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(m_path.c_str());
    }
    std::wstring operator/(const std::wstring& name) const { return m_path + name; }

private:
    std::wstring m_path;
};

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string SomeBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

class CommandsTest : public ::testing::Test, protected WindowFixture {};

TEST_F(CommandsTest, MakesAndAppliesAPatchWithChineseAndBlankHoldingPaths)
{
    WideTempDir dir;
    const std::string original = SomeBytes(200000, 1);
    std::string target = original;
    target.replace(1000, 5, "xyzzy");
    target += "tail";
    const std::wstring originalPath = dir / Wide(u8"旧 版.iso");
    const std::wstring targetPath = dir / Wide(u8"新 版.iso");
    const std::wstring patchPath = dir / Wide(u8"新 版-旧 版.delta");
    const std::wstring outputPath = dir / Wide(u8"重建 的.iso");
    WriteBytes(originalPath, original);
    WriteBytes(targetPath, target);

    SetText(kIdFirstField, originalPath);
    SetText(kIdFirstField + 1, targetPath);
    SetText(kIdFirstField + 2, patchPath);
    Click(kIdMakePatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, patchPath + L" 补丁制作成功");
    EXPECT_EQ(m_dialogs.boxes[0].caption, L"信息");
    EXPECT_EQ(m_dialogs.boxes[0].flags, static_cast<unsigned>(MB_ICONINFORMATION | MB_OK));
    EXPECT_FALSE(m_dialogs.boxes[0].button1Enabled) << "busy while the report shows";
    EXPECT_EQ(m_dialogs.boxes[0].button1Caption, L"请稍候......");
    EXPECT_TRUE(IsWindowEnabled(Control(kIdMakePatchButton)));
    EXPECT_EQ(Text(kIdMakePatchButton), L"制作补丁");
    for (int field = 0; field < 3; ++field)
        EXPECT_EQ(Text(kIdFirstField + field), L"") << "field " << field;

    ChoosePage(1);
    SetText(kIdFirstField + 3, originalPath);
    SetText(kIdFirstField + 4, patchPath);
    SetText(kIdFirstField + 5, outputPath);
    Click(kIdApplyPatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, outputPath + L" 应用补丁成功！");
    EXPECT_EQ(ReadBytes(outputPath), target);
}

TEST_F(CommandsTest, RefusalsShowTheirBoxesAndLeaveTheFields)
{
    WideTempDir dir;
    const std::wstring missing = dir / Wide(u8"没有 这个.iso");
    struct Case final {
        const char* name;
        std::wstring original;
        std::wstring text;
        std::wstring caption;
    };
    // Thai is outside code page 936: such a path cannot be handed to the encoder.
    const std::wstring uncarried = dir / Wide(u8"ก.iso");
    const Case cases[] = {
        {"missing original", missing, L"原始文件 " + missing + L" 文件不存在！", L"  提示"},
        {"path the code page cannot carry", uncarried, Wide(u8"文件路径中含有系统代码页无法表示的字符"), L"  提示"},
    };
    for (const Case& c : cases) {
        m_dialogs.boxes.clear();
        SetText(kIdFirstField, c.original);
        SetText(kIdFirstField + 1, dir / L"t.iso");
        SetText(kIdFirstField + 2, dir / L"p.delta");
        Click(kIdMakePatchButton);
        ASSERT_EQ(m_dialogs.boxes.size(), 1u) << c.name;
        EXPECT_EQ(m_dialogs.boxes[0].text, c.text) << c.name;
        EXPECT_EQ(m_dialogs.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(Text(kIdFirstField), c.original) << c.name;
    }
}

} // namespace
} // namespace vandrel::win32test
