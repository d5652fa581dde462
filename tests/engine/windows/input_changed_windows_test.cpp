// Another program that writes an input after the command hashed it and
// before the encoder read it: on Windows the job holds its inputs so that
// no one may write them, so the write is refused and the job ends well with
// the files it hashed; a file that is no input of the job is written as
// ever. The external encoder here tries the change, then runs the built-in one.

#include "engine/commands/commands.h"
#include "engine/platform/platform.h"
#include "engine/encoder/work_folder.h"
#include "tests/engine/shown_message.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::Native;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

constexpr unsigned kNotice = kMbIconInformation | kMbOk;

using test::Shown;

// A page whose fields the test fills; it records every box and answers the
// overwrite question "Yes".
class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<Shown> shown;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        shown.push_back({text, caption, flags});
        return (flags & kMbYesNo) ? kIdYes : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
};

struct Scene {
    wintest::ScopedCurrentFolder restore{platform::CurrentFolder()};
    TempDir temp;
    TempDir program;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    std::string original = files / Native(u8"原始 版.iso");
    std::string target = files / Native(u8"新 版.iso");
    std::string patch = files / Native(u8"补丁 & 100%.delta");
    std::string rebuilt = files / Native(u8"重建 的.iso");

    Scene()
    {
        const std::string bytes = wintest::RandomBytes(200000, 11);
        WriteFile(original, bytes);
        WriteFile(target, wintest::ChangedCopy(bytes));
    }
    Page Run(bool apply, const std::string& second, const std::string& output, const std::string& encoder)
    {
        Page page;
        page.fields[0] = original;
        page.fields[1] = second;
        page.fields[2] = output;
        const CommandContext context{program.path(), encoder, temp.path()};
        apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);
        return page;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names = wintest::NamesMatching(files.path(), "*");
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Runs the built-in encoder after inverting one byte of `changed`; the
// variables stay set for the scope, which the job's processes inherit.
class ChangingEncoder final {
public:
    ChangingEncoder(const std::string& changed, const std::string& work, const std::string& note)
        : m_file("CHANGING_ENCODER_FILE", changed),
          m_real("CHANGING_ENCODER_REAL", work + "Xdelta.exe"),
          m_note("CHANGING_ENCODER_NOTE", note)
    {
    }
    static std::string Path() { return platform::ProgramFolder() + "input_changing_encoder.exe"; }

private:
    wintest::ScopedEnv m_file;
    wintest::ScopedEnv m_real;
    wintest::ScopedEnv m_note;
};

enum class Changed { Original, Second, Bystander };

struct Case {
    const char* name;
    bool apply;
    Changed changed;
};

TEST(WindowsHeldInputs, AnotherProgramCannotWriteThemDuringTheJob)
{
    const Case cases[] = {
        {"make, target changed", false, Changed::Second},
        {"make, original changed", false, Changed::Original},
        {"apply, original changed", true, Changed::Original},
        {"apply, patch changed", true, Changed::Second},
        // The same encoder that leaves the inputs alone: the check passes them.
        {"make, another file changed", false, Changed::Bystander},
        {"apply, another file changed", true, Changed::Bystander},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (c.apply) {
            // A patch with digests, so that apply hashes (and stamps) the original too.
            const Page made = scene.Run(false, scene.target, scene.patch, scene.work + "Xdelta.exe");
            ASSERT_EQ(made.shown.size(), 1u);
            ASSERT_EQ(made.shown[0].text, scene.patch + " 补丁制作成功");
        }
        const std::string second = c.apply ? scene.patch : scene.target;
        const std::string output = c.apply ? scene.rebuilt : scene.patch;
        WriteFile(output, "precious bytes");
        const std::string bystander = scene.files / "bystander.bin";
        WriteFile(bystander, wintest::RandomBytes(4096, 12));
        const std::string changed = c.changed == Changed::Original ? scene.original
                                    : c.changed == Changed::Second ? second
                                                                   : bystander;
        const std::string changedBefore = ReadFile(changed);

        const std::string note = scene.program / "refused";
        Page page;
        {
            const ChangingEncoder encoder(changed, scene.work, note);
            page = scene.Run(c.apply, second, output, ChangingEncoder::Path());
        }

        ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the report";
        EXPECT_EQ(page.shown[0], (Shown{output + " 文件已存在是否要覆盖该文件？ ", "  提示", kMbIconInformation | kMbYesNo}));
        EXPECT_EQ(page.shown[1], (Shown{output + (c.apply ? " 应用补丁成功！" : " 补丁制作成功"), "提示", kNotice}));
        if (c.changed == Changed::Bystander) {
            EXPECT_NE(ReadFile(changed), changedBefore) << "the stand-in encoder ran and changed the file";
            EXPECT_FALSE(Exists(note));
        } else {
            EXPECT_EQ(ReadFile(changed), changedBefore) << "the held input was not written";
            EXPECT_TRUE(Exists(note)) << "the stand-in's write was refused";
        }
        if (c.apply) {
            EXPECT_EQ(ReadFile(output), ReadFile(scene.target));
        } else {
            EXPECT_NE(ReadFile(output), "precious bytes");
        }
        for (const char* name : {"temp.cmd", "error.log", "event.log", "output.note"})
            EXPECT_FALSE(Exists(scene.work + name)) << name;
    }
}

} // namespace
} // namespace vandrel
