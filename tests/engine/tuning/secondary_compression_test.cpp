// Secondary compression (LZMA) only where it pays: the estimate of LZMA's
// saving, the rule over the target's new data, XDELTA's own -S, and whole jobs
// with the built-in encoder whose patches the stock xdelta3 decodes.

#include "engine/job/run_patch_job.h"
#include "engine/tuning/secondary_compression.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Words in random order: text that compresses well, and whose pieces occur
// in no other text made with another seed.
std::string Text(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"the", "patch", "original", "window", "data", "of", "and", "file",
                                        "disc", "image", "game", "level", "a", "to", "is", "in", "player",
                                        "save", "menu", "text", "sound", "options", "new", "old", "\n"};
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < size) {
        text += words[generator() % std::size(words)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// 16-bit stereo sound as a WAV file holds it: two tones and a little noise.
std::string Sound(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0, 200);
    std::string bytes;
    for (int t = 0; bytes.size() < size; ++t) {
        const auto left =
            static_cast<std::int16_t>(8000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.17) + noise(generator));
        const auto right = static_cast<std::int16_t>(-left / 2 + noise(generator));
        for (const std::int16_t sample : {left, right}) {
            bytes += static_cast<char>(sample & 0xFF);
            bytes += static_cast<char>((sample >> 8) & 0xFF);
        }
    }
    bytes.resize(size);
    return bytes;
}

// Rows of 24-bit pixels as a BMP file holds them: smooth colours with sensor noise.
std::string Picture(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0, 3);
    const auto channel = [&](int value) {
        return static_cast<char>((value + static_cast<int>(noise(generator))) & 0xFF);
    };
    std::string bytes;
    constexpr int width = 1024;
    for (int y = 0; bytes.size() < size; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes += channel((x + y) / 5);
            bytes += channel(y * 7);
            bytes += channel(x * 255 / width);
        }
    }
    bytes.resize(size);
    return bytes;
}

std::string Zeros(std::size_t size, std::uint32_t) { return std::string(size, '\0'); }

// ---- The estimate of one block ----

struct BlockCase {
    const char* what;
    std::string block;
    bool worthwhile;  // LZMA is predicted to save at least kWorthwhileSaving
};

std::ostream& operator<<(std::ostream& out, const BlockCase& c) { return out << c.what; }

class PredictedSavingOfABlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PredictedSavingOfABlock, IsWorthwhileExactlyWhereTheBytesCompress)
{
    const BlockCase& c = GetParam();
    const double saving = PredictedSaving(c.block);
    EXPECT_GE(saving, 0.0);
    EXPECT_LE(saving, 1.0);
    EXPECT_EQ(saving >= kWorthwhileSaving, c.worthwhile) << "predicted saving " << saving;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PredictedSavingOfABlock,
    ::testing::Values(
        BlockCase{"random block", test::RandomBytes(kNewDataBlock, 1), false},
        // Without the correction for short blocks this looks 2 % compressible.
        BlockCase{"random 1 KiB target", test::RandomBytes(1024, 2), false},
        // Too short to tell: it seems to compress, which keeps the encoder's default.
        BlockCase{"100 random bytes", test::RandomBytes(100, 3), true},
        BlockCase{"text", Text(kNewDataBlock, 4), true},
        BlockCase{"sound", Sound(kNewDataBlock, 5), true},
        BlockCase{"picture", Picture(kNewDataBlock, 6), true},
        // All 256 values equally often, each a step of one from the last: only
        // the steps show it.
        BlockCase{"ramp", [] {
                      std::string ramp(kNewDataBlock, '\0');
                      for (std::size_t i = 0; i < ramp.size(); ++i)
                          ramp[i] = static_cast<char>(i & 0xFF);
                      return ramp;
                  }(),
                  true},
        BlockCase{"one byte", std::string(1, 'x'), true},
        BlockCase{"zeros", std::string(kNewDataBlock, '\0'), true}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(PredictedSaving, OfNothingIsNothing) { EXPECT_EQ(PredictedSaving({}), 0.0); }

// ---- The rule over all the new data ----

struct RuleCase {
    const char* what;
    int random;   // blocks of incompressible new data
    int text;     // blocks that compress
    bool pays;
    // Blocks whose bytes all look alike to a byte count, yet compress.
    std::function<std::string(int)> hidden = {};
    int hiddenBlocks = 0;
};

// Tokens of 3 random bytes from a vocabulary of `words`, the same vocabulary
// in every block.
std::string Tokens(int words, int seed)
{
    const std::string vocabulary = test::RandomBytes(3 * static_cast<std::size_t>(words), 7);
    const std::string picks = test::RandomBytes(2 * kNewDataBlock, 300 + seed);
    std::string block;
    for (std::size_t i = 0; block.size() < kNewDataBlock; i += 2) {
        const auto pick = static_cast<std::size_t>(static_cast<unsigned char>(picks[i]) << 8 |
                                                   static_cast<unsigned char>(picks[i + 1])) % words;
        block += vocabulary.substr(3 * pick, 3);
    }
    block.resize(kNewDataBlock);
    return block;
}

// Each byte within 32 values that the previous byte's top three bits choose.
std::string ToldByThePreviousByte(int seed)
{
    const std::string noise = test::RandomBytes(kNewDataBlock, 400 + seed);
    static constexpr unsigned char kRangeStart[8] = {0x40, 0xC0, 0x00, 0xA0, 0x20, 0xE0, 0x80, 0x60};
    std::string block(kNewDataBlock, '\0');
    unsigned char previous = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        previous = static_cast<unsigned char>(kRangeStart[previous >> 5] + (static_cast<unsigned char>(noise[i]) & 31));
        block[i] = static_cast<char>(previous);
    }
    return block;
}

std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.what; }

class LzmaOnTheNewData : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LzmaOnTheNewData, PaysWhenMoreThanOneBlockIn32Compresses)
{
    const RuleCase& c = GetParam();
    std::vector<std::string> blocks;
    for (int i = 0; i < c.random; ++i)
        blocks.push_back(test::RandomBytes(kNewDataBlock, 100 + i));
    for (int i = 0; i < c.text; ++i)
        blocks.push_back(Text(kNewDataBlock, 200 + i));
    for (int i = 0; i < c.hiddenBlocks; ++i)
        blocks.push_back(c.hidden(i));
    EXPECT_EQ(SecondaryCompressionPays(blocks), c.pays);
}

INSTANTIATE_TEST_SUITE_P(Table, LzmaOnTheNewData,
                         ::testing::Values(RuleCase{"no new data: the encoder's default", 0, 0, true},
                                           RuleCase{"one random block", 1, 0, false},
                                           RuleCase{"one text block", 0, 1, true},
                                           RuleCase{"all random", 64, 0, false},
                                           RuleCase{"one in 32 runs on into old data", 31, 1, false},
                                           RuleCase{"two in 32 compress", 30, 2, true},
                                           RuleCase{"half text", 32, 32, true},
                                           RuleCase{"all text", 0, 64, true},
                                           // LZMA itself finds these.
                                           RuleCase{"3-byte tokens of 1,000", 0, 0, true, [](int i) { return Tokens(1000, i); }, 32},
                                           RuleCase{"3-byte tokens of 3,000", 0, 0, true, [](int i) { return Tokens(3000, i); }, 32},
                                           RuleCase{"told by the previous byte", 0, 0, true, ToldByThePreviousByte, 32},
                                           RuleCase{"a few tokens among random", 30, 0, false, [](int i) { return Tokens(1000, i); }, 1}));

// ---- XDELTA's own -S ----

struct VariableCase {
    const char* xdelta;
    bool setsIt;
};

class XdeltaVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(XdeltaVariable, SetsSecondaryCompressionAsTheEncoderReadsIt)
{
    EXPECT_EQ(SetsSecondaryCompression(GetParam().xdelta), GetParam().setsIt) << GetParam().xdelta;
}

INSTANTIATE_TEST_SUITE_P(Table, XdeltaVariable,
                         ::testing::Values(VariableCase{"-S none", true}, VariableCase{"-Slzma", true},
                                           VariableCase{"-9 -S djw", true}, VariableCase{"encode -S none", true},
                                           VariableCase{"-s -S lzma", true}, VariableCase{"-nS none", true},
                                           // "-s-S": -S is the name -s takes.
                                           VariableCase{"-s-S", false}, VariableCase{"-s -S", true},
                                           VariableCase{"-B 1048576", false}, VariableCase{"", false},
                                           // The encoder's options end at the first file name.
                                           VariableCase{"file -S none", false}));

// ---- The choice for a whole target, checked against the stock encoder's patches ----

struct ChoiceCase {
    const char* what;
    std::function<std::string()> original;
    std::function<std::string(const std::string& original)> target;
    bool withoutSecondaryCompression;
    // What the stock encoder shows: LZMA saves a worthwhile share of the patch
    // (nullopt: a few bytes either way, not looked at).
    std::optional<bool> lzmaSaves;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.what; }

constexpr std::size_t kOriginalSize = 1 << 20;
constexpr std::size_t kInserted = 512 * 1024;

// The original with `inserted` put in its middle.
std::function<std::string(const std::string&)> Inserting(std::function<std::string(std::size_t, std::uint32_t)> make)
{
    return [make](const std::string& original) {
        return original.substr(0, original.size() / 2) + make(kInserted, 77) + original.substr(original.size() / 2);
    };
}

std::string TextOriginal() { return Text(kOriginalSize, 1); }

std::size_t StockPatchSize(const TempDir& dir, bool withLzma)
{
    const std::string patch = dir / (withLzma ? "lzma.delta" : "none.delta");
    // The stock encoder compresses with LZMA unless told -S none.
    const int status =
        withLzma ? test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", dir / "old", dir / "new", patch})
                 : test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-S", "none", "-s", dir / "old", dir / "new", patch});
    EXPECT_EQ(status, 0);
    return ReadFile(patch).size();
}

class ChoiceForTarget : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceForTarget, TurnsLzmaOffOnlyWhereTheEncoderGainsNothingByIt)
{
    const ChoiceCase& c = GetParam();
    ScopedEnv noVariable("XDELTA", std::nullopt);
    TempDir dir;
    const std::string original = c.original();
    WriteFile(dir / "old", original);
    WriteFile(dir / "new", c.target(original));

    const SecondaryCompressionChoice choice = SecondaryCompressionForJob(dir / "old", dir / "new");
    EXPECT_FALSE(choice.stopped);
    EXPECT_EQ(choice.withoutSecondaryCompression, c.withoutSecondaryCompression);

    if (c.lzmaSaves) {
        const std::size_t withLzma = StockPatchSize(dir, true);
        const std::size_t without = StockPatchSize(dir, false);
        EXPECT_EQ(static_cast<double>(withLzma) <= (1 - kWorthwhileSaving) * static_cast<double>(without), *c.lzmaSaves)
            << "with LZMA " << withLzma << " bytes, without " << without;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceForTarget,
    ::testing::Values(
        ChoiceCase{"random data inserted into text", TextOriginal, Inserting(test::RandomBytes), true, false},
        ChoiceCase{"text inserted into text", TextOriginal, Inserting(Text), false, true},
        ChoiceCase{"sound inserted", TextOriginal, Inserting(Sound), false, true},
        ChoiceCase{"picture inserted", TextOriginal, Inserting(Picture), false, true},
        // The encoder codes a run of one byte by itself: there is no new data to look at.
        ChoiceCase{"zeros inserted", TextOriginal, Inserting(Zeros), false, std::nullopt},
        // Kept: text that compresses well lies among the new data.
        ChoiceCase{"half text, half random inserted", TextOriginal,
                   Inserting([](std::size_t size, std::uint32_t seed) {
                       return Text(size / 2, seed) + test::RandomBytes(size - size / 2, seed);
                   }),
                   false, true},
        ChoiceCase{"random target, unrelated random original", [] { return test::RandomBytes(kOriginalSize, 1); },
                   [](const std::string&) { return test::RandomBytes(kOriginalSize, 2); }, true, false},
        // The pieces sampled across a changed byte hold random bytes around it.
        ChoiceCase{"a few bytes of random data changed", [] { return test::RandomBytes(kOriginalSize, 1); },
                   test::ChangedCopy, true, false},
        ChoiceCase{"unchanged", TextOriginal, [](const std::string& original) { return original; }, false,
                   std::nullopt},
        ChoiceCase{"random 8 KiB target", [] { return test::RandomBytes(8192, 1); },
                   [](const std::string&) { return test::RandomBytes(8192, 2); }, true, false},
        // A tiny target: its blocks are too short to tell, and either way the
        // patches differ by a few tens of bytes.
        ChoiceCase{"random 100-byte target", [] { return test::RandomBytes(100, 1); },
                   [](const std::string&) { return test::RandomBytes(100, 2); }, false, std::nullopt},
        ChoiceCase{"empty target", TextOriginal, [](const std::string&) { return std::string(); }, false,
                   std::nullopt}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SecondaryCompressionChoiceForJob, KeepsTheEncodersDefaultWhenAFileCannotBeRead)
{
    ScopedEnv noVariable("XDELTA", std::nullopt);
    TempDir dir;
    WriteFile(dir / "new", test::RandomBytes(kOriginalSize, 2));
    const SecondaryCompressionChoice choice = SecondaryCompressionForJob(dir / "missing", dir / "new");
    EXPECT_FALSE(choice.withoutSecondaryCompression);
    EXPECT_FALSE(choice.stopped);
}

// ---- Whole jobs with the built-in encoder ----

// The VCDIFF header's indicator byte (RFC 3284, 4.1) and its secondary
// compressor's id, which follows only when the indicator's first bit is set.
constexpr std::size_t kHeaderIndicator = 4;
constexpr char kVcdSecondary = 0x01;
constexpr char kLzmaId = 2;
constexpr char kDjwId = 1;

class SecondaryCompressionJob : public ::testing::Test {
protected:
    TempDir temp;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());

    std::string MakePatch(const std::string& original, const std::string& target)
    {
        WriteFile(files / "old.iso", original);
        WriteFile(files / "new.iso", target);
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        const JobRequest request{JobKind::MakePatch, files / "old.iso", files / "new.iso", files / "new.delta", false,
                                 work, work + "Xdelta.exe"};
        RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
        EXPECT_EQ(seen, (JobOutcome{JobOutcome::Kind::Succeeded, {}}));
        // The stock decoder rebuilds the target from it.
        EXPECT_EQ(test::RunProgram(test::kStockXdelta3,
                                   {"-f", "-d", "-s", files / "old.iso", files / "new.delta", files / "rebuilt.iso"}),
                  0);
        EXPECT_TRUE(ReadFile(files / "rebuilt.iso") == target);
        return ReadFile(files / "new.delta");
    }
};

TEST_F(SecondaryCompressionJob, RandomNewDataGivesAPatchWithoutSecondaryCompressionThatTheStockDecoderApplies)
{
    ScopedEnv noVariable("XDELTA", std::nullopt);
    const std::string original = TextOriginal();
    const std::string patch = MakePatch(original, Inserting(test::RandomBytes)(original));
    ASSERT_GT(patch.size(), kHeaderIndicator);
    EXPECT_EQ(patch[kHeaderIndicator] & kVcdSecondary, 0);
}

TEST_F(SecondaryCompressionJob, TextNewDataKeepsLzma)
{
    ScopedEnv noVariable("XDELTA", std::nullopt);
    const std::string original = TextOriginal();
    const std::string patch = MakePatch(original, Inserting(Text)(original));
    ASSERT_GT(patch.size(), kHeaderIndicator + 1);
    EXPECT_EQ(patch[kHeaderIndicator] & kVcdSecondary, kVcdSecondary);
    EXPECT_EQ(patch[kHeaderIndicator + 1], kLzmaId);
}

TEST_F(SecondaryCompressionJob, XdeltasOwnSecondaryCompressionStands)
{
    // A second -S from Vandrel would come after the variable's and win.
    ScopedEnv variable("XDELTA", "-S djw");
    const std::string original = TextOriginal();
    const std::string patch = MakePatch(original, Inserting(test::RandomBytes)(original));
    ASSERT_GT(patch.size(), kHeaderIndicator + 1);
    EXPECT_EQ(patch[kHeaderIndicator] & kVcdSecondary, kVcdSecondary);
    EXPECT_EQ(patch[kHeaderIndicator + 1], kDjwId);
}

} // namespace
} // namespace vandrel
