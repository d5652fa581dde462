// The job's inputs are the files it hashed and looked at: one that changes
// before the encoder has read it ends the job with nothing saved, and a FIFO,
// socket or device is refused, never waited on.

#include "engine/commands/commands.h"
#include "engine/integrity/file_digest.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kFixtures = ARMOR_FIXTURES;
constexpr unsigned kNotice = kMbIconInformation | kMbOk;

using test::Shown;

class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<Shown> shown;
    std::vector<std::string> errors;
    bool enabled = true;
    // Called while the overwrite question is up, before it is answered "Yes".
    std::function<void()> whileAsked;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool isEnabled, const std::string&) override { enabled = isEnabled; }
    int ShowMessage(const std::string& text, const std::string& boxCaption, unsigned flags) override
    {
        shown.push_back({text, boxCaption, flags});
        if ((flags & kMbYesNo) == 0)
            return kIdOk;
        if (whileAsked)
            whileAsked();
        return kIdYes;
    }
    void ShowPlatformError(const std::string& message) override { errors.push_back(message); }
    void KeepAlive() override {}
    bool StopRequested() override { return false; }
    void ShowJobProgress(const std::string&) override {}
};

struct Scene {
    test::ScopedCurrentFolder restore{std::filesystem::current_path().string()};
    TempDir temp;
    TempDir program;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    // Armored-patch fixtures: old.bin + armored.delta rebuild new.bin.
    std::string original = Copy("old.bin");
    std::string second;
    std::string output = files / "out.bin";

    explicit Scene(bool apply) : second(Copy(apply ? "armored.delta" : "new.bin")) { WriteFile(output, "precious bytes"); }

    std::string Copy(const std::string& name)
    {
        const std::string path = files / name;
        WriteFile(path, ReadFile(kFixtures + "/" + name));
        return path;
    }
    Page Run(bool apply, Page page, const std::string& encoder = {})
    {
        if (page.fields[0].empty()) {
            page.fields[0] = original;
            page.fields[1] = second;
            page.fields[2] = output;
        }
        const CommandContext context{program.path(), encoder.empty() ? work + "Xdelta.exe" : encoder, temp.path()};
        apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);
        EXPECT_TRUE(page.enabled);
        EXPECT_TRUE(page.errors.empty()) << page.errors.front();
        return page;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(files.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Debian's encoder, started after one byte of `changed` was overwritten:
    // the input changes after it was hashed, before the encoder reads it.
    std::string EncoderChanging(const std::string& changed)
    {
        const std::string path = program / "changing-encoder";
        WriteFile(path, "#!/bin/sh\nprintf Z | dd of='" + changed + "' bs=1 seek=100 conv=notrunc 2>/dev/null\nexec '" +
                            test::kStockXdelta3 + "' \"$@\"\n");
        ::chmod(path.c_str(), 0700);
        return path;
    }
};

struct ChangeCase {
    const char* name;
    bool apply;
    int changedField;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(InputChanged, AfterHashingEndsTheJobWithNothingSavedAndTheOldOutputKept)
{
    const ChangeCase& c = GetParam();
    Scene scene(c.apply);
    const std::string& changed = c.changedField == 0 ? scene.original : scene.second;
    const std::vector<std::string> before = scene.Names();
    const Page page = scene.Run(c.apply, Page{}, scene.EncoderChanging(changed));

    ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the notice";
    const std::string notice = c.apply ? " 在任务期间被修改，结果未保存，请重试" : " 在任务期间被修改，补丁未保存，请重新制作";
    EXPECT_EQ(page.shown[1], (Shown{changed + notice, "  提示", kNotice}));
    EXPECT_EQ(ReadFile(scene.output), "precious bytes");
    EXPECT_EQ(scene.Names(), before) << "no temporary file is left";
    EXPECT_EQ(page.fields[0], scene.original) << "the fields are kept for another try";
    EXPECT_EQ(page.fields[1], scene.second);
    for (const char* name : {"temp.cmd", "error.log", "event.log", "output.note"})
        EXPECT_FALSE(Exists(scene.work + name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, InputChanged,
                         ::testing::Values(ChangeCase{"MakeTarget", false, 1}, ChangeCase{"MakeOriginal", false, 0},
                                           ChangeCase{"ApplyOriginal", true, 0}, ChangeCase{"ApplyPatch", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same encoder with inputs left alone: the check passes what is unchanged.
TEST(InputChanged, UnchangedInputsPassTheCheck)
{
    for (const bool apply : {false, true}) {
        Scene scene(apply);
        const std::string bystander = scene.Copy("wrong.bin");
        const Page page = scene.Run(apply, Page{}, scene.EncoderChanging(bystander));
        ASSERT_EQ(page.shown.size(), 2u);
        EXPECT_EQ(page.shown[1].caption, "提示") << page.shown[1].text;
        EXPECT_EQ(page.shown[1].text, scene.output + (apply ? " 应用补丁成功！" : " 补丁制作成功"));
    }
}

// A write through a shared mapping whose page is already dirty moves none of
// the file's times: the stamp cannot see it. The original is hashed again
// after the trial, and the patch of another original is not kept.
TEST(InputChanged, ThroughADirtyMappingTheOriginalIsFoundChangedAfterTheTrial)
{
    Scene scene(false);
    const int fd = ::open(scene.original.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::size_t size = std::filesystem::file_size(scene.original);
    char* mapped = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    *static_cast<volatile char*>(mapped) = mapped[0];  // dirty before the job hashes the file
    const std::optional<platform::FileStamp> stamp = platform::StampOfFile(scene.original);

    // The encoder says it runs, and waits until the mapping has written.
    const std::string running = scene.program / "running";
    const std::string written = scene.program / "written";
    const std::string encoder = scene.program / "waiting-encoder";
    WriteFile(encoder, "#!/bin/sh\n: > '" + running + "'\nwhile [ ! -e '" + written + "' ]; do sleep 0.01; done\nexec '" +
                           test::kStockXdelta3 + "' \"$@\"\n");
    ::chmod(encoder.c_str(), 0700);
    class ChangingPage final : public CommandPage {
    public:
        Page& page;
        char* mapped;
        std::string running, written;
        ChangingPage(Page& p, char* m, std::string r, std::string w)
            : page(p), mapped(m), running(std::move(r)), written(std::move(w)) {}
        std::string FieldText(int field) const override { return page.FieldText(field); }
        void SetFieldText(int field, const std::string& text) override { page.SetFieldText(field, text); }
        void SetButton(bool enabled, const std::string& text) override { page.SetButton(enabled, text); }
        int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
        {
            return page.ShowMessage(text, caption, flags);
        }
        void ShowPlatformError(const std::string& message) override { page.ShowPlatformError(message); }
        bool StopRequested() override
        {
            if (Exists(running) && !Exists(written)) {
                mapped[100] = static_cast<char>(mapped[100] ^ 0x5A);
                WriteFile(written, "");
            }
            return false;
        }
    };
    Page page;
    page.fields[0] = scene.original;
    page.fields[1] = scene.second;
    page.fields[2] = scene.output;
    ChangingPage changing(page, mapped, running, written);
    RunMakePatchCommand(changing, CommandContext{scene.program.path(), encoder, scene.temp.path()});
    ::munmap(mapped, size);
    if (platform::StampOfFile(scene.original) != stamp)
        GTEST_SKIP() << "this file system moves the times of a write through a dirty mapping";

    ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the notice";
    EXPECT_EQ(page.shown[1], (Shown{scene.original + " 在任务期间被修改，补丁未保存，请重新制作", "  提示", kNotice}));
    EXPECT_EQ(ReadFile(scene.output), "precious bytes");
    EXPECT_EQ(scene.Names(), (std::vector<std::string>{"new.bin", "old.bin", "out.bin"}));
}

// Once hashed, the inputs are read through what the job holds: another
// user who trades the folder that holds them for his own (same names) while
// the encoder runs, and trades it back as it ends, changes nothing that is
// read. Before, the encoder and the trial read his original by name, and a
// patch that no copy of the real original applies was reported as made.
TEST(HeldInputs, AFolderTradedWhileTheEncoderRunsChangesNothingThatIsRead)
{
    Scene scene(false);
    std::string real = scene.files.path();
    if (real.ends_with('/'))
        real.pop_back();
    const std::string away = real + ".away";
    const std::string his = real + ".his";
    std::filesystem::create_directory(his);
    WriteFile(his + "/old.bin", ReadFile(scene.second) + "his own original");
    WriteFile(his + "/new.bin", ReadFile(scene.second));
    WriteFile(his + "/out.bin", "precious bytes");
    const std::string encoder = scene.program / "trading-encoder";
    WriteFile(encoder, "#!/bin/sh\nmv '" + real + "' '" + away + "' && mv '" + his + "' '" + real + "' || exit 7\n'" +
                           test::kStockXdelta3 + "' \"$@\"\nstatus=$?\nmv '" + real + "' '" + his + "' && mv '" + away +
                           "' '" + real + "' || exit 8\nexit $status\n");
    ::chmod(encoder.c_str(), 0700);

    const Page page = scene.Run(false, Page{}, encoder);
    std::filesystem::remove_all(his);

    ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the report";
    EXPECT_EQ(page.shown[1], (Shown{scene.output + " 补丁制作成功", "提示", kNotice}));
    const std::string rebuilt = scene.program / "rebuilt.bin";
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-d", "-s", scene.original, scene.output, rebuilt}), 0)
        << "the patch applies to the real original";
    EXPECT_EQ(ReadFile(rebuilt), ReadFile(scene.second));
}

enum class Special { Fifo, Device };

struct SpecialCase {
    const char* name;
    bool apply;
    int field;
    Special kind;
    bool swappedWhileAsked;  // else typed into the field
};

void PrintTo(const SpecialCase& c, std::ostream* out)
{
    *out << c.name;
}

void MakeSpecial(const std::string& path, Special kind)
{
    std::filesystem::remove(path);
    if (kind == Special::Fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else  // the numbers of /dev/null
        ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
}

class NotARegularFile : public ::testing::TestWithParam<SpecialCase> {};

// Nothing waits for a writer that never comes: the job is refused at once.
TEST_P(NotARegularFile, InAnInputIsRefusedAndNothingRuns)
{
    const SpecialCase& c = GetParam();
    Scene scene(c.apply);
    const std::string& input = c.field == 0 ? scene.original : scene.second;
    Page page;
    if (c.swappedWhileAsked)
        page.whileAsked = [&] { MakeSpecial(input, c.kind); };
    else
        MakeSpecial(input, c.kind);
    const std::vector<std::string> before = scene.Names();
    page = scene.Run(c.apply, std::move(page));

    const std::vector<Shown> question{{scene.output + " 文件已存在是否要覆盖该文件？ ", "  提示", kMbIconInformation | kMbYesNo}};
    std::vector<Shown> expected = c.swappedWhileAsked ? question : std::vector<Shown>{};
    expected.push_back({input + " 不是普通文件", "  提示", kNotice});
    EXPECT_EQ(page.shown, expected);
    EXPECT_EQ(ReadFile(scene.output), "precious bytes");
    EXPECT_EQ(scene.Names(), before);
    EXPECT_FALSE(Exists(scene.work + "temp.cmd")) << "the encoder never ran";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NotARegularFile,
    ::testing::Values(SpecialCase{"MakeOriginalFifo", false, 0, Special::Fifo, false},
                      SpecialCase{"MakeTargetFifo", false, 1, Special::Fifo, false},
                      SpecialCase{"ApplyPatchFifo", true, 1, Special::Fifo, false},
                      SpecialCase{"ApplyOriginalDevice", true, 0, Special::Device, false},
                      SpecialCase{"MakeTargetFifoWhileAsked", false, 1, Special::Fifo, true},
                      SpecialCase{"MakeOriginalDeviceWhileAsked", false, 0, Special::Device, true},
                      SpecialCase{"ApplyPatchFifoWhileAsked", true, 1, Special::Fifo, true},
                      SpecialCase{"ApplyOriginalFifoWhileAsked", true, 0, Special::Fifo, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A rebuilt file that cannot be read has no digest, so it never passes for
// the target: the mismatch is reported and nothing is left.
TEST(RebuiltOutput, ThatCannotBeReadFailsTheTargetCheck)
{
    Scene scene(true);
    std::filesystem::remove(scene.output);
    const std::vector<std::string> before = scene.Names();
    FailHeldFileReadsForTests(true);
    const Page page = scene.Run(true, Page{});
    FailHeldFileReadsForTests(false);
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0],
              (Shown{scene.output + " 校验失败：还原出的文件与补丁记录的目标文件不同", "提示", kNotice}));
    EXPECT_EQ(scene.Names(), before) << "no temporary file, nothing under the output's name";
}

} // namespace
} // namespace vandrel
