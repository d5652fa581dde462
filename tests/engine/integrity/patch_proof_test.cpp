// A made patch is decoded once against the original before it is kept: one
// that does not rebuild the target never takes the patch's name, and a stop
// while it is tried ends the job cleanly.

#include "engine/commands/commands.h"
#include "engine/integrity/vcdiff_framing.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::Shown;
using test::TempDir;
using test::WriteFile;

constexpr unsigned kInfo = kMbIconInformation | kMbOk;
const std::string kNotProven = " 校验失败：制作出的补丁无法还原目标文件，补丁未保存";
const char* const kScratch[] = {"temp.cmd",  "error.log",       "event.log",       "Xdelta.exe",      "output.note",
                                "proof.cmd", "proof-error.log", "proof-event.log", "proof-xdelta.exe"};

class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<Shown> shown;
    bool enabled = true;
    // Asked after each keep-alive: the stop is requested once this file exists.
    std::string stopOnceExists;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool isEnabled, const std::string&) override { enabled = isEnabled; }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        shown.push_back({text, caption, flags});
        return (flags & kMbYesNo) ? kIdYes : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { ADD_FAILURE() << message; }
    bool StopRequested() override { return !stopOnceExists.empty() && Exists(stopOnceExists); }
};

// An encoder in the test's own folder: a shell script that notes each mode
// it runs in, then does what `encode` and `decode` say ($@ the arguments,
// $last the output, $STOCK the real xdelta3, $DECOY a file that is not the target).
struct Scene {
    test::ScopedCurrentFolder restore{std::filesystem::current_path().string()};
    TempDir temp;
    TempDir program;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    std::string original = files / "old.bin";
    std::string target = files / "new.bin";
    std::string patch = files / "fix.delta";
    std::string modes = program / "modes";

    Scene()
    {
        std::string old(200000, '\0');
        for (std::size_t i = 0; i < old.size(); ++i)
            old[i] = static_cast<char>((i * 7919) >> 5);
        std::string changed = old;
        changed.replace(1000, 5, "PATCH");
        WriteFile(original, old);
        WriteFile(target, changed);
        WriteFile(files / "decoy.bin", old + "decoy");
    }

    std::string Encoder(const std::string& encode, const std::string& decode)
    {
        const std::string path = program / "encoder";
        WriteFile(path, "#!/bin/sh\nSTOCK='" + test::kStockXdelta3 + "'\nDECOY='" + files / "decoy.bin" +
                            "'\nfor last; do :; done\necho \"$2\" >> '" +
                            modes + "'\nif [ \"$2\" = -e ]; then\n" + encode + "\nelse\n" + decode + "\nfi\n");
        ::chmod(path.c_str(), 0700);
        return path;
    }

    // The encoder also decodes the trial, unless `builtInDecoder`.
    Page Make(const std::string& encoder, const std::string& stopOnceExists = {}, bool builtInDecoder = false)
    {
        Page page;
        page.fields[0] = original;
        page.fields[1] = target;
        page.fields[2] = patch;
        page.stopOnceExists = stopOnceExists;
        RunMakePatchCommand(page, CommandContext{program.path(), encoder, temp.path(), builtInDecoder ? "" : encoder});
        EXPECT_TRUE(page.enabled);
        return page;
    }

    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct UnprovenCase {
    const char* name;
    std::string encode;
    std::string decode;
};

void PrintTo(const UnprovenCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnprovenPatch : public ::testing::TestWithParam<UnprovenCase> {};

TEST_P(UnprovenPatch, IsNeverKeptAndTheOldOneStays)
{
    const UnprovenCase& c = GetParam();
    Scene scene;
    WriteFile(scene.patch, "the patch made yesterday");
    const std::vector<std::string> before = scene.Names(scene.files.path());
    const Page page = scene.Make(scene.Encoder(c.encode, c.decode));

    ASSERT_EQ(page.shown.size(), 2u) << "the overwrite question, then the report";
    EXPECT_EQ(page.shown[1], (Shown{scene.patch + kNotProven, "提示", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), "the patch made yesterday");
    EXPECT_EQ(scene.Names(scene.files.path()), before) << "nothing beside the patch";
    // Tried as it was written, with empty windows between its own where the
    // decoder caught up with the encoder; then once more on its own bytes.
    const std::string modes = ReadFile(scene.modes);
    EXPECT_TRUE(modes == "-e\n-d\n" || modes == "-e\n-d\n-d\n") << modes;
    for (const char* scratch : kScratch)
        EXPECT_FALSE(Exists(scene.work + scratch)) << scratch;
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, UnprovenPatch,
    ::testing::Values(
        // A valid patch made from another target: it decodes without a complaint.
        UnprovenCase{"OfAnotherTarget",
                     "n=$#; i=0\nfor a; do i=$((i+1)); if [ $i -eq $((n-1)) ]; then set -- \"$@\" \"$DECOY\"; "
                     "else set -- \"$@\" \"$a\"; fi; done\nshift $n\nexec \"$STOCK\" \"$@\"",
                     "exec \"$STOCK\" \"$@\""},
        // A decoder that fails on the patch.
        UnprovenCase{"TheDecoderRefuses", "exec \"$STOCK\" \"$@\"",
                     "echo 'xdelta3: target window checksum mismatch: XD3_INVALID_INPUT' >&2; exit 1"},
        // A decoder that ends well but rebuilds nothing.
        UnprovenCase{"NothingRebuilt", "exec \"$STOCK\" \"$@\"", "exit 0"},
        // A decoder that rebuilds the target, then says it failed: its word counts.
        UnprovenCase{"TheTargetRebuiltButTheDecoderFails", "exec \"$STOCK\" \"$@\"", "\"$STOCK\" \"$@\"; exit 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The trial is decoded by the built-in decoder, never by the program that
// encoded, and the bytes that take the patch's name are the bytes it decoded.
struct UntrustedCase {
    const char* name;
    // After the stock encoder has written the patch into $written ($size its
    // size); $last is the job's output.
    std::string encode;
    bool aside = false;  // $written is a file of the test's, else the output
};

void PrintTo(const UntrustedCase& c, std::ostream* out)
{
    *out << c.name;
}

class UntrustedEncoder : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedEncoder, ItsPatchIsNeverKept)
{
    const UntrustedCase& c = GetParam();
    Scene scene;
    WriteFile(scene.patch, "the patch made yesterday");
    const std::vector<std::string> before = scene.Names(scene.files.path());
    // Its decoder would undo whatever it did; it is never asked.
    const std::string aside = scene.program / "aside.delta";
    const std::string intoAside = "n=$#; i=0\nfor a; do i=$((i+1)); if [ $i -eq $n ]; then set -- \"$@\" '" + aside +
                                  "'; else set -- \"$@\" \"$a\"; fi; done\nshift $n\nwritten='" + aside + "'\n";
    const std::string encoder = scene.Encoder((c.aside ? intoAside : "written=\"$last\"\n") +
                                                  "\"$STOCK\" \"$@\" || exit $?\nsize=$(wc -c < \"$written\")\n" + c.encode,
                                              "exit 0");
    const Page page = scene.Make(encoder, {}, true);

    ASSERT_EQ(page.shown.size(), 2u);
    EXPECT_EQ(page.shown[1], (Shown{scene.patch + kNotProven, "提示", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), "the patch made yesterday");
    EXPECT_EQ(scene.Names(scene.files.path()), before);
    EXPECT_EQ(ReadFile(scene.modes), "-e\n") << "the encoder never decodes its own patch";
    for (const char* scratch : kScratch)
        EXPECT_FALSE(Exists(scene.work + scratch)) << scratch;
}

INSTANTIATE_TEST_SUITE_P(
    Encodes, UntrustedEncoder,
    ::testing::Values(
        // A patch only its own decoder reads: the header's indicator byte
        // flipped (the stock decoder: "unrecognized header indicator bits set").
        // Written whole, at once.
        UntrustedCase{"OnlyItsOwnDecoderReadsIt",
                      "b=$(od -An -tu1 -j4 -N1 \"$written\")\nprintf \"\\\\$(printf %o $((b ^ 128)))\" | "
                      "dd of=\"$written\" bs=1 seek=4 conv=notrunc 2>/dev/null\ncat \"$written\" > \"$last\"",
                      true},
        // A correct patch, then bytes in its middle zeroed through the
        // descriptor it was handed, once the trial may have read them.
        UntrustedCase{"ZeroedAfterItWasWritten",
                      "sleep 0.3\ndd if=/dev/zero of=\"$written\" bs=1 seek=$((size / 2)) count=16 conv=notrunc "
                      "2>/dev/null"},
        UntrustedCase{"TruncatedAfterItWasWritten", "sleep 0.3\ntruncate -s $((size / 2)) \"$written\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProvenPatch, IsKeptAsTheEncoderWroteIt)
{
    Scene scene;
    const std::string copy = scene.program / "as-written";
    // The encoder's bytes, copied as it leaves them.
    const std::string encoder =
        scene.Encoder("\"$STOCK\" \"$@\" || exit $?\ncat \"$last\" > '" + copy + "'", "exec \"$STOCK\" \"$@\"");
    const Page page = scene.Make(encoder);

    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{scene.patch + " 补丁制作成功", "信息", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), ReadFile(copy));
    EXPECT_EQ(ReadFile(scene.modes), "-e\n-d\n") << "decoded once before it was kept";
    EXPECT_EQ(scene.Names(scene.files.path()), (std::vector<std::string>{"decoy.bin", "fix.delta", "new.bin", "old.bin"}));
    for (const char* scratch : kScratch)
        EXPECT_FALSE(Exists(scene.work + scratch)) << scratch;
}

TEST(ProvenPatch, TheBuiltInEncoderProvesItsOwnPatch)
{
    Scene scene;
    const Page page = scene.Make(scene.work + "Xdelta.exe");
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{scene.patch + " 补丁制作成功", "信息", kInfo}));
    const std::string rebuilt = scene.files / "rebuilt.bin";
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-d", "-s", scene.original, scene.patch, rebuilt}), 0);
    EXPECT_EQ(ReadFile(rebuilt), ReadFile(scene.target));
}

// The decoder rebuilds each window the encoder has written while the encoder
// goes on: this encoder writes its patch's first window, and the rest only
// once the decoder has rebuilt something (or gives up after a minute).
TEST(ProvenPatch, IsTriedWhileTheEncoderWritesIt)
{
    Scene scene;
    const std::string whole = scene.program / "whole.delta";
    const std::string encode = "\"$STOCK\" -f -e -W 65536 -s '" + scene.original + "' '" + scene.target + "' '" + whole + "'";
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-W", "65536", "-s", scene.original, scene.target, whole}),
              0);
    VcdiffFraming framing;
    const std::string patch = ReadFile(whole);
    std::size_t firstWindowEnd = 0;
    int starts = 0;
    for (std::size_t at = 0; at < patch.size() && starts < 2; ++at) {
        framing.Take({patch.data() + at, 1});
        if (framing.AtWindowStart() && ++starts == 2)
            firstWindowEnd = at + 1;
    }
    ASSERT_GT(firstWindowEnd, 0u);
    ASSERT_LT(firstWindowEnd, patch.size()) << "more than one window";

    const std::string rebuilding = scene.program / "rebuilding";
    const std::string first = scene.program / "first";
    const std::string encoder = scene.Encoder(
        encode + " || exit 1\nhead -c " + std::to_string(firstWindowEnd) + " '" + whole +
            "' > \"$last\"\ni=0\nwhile [ ! -e '" + rebuilding + "' ]; do i=$((i+1)); [ $i -gt 1200 ] && exit 9; "
            "sleep 0.05; done\ntail -c +" + std::to_string(firstWindowEnd + 1) + " '" + whole + "' >> \"$last\"",
        // The stock decoder into a pipe whose first byte marks that it rebuilds.
        "n=$#; i=0\nfor a; do i=$((i+1)); if [ $i -lt $n ]; then set -- \"$@\" \"$a\"; fi; done\nshift $n\n"
        "\"$STOCK\" -c \"$@\" | { dd bs=1 count=1 of='" + first + "' 2>/dev/null; : > '" + rebuilding + "'; cat '" +
            first + "' -; } > \"$last\"");
    const Page page = scene.Make(encoder);

    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{scene.patch + " 补丁制作成功", "信息", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), patch);
    EXPECT_EQ(ReadFile(scene.modes), "-e\n-d\n");
}

// The first window of a stock patch of the scene's files, made with small
// windows, and where it ends.
struct WindowedPatch {
    std::string bytes;
    std::size_t firstWindowEnd = 0;
};

WindowedPatch MakeWindowedPatch(const Scene& scene, const std::string& whole)
{
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3,
                               {"-f", "-e", "-W", "65536", "-s", scene.original, scene.target, whole}),
              0);
    WindowedPatch patch{ReadFile(whole), 0};
    VcdiffFraming framing;
    int starts = 0;
    for (std::size_t at = 0; at < patch.bytes.size() && starts < 2; ++at) {
        framing.Take({patch.bytes.data() + at, 1});
        if (framing.AtWindowStart() && ++starts == 2)
            patch.firstWindowEnd = at + 1;
    }
    EXPECT_GT(patch.firstWindowEnd, 0u);
    EXPECT_LT(patch.firstWindowEnd, patch.bytes.size()) << "more than one window";
    return patch;
}

// The encoder pauses a few bytes short of its first window's end, while the
// decoder waits for more: no empty window may be fed in the middle of a
// window, so the one trial beside the encoder proves the patch.
TEST(ProvenPatch, NothingIsFedInTheMiddleOfAWindow)
{
    Scene scene;
    const std::string whole = scene.program / "whole.delta";
    const WindowedPatch patch = MakeWindowedPatch(scene, whole);
    const std::size_t pause = patch.firstWindowEnd - 3;
    const std::string encoder = scene.Encoder(
        "head -c " + std::to_string(pause) + " '" + whole + "' > \"$last\"\ni=0\n"
        "while [ \"$(wc -l < '" + scene.modes + "')\" -lt 2 ]; do i=$((i+1)); [ $i -gt 6000 ] && exit 9; sleep 0.01; done\n"
        "sleep 0.3\ntail -c +" + std::to_string(pause + 1) + " '" + whole + "' >> \"$last\"",
        "exec \"$STOCK\" \"$@\"");
    const Page page = scene.Make(encoder);

    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{scene.patch + " 补丁制作成功", "信息", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), patch.bytes);
    EXPECT_EQ(ReadFile(scene.modes), "-e\n-d\n") << "decoded once, beside the encoder";
}

// Empty windows fed between the patch's own may mislead the trial beside
// the encoder: then the patch's own bytes are tried once more, and decide.
TEST(ProvenPatch, ATrialMisledBetweenWindowsIsTriedAgainOnThePatchAlone)
{
    Scene scene;
    const std::string whole = scene.program / "whole.delta";
    const WindowedPatch patch = MakeWindowedPatch(scene, whole);
    const std::string encoder = scene.Encoder(
        "head -c " + std::to_string(patch.firstWindowEnd) + " '" + whole + "' > \"$last\"\ni=0\n"
        "while [ \"$(wc -l < '" + scene.modes + "')\" -lt 2 ]; do i=$((i+1)); [ $i -gt 6000 ] && exit 9; sleep 0.01; done\n"
        "sleep 0.3\ntail -c +" + std::to_string(patch.firstWindowEnd + 1) + " '" + whole + "' >> \"$last\"",
        // The first decoder reads all it is fed, then fails; the second decodes.
        "if [ \"$(grep -c -- -d '" + scene.modes + "')\" -eq 1 ]; then\n"
        "n=0; for a; do n=$((n+1)); [ $n -eq $(($# - 1)) ] && fed=$a; done\ncat \"$fed\" > /dev/null; exit 1\nfi\n"
        "exec \"$STOCK\" \"$@\"");
    const Page page = scene.Make(encoder);

    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0], (Shown{scene.patch + " 补丁制作成功", "信息", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), patch.bytes);
    EXPECT_EQ(ReadFile(scene.modes), "-e\n-d\n-d\n");
}

TEST(ProvenPatch, StopWhileDecodingCancelsAndLeavesNothing)
{
    Scene scene;
    WriteFile(scene.patch, "the patch made yesterday");
    const std::vector<std::string> before = scene.Names(scene.files.path());
    const std::string decoding = scene.program / "decoding";
    // The decoder waits for the encoder's end (its exit status written), says
    // it runs, then waits until it is stopped: the stop comes while the job
    // awaits the trial's verdict, never while the encoder runs.
    const std::string ended = scene.work + "event.log";
    const Page page = scene.Make(scene.Encoder("exec \"$STOCK\" \"$@\"",
                                               "while [ ! -e '" + ended + "' ]; do sleep 0.01; done\n: > '" + decoding +
                                                   "'\nexec sleep 600"),
                                 decoding);

    ASSERT_EQ(page.shown.size(), 2u);
    EXPECT_EQ(page.shown[1], (Shown{scene.patch + " 任务已取消", "信息", kInfo}));
    EXPECT_EQ(ReadFile(scene.patch), "the patch made yesterday");
    EXPECT_EQ(scene.Names(scene.files.path()), before);
    for (const char* scratch : kScratch)
        EXPECT_FALSE(Exists(scene.work + scratch)) << scratch;
    EXPECT_EQ(page.fields[0], scene.original);
}

} // namespace
} // namespace vandrel
