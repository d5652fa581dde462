// The two commands through the Win32 window: the real encoder, real files,
// Chinese and blank-holding paths, the busy button while the report shows.

#include "window_test_support.h"

#include "ui/win32/start_up.h"

#include "engine/integrity/file_digest.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

std::string DigestOf(const std::string& bytes)
{
    return DigestHex(Blake3Of({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}));
}

// A surrogate pair is one character.
std::size_t CharactersIn(const std::wstring& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](wchar_t unit) { return unit < 0xDC00 || unit > 0xDFFF; }));
}

// A patch whose header names a compression xdelta3 does not know makes it
// print the header's field in a warning. Without digests the window shows
// that line with no character that turns text around and cut to a length one
// can read; with digests that match, the rebuilt file is kept. The patches
// come from the built-in encoder; bytes the ANSI code page cannot carry on a
// command line are put into the header afterwards, in place of as many
// letters (the header is stored as it stands, with no checksum over it).
TEST_F(CommandsTest, WarningAboutAPatchHeaderIsShownFitToReadOrLeftToTheDigests)
{
    WideTempDir dir;
    const std::string folder = windows::CodePageFrom(dir / L"", CP_ACP).value();
    ExtractEncoder(folder);
    const std::string original = SomeBytes(200000, 5);
    std::string target = original;
    target.replace(5000, 4, "abcd");
    WriteBytes(dir / L"old.bin", original);
    WriteBytes(dir / L"new.bin", target);

    const std::string rlo = "\xe2\x80\xae";  // U+202E right-to-left override
    const std::string reversed = reinterpret_cast<const char*>(u8"！功成丁补用应");  // "应用补丁成功！" backwards
    const std::wstring warning = L"xdelta3: warning: cannot recompress output: unrecognized external compression ID: ";
    struct Case final {
        const char* name;
        std::string header;
        std::wstring shown;  // empty: the file is rebuilt
        bool whole;          // else what the text starts with
    };
    const Case cases[] = {
        {"reversed success", "new.bin/" + rlo + reversed + "/old.bin/",
         warning + L"\xFFFD" + Wide(u8"！功成丁补用应"), true},
        {"two thousand letters", "new.bin/" + std::string(2000, 'x') + "/old.bin/",
         (warning + std::wstring(2000, L'x')).substr(0, 149) + L"\x2026", false},
        {"digests decide", "new.bin#" + DigestOf(target) + "/zz/old.bin#" + DigestOf(original) + "/", L"", true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        const std::wstring patch = dir / (L"warned-" + std::to_wstring(number) + L".delta");
        const std::wstring output = dir / (L"rebuilt-" + std::to_wstring(number) + L".bin");
        std::string letters = c.header;
        for (char& byte : letters) {
            if (static_cast<unsigned char>(byte) >= 0x80)
                byte = 'Q';
        }
        const std::vector<std::string> arguments = {"-e", "-A=" + letters, "-s", folder + "old.bin", folder + "new.bin",
                                                    windows::CodePageFrom(patch, CP_ACP).value()};
        ASSERT_EQ(platform::RunHidden(folder + "Xdelta.exe", arguments), 0);
        std::string bytes = ReadBytes(patch);
        const std::size_t at = bytes.find(letters);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, letters.size(), c.header);
        WriteBytes(patch, bytes);

        m_dialogs.boxes.clear();
        ChoosePage(1);
        SetText(kIdFirstField + 3, dir / L"old.bin");
        SetText(kIdFirstField + 4, patch);
        SetText(kIdFirstField + 5, output);
        Click(kIdApplyPatchButton);
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        const ShownBox& box = m_dialogs.boxes[0];
        EXPECT_EQ(box.text.find(L'\x202E'), std::wstring::npos) << "no override reaches the box";
        EXPECT_LE(CharactersIn(box.text), 300u);
        if (c.shown.empty()) {
            EXPECT_EQ(box.text, output + L" 应用补丁成功！");
            EXPECT_EQ(ReadBytes(output), target);
            continue;
        }
        EXPECT_EQ(box.caption, L"提示");
        EXPECT_EQ(box.flags, static_cast<unsigned>(MB_ICONINFORMATION | MB_OK));
        if (c.whole)
            EXPECT_EQ(box.text, c.shown);
        else
            EXPECT_EQ(box.text.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(GetFileAttributesW(output.c_str()), INVALID_FILE_ATTRIBUTES) << "the job failed: nothing is written";
    }
}

// A set through the Win32 window: folders dropped on the make page, labels
// that say so, the set's proposed name, then the set dropped on the apply
// page, a proposed output folder that exists refused, and a new one written.
TEST_F(CommandsTest, FoldersDroppedMakeAndApplyAPatchSet)
{
    WideTempDir dir;
    const std::wstring root = dir / L"";
    const std::wstring oldFolder = root + Wide(u8"旧 季"), newFolder = root + Wide(u8"新 季");
    CreateDirectoryW(oldFolder.c_str(), nullptr);
    CreateDirectoryW(newFolder.c_str(), nullptr);
    const std::string episode = SomeBytes(300000, 3);
    std::string changed = episode;
    changed.replace(5000, 7, "changed");
    WriteBytes(oldFolder + L"\\ep01.mkv", episode);
    WriteBytes(newFolder + Wide(u8"\\第一集.mkv"), changed);  // renamed and changed: found by content
    WriteBytes(newFolder + L"\\notes.txt", "new notes");

    Drop(kIdFirstField, {oldFolder});
    Drop(kIdFirstField + 1, {newFolder});
    EXPECT_EQ(Text(kIdFirstLabel), Wide(u8"原始目录"));
    EXPECT_EQ(Text(kIdFirstLabel + 1), Wide(u8"目标目录"));
    EXPECT_EQ(Text(kIdFirstLabel + 2), Wide(u8"补丁集"));
    const std::wstring set = root + Wide(u8"新 季-旧 季.vandrel.zip");
    ASSERT_EQ(Text(kIdFirstField + 2), set) << "beside the original folder, as a drop proposes";
    Click(kIdMakePatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, set + L" 补丁集制作成功");
    EXPECT_EQ(Text(kIdFirstLabel), Wide(u8"原始文件")) << "the emptied field names a file again";

    ChoosePage(1);
    Drop(kIdFirstField + 3, {oldFolder});
    Drop(kIdFirstField + 4, {set});
    EXPECT_EQ(Text(kIdFirstLabel + 4), Wide(u8"补丁集"));
    EXPECT_EQ(Text(kIdFirstLabel + 5), Wide(u8"生成目录"));
    ASSERT_EQ(Text(kIdFirstField + 5), newFolder) << "the set's name up to its last dash";
    Click(kIdApplyPatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, newFolder + Wide(u8" 已存在。补丁集只写入新的文件夹，请换一个名称"));
    const std::wstring rebuilt = root + Wide(u8"重建");
    SetText(kIdFirstField + 5, rebuilt);
    Click(kIdApplyPatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 3u);
    EXPECT_EQ(m_dialogs.boxes[2].text, rebuilt + Wide(u8" 补丁集应用成功！"));
    EXPECT_EQ(ReadBytes(rebuilt + Wide(u8"\\第一集.mkv")), changed);
    EXPECT_EQ(ReadBytes(rebuilt + L"\\notes.txt"), "new notes");

    // A set as the program's argument opens the apply page with it.
    ChoosePage(0);
    m_window->OpenWithPatch(windows::AnsiFromUserText(set));
    EXPECT_EQ(m_window->ActivePage(), 1);
    EXPECT_EQ(Text(kIdFirstField + 4), set);
    std::error_code ignored;
    for (const std::wstring& folder : {oldFolder, newFolder, rebuilt})
        std::filesystem::remove_all(folder, ignored);
    DeleteFileW(set.c_str());
}

// A file and a folder on one page, or a set dropped on the original's field,
// are refused with a notice before anything runs, and the fields stay.
TEST_F(CommandsTest, AFileAndAFolderOnOnePageAreRefusedWithANotice)
{
    WideTempDir dir;
    const std::wstring folder = dir / L"folder", file = dir / L"file.bin", set = dir / L"s.vandrel.zip";
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteBytes(file, "bytes");
    WriteBytes(set, "PK");
    struct Case {
        int page;
        std::wstring fields[3];
        const char8_t* notice;
    };
    const Case cases[] = {
        {0, {file, folder, dir / L"out.vandrel.zip"}, u8"原始文件夹和目标必须都是文件夹，或都是文件"},
        {1, {file, folder, dir / L"out"}, u8"应用补丁集时，原始文件一栏应填原始文件所在的文件夹，补丁文件一栏应填补丁集"},
        {1, {set, file, dir / L"out"}, u8"应用补丁集时，原始文件一栏应填原始文件所在的文件夹，补丁文件一栏应填补丁集"},
    };
    for (const Case& c : cases) {
        m_dialogs.boxes.clear();
        ChoosePage(c.page);
        for (int i = 0; i < 3; ++i)
            SetText(kIdFirstField + 3 * c.page + i, c.fields[i]);
        Click(c.page == 0 ? kIdMakePatchButton : kIdApplyPatchButton);
        ASSERT_EQ(m_dialogs.boxes.size(), 1u) << c.page;
        EXPECT_EQ(m_dialogs.boxes[0].text, Wide(c.notice));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Text(kIdFirstField + 3 * c.page + i), c.fields[i]);
    }
    EXPECT_EQ(GetFileAttributesW((dir / L"out").c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryW(folder.c_str());
}

// A kit: Vandrel.exe beside its one set opens on the apply page with the
// set filled in; a file that only bears a set's name does not count, two
// sets propose none, and a set given as the argument comes first.
TEST_F(CommandsTest, AKitOpensOnTheApplyPageWithItsOneSet)
{
    WideTempDir dir;
    const std::wstring root = dir / L"";
    const std::wstring kit = root + Wide(u8"补丁包"), before = root + L"v1", after = root + L"v2";
    for (const std::wstring& folder : {kit, before, after})
        CreateDirectoryW(folder.c_str(), nullptr);
    WriteBytes(before + L"\\a.bin", SomeBytes(50000, 5));
    WriteBytes(after + L"\\a.bin", SomeBytes(50000, 6));
    const std::wstring set = kit + L"\\v2-v1.vandrel.zip";
    SetText(kIdFirstField, before);
    SetText(kIdFirstField + 1, after);
    SetText(kIdFirstField + 2, set);
    Click(kIdMakePatchButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    ASSERT_EQ(m_dialogs.boxes[0].text, set + L" 补丁集制作成功");
    WriteBytes(kit + L"\\fake.vandrel.zip", "not a set");
    WriteBytes(kit + L"\\readme.txt", "apply with Vandrel.exe");
    const std::string kitFolder = windows::AnsiFromUserText(kit);

    win32::OpenTheGivenPatch(*m_window, {}, kitFolder);
    EXPECT_EQ(m_window->ActivePage(), 1);
    EXPECT_EQ(Text(kIdFirstField + 4), set);
    EXPECT_EQ(Text(kIdFirstLabel + 4), Wide(u8"补丁集"));

    CopyFileW(set.c_str(), (kit + L"\\second.vandrel.zip").c_str(), TRUE);
    ChoosePage(0);
    SetText(kIdFirstField + 4, L"");
    win32::OpenTheGivenPatch(*m_window, {}, kitFolder);
    EXPECT_EQ(m_window->ActivePage(), 0) << "two sets: the user chooses";
    EXPECT_EQ(Text(kIdFirstField + 4), L"");

    win32::OpenTheGivenPatch(*m_window, {"C:\\dropped.vandrel.zip"}, kitFolder);
    EXPECT_EQ(m_window->ActivePage(), 1);
    EXPECT_EQ(Text(kIdFirstField + 4), L"C:\\dropped.vandrel.zip");
    std::error_code ignored;
    for (const std::wstring& folder : {kit, before, after})
        std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace vandrel::win32test
