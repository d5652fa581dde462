// Texts and code pages: what the ANSI and OEM code pages cannot carry exactly
// is refused, and no character ever becomes a look-alike.

#include "engine/commands/commands.h"
#include "engine/platform/paths.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vandrel {
namespace {

using wintest::Native;

// U+FF02 is the full-width quotation mark. Each strict conversion must refuse it with nullopt in
// every code page listed. The lenient conversion used for user text must still produce no '"'
// byte.
TEST(CodePages, FullWidthQuotationMarkNeverBecomesAQuote)
{
    const std::wstring text = L"a\uFF02b";
    // Best fit would give "a\"b" in these code pages.
    for (unsigned codePage : {1252u, 437u, 850u})
        EXPECT_EQ(windows::CodePageFrom(text, codePage), std::nullopt) << codePage;

    // AnsiFromUserText converts to the running ANSI code page and returns a plain string, not an
    // optional. A character that page lacks therefore still turns into some byte, which the
    // branches below pin down.
    const std::string engineText = windows::AnsiFromUserText(text);
    EXPECT_EQ(engineText.find('"'), std::string::npos);
    // Which branch runs depends only on the locale the test process runs under. GetACP reports
    // that locale's ANSI code page.
    if (GetACP() == 936) {
        EXPECT_EQ(engineText, "a\xA3\xA2" "b") << "code page 936 has the full-width mark itself";
        // Here the mark is carried as itself, so the converted text is a path PathFitsCodePages
        // accepts.
        EXPECT_TRUE(platform::PathFitsCodePages(engineText));
    } else {
        // Elsewhere the mark becomes the single substitute byte 0x1A, not a look-alike quote.
        EXPECT_EQ(engineText, "a\x1A" "b");
        // The substitute byte makes PathFitsCodePages refuse the text. An uncarried character
        // therefore ends in a refusal, never in a different file name.
        EXPECT_FALSE(platform::PathFitsCodePages(engineText));
    }
}

// Every conversion gives exactly the characters of its text, however many
// bytes a character takes on either side: no character cut off, no padding,
// nothing after an embedded NUL lost. The explicit code pages exist under any
// locale; the ANSI and OEM ones are checked for the locale the test runs in.
TEST(CodePages, ConversionsSizeMultibyteTextExactly)
{
    // Each case pairs a byte text in codePage with the wide text it must equal, checked in both
    // directions.
    struct Case {
        const char* name;
        unsigned codePage;
        std::string bytes;
        std::wstring wide;
    };
    // 300 two-byte characters are 600 bytes on the narrow side and 300 units on the wide side. A
    // conversion that sized its result by the other side's count would fail the size checks below.
    const std::string longChinese = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "\xCE\xC4";  // 文
        return text;
    }();
    const Case cases[] = {
        {"936, two bytes a character", 936, "\xD0\xC2 \xCE\xC4\xBC\xFE.iso", L"\u65B0 \u6587\u4EF6.iso"},
        {"936, a long text", 936, longChinese, std::wstring(300, L'\u6587')},
        {"936, a trail byte that is a backslash", 936, "D:\\\x95\x5C", L"D:\\\u661E"},
        {"UTF-8, three bytes a character", CP_UTF8, "\xE6\x96\xB0 \xE6\x96\x87.iso", L"\u65B0 \u6587.iso"},
        {"UTF-8, four bytes and a surrogate pair", CP_UTF8, "a\xF0\x9F\x98\x80" "b", L"a\U0001F600b"},
        {"1252, one byte a character", 1252, "caf\xE9", L"caf\u00E9"},
        {"936, an embedded NUL", 936, std::string("\xCE\xC4\0\xCE\xC4", 5), std::wstring(L"\u6587\0\u6587", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WideFrom and CodePageFrom take an explicit code page, so these checks run under any
        // locale.
        const auto wide = windows::WideFrom(c.bytes, c.codePage);
        ASSERT_TRUE(wide.has_value());
        EXPECT_EQ(wide->size(), c.wide.size());
        EXPECT_EQ(*wide, c.wide);
        const auto bytes = windows::CodePageFrom(c.wide, c.codePage);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), c.bytes.size());
        EXPECT_EQ(*bytes, c.bytes);
        // WideFromAnsi and AnsiFromUserText use the process's ANSI code page, so a case can only
        // check them when that page is the case's own. For example, the 936 cases reach them only
        // under a Chinese locale.
        if (static_cast<unsigned>(GetACP()) == c.codePage) {
            EXPECT_EQ(windows::WideFromAnsi(c.bytes), c.wide);
            EXPECT_EQ(windows::AnsiFromUserText(c.wide), c.bytes);
        }
        // OemFromAnsi maps ANSI bytes into the OEM page. Only when both pages are the same number
        // must the bytes come back unchanged.
        if (static_cast<unsigned>(GetACP()) == c.codePage && static_cast<unsigned>(GetOEMCP()) == c.codePage) {
            EXPECT_EQ(windows::OemFromAnsi(c.bytes), c.bytes);
        }
    }
    // Characters the code page lacks stand as one 0x1A each, between whole
    // characters it carries (a surrogate pair is one character).
    if (GetACP() == 936) {
        // Worked example: 文, U+D55C, U+1F600, 文 gives CE C4, 1A, 1A, CE C4. That is one 0x1A per
        // missing character, even though U+1F600 takes two UTF-16 units.
        EXPECT_EQ(windows::AnsiFromUserText(L"\u6587\uD55C\U0001F600\u6587"), "\xCE\xC4\x1A\x1A\xCE\xC4");
    } else if (GetACP() == 1252) {
        // Under 1252, é stays the single byte E9, while 文 and the surrogate pair each become one
        // 0x1A.
        EXPECT_EQ(windows::AnsiFromUserText(L"caf\u00E9\u6587\U0001F600!"), "caf\xE9\x1A\x1A!");
    }
    // A truncated multibyte sequence is refused with nullopt rather than padded or replaced.
    EXPECT_EQ(windows::WideFrom("\xCE", 936), std::nullopt) << "a lead byte alone is no character";
    EXPECT_EQ(windows::CodePageFrom(L"\uD55C", 936), std::nullopt) << "936 has no Hangul";
}

TEST(CodePages, PathsFitOnlyWhenBothCodePagesCarryThemExactly)
{
    const bool chinese = GetACP() == 936 && GetOEMCP() == 936;
    const bool western = GetACP() == 1252 && GetOEMCP() == 437;
    // Expected values exist only for these two pairs of ANSI and OEM pages, so any other locale
    // stops the test here instead of checking against the wrong column.
    ASSERT_TRUE(chinese || western) << "run under zh_CN.UTF-8 or C.UTF-8; code pages " << GetACP() << "/" << GetOEMCP();
    struct Case {
        std::u8string path;
        bool fitsChinese;
        bool fitsWestern;
    };
    const Case cases[] = {
        {u8"C:\\data\\old image (1) %x% & ^ !.iso", true, true},
        {u8"C:\\数据\\旧 文件.iso", true, false},
        {u8"C:\\한국어.iso", false, false},
        {u8"C:\\caf\u00e9.iso", true, true},
        {u8"C:\\price \u20ac.iso", true, false},  // 1252 has the euro sign, 437 has not
        {u8"C:\\\U0001F600.iso", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = Native(c.path);
        // A path fits only if both the ANSI and the OEM page of the running locale carry every
        // character. The case's column for that pair decides the expectation.
        EXPECT_EQ(platform::PathFitsCodePages(path), chinese ? c.fitsChinese : c.fitsWestern)
            << reinterpret_cast<const char*>(c.path.c_str());
    }
    // A 0x1A already in the text is refused in every locale, just as a substitute from a failed
    // conversion would be.
    EXPECT_FALSE(platform::PathFitsCodePages("C:\\a\x1A" "b.iso"));
    if (chinese) {
        // A lead byte at the very end has no trail byte to complete it.
        EXPECT_FALSE(platform::PathFitsCodePages("C:\\lone lead byte \x81")) << "not valid in code page 936";
    }
}

TEST(CodePages, JobScriptIsWrittenInTheOemCodePage)
{
    // ASCII text, such as a script's first line, comes back unchanged whichever pair of pages is
    // in use.
    EXPECT_EQ(windows::OemFromAnsi("@echo off\r\n"), "@echo off\r\n");
    if (GetACP() == 936) {
        EXPECT_EQ(windows::OemFromAnsi(Native(u8"新 文件")), Native(u8"新 文件")) << "936 for both";
    }
    if (GetACP() == 1252) {
        EXPECT_EQ(windows::OemFromAnsi("caf\xe9"), "caf\x82") << "the same character in code page 437";
        EXPECT_EQ(windows::OemFromAnsi("\x80"), std::nullopt) << "437 has no euro sign";
    }
}

TEST(CodePages, PathsSplitByTheSystemsOwnLeadBytes)
{
    // In code page 936, 0x95 0x5C is one character whose second byte looks
    // like a backslash; in code page 1252, 0xE9 is a letter of its own.
    if (GetACP() == 936) {
        // The split must step over whole characters. Splitting at the last 0x5C byte would leave
        // the lead byte 0x95 in the folder part.
        EXPECT_EQ(FolderPart("D:\\d\\\x95\x5C", PathSyntax::Windows), "D:\\d\\");
        EXPECT_EQ(NamePart("D:\\d\\\x95\x5C", PathSyntax::Windows), "\x95\x5C");
    } else {
        EXPECT_EQ(FolderPart("C:\\caf\xe9\\x.iso", PathSyntax::Windows), "C:\\caf\xe9\\");
        EXPECT_EQ(ProposePatchName("C:\\caf\xe9\\old.iso", "C:\\caf\xe9\\old.iso", "D:\\new.iso",
                                   PathSyntax::Windows),
                  "C:\\caf\xe9\\new.iso-old.iso.delta");
    }
}

// Answers every question with No and records platform errors as messages captioned "error" instead
// of failing. The message count then shows that nothing else was reported.
class RecordingPage final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::pair<std::string, std::string>> messages;
    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned) override
    {
        messages.emplace_back(text, caption);
        return kIdNo;
    }
    void ShowPlatformError(const std::string& message) override { messages.emplace_back(message, "error"); }
};

TEST(CodePages, CommandsRefuseAPathTheCodePagesCannotCarryBeforeAnythingIsWritten)
{
    wintest::TempDir temp;
    wintest::TempDir files;
    wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
    const std::string chineseName = Native(u8"新 文件.iso");
    const bool chinese = GetACP() == 936;
    // Picks a name the running ANSI page lacks: Hangul under 936, Chinese under any other page.
    const std::string uncarried = files / (chinese ? Native(u8"한국어.iso") : chineseName);
    wintest::WriteFile(files / "old.iso", "old");
    wintest::WriteFile(files / "new.iso", "new");

    // Each field in turn gets the uncarried path while the other two stay valid. The refusal is
    // thus checked for the original, the target and the output alike.
    for (int field = 0; field < 3; ++field) {
        RecordingPage page;
        page.fields[0] = files / "old.iso";
        page.fields[1] = files / "new.iso";
        page.fields[2] = files / "out.delta";
        page.fields[field] = uncarried;
        RunMakePatchCommand(page, CommandContext{files.path(), temp / "Xdelta.exe", temp.path()});
        ASSERT_EQ(page.messages.size(), 1u) << field;
        EXPECT_EQ(page.messages[0].first, "文件路径中含有系统代码页无法表示的字符");
        EXPECT_EQ(page.messages[0].second, "  提示");
        EXPECT_EQ(page.fields[field], uncarried) << "the fields keep their texts";
        // With no temp.cmd in the temporary folder and no output file, the refusal came before
        // anything was written.
        EXPECT_FALSE(wintest::Exists(temp / "temp.cmd"));
        EXPECT_FALSE(wintest::Exists(files / "out.delta"));
    }
}

// Names with "(", "&" and "%" are pure ASCII, so they fit every code page. The command must run
// all the way to its success message.
TEST(CodePages, CommandsRunAnAsciiPathToTheEndInAnyCodePage)
{
    wintest::TempDir temp;
    wintest::TempDir files;
    wintest::ScopedCurrentFolder restore(platform::CurrentFolder());
    const std::string bytes = wintest::RandomBytes(64 * 1024, 7);
    wintest::WriteFile(files / "old (1) & x.iso", bytes);
    wintest::WriteFile(files / "new 100%.iso", wintest::ChangedCopy(bytes));
    RecordingPage page;
    page.fields[0] = files / "old (1) & x.iso";
    page.fields[1] = files / "new 100%.iso";
    page.fields[2] = files / "new-old.delta";
    // Unlike the refusal test, the encoder path lies in the folder GetWorkFolder gives, so the job
    // can actually run.
    RunMakePatchCommand(page, CommandContext{files.path(), GetWorkFolder(temp.path()) + "xdelta.exe", temp.path()});
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].first, files / "new-old.delta" + " 补丁制作成功");
    // Success is captioned "信息", while the refusals above carry "  提示".
    EXPECT_EQ(page.messages[0].second, "信息");
    EXPECT_TRUE(wintest::Exists(files / "new-old.delta"));
}

} // namespace
} // namespace vandrel
