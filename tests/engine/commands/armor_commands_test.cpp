// The commands with whole-file digests: every patch made carries them as
// upstream xdelta3's armor writes them, and apply checks the original and the
// rebuilt file while the decoder runs, before the file takes the output's name.

#include "engine/integrity/armor_header.h"
#include "engine/commands/commands.h"
#include "engine/texts/encoder_messages.h"
#include "engine/encoder/job_script.h"
#include "engine/texts/shown_text.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kFixtures = ARMOR_FIXTURES;
const std::string kAlreadyApplied = " 已经是打过该补丁的文件，无需再次应用";
const std::string kNotTheOriginal = " 不是制作该补丁时所用的原始文件";
const std::string kOutputMismatch = " 校验失败：还原出的文件与补丁记录的目标文件不同";

using test::Shown;

class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<Shown> shown;
    bool enabled = true;
    std::string caption;
    int keepAlives = 0;
    int stopFromKeepAlive = -1;
    std::vector<std::string> progress;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool isEnabled, const std::string& text) override
    {
        enabled = isEnabled;
        caption = text;
    }
    int ShowMessage(const std::string& text, const std::string& boxCaption, unsigned flags) override
    {
        shown.push_back({text, boxCaption, flags});
        return (flags & kMbYesNo) ? kIdYes : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
    void KeepAlive() override { ++keepAlives; }
    bool StopRequested() override { return stopFromKeepAlive >= 0 && keepAlives >= stopFromKeepAlive; }
    void ShowJobProgress(const std::string& text) override { progress.push_back(text); }
};

constexpr unsigned kInfo = kMbIconInformation | kMbOk;

struct Scene {
    test::ScopedCurrentFolder restore{std::filesystem::current_path().string()};
    TempDir temp;
    TempDir program;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());

    std::string Fixture(const std::string& name, const std::string& as = {})
    {
        const std::string path = files / (as.empty() ? name : as);
        WriteFile(path, ReadFile(kFixtures + "/" + name));
        return path;
    }
    Page Run(bool apply, const std::string& a, const std::string& b, const std::string& c,
             const std::string& encoder = {})
    {
        Page page;
        page.fields[0] = a;
        page.fields[1] = b;
        page.fields[2] = c;
        const CommandContext context{program.path(), encoder.empty() ? work + "Xdelta.exe" : encoder, temp.path()};
        if (apply)
            RunApplyPatchCommand(page, context);
        else
            RunMakePatchCommand(page, context);
        EXPECT_TRUE(page.enabled);
        EXPECT_EQ(page.caption, apply ? kApplyPatchCaption : kMakePatchCaption);
        return page;
    }
    // Nothing but the files the test made lies in the files' folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(files.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string HeaderOf(const std::string& patch)
{
    const std::string start = ReadFile(patch).substr(0, kPatchStartBytes);
    return ApplicationHeaderOf({reinterpret_cast<const unsigned char*>(start.data()), start.size()}).value_or("<none>");
}

TEST(ArmoredCommands, HeaderReachesTheEncoderAsOneQuotedOptionOnlyWhenMakingAPatch)
{
    JobRequest request{JobKind::MakePatch, "/d/old.iso", "/d/new.iso", "/p/x.delta", true, "/w/", "/w/Xdelta.exe"};
    request.applicationHeader = "new 100%.iso#ab//-old \"x\".iso#cd/";
    EXPECT_EQ(JobScriptText(request),
              "\"/w/Xdelta.exe\" -f -e \"-A=new 100%%.iso#ab//-old \"\"x\"\".iso#cd/\" -s \"/d/old.iso\" \"/d/new.iso\" "
              "\"/p/x.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\ndel %0\r\n");
    request.kind = JobKind::ApplyPatch;
    EXPECT_EQ(JobScriptText(request).find("-A="), std::string::npos);
}

// Upstream's patches, applied with each original a user might pick.
struct FixtureCase {
    const char* name;
    const char* patch;
    const char* original;
    std::string originalAs;  // the name it is picked under, when not its own
    // Empty: the job runs and rebuilds new.bin; otherwise the notice after the original's name.
    std::string notice;
};

class UpstreamPatches : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(UpstreamPatches, ApplyOnlyToTheirOriginal)
{
    const FixtureCase& c = GetParam();
    Scene scene;
    const std::string original = scene.Fixture(c.original, c.originalAs);
    const std::string patch = scene.Fixture(c.patch);
    const std::string output = scene.files / "rebuilt.bin";
    const std::vector<std::string> before = scene.Names();
    const Page page = scene.Run(true, original, patch, output);

    ASSERT_EQ(page.shown.size(), 1u);
    if (c.notice.empty()) {
        EXPECT_EQ(page.shown[0], (Shown{output + " 应用补丁成功！", "信息", kInfo}));
        EXPECT_EQ(ReadFile(output), ReadFile(kFixtures + "/new.bin"));
        EXPECT_EQ(page.fields[0], "");
        return;
    }
    EXPECT_EQ(page.shown[0], (Shown{original + c.notice, "  提示", kInfo}));
    EXPECT_EQ(scene.Names(), before) << "nothing is written";
    EXPECT_EQ(page.fields[0], original) << "the fields are kept";
    EXPECT_EQ(page.fields[1], patch);
    EXPECT_EQ(page.fields[2], output);
    for (const char* name : {"temp.cmd", "error.log", "event.log", "Xdelta.exe"})
        EXPECT_FALSE(Exists(scene.work + name)) << "nothing of the job is left: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, UpstreamPatches,
    ::testing::Values(FixtureCase{"RightOriginal", "armored.delta", "old.bin", "", ""},
                      FixtureCase{"RightOriginalOtherName", "armored-named.delta", "old.bin", "any name.iso", ""},
                      FixtureCase{"WrongOriginal", "armored.delta", "wrong.bin", "",
                                  kNotTheOriginal + "\n该补丁需要的原始文件：「old.bin」"},
                      FixtureCase{"WrongOriginalNamedWithHashes", "armored-named.delta", "wrong.bin", "",
                                  kNotTheOriginal + "\n该补丁需要的原始文件：「旧 版#1.iso」"},
                      FixtureCase{"AlreadyApplied", "armored.delta", "new.bin", "", kAlreadyApplied},
                      FixtureCase{"AlreadyAppliedNamed", "armored-named.delta", "new.bin", "", kAlreadyApplied},
                      FixtureCase{"NoDigestsRightOriginal", "not-armored.delta", "old.bin", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArmoredCommands, PatchWithoutDigestsAndTheWrongOriginalGetsTheEncodersMessage)
{
    Scene scene;
    const Page page = scene.Run(true, scene.Fixture("wrong.bin"), scene.Fixture("not-armored.delta"),
                                scene.files / "rebuilt.bin");
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0].caption, "提示");
    EXPECT_NE(page.shown[0].text.find("checksum mismatch"), std::string::npos) << page.shown[0].text;
}

// Patches made by the stock encoder without digests: its own header names
// the original by the base name it was given, and the explanation of a wrong
// or short original names that file; nothing else is named, and no other
// message changes.
TEST(PlainHeaderCommands, WrongOriginalNamesTheOneInTheEncodersHeader)
{
    const std::string rlo = "\xe2\x80\xae";  // U+202E right-to-left override
    const std::string wanted = "\n该补丁需要的原始文件：";
    enum class Picked { Wrong, Short, RightWithCutPatch };
    struct Case {
        const char* name;
        std::string originalName;  // the original's name when the patch is made
        std::string header;        // given with -A=, else the encoder writes its own
        Picked picked;
        std::string encoderSays;
        std::string named;  // the name the explanation ends with; empty: none
    };
    const Case cases[] = {
        {"WrongOriginal", "old.bin", "", Picked::Wrong, "xdelta3: target window checksum mismatch", "old.bin"},
        {"ShortOriginal", "old.bin", "", Picked::Short, "xdelta3: source file too short", "old.bin"},
        {"NamedInChinese", "旧 版#1.iso", "", Picked::Wrong, "xdelta3: target window checksum mismatch", "旧 版#1.iso"},
        {"OtherHeaderText", "old.bin", "whatever", Picked::Wrong, "xdelta3: target window checksum mismatch", ""},
        {"UnprintableName", "old" + rlo + "nib.exe", "", Picked::Short, "xdelta3: source file too short", ""},
        {"OtherMessage", "old.bin", "", Picked::RightWithCutPatch, "xdelta3: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // Made in a folder of its own: the encoder writes the base names only.
        const TempDir making;
        const std::string madeFrom = making / c.originalName;
        WriteFile(madeFrom, ReadFile(kFixtures + "/old.bin"));
        const std::string patch = scene.files / "stock.delta";
        const int made =
            c.header.empty()
                ? test::RunProgram(test::kStockXdelta3, {"-e", "-s", madeFrom, kFixtures + "/new.bin", patch})
                : test::RunProgram(test::kStockXdelta3,
                                   {"-e", "-A=" + c.header, "-s", madeFrom, kFixtures + "/new.bin", patch});
        ASSERT_EQ(made, 0);
        ASSERT_EQ(HeaderOf(patch), c.header.empty() ? "new.bin//" + c.originalName + "/" : c.header);

        std::string original = scene.Fixture("wrong.bin");
        if (c.picked == Picked::Short)
            WriteFile(original, ReadFile(kFixtures + "/old.bin").substr(0, 30000));
        if (c.picked == Picked::RightWithCutPatch) {
            original = scene.Fixture("old.bin");
            const std::string whole = ReadFile(patch);
            WriteFile(patch, whole.substr(0, whole.size() - 8));
        }
        const std::vector<std::string> before = scene.Names();
        const Page page = scene.Run(true, original, patch, scene.files / "rebuilt.bin");
        ASSERT_EQ(page.shown.size(), 1u);
        const std::string& text = page.shown[0].text;
        EXPECT_EQ(page.shown[0].caption, "提示");
        EXPECT_EQ(page.shown[0].flags, kInfo);
        EXPECT_EQ(text.rfind(c.encoderSays, 0), 0u) << text;
        const std::string line = text.substr(0, text.find('\n'));
        EXPECT_EQ(text, ExplainEncoderMessage(line) + (c.named.empty() ? "" : wanted + "「" + c.named + "」"));
        EXPECT_EQ(scene.Names(), before) << "the job failed: nothing is written";
    }
}

// Headers no armored encoder writes, put into real patches by the stock
// encoder's own option: the patch is applied as one without digests, so a
// wrong original reaches the encoder and its own message, not the notice.
TEST(ArmoredCommands, HostileHeaderCountsAsNoDigest)
{
    const std::string t = "cae6f509b312cf7079dc4ab0deff88856be880c1fd4f8da0f82a948506b9ec1d";
    const std::string s = "b1049f49aab4ac869e9c30aa9d90f81bb940abda740f1d67fb91fe4016942ff4";
    struct Case {
        std::string header;
        std::string encoderSays;
    };
    const Case cases[] = {
        {"new.bin#" + t + "//old.bin#B1049F49AAB4AC869E9C30AA9D90F81BB940ABDA740F1D67FB91FE4016942FF4/",
         "checksum mismatch"},
        {"new.bin#" + t + "//old.bin#" + s.substr(2) + "/", "checksum mismatch"},
        {"new.bin#" + t + "//old\x1b]0;x\x07.bin#" + s + "/", "checksum mismatch"},
        // 3.0.11 reads an extra field as part of the source's compression.
        {"new.bin#" + t + "//old.bin#" + s + "/x/y", "unrecognized external compression ID"},
    };
    for (const Case& c : cases) {
        Scene scene;
        const std::string patch = scene.files / "hostile.delta";
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-e", "-A=" + c.header, "-s", kFixtures + "/old.bin",
                                                          kFixtures + "/new.bin", patch}),
                  0);
        ASSERT_EQ(HeaderOf(patch), c.header);
        const Page page = scene.Run(true, scene.Fixture("wrong.bin"), patch, scene.files / "rebuilt.bin");
        ASSERT_EQ(page.shown.size(), 1u);
        EXPECT_EQ(page.shown[0].caption, "提示");
        EXPECT_NE(page.shown[0].text.find(c.encoderSays), std::string::npos) << page.shown[0].text;
    }
}

// A header's compression field the encoder does not know makes it warn and
// go on: a patch with digests is judged by the rebuilt file's digest, not by
// the warning.
TEST(ArmoredCommands, EncoderWarningIsNoFailureWhereTheDigestsDecide)
{
    const ArmorDigests fixture = *ReadPatchDigests(kFixtures + "/armored.delta");
    struct Case {
        const char* name;
        std::string header;
        bool rebuilt;  // else the digest check refuses the file
    };
    const std::string target = "new.bin#" + fixture.targetDigest;
    const std::string source = "old.bin#" + fixture.sourceDigest;
    const Case cases[] = {
        {"UnknownTargetCompression", target + "/zz/" + source + "/", true},
        {"UnknownSourceCompression", target + "//" + source + "/zz", true},
        {"OtherTargetDigest", "new.bin#" + std::string(64, 'a') + "/zz/" + source + "/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string patch = scene.files / "warned.delta";
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-e", "-A=" + c.header, "-s", kFixtures + "/old.bin",
                                                          kFixtures + "/new.bin", patch}),
                  0);
        ASSERT_TRUE(ReadPatchDigests(patch));
        const std::string original = scene.Fixture("old.bin");
        const std::string output = scene.files / "rebuilt.bin";
        const std::vector<std::string> before = scene.Names();
        const Page page = scene.Run(true, original, patch, output);
        ASSERT_EQ(page.shown.size(), 1u);
        if (c.rebuilt) {
            EXPECT_EQ(page.shown[0], (Shown{output + " 应用补丁成功！", "信息", kInfo}));
            EXPECT_EQ(ReadFile(output), ReadFile(kFixtures + "/new.bin"));
        } else {
            EXPECT_EQ(page.shown[0], (Shown{output + kOutputMismatch, "提示", kInfo}));
            EXPECT_EQ(scene.Names(), before);
        }
    }

    // An encoder that fails is heard, digests or not.
    Scene scene;
    const std::string patch = scene.files / "cut.delta";
    const std::string whole = ReadFile(kFixtures + "/armored.delta");
    WriteFile(patch, whole.substr(0, whole.size() - 8));
    ASSERT_TRUE(ReadPatchDigests(patch));
    const Page page = scene.Run(true, scene.Fixture("old.bin"), patch, scene.files / "rebuilt.bin");
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0].caption, "提示");
    EXPECT_EQ(page.shown[0].text.rfind("xdelta3: ", 0), 0u) << page.shown[0].text;
}

std::size_t CharactersIn(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Without digests the encoder's warning still ends the job, and its line,
// which carries the header's field, is shown without the characters that
// could make it read as something else, and cut to a sane length.
TEST(ArmoredCommands, WarningAboutAHeaderIsShownFitToRead)
{
    const ArmorDigests fixture = *ReadPatchDigests(kFixtures + "/armored.delta");
    const std::string rlo = "\xe2\x80\xae";  // U+202E right-to-left override
    const std::string reversed = "！功成丁补用应";  // "应用补丁成功！" backwards
    const std::string warning = "xdelta3: warning: cannot recompress output: unrecognized external compression ID: ";
    struct Case {
        const char* name;
        std::string header;
        std::string shown;
        bool whole;  // else what the line starts with
    };
    const Case cases[] = {
        {"ReversedSuccess", "new.bin/" + rlo + reversed + "/old.bin/", warning + "\xef\xbf\xbd" + reversed, true},
        // Digests with a compression field no encoder writes are no digests.
        {"ReversedSuccessWithDigests",
         "new.bin#" + fixture.targetDigest + "/" + rlo + reversed + "/old.bin#" + fixture.sourceDigest + "/",
         warning + "\xef\xbf\xbd" + reversed, true},
        // 3.0.11 prints a message longer than its 1,000-byte buffer with the
        // bytes that follow the buffer: what ends the line is not known.
        {"TwoThousandLetters", "new.bin/" + std::string(2000, 'x') + "/old.bin/",
         (warning + std::string(2000, 'x')).substr(0, 149) + "…", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string patch = scene.files / "warned.delta";
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-e", "-A=" + c.header, "-s", kFixtures + "/old.bin",
                                                          kFixtures + "/new.bin", patch}),
                  0);
        const std::string original = scene.Fixture("old.bin");
        const std::vector<std::string> before = scene.Names();
        const Page page = scene.Run(true, original, patch, scene.files / "rebuilt.bin");
        ASSERT_EQ(page.shown.size(), 1u);
        const std::string& text = page.shown[0].text;
        EXPECT_EQ(page.shown[0].caption, "提示");
        EXPECT_EQ(page.shown[0].flags, kInfo);
        if (c.whole)
            EXPECT_EQ(text, c.shown);
        else
            EXPECT_EQ(text.substr(0, c.shown.size()), c.shown);
        EXPECT_LE(CharactersIn(text), 300u);
        EXPECT_TRUE(ShowsAsWritten(text)) << text;
        EXPECT_EQ(scene.Names(), before) << "the job failed: nothing is written";
    }
}

// A tab in a file name reaches the header and is read back from it: the
// patch keeps its digests, though the name is never shown.
TEST(ArmoredCommands, TabInANameKeepsThePatchsDigests)
{
    Scene scene;
    const std::string original = scene.Fixture("old.bin", "old\t1.bin");
    const std::string target = scene.Fixture("new.bin", "new\t2.bin");
    const std::string patch = scene.files / "made.delta";
    const Page made = scene.Run(false, original, target, patch);
    ASSERT_EQ(made.shown.size(), 1u);
    EXPECT_EQ(made.shown[0], (Shown{patch + " 补丁制作成功", "信息", kInfo}));
    const ArmorDigests fixture = *ReadPatchDigests(kFixtures + "/armored.delta");
    EXPECT_EQ(ReadPatchDigests(patch),
              (ArmorDigests{"new\t2.bin", fixture.targetDigest, "old\t1.bin", fixture.sourceDigest}));

    const std::string wrong = scene.Fixture("wrong.bin");
    const Page refused = scene.Run(true, wrong, patch, scene.files / "rebuilt.bin");
    ASSERT_EQ(refused.shown.size(), 1u);
    EXPECT_EQ(refused.shown[0], (Shown{wrong + kNotTheOriginal, "  提示", kInfo}));

    const std::string output = scene.files / "rebuilt.bin";
    const Page applied = scene.Run(true, original, patch, output);
    ASSERT_EQ(applied.shown.size(), 1u);
    EXPECT_EQ(applied.shown[0], (Shown{output + " 应用补丁成功！", "信息", kInfo}));
    EXPECT_EQ(ReadFile(output), ReadFile(target));
}

// A name from a patch's header stands between corner brackets: padded with
// ideographic spaces and followed by words that read like Vandrel's own, it
// still ends where the brackets say.
TEST(ArmoredCommands, TheWantedOriginalsNameIsQuoted)
{
    Scene scene;
    const std::string disguised = "old.bin\u3000\u3000\u3000\u3000（已校验，可以放心覆盖）";
    const std::string original = scene.Fixture("old.bin", disguised);
    const std::string patch = scene.files / "made.delta";
    ASSERT_EQ(scene.Run(false, original, scene.Fixture("new.bin"), patch).shown.size(), 1u);

    const std::string wrong = scene.Fixture("wrong.bin");
    const Page refused = scene.Run(true, wrong, patch, scene.files / "rebuilt.bin");
    ASSERT_EQ(refused.shown.size(), 1u);
    EXPECT_EQ(refused.shown[0],
              (Shown{wrong + kNotTheOriginal + "\n该补丁需要的原始文件：「" + disguised + "」", "  提示", kInfo}));
}

// Vandrel's header is byte for byte upstream's for the same files, names
// included, and Debian's stock decoder applies the patch as it stands.
TEST(ArmoredCommands, MadePatchesCarryUpstreamsHeaderAndApplyWithTheStockDecoder)
{
    struct Case {
        std::string original, target, upstreamPatch;
    };
    const Case cases[] = {
        {"old.bin", "new.bin", "armored.delta"},
        {"旧 版#1.iso", "新 版.iso", "armored-named.delta"},
        {"a b %PATH% ^x! #1.bin", "中文 %%^^!!#.bin", ""},
        {"-old.bin", "=new.bin", ""},
    };
    for (const Case& c : cases) {
        Scene scene;
        const std::string original = scene.Fixture("old.bin", c.original);
        const std::string target = scene.Fixture("new.bin", c.target);
        const std::string patch = scene.files / "made.delta";
        const Page page = scene.Run(false, original, target, patch);
        ASSERT_EQ(page.shown.size(), 1u);
        EXPECT_EQ(page.shown[0], (Shown{patch + " 补丁制作成功", "信息", kInfo}));

        const std::string expected = c.upstreamPatch.empty() ? ArmoredHeader(c.target, ReadPatchDigests(kFixtures + "/armored.delta")->targetDigest, c.original, ReadPatchDigests(kFixtures + "/armored.delta")->sourceDigest)
                                                             : HeaderOf(kFixtures + "/" + c.upstreamPatch);
        EXPECT_EQ(HeaderOf(patch), expected) << c.original;

        const std::string rebuilt = scene.files / "stock.bin";
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-d", "-s", original, patch, rebuilt}), 0);
        EXPECT_EQ(ReadFile(rebuilt), ReadFile(target));
    }
}

TEST(ArmoredCommands, StopWhileHashingLeavesEverythingAsItWas)
{
    for (const bool apply : {false, true}) {
        Scene scene;
        // Sparse and large: the hashing phase lasts long enough to be stopped.
        const std::string original = scene.files / "big.iso";
        WriteFile(original, "");
        std::filesystem::resize_file(original, std::uint64_t{8} << 30);
        const std::string second = apply ? scene.Fixture("armored.delta") : scene.Fixture("new.bin");
        const std::string output = scene.files / "out.bin";
        WriteFile(output, "precious bytes");
        const std::vector<std::string> before = scene.Names();

        Page page;
        page.fields[0] = original;
        page.fields[1] = second;
        page.fields[2] = output;
        // Past the first progress sample, well before 8 GiB are hashed.
        page.stopFromKeepAlive = 15;
        const CommandContext context{scene.program.path(), scene.work + "Xdelta.exe", scene.temp.path()};
        apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);

        ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the report";
        EXPECT_EQ(page.shown[1], (Shown{output + " 任务已取消", "信息", kInfo}));
        EXPECT_EQ(ReadFile(output), "precious bytes");
        EXPECT_EQ(scene.Names(), before);
        EXPECT_EQ(page.fields[0], original);
        EXPECT_EQ(page.fields[2], output);
        EXPECT_TRUE(page.enabled);
        EXPECT_FALSE(Exists(scene.work + "temp.cmd")) << "the encoder never ran";
        ASSERT_FALSE(page.progress.empty()) << "the hashing phase shows the job's progress";
        EXPECT_EQ(page.progress.front().rfind("已完成 ", 0), 0u);
    }
}

TEST(ArmoredCommands, RebuiltFileThatIsNotTheTargetNeverTakesTheOutputsName)
{
    Scene scene;
    // An encoder that ends well but writes other bytes than the patch says.
    const std::string lyingEncoder = scene.program / "lying-encoder";
    WriteFile(lyingEncoder, "#!/bin/sh\nfor last; do :; done\necho other bytes > \"$last\"\n");
    ::chmod(lyingEncoder.c_str(), 0700);
    const std::string output = scene.files / "rebuilt.bin";
    const std::string original = scene.Fixture("old.bin");
    const std::string patch = scene.Fixture("armored.delta");
    const std::vector<std::string> before = scene.Names();
    const Page page = scene.Run(true, original, patch, output, lyingEncoder);

    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{output + kOutputMismatch, "提示", kInfo}));
    EXPECT_EQ(scene.Names(), before) << "no temporary file, nothing under the output's name";
}

// The original is hashed while the decoder runs: a wrong one stops the job
// as soon as its digest is known, whether or not the decoder has started yet
// (this one would never end by itself), and the user reads why, with the old
// output kept.
TEST(ArmoredCommands, WrongOriginalStopsTheRunningDecoder)
{
    const struct {
        const char* original;
        std::string notice;
    } cases[] = {{"wrong.bin", kNotTheOriginal + "\n该补丁需要的原始文件：「old.bin」"}, {"new.bin", kAlreadyApplied}};
    for (const auto& c : cases) {
        Scene scene;
        const std::string decoder = scene.program / "waiting-decoder";
        WriteFile(decoder, "#!/bin/sh\nexec sleep 600\n");
        ::chmod(decoder.c_str(), 0700);
        const std::string original = scene.Fixture(c.original);
        const std::string patch = scene.Fixture("armored.delta");
        const std::string output = scene.files / "rebuilt.bin";
        WriteFile(output, "precious bytes");
        const std::vector<std::string> before = scene.Names();
        const Page page = scene.Run(true, original, patch, output, decoder);

        ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the notice";
        EXPECT_EQ(page.shown[1], (Shown{original + c.notice, "  提示", kInfo}));
        EXPECT_EQ(ReadFile(output), "precious bytes");
        EXPECT_EQ(scene.Names(), before) << "nothing beside the output";
        EXPECT_EQ(page.fields[0], original) << "the fields are kept";
        EXPECT_EQ(page.fields[2], output);
        for (const char* name : {"temp.cmd", "error.log", "event.log", "output.note"})
            EXPECT_FALSE(Exists(scene.work + name)) << name;
    }
}

} // namespace
} // namespace vandrel
