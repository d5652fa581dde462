// Folders and files whose names the code pages cannot carry (Chinese on a
// Western system, Hangul on a Chinese one) are reached by their short (8.3)
// names, which Wine gives as Windows does on a volume that keeps them. The
// suite is named CodePages* so that it runs under both code pages.

#include "engine/commands/commands.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "engine/platform/windows/short_names.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::ReadFile;
using wintest::TempDir;

// A name the ANSI code page of this run cannot carry.
std::wstring UncarriedName()
{
    return GetACP() == 936 ? L"\uD55C\uAD6D dir" : L"\u7A0B\u5E8F dir";  // 한국 dir / 程序 dir
}

std::wstring W(const std::string& ansi)
{
    return windows::WideFromAnsi(ansi);
}

std::wstring LongName(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : std::wstring();
}

void WriteWide(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Sets TMP and TEMP, which GetTempPath reads, for one scope.
class ScopedTempVariables final {
public:
    explicit ScopedTempVariables(const std::wstring& folder)
    {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t old[MAX_PATH * 2];
            const DWORD length = GetEnvironmentVariableW(name, old, MAX_PATH * 2);
            m_old.emplace_back(name, length > 0 ? std::optional<std::wstring>(std::wstring(old, length)) : std::nullopt);
            SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~ScopedTempVariables()
    {
        for (const auto& [name, value] : m_old)
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_old;
};

class RecordingPage final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::string> messages;
    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string&, unsigned) override
    {
        messages.push_back(text);
        return kIdYes;
    }
    void ShowPlatformError(const std::string& message) override { messages.push_back("error: " + message); }
};

TEST(CodePagesShortNames, PathsTheCodePagesCannotCarryAreNamedByTheirShortNames)
{
    TempDir base;
    const std::wstring folder = W(base.path()) + UncarriedName() + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteWide(folder + L"old.iso", "old");

    const std::optional<std::string> carried = windows::CarriedPath(folder);
    ASSERT_TRUE(carried.has_value()) << "Wine gives short names";
    EXPECT_TRUE(platform::PathFitsCodePages(*carried)) << *carried;
    EXPECT_EQ(LongName(W(*carried)), folder) << *carried;

    // An input, an output not made yet, and one whose own name is not carried.
    const std::string input = windows::PathFromUserText(folder + L"old.iso");
    EXPECT_TRUE(platform::PathFitsCodePages(input)) << input;
    EXPECT_EQ(ReadFile(input), "old");
    const std::string output = windows::PathFromUserText(folder + L"new.delta");
    EXPECT_EQ(output, *carried + "new.delta");
    EXPECT_FALSE(platform::PathFitsCodePages(windows::PathFromUserText(folder + UncarriedName() + L".delta")))
        << "a name that does not exist yet has no short name: refused";
    EXPECT_EQ(windows::PathFromUserText(L"C:\\plain\\old.iso"), "C:\\plain\\old.iso") << "what is carried stays";
}

// The common case: a user name the code page cannot carry, so that the
// temporary folder, the inputs and the output all lie under such a folder.
TEST(CodePagesShortNames, AWholeJobRunsUnderAFolderTheCodePagesCannotCarry)
{
    TempDir base;
    wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
    const std::wstring folder = W(base.path()) + UncarriedName() + L"\\";
    const std::wstring temp = folder + L"Temp\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    const std::string bytes = wintest::RandomBytes(64 * 1024, 5);
    WriteWide(folder + L"old.iso", bytes);
    WriteWide(folder + L"new.iso", wintest::ChangedCopy(bytes));

    ScopedTempVariables variables(temp);
    const std::string tempFolder = platform::TempFolder();
    EXPECT_TRUE(platform::PathFitsCodePages(tempFolder)) << tempFolder;
    const std::string work = GetWorkFolder();
    EXPECT_EQ(LongName(W(work)), temp + L"Vandrel\\");

    const std::string output = windows::PathFromUserText(folder + L"new-old.delta");
    RecordingPage page;
    page.fields[0] = windows::PathFromUserText(folder + L"old.iso");
    page.fields[1] = windows::PathFromUserText(folder + L"new.iso");
    page.fields[2] = output;
    RunMakePatchCommand(page, CommandContext{base.path(), work + "Xdelta.exe", ""});
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0], output + " 补丁制作成功");
    EXPECT_NE(GetFileAttributesW((folder + L"new-old.delta").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the patch has its long name";
    EXPECT_EQ(ReadFile(output).rfind("\xD6\xC3\xC4", 0), 0u);
}

// Run by the test below in a copy of this program in such a folder.
TEST(CodePagesShortNamesHelper, ReportsTheProgramFolder)
{
    const char* report = std::getenv("VANDREL_TEST_REPORT");
    if (report == nullptr)
        GTEST_SKIP() << "only run by CodePagesShortNames.AProgramFolderTheCodePagesCannotCarryIsNamedByItsShortName";
    wintest::WriteFile(report, platform::ProgramFolder());
}

TEST(CodePagesShortNames, AProgramFolderTheCodePagesCannotCarryIsNamedByItsShortName)
{
    TempDir base;
    const std::wstring folder = W(base.path()) + UncarriedName() + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring copy = folder + L"tests.exe";
    ASSERT_TRUE(CopyFileW(W(wintest::ThisProgram()).c_str(), copy.c_str(), TRUE));
    wintest::ScopedEnv report("VANDREL_TEST_REPORT", base / "report");

    windows::JobProcess process;
    ASSERT_TRUE(process.Start(copy, windows::QuotedArgument(copy) + L" --gtest_filter=CodePagesShortNamesHelper.*"));
    EXPECT_EQ(process.Wait({}), 0) << "the copy ran its test";
    ASSERT_TRUE(Exists(base / "report"));
    const std::string programFolder = ReadFile(base / "report");
    EXPECT_TRUE(platform::PathFitsCodePages(programFolder)) << programFolder;
    EXPECT_EQ(LongName(W(programFolder)), folder) << programFolder;
}

} // namespace
} // namespace vandrel
