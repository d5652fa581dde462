// Whole-file digests on Windows: upstream's armored patches checked and
// applied by the commands with the built-in encoder under cmd.exe, and the
// header of every patch made there, with names in the ANSI code page.

#include "engine/integrity/armor_header.h"
#include "engine/commands/commands.h"
#include "engine/texts/encoder_messages.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vandrel {
namespace {

using wintest::Native;
using wintest::ReadFile;
using wintest::WriteFile;

const std::string kTarget = "cae6f509b312cf7079dc4ab0deff88856be880c1fd4f8da0f82a948506b9ec1d";
const std::string kSource = "b1049f49aab4ac869e9c30aa9d90f81bb940abda740f1d67fb91fe4016942ff4";

// The test data's Linux folder, as Wine shows it.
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

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        shown.emplace_back(text, caption);
        return (flags & kMbYesNo) ? kIdYes : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
};

struct Scene {
    wintest::TempDir temp;
    wintest::TempDir base;
    std::string work = GetWorkFolder(temp.path());
    std::string files = base / (Native(u8"补丁 %PATH% & ^ !") + "\\");

    Scene() { wintest::MakeFolder(files); }
    std::string Copy(const std::string& fixture, const std::string& as)
    {
        WriteFile(files + as, ReadFile(Fixture(fixture)));
        return files + as;
    }
    Page Run(bool apply, const std::string& a, const std::string& b, const std::string& c)
    {
        Page page;
        page.fields[0] = a;
        page.fields[1] = b;
        page.fields[2] = c;
        const CommandContext context{base.path(), work + "Xdelta.exe", temp.path()};
        apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);
        return page;
    }
};

TEST(WindowsArmor, UpstreamPatchesApplyOnlyToTheirOriginal)
{
    struct Case {
        const char* original;
        const char* patch;
        std::string notice;  // empty: applied
    };
    const Case cases[] = {
        {"old.bin", "armored-named.delta", ""},
        {"wrong.bin", "armored-named.delta", " 不是制作该补丁时所用的原始文件\n该补丁需要的原始文件：「旧 版#1.iso」"},
        {"new.bin", "armored.delta", " 已经是打过该补丁的文件，无需再次应用"},
    };
    for (const Case& c : cases) {
        Scene scene;
        const std::string original = scene.Copy(c.original, Native(u8"原始 文件.bin"));
        const std::string patch = scene.Copy(c.patch, "p.delta");
        const std::string output = scene.files + Native(u8"生成 文件.bin");
        const Page page = scene.Run(true, original, patch, output);
        ASSERT_EQ(page.shown.size(), 1u) << c.original;
        if (c.notice.empty()) {
            EXPECT_EQ(page.shown[0].first, output + " 应用补丁成功！");
            EXPECT_EQ(ReadFile(output), ReadFile(Fixture("new.bin")));
        } else {
            EXPECT_EQ(page.shown[0], std::make_pair(original + c.notice, std::string("  提示")));
            EXPECT_FALSE(wintest::Exists(output));
            EXPECT_TRUE(wintest::TemporaryOutputsIn(scene.files).empty());
        }
    }
}

// The header carries the base names as the encoder is handed them (the ANSI
// code page), "%", "^", "!" and blanks untouched by cmd.exe; a wrong original
// then names the wanted one in the window's text.
TEST(WindowsArmor, MadePatchesCarryTheArmoredHeader)
{
    Scene scene;
    const std::string originalName = Native(u8"旧 版#1 %OS% ^x!.iso");
    const std::string targetName = Native(u8"新 版 100% & ^!.iso");
    const std::string original = scene.Copy("old.bin", originalName);
    const std::string target = scene.Copy("new.bin", targetName);
    const std::string patch = scene.files + "made.delta";
    Page made = scene.Run(false, original, target, patch);
    ASSERT_EQ(made.shown.size(), 1u);
    EXPECT_EQ(made.shown[0].first, patch + " 补丁制作成功");
    const std::string start = ReadFile(patch).substr(0, kPatchStartBytes);
    EXPECT_EQ(ApplicationHeaderOf({reinterpret_cast<const unsigned char*>(start.data()), start.size()}),
              ArmoredHeader(targetName, kTarget, originalName, kSource));

    const std::string output = scene.files + "rebuilt.bin";
    const Page applied = scene.Run(true, original, patch, output);
    EXPECT_EQ(ReadFile(output), ReadFile(target));

    const std::string wrong = scene.Copy("wrong.bin", "wrong.bin");
    const Page refused = scene.Run(true, wrong, patch, scene.files + "other.bin");
    ASSERT_EQ(refused.shown.size(), 1u);
    EXPECT_EQ(refused.shown[0].first, wrong + " 不是制作该补丁时所用的原始文件\n该补丁需要的原始文件：「" +
                                          std::string(reinterpret_cast<const char*>(u8"旧 版#1 %OS% ^x!.iso")) + "」");
}

// A patch without digests names its original only in the encoder's own
// header: the built-in encoder keeps the whole path it was given there (it
// cuts names at '/' only), in the ANSI code page, where the second byte of a
// character may be a backslash ("乗" is 81 5C in code page 936). A wrong
// original then names the wanted one by its base name.
TEST(WindowsArmor, PatchWithoutDigestsNamesTheOriginalInItsHeader)
{
    const std::u8string originalName = u8"旧 版 乗.iso";
    struct Case {
        const char* name;
        bool madeHere;  // by the built-in encoder, else upstream's not-armored.delta
        std::string named;
    };
    const Case cases[] = {
        {"BuiltInEncoder", true, std::string(reinterpret_cast<const char*>(originalName.c_str()))},
        {"Fixture", false, "old.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string patch = scene.files + "old.delta";
        if (c.madeHere) {
            const std::string madeFrom = scene.Copy("old.bin", Native(originalName));
            const std::string target = scene.Copy("new.bin", "new.bin");
            ExtractEncoder(scene.work);
            ASSERT_EQ(wintest::Run(scene.work + "Xdelta.exe", {"-e", "-s", madeFrom, target, patch}), 0);
            const std::string start = ReadFile(patch).substr(0, kPatchStartBytes);
            EXPECT_EQ(ApplicationHeaderOf({reinterpret_cast<const unsigned char*>(start.data()), start.size()}),
                      target + "//" + madeFrom + "/");
        } else {
            scene.Copy("not-armored.delta", "old.delta");
        }
        const std::string wrong = scene.Copy("wrong.bin", "wrong.bin");
        const std::string output = scene.files + "rebuilt.bin";
        const Page page = scene.Run(true, wrong, patch, output);
        ASSERT_EQ(page.shown.size(), 1u);
        const std::string& text = page.shown[0].first;
        EXPECT_EQ(page.shown[0].second, "提示");
        const std::string line = text.substr(0, text.find('\n'));
        EXPECT_EQ(line.rfind("xdelta3: target window checksum mismatch", 0), 0u) << line;
        EXPECT_EQ(text, ExplainEncoderMessage(line) + "\n该补丁需要的原始文件：「" + c.named + "」");
        EXPECT_FALSE(wintest::Exists(output));
    }
}

// The test script applies armored-windows.delta with Linux's own xdelta3.
TEST(WindowsArmor, PatchForLinuxStockDecoder)
{
    const char* folder = std::getenv("VANDREL_CROSS_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "VANDREL_CROSS_FOLDER not set (scripts/test.sh sets it)";
    const std::string cross = std::string(folder) + "\\";
    Scene scene;
    const Page made = scene.Run(false, cross + "original.bin", cross + "target.bin", cross + "armored-windows.delta");
    // A run before this one left its patch: then the overwrite question comes first.
    ASSERT_FALSE(made.shown.empty());
    EXPECT_EQ(made.shown.back().first, cross + "armored-windows.delta 补丁制作成功");
}

} // namespace
} // namespace vandrel
