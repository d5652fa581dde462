// The parts of a patch set that need no job: which paths a set may carry, its
// manifest, and which original each target is made from.

#include "engine/sets/content_pairing.h"
#include "engine/sets/member_paths.h"
#include "engine/sets/set_manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace vandrel::sets {
namespace {

using test::TempDir;
using test::WriteFile;

// The test checks only whether MemberPathRefusal returns nullopt; the refusal text itself is never
// compared.
TEST(SetPaths, OnlyPathsThatStayInTheirFolderOnEverySystemPass)
{
    // Dots at the start of a name or inside it are accepted, while "a.", which ends in a dot, is
    // in the refused list below.
    for (const char* good : {"a.bin", "Season 1/ep 01.mkv", "disc/track (2).bin", "中文/第一集.mkv", ".hidden", "a..b"})
        EXPECT_EQ(MemberPathRefusal(good), std::nullopt) << good;
    // Each entry must be refused: empty paths, "." or ".." parts, doubled slashes, absolute or
    // drive paths, backslashes, colons, device names even with an extension or in a subfolder, a
    // trailing dot or space before a slash, wildcard and control characters, and the two
    // ".vandrel-" names at the top level.
    for (const char* bad : {"", "../x", "a/../../x", "./a", "a//b", "/etc/passwd", "\\x", "C:/x", "c:x", "a\\..\\b",
                            "a.bin:stream", "a/b:$DATA", "CON", "con.txt", "sub/nul", "LPT1.log", "COM9",
                            "a.", "a /b", "a?", "a*b", "a<b", "a|b", "a\"b", "a\nb", "a\tb", "a\x7F",
                            ".vandrel-scratch", ".vandrel-member/x"}) {
        EXPECT_NE(MemberPathRefusal(bad), std::nullopt) << bad;
    }
    // "COM10" and "CONSOLE" are ordinary names.
    EXPECT_EQ(MemberPathRefusal("COM10"), std::nullopt);
    EXPECT_EQ(MemberPathRefusal("CONSOLE.txt"), std::nullopt);
    // ".vandrel-scratch" is refused as a top-level name but accepted inside a subfolder.
    EXPECT_EQ(MemberPathRefusal("sub/.vandrel-scratch"), std::nullopt);  // only the output's own top level is kept
    EXPECT_EQ(CaseFoldedKey("Disc/Track.BIN"), CaseFoldedKey("disc/track.bin"));
    // Letter case and the composed versus decomposed form of an accent map to the same key, but
    // the accent itself is kept, as the next line requires.
    EXPECT_EQ(CaseFoldedKey("Caf\xC3\xA9"), CaseFoldedKey("cafe\xCC\x81"));  // é composed and decomposed
    EXPECT_NE(CaseFoldedKey("cafe"), CaseFoldedKey("caf\xC3\xA9"));
}

TEST(SetManifest, ReadsBackWhatItWritesAndRefusesAnythingElse)
{
    // Digests are 64 characters, and a 63-character one is refused below. Here the Patch target
    // refers to original 1, "sub/o2", and the Copy target refers to original 0 with the same size
    // and digest.
    const std::string d1(64, 'a'), d2(64, 'b'), d3(64, 'c');
    const SetManifest manifest{{{"orig one.bin", 10, d1}, {"sub/o2", 0, d2}},
                               {{"t 1.bin", 12, d3, TargetMaking::Patch, 1},
                                {"copy", 10, d1, TargetMaking::Copy, 0},
                                {"new/whole.bin", 5, d2, TargetMaking::Whole, 0}}};
    const std::string text = ManifestText(manifest);
    const auto parsed = ParseManifest(text);
    // ParseManifest returns either a SetManifest or an error string; on failure the string is
    // printed.
    ASSERT_TRUE(std::holds_alternative<SetManifest>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<SetManifest>(parsed), manifest);

    // A valid manifest with a single original, so each bad text appended to it fails for one
    // reason only; for example, "patch 1" points past the only index, 0.
    const std::string head = "vandrel-set 1\noriginal 10 " + d1 + " a\n";
    for (const std::string& bad : {
             std::string(""),
             std::string("vandrel-set 2\n"),
             head.substr(0, head.size() - 1),                                   // the last line does not end
             "vandrel-set 1\noriginal 10 " + std::string(63, 'a') + " a\n",     // short digest
             "vandrel-set 1\noriginal 1x " + d1 + " a\n",                       // size
             "vandrel-set 1\noriginal 10 " + d1 + " ../a\n",                    // escapes
             head + "target 1 " + d1 + " patch 1 t\n",                          // no such original
             head + "target 1 " + d1 + " patch - t\n",
             head + "target 1 " + d1 + " whole 0 t\n",
             head + "target 1 " + d1 + " move 0 t\n",
             head + "target 1 " + d1 + " copy 0 /etc/passwd\n",
             head + "target 1 " + d1 + " copy 0 C:/x\n",
             head + "target 1 " + d1 + " copy 0 a:b\n",
             head + "something 1 " + d1 + " a\n",
         }) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ParseManifest(bad))) << bad;
    }
}

// The same seed always gives the same bytes, because mt19937 is deterministic and each 32-bit draw
// is cut to one char.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The digest is a label the test supplies, not one computed from the bytes; equal labels, such as
// "db" on both b and copy-of-b, mark identical content.
FolderFile FileOf(const TempDir& dir, const std::string& relative, const std::string& bytes,
                  const std::string& digest)
{
    std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
    WriteFile(dir / relative, bytes);
    return {relative, dir / relative, bytes.size(), digest};
}

TEST(ContentPairing, PathThenIdenticalContentThenMostContentThenWhole)
{
    TempDir o, t;
    const std::string a = RandomBytes(200000, 1), b = RandomBytes(200000, 2), c = RandomBytes(200000, 3);
    std::vector<FolderFile> originals{FileOf(o, "a", a, "da"), FileOf(o, "b", b, "db"), FileOf(o, "c", c, "dc")};
    // b with a few bytes changed and 5,000 inserted, under a new name.
    std::string b2 = b.substr(0, 50000) + RandomBytes(5000, 9) + b.substr(50000);
    // b2 is 50,000 bytes of b, then 5,000 new bytes, then b's last 150,000 bytes, 205,000 bytes in
    // all; the flipped byte at 120,000 lies in b's tail.
    b2[120000] ^= 1;
    // Mostly c, a little a: c holds most of it.
    const std::string mix = a.substr(0, 20000) + c.substr(0, 150000);
    std::vector<FolderFile> targets{
        FileOf(t, "a", RandomBytes(1000, 4), "dx"),  // same path, nothing alike: still paired by path
        FileOf(t, "copy-of-b", b, "db"),             // identical to b
        FileOf(t, "renamed", b2, "d2"),
        FileOf(t, "mix", mix, "d3"),
        FileOf(t, "new", RandomBytes(100000, 5), "d4"),  // nowhere
        FileOf(t, "tiny", "xy", "d5"),                  // too small to sample
        FileOf(t, "zeros", std::string(100000, '\0'), "d6"),
    };
    // The third argument is left empty; the result is checked before use and holds one
    // TargetChoice per target, in target order.
    const auto choices = ChooseOriginals(originals, targets, {});
    ASSERT_TRUE(choices);
    const std::vector<TargetChoice> expected{
        {TargetMaking::Patch, 0}, {TargetMaking::Copy, 1}, {TargetMaking::Patch, 1}, {TargetMaking::Patch, 2},
        {TargetMaking::Whole, 0}, {TargetMaking::Whole, 0}, {TargetMaking::Whole, 0},
    };
    EXPECT_EQ(*choices, expected);
}

TEST(ContentPairing, ATieGoesToTheOriginalOfTheSameName)
{
    TempDir o, t;
    const std::string a = RandomBytes(100000, 7);
    // Both originals hold the same bytes and the same digest, so content cannot decide; the
    // expected index 1 is the one whose last path part equals the target's name.
    std::vector<FolderFile> originals{FileOf(o, "x/first", a, "d1"), FileOf(o, "y/episode.mkv", a, "d1")};
    std::string changed = a;
    changed[500] ^= 1;
    std::vector<FolderFile> targets{FileOf(t, "episode.mkv", changed, "d2")};
    const auto choices = ChooseOriginals(originals, targets, {});
    ASSERT_TRUE(choices);
    EXPECT_EQ((*choices)[0], (TargetChoice{TargetMaking::Patch, 1}));
}

} // namespace
} // namespace vandrel::sets
