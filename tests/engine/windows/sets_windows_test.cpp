// Patch sets on Windows: made from two folders with Chinese names, applied
// to renamed originals into a new folder, with CopyFileW for copies and one
// move for the output folder.

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"
#include "engine/sets/set_commands.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vandrel {
namespace {

using wintest::Native;
using wintest::ReadFile;
using wintest::WriteFile;

// Stands in for the form: it holds the three field texts the command reads, records every message
// it shows, and keeps how the command ended.
class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::string> messages;
    // Starts as Failed, so the checks for Succeeded also fail when a command never reports its
    // ending.
    CommandEnding ending = CommandEnding::Failed;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    // Answers every question with No, and keeps the question's text as the latest message.
    int ShowMessage(const std::string& text, const std::string&, unsigned) override
    {
        messages.push_back(text);
        return kIdNo;
    }
    void ShowPlatformError(const std::string& message) override { messages.push_back("error: " + message); }
    void CommandEnded(CommandEnding how) override { ending = how; }
    // Gives the last message, or an empty string when none was shown; the assertions print it to
    // explain a failure.
    std::string Said() const { return messages.empty() ? std::string() : messages.back(); }
};

// Fills the string from a linear congruential sequence, so the same seed always gives the same
// bytes; that is how the check of new.bin can rebuild its expected content from seed 3.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The seed wraps modulo 2^32 as an unsigned value, and each byte is taken from bits 16 and
        // up of the new state.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

TEST(WindowsPatchSets, MadeAndAppliedToRenamedOriginalsIntoANewFolder)
{
    wintest::TempDir temp;
    wintest::TempDir base;
    // Native turns the UTF-8 literal into the ANSI form that the engine's string paths use.
    const std::string orig = base / Native(u8"原始");
    const std::string target = base / Native(u8"目标");
    const std::string moved = base / "moved";
    for (const std::string& folder : {orig, target, target + "\\sub", moved})
        wintest::MakeFolder(folder);
    const std::string episode = Bytes(200000, 1);
    // The target episode is the original with 3000 other bytes inserted at offset 5000, 203000
    // bytes in all.
    std::string changed = episode;
    changed.insert(5000, Bytes(3000, 2));
    WriteFile(orig + "\\" + Native(u8"第1集.mkv"), episode);
    WriteFile(orig + "\\same.txt", "same");
    WriteFile(target + "\\" + Native(u8"第1集.mkv"), changed);
    WriteFile(target + "\\sub\\same.txt", "same");
    WriteFile(target + "\\new.bin", Bytes(1000, 3));
    // The originals are given again under the names x and y, so the apply cannot find them by
    // their original names.
    WriteFile(moved + "\\x", episode);
    WriteFile(moved + "\\y", "same");

    const CommandContext context{base.path(), GetWorkFolder(temp.path()) + "Xdelta.exe", temp.path()};
    Page make;
    make.fields[0] = orig;
    make.fields[1] = target;
    make.fields[2] = base / "s.vandrel.zip";
    sets::RunMakeSetCommand(make, context);
    ASSERT_EQ(make.ending, CommandEnding::Succeeded) << make.Said();

    Page apply;
    apply.fields[0] = moved;
    apply.fields[1] = base / "s.vandrel.zip";
    apply.fields[2] = base / "out";
    sets::RunApplySetCommand(apply, context);
    ASSERT_EQ(apply.ending, CommandEnding::Succeeded) << apply.Said();
    EXPECT_EQ(ReadFile(base / "out\\" + Native(u8"第1集.mkv")), changed);
    EXPECT_EQ(ReadFile(base / "out\\sub\\same.txt"), "same");
    EXPECT_EQ(ReadFile(base / "out\\new.bin"), Bytes(1000, 3));

    // The output folder now exists: a second apply is refused and merges nothing.
    Page again;
    again.fields[0] = moved;
    again.fields[1] = base / "s.vandrel.zip";
    again.fields[2] = base / "out";
    sets::RunApplySetCommand(again, context);
    EXPECT_EQ(again.ending, CommandEnding::Refused);
    EXPECT_EQ(again.Said(), base / "out" + " 已存在。补丁集只写入新的文件夹，请换一个名称");
    // The refused apply must also leave no working files or folders named like *.vandrel-* in
    // base.
    EXPECT_TRUE(wintest::NamesMatching(base.path(), "*.vandrel-*").empty());
}

// A manifest that names a path Windows would take outside the output, or as a
// device or a stream, is refused before anything is written.
TEST(WindowsPatchSets, ManifestPathsThatEscapeOrNameDevicesAreRefused)
{
    wintest::TempDir temp;
    wintest::TempDir base;
    const std::string orig = base / "orig";
    const std::string set = base / "set";
    wintest::MakeFolder(orig);
    wintest::MakeFolder(set);
    WriteFile(orig + "\\a.bin", "original");
    // A 64-character digest field for the manifest line; no file here has this content, since each
    // case must be refused before any data is compared.
    const std::string digest(64, 'a');
    const CommandContext context{base.path(), GetWorkFolder(temp.path()) + "Xdelta.exe", temp.path()};
    // Cases: parent traversal, a drive-absolute path, a drive-relative path, an alternate data
    // stream, a device name bare and inside a subfolder, a trailing dot that Windows strips, a
    // backslash traversal and a rooted path.
    for (const char* path : {"../escaped", "C:/Windows/x", "c:x", "a.bin:stream", "CON", "sub/aux.txt", "x.",
                             "a\\..\\..\\b", "/rooted"}) {
        // The manifest is rewritten for each case, with a single target line of 8 bytes whose path
        // is the case under test.
        WriteFile(set + "\\vandrel-set.txt", "vandrel-set 1\ntarget 8 " + digest + " whole - " + path + "\n");
        WriteFile(set + "\\" + "x.delta", "not used");
        Page apply;
        apply.fields[0] = orig;
        apply.fields[1] = set;
        apply.fields[2] = base / "out";
        sets::RunApplySetCommand(apply, context);
        EXPECT_EQ(apply.ending, CommandEnding::Refused) << path;
        EXPECT_EQ(apply.Said(), set + " 不是有效的补丁集，或已损坏") << path;
        EXPECT_FALSE(wintest::Exists(base / "out")) << path;
        // "../escaped" resolved against base\out would land at base\escaped, so that spot is
        // checked as well.
        EXPECT_FALSE(wintest::Exists(base / "escaped")) << path;
    }
}

} // namespace
} // namespace vandrel
