// The windows of real patches, found as their bytes come: a prefix that ends
// where a window may begin is a patch of its own, and empty windows put
// there change nothing a decoder rebuilds.

#include "engine/integrity/vcdiff_framing.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vandrel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Deterministic for a given seed, so the original and every inserted run are the same on each run;
// text mode draws only the eight letters 'a' to 'h', while binary mode takes any byte value.
std::string Bytes(std::size_t size, std::uint64_t seed, bool text)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = text ? static_cast<char>('a' + random() % 8) : static_cast<char>(random());
    return bytes;
}

// Where the framing says a window may begin, taking the patch in pieces of
// `piece` bytes (0: pieces of random sizes).
std::vector<std::size_t> WindowStarts(const std::string& patch, std::size_t piece)
{
    // A fresh framing each call, so every piece size is judged from the first header byte; seed 5
    // makes the random piece sizes repeat from run to run.
    VcdiffFraming framing;
    std::vector<std::size_t> starts;
    std::mt19937 random(5);
    for (std::size_t at = 0; at < patch.size();) {
        // With piece 0, each piece is 1 to 700 bytes; the last piece is cut to what is left, so a
        // 1000-byte patch taken with piece 4096 arrives in a single Take of 1000 bytes.
        const std::size_t size = std::min(patch.size() - at, piece ? piece : 1 + random() % 700);
        framing.Take({patch.data() + at, size});
        at += size;
        // A real patch must never throw the framing off, whichever way it is cut.
        EXPECT_FALSE(framing.Lost());
        // A start is only seen at a piece boundary, so with piece 1 every offset is checked, and
        // larger pieces see just the starts that fall on their ends.
        if (framing.AtWindowStart())
            starts.push_back(at);
    }
    return starts;
}

// One way of encoding: the options go to the encoder, withSource adds -s with the original both
// when encoding and when decoding, and name becomes the test's suffix.
struct PatchKind {
    const char* name;
    std::vector<std::string> options;  // for the stock encoder, before -s
    bool withSource;
};

class RealPatches : public ::testing::TestWithParam<PatchKind> {};

TEST_P(RealPatches, WindowStartsAreWhereThePatchMayEndAndTakeEmptyWindows)
{
    const PatchKind& kind = GetParam();
    TempDir dir;
    // The target is 340000 bytes: 40000 binary bytes go in at offset 1000, and 20000 bytes at
    // 150000 of the lengthened string are swapped for new text, which keeps the size.
    const std::string original = Bytes(300000, 1, true);
    std::string target = original;
    target.insert(1000, Bytes(40000, 2, false));
    target.replace(150000, 20000, Bytes(20000, 3, true));
    WriteFile(dir / "old", original);
    WriteFile(dir / "new", target);
    std::vector<std::string> encode{"-f", "-e"};
    encode.insert(encode.end(), kind.options.begin(), kind.options.end());
    if (kind.withSource)
        encode.insert(encode.end(), {"-s", dir / "old"});
    encode.insert(encode.end(), {dir / "new", dir / "patch"});
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, encode), 0);
    const std::string patch = ReadFile(dir / "patch");

    const std::vector<std::size_t> starts = WindowStarts(patch, 1);
    // OneWindow, with no options, is held only to the header's end and one window's end; the other
    // kinds all pass -W 65536 and are held to at least six starts.
    ASSERT_GE(starts.size(), kind.options.empty() ? 2u : 6u) << "the header's end, and each window's";
    // After the last window the framing is back at a window start, so the patch's end is always
    // one of the starts.
    EXPECT_EQ(starts.back(), patch.size());
    // The patch's end must still be found when pieces cross window boundaries: random sizes, 4096
    // bytes, and the whole patch in one Take.
    for (std::size_t piece : {std::size_t{0}, std::size_t{4096}, patch.size()})
        EXPECT_EQ(WindowStarts(patch, piece).back(), patch.size()) << piece;

    // Each start ends a patch that rebuilds the target's beginning.
    const auto decode = [&](const std::string& stream) {
        WriteFile(dir / "stream", stream);
        std::vector<std::string> args{"-f", "-d"};
        if (kind.withSource)
            args.insert(args.end(), {"-s", dir / "old"});
        args.insert(args.end(), {dir / "stream", dir / "rebuilt"});
        // A failed decode yields "failed", which holds 'i' and 'l'; the target begins with letters
        // drawn only from 'a' to 'h', so the prefix check below fails.
        return test::RunProgram(test::kStockXdelta3, args) == 0 ? ReadFile(dir / "rebuilt") : std::string("failed");
    };
    std::size_t rebuilt = 0;
    // Starting at 1 skips the header's end, which rebuilds nothing; each later prefix must stay a
    // prefix of the target and rebuild strictly more than the one before.
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const std::string prefix = decode(patch.substr(0, starts[i]));
        ASSERT_TRUE(target.starts_with(prefix)) << "window " << i;
        EXPECT_GT(prefix.size(), rebuilt) << "window " << i;
        rebuilt = prefix.size();
    }
    EXPECT_EQ(rebuilt, target.size());

    // Empty windows wherever a window may begin rebuild the same target.
    std::string padded;
    // from marks the end of the slice already copied; with starts {5, 90} the result is
    // patch[0,5), three empty windows, patch[5,90), three more empty windows.
    std::size_t from = 0;
    for (std::size_t start : starts) {
        padded += patch.substr(from, start - from);
        for (int i = 0; i < 3; ++i)
            padded += VcdiffFraming::kEmptyWindow;
        from = start;
    }
    EXPECT_EQ(decode(padded), target);
}

INSTANTIATE_TEST_SUITE_P(
    Stock, RealPatches,
    ::testing::Values(PatchKind{"SmallWindows", {"-W", "65536"}, true},
                      PatchKind{"ApplicationHeaderAndNoSecondary", {"-W", "65536", "-S", "none", "-A=old/new"}, true},
                      PatchKind{"DjwWithoutHeader", {"-W", "65536", "-S", "djw", "-A"}, true},
                      PatchKind{"NoSource", {"-W", "65536"}, false},
                      PatchKind{"OneWindow", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VcdiffFraming, StreamsOfAnotherFormAreNotFollowed)
{
    // A complete header: the split feed at the end of this test reaches a window start only after
    // its fifth byte.
    const std::string header("\xd6\xc3\xc4\x00\x00", 5);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a patch", std::string("PK\x03\x04\x00", 5)},
        {"another version", std::string("\xd6\xc3\xc4\x01\x00", 5)},
        {"a code table of its own", std::string("\xd6\xc3\xc4\x00\x02", 5)},
        {"unknown header bits", std::string("\xd6\xc3\xc4\x00\x08", 5)},
        {"source and target window", header + std::string("\x03\x01\x00\x05", 4)},
        {"unknown window bits", header + std::string("\x08\x05", 2)},
        {"an endless integer", header + std::string("\x00") + std::string(11, '\x80')},
    };
    for (const auto& c : cases) {
        VcdiffFraming framing;
        // Each malformed stream goes to a fresh framing in one piece, and must end lost and never
        // at a window start.
        framing.Take(c.bytes);
        EXPECT_TRUE(framing.Lost()) << c.name;
        EXPECT_FALSE(framing.AtWindowStart()) << c.name;
    }
    VcdiffFraming framing;
    framing.Take({header.data(), 4});
    EXPECT_FALSE(framing.AtWindowStart()) << "inside the header";
    framing.Take({header.data() + 4, 1});
    EXPECT_TRUE(framing.AtWindowStart());
    // An empty window cut after three bytes leaves the framing inside a window until the rest
    // arrives.
    framing.Take(VcdiffFraming::kEmptyWindow.substr(0, 3));
    EXPECT_FALSE(framing.AtWindowStart()) << "inside a window";
    framing.Take(VcdiffFraming::kEmptyWindow.substr(3));
    EXPECT_TRUE(framing.AtWindowStart());
}

} // namespace
} // namespace vandrel
