// The make-patch and apply-patch commands, seen through a scripted page.

#include "engine/commands/commands.h"
#include "engine/platform/errors.h"
#include "engine/job/job_lock.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One message box as the page saw it. operator== compares text, caption and flags but not
// busyWhileShown, so the table test checks that field in its own loop.
struct Message {
    std::string text;
    std::string caption;
    // Bitmask of the kMb* constants the command passed. kMbYesNo in it decides whether ShowMessage
    // uses up a scripted answer.
    unsigned flags;
    // True when the box appeared while the button was disabled and showed kBusyCaption, that is,
    // while a job held the page.
    bool busyWhileShown;

    friend bool operator==(const Message& a, const Message& b)
    {
        return a.text == b.text && a.caption == b.caption && a.flags == b.flags;
    }
    friend std::ostream& operator<<(std::ostream& out, const Message& m)
    {
        return out << "{\"" << m.text << "\", \"" << m.caption << "\", 0x" << std::hex << m.flags << std::dec << "}";
    }
};

// CommandPage double that records every call the commands make instead of drawing anything. Yes/No
// boxes are answered from the answers queue, and stopping is driven by counting KeepAlive calls.
class ScriptedPage final : public CommandPage {
public:
    // Read and written by index through FieldText/SetFieldText. There is no bounds check, so the
    // commands must only use fields 0 to 2.
    std::string fields[3];
    bool enabled = true;
    std::string caption;
    std::vector<Message> messages;
    std::deque<int> answers;  // for Yes/No boxes, in order
    int keepAlives = 0;
    std::vector<std::string> errors;
    // Taken at each ShowPlatformError and overwritten by the next one, so it reflects only the
    // last error.
    bool busyAtError = false;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool isEnabled, const std::string& text) override
    {
        enabled = isEnabled;
        caption = text;
    }
    // Every box is recorded first. Plain boxes return kIdOk without touching answers. A Yes/No box
    // pops the next scripted answer. If none is left, the test fails and the box returns kIdNo, so
    // the command follows its declining path rather than hanging.
    int ShowMessage(const std::string& text, const std::string& boxCaption, unsigned flags) override
    {
        // The busy state is sampled at the moment the box is shown. This lets tests tell a report
        // given mid-job from one given after the button was reset.
        messages.push_back({text, boxCaption, flags, !enabled && caption == kBusyCaption});
        if ((flags & kMbYesNo) == 0)
            return kIdOk;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return kIdNo;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowPlatformError(const std::string& message) override
    {
        errors.push_back(message);
        busyAtError = !enabled && caption == kBusyCaption;
    }
    void KeepAlive() override { ++keepAlives; }
    // From this KeepAlive on, the user wants the job stopped (never when negative).
    int stopFromKeepAlive = -1;
    // Example: with stopFromKeepAlive 40, calls made after the first 39 KeepAlives return false.
    // From the 40th KeepAlive on it returns true, and it stays true.
    bool StopRequested() override { return stopFromKeepAlive >= 0 && keepAlives >= stopFromKeepAlive; }
    // Progress texts shown, and "" for each time the progress was put away.
    std::vector<std::string> progress;
    void ShowJobProgress(const std::string& text) override { progress.push_back(text); }
    void EndJobProgress() override { progress.push_back(""); }
};

// Shorthand for the flag sets the tables expect. kQuestion adds kMbYesNo, which makes ScriptedPage
// take an answer from its queue.
constexpr unsigned kInfo = kMbIconInformation;
constexpr unsigned kWarn = kMbIconWarning;
constexpr unsigned kQuestion = kMbIconInformation | kMbYesNo;

// One scene: a program folder (also the current folder), files, a private work folder.
struct Scene {
    // Commands make the program folder current; it goes away with the scene.
    test::ScopedCurrentFolder restore{std::filesystem::current_path().string()};
    TempDir temp;
    TempDir program;
    TempDir files;
    // Work folder derived from the temp directory, so each scene's scratch files and job lock are
    // private to it.
    std::string work = GetWorkFolder(temp.path());
    std::string original = files / "old.iso";
    std::string target = files / "new.iso";
    std::string patch = files / "new.iso-old.iso.delta";
    std::string rebuilt = files / "rebuilt.iso";

    Scene()
    {
        // The target is a changed copy of the same bytes, so the two inputs differ and make-patch
        // has real work to do.
        const std::string bytes = test::RandomBytes(64 * 1024, 7);
        WriteFile(original, bytes);
        WriteFile(target, test::ChangedCopy(bytes));
    }
    // An empty encoder means the default work + "Xdelta.exe". Tests pass the fake encoder or a
    // shell script path to control how the job behaves.
    CommandContext Context(const std::string& encoder = {}) const
    {
        return CommandContext{program.path(), encoder.empty() ? work + "Xdelta.exe" : encoder, temp.path()};
    }
    // Builds a real patch with the default encoder, as a precondition for the apply cases. An
    // ASSERT failure here returns only from this helper. The calling test goes on and then fails
    // on its own checks.
    void MakePatch()
    {
        ScriptedPage page;
        page.fields[0] = original;
        page.fields[1] = target;
        page.fields[2] = patch;
        RunMakePatchCommand(page, Context());
        ASSERT_EQ(page.messages.size(), 1u);
        // "信息" is the caption the tables expect for a job that succeeded without an overwrite
        // question, as in MakeFreshSuccess.
        ASSERT_EQ(page.messages[0].caption, "信息");
    }
};

// A row of the message tables: the fields, the answers given, and what the user sees.
struct CommandCase {
    std::string name;
    // Picks which command the row runs.
    bool apply;                                           // apply-patch command, else make-patch
    std::function<void(Scene&, ScriptedPage&)> prepare;  // fills the fields, plants files
    std::function<std::vector<Message>(const Scene&, const ScriptedPage&)> expected;
    // Whether the job starts. When it does, success or failure, all three fields are expected
    // empty afterwards. Otherwise they are expected unchanged.
    bool jobRuns;
    // Together with fakeStatus, these go into FAKE_ENCODER_* variables. Only a non-empty
    // fakeStatus switches the row to the fake encoder.
    std::string fakeStderr = {};
    std::string fakeStatus = {};
};

void Fill(ScriptedPage& page, std::string a, std::string b, std::string c)
{
    page.fields[0] = std::move(a);
    page.fields[1] = std::move(b);
    page.fields[2] = std::move(c);
}

std::vector<CommandCase> Cases()
{
    // Both commands check the first field first, so the two all-empty rows expect the same text.
    const std::string e1 = "请指定一个合法的 \"原始文件路径\"";
    return {
        {"MakeAllEmpty", false, [](Scene&, ScriptedPage& p) { Fill(p, "", "", ""); },
         [e1](const Scene&, const ScriptedPage&) { return std::vector<Message>{{e1, "  提示", kInfo, false}}; }, false},
        {"MakeTargetEmpty", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, "", ""); },
         [](const Scene&, const ScriptedPage&) {
             return std::vector<Message>{{"请指定一个合法的 \"目标文件路径\"", "  提示", kInfo, false}};
         },
         false},
        {"MakePatchEmpty", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, ""); },
         [](const Scene&, const ScriptedPage&) {
             return std::vector<Message>{{"请指定一个合法的 \"补丁文件存放路径\"", "  提示", kInfo, false}};
         },
         false},
        {"MakeOriginalBlanks", false, [](Scene& s, ScriptedPage& p) { Fill(p, "   ", s.target, s.patch); },
         [](const Scene&, const ScriptedPage&) {
             // The typed blanks are echoed between the label and the rest of the message. One
             // separator, three blanks and one separator give the five spaces shown.
             return std::vector<Message>{{"原始文件     文件不存在！", "  提示", kInfo, false}};
         },
         false},
        {"MakeTargetIsAFolder", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.files.path(), s.patch); },
         [](const Scene& s, const ScriptedPage&) {
             // A folder in the target field is reported like a missing file.
             return std::vector<Message>{{"目标文件 " + s.files.path() + " 文件不存在！", "  提示", kInfo, false}};
         },
         false},
        {"MakeFreshSuccess", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.patch); },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.patch + " 补丁制作成功", "信息", kInfo, true}};
         },
         true},
        {"MakeRelativePathsAgainstTheProgramFolder", false,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.program / "a.bin", ReadFile(s.original));
             WriteFile(s.program / "b.bin", ReadFile(s.target));
             // Relative names resolve against the program folder, which the command makes current.
             // The message echoes the patch name as typed, not an absolute path.
             Fill(p, "a.bin", "b.bin", "b.bin-a.bin.delta");
         },
         [](const Scene&, const ScriptedPage&) {
             return std::vector<Message>{{"b.bin-a.bin.delta 补丁制作成功", "信息", kInfo, true}};
         },
         true},
        {"MakeOverwriteYesSuccess", false,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.patch, "old patch");
             Fill(p, s.original, s.target, s.patch);
             p.answers = {kIdYes};
         },
         [](const Scene& s, const ScriptedPage&) {
             // The question is shown before the job, so it is not busy. The success caption after
             // an overwrite is "提示", not the "信息" seen in the fresh case.
             return std::vector<Message>{{s.patch + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion, false},
                                         {s.patch + " 补丁制作成功", "提示", kInfo, true}};
         },
         true},
        {"MakeOverwriteNo", false,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.patch, "old patch");
             Fill(p, s.original, s.target, s.patch);
             p.answers = {kIdNo};
         },
         [](const Scene& s, const ScriptedPage&) {
             // Declining ends the command with no job, so the fields stay filled (jobRuns false).
             return std::vector<Message>{{s.patch + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion, false}};
         },
         false},
        {"MakeFreshFailure", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.patch); },
         [](const Scene& s, const ScriptedPage&) {
             // Status "1" turns a fresh job into a failure with the same caption and icon as a
             // fresh success. Compare the warning caption and icon that MakeOverwriteFailure
             // expects.
             return std::vector<Message>{{s.patch + " 补丁制作失败", "信息", kInfo, true}};
         },
         true, "", "1"},
        {"MakeOverwriteFailure", false,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.patch, "old patch");
             Fill(p, s.original, s.target, s.patch);
             p.answers = {kIdYes};
         },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.patch + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion, false},
                                         {s.patch + " 补丁制作失败", "  错误", kWarn, true}};
         },
         true, "", "3"},
        {"MakeErrorText", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.patch); },
         [](const Scene&, const ScriptedPage&) {
             // Only the first line of the encoder's error output reaches the user. The "\r\n" and
             // the second line are dropped.
             return std::vector<Message>{{"xdelta3: some complaint", "提示", kInfo, true}};
         },
         true, "xdelta3: some complaint\r\nsecond\r\n", "1"},
        {"MakeSameFileAsInput", false, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.target); },
         [](const Scene&, const ScriptedPage&) {
             return std::vector<Message>{{"补丁文件不能与原始文件或目标文件相同", "  提示", kInfo, false}};
         },
         false},
        {"MakeSameFileByAnotherName", false,
         [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.files / "./old.iso"); },
         [](const Scene&, const ScriptedPage&) {
             // The files folder plus "./old.iso" names the original under a different spelling,
             // and it is still caught as the same file.
             return std::vector<Message>{{"补丁文件不能与原始文件或目标文件相同", "  提示", kInfo, false}};
         },
         false},
        {"MakeLineBreakInPath", false,
         [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.target, s.files / "new\nname.delta"); },
         [](const Scene&, const ScriptedPage&) {
             // A line break anywhere in a path is rejected before any file checks.
             return std::vector<Message>{{"文件路径中不能含有换行符", "  提示", kInfo, false}};
         },
         false},
        {"ApplyAllEmpty", true, [](Scene&, ScriptedPage& p) { Fill(p, "", "", ""); },
         [e1](const Scene&, const ScriptedPage&) { return std::vector<Message>{{e1, "  提示", kInfo, false}}; }, false},
        {"ApplyPatchEmpty", true, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, "", "x"); },
         [](const Scene&, const ScriptedPage&) {
             // The third field is filled with "x", so the failing check is the one on the second
             // field, not the output field.
             return std::vector<Message>{{"请指定一个合法的 \"补丁文件路径\"", "  提示", kInfo, false}};
         },
         false},
        {"ApplyOutputEmpty", true, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.patch, ""); },
         [](const Scene&, const ScriptedPage&) {
             return std::vector<Message>{{"请指定一个合法的 \"生成文件存放路径\"", "  提示", kInfo, false}};
         },
         false},
        {"ApplyPatchMissing", true, [](Scene& s, ScriptedPage& p) { Fill(p, s.original, s.patch, s.rebuilt); },
         [](const Scene& s, const ScriptedPage&) {
             // No patch was made in this row, so the patch path does not exist.
             return std::vector<Message>{{"补丁文件 " + s.patch + " 文件不存在！", "  提示", kInfo, false}};
         },
         false},
        {"ApplyFreshSuccess", true,
         [](Scene& s, ScriptedPage& p) {
             s.MakePatch();
             Fill(p, s.original, s.patch, s.rebuilt);
         },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.rebuilt + " 应用补丁成功！", "信息", kInfo, true}};
         },
         true},
        {"ApplyOverwriteYesSuccess", true,
         [](Scene& s, ScriptedPage& p) {
             s.MakePatch();
             WriteFile(s.rebuilt, "stale");
             Fill(p, s.original, s.patch, s.rebuilt);
             p.answers = {kIdYes};
         },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.rebuilt + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion, false},
                                         {s.rebuilt + " 应用补丁成功！", "提示", kInfo, true}};
         },
         true},
        {"ApplyOverwriteFailure", true,
         [](Scene& s, ScriptedPage& p) {
             // The patch content does not matter because the fake encoder never reads it. Status
             // "1" is enough to force the failure.
             WriteFile(s.patch, "p");
             WriteFile(s.rebuilt, "stale");
             Fill(p, s.original, s.patch, s.rebuilt);
             p.answers = {kIdYes};
         },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.rebuilt + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion, false},
                                         {s.rebuilt + " 应用补丁失败", "  错误", kWarn, true}};
         },
         true, "", "1"},
        {"ApplyFreshFailure", true,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.patch, "p");
             Fill(p, s.original, s.patch, s.rebuilt);
         },
         [](const Scene& s, const ScriptedPage&) {
             return std::vector<Message>{{s.rebuilt + " 应用补丁失败", "信息", kInfo, true}};
         },
         true, "", "1"},
        {"ApplyOutputIsThePatch", true,
         [](Scene& s, ScriptedPage& p) {
             WriteFile(s.patch, "p");
             Fill(p, s.original, s.patch, s.patch);
         },
         [](const Scene&, const ScriptedPage&) {
             // Output equal to the patch is refused before the job starts.
             return std::vector<Message>{{"生成文件不能与原始文件或补丁文件相同", "  提示", kInfo, false}};
         },
         false},
    };
}

// gtest uses this to print a row by its name instead of dumping the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, ShowTheirMessagesAndLeaveTheFieldsAsTheTablesSay)
{
    const CommandCase& c = GetParam();
    Scene scene;
    ScriptedPage page;
    // The page starts with the idle caption for this command, so the later check proves the
    // command restores it after any busy state.
    page.caption = c.apply ? kApplyPatchCaption : kMakePatchCaption;
    c.prepare(scene, page);
    // Snapshot of the fields, compared at the end for rows where no job runs.
    const std::string before[3] = {page.fields[0], page.fields[1], page.fields[2]};
    std::string inputsBefore = ReadFile(scene.original) + ReadFile(scene.target);

    // The fake encoder is chosen only by a status value. A row with stderr text must also set a
    // status, as MakeErrorText does.
    const bool fake = !c.fakeStatus.empty();
    test::ScopedEnv text("FAKE_ENCODER_STDERR", c.fakeStderr.empty() ? std::nullopt : std::optional(c.fakeStderr));
    test::ScopedEnv status("FAKE_ENCODER_STATUS", fake ? std::optional(c.fakeStatus) : std::nullopt);
    const CommandContext context = scene.Context(fake ? test::kFakeEncoder : std::string());
    if (c.apply)
        RunApplyPatchCommand(page, context);
    else
        RunMakePatchCommand(page, context);

    const std::vector<Message> expected = c.expected(scene, page);
    EXPECT_EQ(page.messages, expected);
    // Needed because operator== ignores busyWhileShown. The loop stops at the shorter list, so a
    // size mismatch already reported above cannot index past either end.
    for (std::size_t i = 0; i < std::min(expected.size(), page.messages.size()); ++i)
        EXPECT_EQ(page.messages[i].busyWhileShown, expected[i].busyWhileShown) << "message " << i;
    // An answer left in the queue means a question the row expected never came.
    EXPECT_TRUE(page.answers.empty()) << "every scripted answer was asked for";
    EXPECT_TRUE(page.errors.empty());
    EXPECT_TRUE(page.enabled);
    EXPECT_EQ(page.caption, c.apply ? kApplyPatchCaption : kMakePatchCaption);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.fields[i], c.jobRuns ? std::string() : before[i]) << "field " << i;
    EXPECT_EQ(ReadFile(scene.original) + ReadFile(scene.target), inputsBefore) << "inputs are never modified";
}

// Each row becomes its own test named after CommandCase::name.
INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The stock encoder must exit 0 for the setup to be valid. other.iso uses different random bytes,
// so applying the patch to it fails, and the command must pass the encoder's own "checksum
// mismatch" text through as the message.
TEST(Commands, WrongOriginalReachesTheUserAsTheEncodersOwnMessage)
{
    Scene scene;
    // A patch without digests, as Debian's stock encoder makes them.
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-e", "-s", scene.original, scene.target, scene.patch}), 0);
    WriteFile(scene.files / "other.iso", test::RandomBytes(64 * 1024, 99));
    ScriptedPage page;
    Fill(page, scene.files / "other.iso", scene.patch, scene.rebuilt);
    RunApplyPatchCommand(page, scene.Context());
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_NE(page.messages[0].text.find("checksum mismatch"), std::string::npos) << page.messages[0].text;
}

// The existing patch must be untouched. The absence of temp.cmd in the work folder shows no job
// script was written.
TEST(Commands, AnsweringNoLeavesTheExistingFileByteForByte)
{
    Scene scene;
    WriteFile(scene.patch, "precious bytes");
    ScriptedPage page;
    Fill(page, scene.original, scene.target, scene.patch);
    page.answers = {kIdNo};
    RunMakePatchCommand(page, scene.Context());
    EXPECT_EQ(ReadFile(scene.patch), "precious bytes");
    EXPECT_FALSE(Exists(scene.work + "temp.cmd")) << "no job was started";
}

// All fields are empty, so the first field check fails. The stale scratch files must still be
// gone, while temp.cmd is expected to remain.
TEST(Commands, StartCleanUpRunsEvenWhenAFieldCheckFails)
{
    Scene scene;
    for (const char* name : {"error.log", "event.log", "Xdelta.exe", "temp.log", "temp.cmd"})
        WriteFile(scene.work + name, "left by a crashed run");
    ScriptedPage page;
    RunMakePatchCommand(page, scene.Context());
    for (const char* name : {"error.log", "event.log", "Xdelta.exe", "temp.log"})
        EXPECT_FALSE(Exists(scene.work + name)) << name;
    EXPECT_TRUE(Exists(scene.work + "temp.cmd"));
}

// Another holder of the work-folder lock makes the command refuse with a notice before the job
// starts. Its error.log, the fields and the missing output must all stay as they were.
TEST(Commands, AnotherCopysJobIsNeitherDisturbedNorJoined)
{
    Scene scene;
    JobLock otherCopy;
    ASSERT_TRUE(otherCopy.TryTake(scene.work));
    WriteFile(scene.work + "error.log", "the other job's");
    ScriptedPage page;
    Fill(page, scene.original, scene.target, scene.patch);
    RunMakePatchCommand(page, scene.Context());
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0], (Message{"另一个补丁任务正在进行，请稍后再试", "  提示", kInfo, false}));
    EXPECT_EQ(ReadFile(scene.work + "error.log"), "the other job's") << "its scratch files are left alone";
    EXPECT_EQ(page.fields[2], scene.patch);
    EXPECT_FALSE(Exists(scene.patch));
}

TEST(Commands, PlatformErrorInAJobLeavesTheButtonIdleAndTheFieldsFilled)
{
    Scene scene;
    ::mkdir((scene.work + "temp.cmd").c_str(), 0700);  // the script cannot be written
    ScriptedPage page;
    Fill(page, scene.original, scene.target, scene.patch);
    RunMakePatchCommand(page, scene.Context());
    // The directory named temp.cmd makes writing the script fail, and the platform error text is
    // passed through as-is.
    EXPECT_EQ(page.errors, std::vector<std::string>{"Invalid filename."});
    EXPECT_TRUE(page.busyAtError) << "the error box comes first, then the button is idle";
    EXPECT_TRUE(page.messages.empty());
    EXPECT_TRUE(page.enabled);
    EXPECT_EQ(page.caption, kMakePatchCaption);
    EXPECT_EQ(page.fields[0], scene.original);
    EXPECT_EQ(page.fields[2], scene.patch);

    ::rmdir((scene.work + "temp.cmd").c_str());
    // Once the obstacle is gone, a second run on the same page succeeds. The failed run must have
    // released whatever it held.
    RunMakePatchCommand(page, scene.Context());
    ASSERT_EQ(page.messages.size(), 1u) << "the user can try again at once";
    EXPECT_EQ(page.messages[0].caption, "信息");
}

TEST(Commands, KeepAliveIsCalledWhileTheJobRuns)
{
    Scene scene;
    ScriptedPage page;
    Fill(page, scene.original, scene.target, scene.patch);
    const std::string slowEncoder = scene.program / "slow-encoder";
    // The script ignores its arguments and just sleeps 0.3 s. That is long enough for the command
    // to call KeepAlive at least three times while it waits.
    WriteFile(slowEncoder, "#!/bin/sh\nsleep 0.3\n");
    ::chmod(slowEncoder.c_str(), 0700);
    RunMakePatchCommand(page, scene.Context(slowEncoder));
    EXPECT_GE(page.keepAlives, 3);
}

// The encoder never ends, so the job stops only through StopRequested. The cancellation is
// reported while still busy, with kMbOk added to the flags. Afterwards the fields are kept and the
// listed scratch files are removed from the work folder.
TEST(Commands, StoppedJobIsReportedAsCancelledWithItsFieldsKept)
{
    Scene scene;
    ScriptedPage page;
    page.fields[0] = scene.original;
    page.fields[1] = scene.target;
    page.fields[2] = scene.patch;
    const std::string endlessEncoder = scene.program / "endless-encoder";
    WriteFile(endlessEncoder, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    ::chmod(endlessEncoder.c_str(), 0700);
    // Long enough for a few progress samples first.
    page.stopFromKeepAlive = 40;
    // The stop comes at the 40th KeepAlive. The command must then end the encoder itself, or this
    // call would never return.
    RunMakePatchCommand(page, scene.Context(endlessEncoder));

    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0], (Message{scene.patch + " 任务已取消", "信息", kInfo | kMbOk, true}));
    EXPECT_TRUE(page.messages[0].busyWhileShown);
    EXPECT_TRUE(page.enabled);
    EXPECT_EQ(page.caption, kMakePatchCaption);
    EXPECT_EQ(page.fields[0], scene.original);
    EXPECT_EQ(page.fields[1], scene.target);
    EXPECT_EQ(page.fields[2], scene.patch);
    for (const char* name : {"temp.cmd", "error.log", "event.log", "Xdelta.exe"})
        EXPECT_FALSE(Exists(scene.work + name)) << name;

    // Shown while the job ran, put away before the report.
    ASSERT_GE(page.progress.size(), 2u);
    // rfind with position 0 is a starts-with test on the first progress text.
    EXPECT_EQ(page.progress.front().rfind("已完成 ", 0), 0u) << page.progress.front();
    // The last entry is "", so EndJobProgress was called after the progress texts.
    EXPECT_EQ(page.progress.back(), "");
}

TEST(Commands, StoppedJobLeavesAnOutputItWasToReplaceByteForByteAndNoTemporaryFile)
{
    Scene scene;
    WriteFile(scene.patch, "precious bytes");
    ScriptedPage page;
    Fill(page, scene.original, scene.target, scene.patch);
    page.answers = {kIdYes};
    // An encoder that has begun to write its output when the stop comes.
    const std::string writingEncoder = scene.program / "writing-encoder";
    // The for loop leaves the last argument in $last, and "partial" is written to that path before
    // the script loops forever. The existing patch surviving proves that this path was not the
    // patch itself.
    WriteFile(writingEncoder, "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\n"
                              "while :; do sleep 1; done\n");
    ::chmod(writingEncoder.c_str(), 0700);
    // The stop comes at the 20th KeepAlive, after the script has had time to write.
    page.stopFromKeepAlive = 20;
    RunMakePatchCommand(page, scene.Context(writingEncoder));

    // The overwrite question, then the cancellation report.
    ASSERT_EQ(page.messages.size(), 2u);
    EXPECT_EQ(page.messages[1].text, scene.patch + " 任务已取消");
    EXPECT_EQ(ReadFile(scene.patch), "precious bytes");
    const std::filesystem::path folder = std::filesystem::path(scene.patch).parent_path();
    // Any name in the output folder containing ".vandrel-" counts as a leftover temporary output.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".vandrel-"), std::string::npos) << entry.path();
}

} // namespace
} // namespace vandrel
