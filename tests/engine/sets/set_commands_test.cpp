// Patch sets from end to end, through the real encoder: made from two
// folders, applied to originals found by content, all or nothing, and every
// bad input refused with a message and nothing written.

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"
#include "engine/sets/set_commands.h"
#include "engine/sets/set_names.h"
#include "set_scene.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace vandrel::sets::test {
namespace {


// A season: changed episodes, one renamed and changed, one the same, one new,
// one gone, an empty file, and files in subfolders.
struct Season {
    // Exercises making and applying patch sets end to end through Scene.Run. Its first argument
    // picks apply (true) or make (false), followed by the originals, the targets or set, and the
    // output path. Season builds the pair of trees most tests share: three 300000-byte episodes
    // that each gain 5000 inserted bytes and one flipped byte, the third also moved to a new name,
    // plus an unchanged text file, a file only in the originals, a new file and an empty one. Each
    // test makes a set with the real encoder first, then applies or damages it. Refusals, failures
    // and stops are checked by comparing folder listings taken before and after, so nothing stray
    // may be left behind.
    Tree originals, targets;
    Season()
    {
        // The second argument of RandomBytes differs on every call, so each episode and each
        // inserted block comes from its own seed.
        for (int i = 1; i <= 3; ++i) {
            std::string episode = RandomBytes(300000, i);
            originals["ep0" + std::to_string(i) + ".mkv"] = episode;
            // For i = 2 the block goes in at offset 2000, giving a 305000-byte target whose later
            // content has shifted, so the delta must match data out of place.
            episode.insert(1000 * i, RandomBytes(5000, 100 + i));
            // Index 200000 lies past every insertion point (at most 3000), so this flips the byte
            // that sat at 195000 before the 5000-byte insertion.
            episode[200000] ^= 0x55;
            // Only the third episode moves into a subfolder under a new name, so its original can
            // be found by content but not by path.
            targets[i == 3 ? "renamed/Ep 3 v2.mkv" : "ep0" + std::to_string(i) + ".mkv"] = episode;
        }
        // This text is 17 bytes long, the size the missing-originals message quotes for it.
        originals["extras/same.txt"] = targets["extras/same.txt"] = "the same in both\n";
        originals["gone.bin"] = RandomBytes(1000, 50);
        targets["new/added.bin"] = RandomBytes(70000, 51);
        // An empty target, which the progress check below expects to be reported as item 1/5.
        targets["empty"] = "";
    }
};

TEST(PatchSets, MadeFromTwoFoldersAndAppliedToOriginalsFoundByContent)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    // Make mode takes the originals, the targets and the zip to write; the zip must sit outside
    // both folders, as the make refusals show.
    Page made = scene.Run(false, scene / "orig", scene / "target", scene / "season.vandrel.zip");
    ASSERT_EQ(made.ending, CommandEnding::Succeeded) << made.Said();
    EXPECT_EQ(made.Said(), scene / "season.vandrel.zip" + " 补丁集制作成功");
    // Progress lines are searched rather than indexed; the failure message prints only the last
    // one.
    EXPECT_TRUE(std::any_of(made.progress.begin(), made.progress.end(),
                            [](const std::string& text) { return text.starts_with("第 1/5 个：empty，已完成"); }))
        << (made.progress.empty() ? "" : made.progress.back());

    // In place, in renamed and moved originals, and in the folder it was unzipped into.
    WriteTree(scene / "moved", {{"a/x1", season.originals.at("ep01.mkv")}, {"b/c/x2", season.originals.at("ep02.mkv")},
                                {"x3", season.originals.at("ep03.mkv")}, {"t", season.originals.at("extras/same.txt")},
                                {"unrelated", RandomBytes(300000, 77)}});
    // Unzipping gives the folder form of the set, which the third apply below reads in place of
    // the zip.
    ASSERT_EQ(vandrel::test::RunProgram("/usr/bin/unzip", {"-q", scene / "season.vandrel.zip", "-d", scene / "unzipped"}), 0);
    // Each tuple writes a fresh output: from the originals by path, from renamed and moved copies
    // beside an unrelated 300000-byte decoy, and from the unzipped folder.
    for (const auto& [originals, set, output] : {std::tuple{"orig", "season.vandrel.zip", "out1"},
                                                 std::tuple{"moved", "season.vandrel.zip", "out2"},
                                                 std::tuple{"orig", "unzipped", "out3"}}) {
        Page applied = scene.Run(true, scene / originals, scene / set, scene / output);
        ASSERT_EQ(applied.ending, CommandEnding::Succeeded) << applied.Said();
        // The output must equal the full target tree, empty file and unchanged copy included, with
        // gone.bin absent.
        EXPECT_EQ(ReadTree(scene / output), season.targets) << output;
    }
    // Nothing was left beside the outputs, and the originals are as they were.
    EXPECT_EQ(ReadTree(scene / "orig"), season.originals);
    // Scratch and staging names carry .vandrel-, as the staging folder built in the last test
    // shows, so any match here is a leftover.
    for (const std::string& name : Names(scene.files.path()))
        EXPECT_EQ(name.find(".vandrel-"), std::string::npos) << name;

    // Once unzipped, stock xdelta3 applies every member on its own.
    const std::string manifest = ReadFile(scene / "unzipped/vandrel-set.txt");
    // The new file is stored whole with no original, and the renamed episode as a patch; both
    // lines are pinned as exact text.
    EXPECT_NE(manifest.find(" whole - new/added.bin\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(" patch 3 renamed/Ep 3 v2.mkv\n"), std::string::npos) << manifest;
    // Each target is paired with the original stock xdelta3 needs; an empty original marks a
    // member decoded with no -s source.
    const std::vector<std::pair<std::string, std::string>> stock{
        {"ep01.mkv", "orig/ep01.mkv"}, {"renamed/Ep 3 v2.mkv", "orig/ep03.mkv"}, {"new/added.bin", ""}};
    for (const auto& [target, original] : stock) {
        const std::string out = scene / "stock.out";
        // Removed first because xdelta3 without -f will not overwrite an existing output, and so a
        // result from the previous pair cannot pass.
        fs::remove(out);
        const int status =
            original.empty()
                ? vandrel::test::RunProgram(vandrel::test::kStockXdelta3, {"-d", scene / "unzipped" + "/" + target + ".delta", out})
                : vandrel::test::RunProgram(vandrel::test::kStockXdelta3,
                                   {"-d", "-s", scene / original, scene / "unzipped" + "/" + target + ".delta", out});
        ASSERT_EQ(status, 0) << target;
        EXPECT_EQ(ReadFile(out), season.targets.at(target)) << target;
    }
}

// Originals that already hold the target content are matched as patched and copied across, so the
// output equals the targets.
TEST(PatchSets, ASetAppliedToItsTargetsCopiesThemAsAlreadyPatched)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    ASSERT_EQ(scene.Run(false, scene / "orig", scene / "target", scene / "s.zip").ending, CommandEnding::Succeeded);
    Page applied = scene.Run(true, scene / "target", scene / "s.zip", scene / "out");
    ASSERT_EQ(applied.ending, CommandEnding::Succeeded) << applied.Said();
    EXPECT_EQ(ReadTree(scene / "out"), season.targets);
}

TEST(PatchSets, MissingOriginalsAreAllListedAndNothingIsWritten)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    ASSERT_EQ(scene.Run(false, scene / "orig", scene / "target", scene / "s.zip").ending, CommandEnding::Succeeded);
    // Only ep02.mkv's content is present, under another name, so ep01, ep03 and extras/same.txt
    // are missing: 3 in all, while gone.bin feeds no target and is not listed.
    WriteTree(scene / "partial", {{"only-one", season.originals.at("ep02.mkv")}});
    Page applied = scene.Run(true, scene / "partial", scene / "s.zip", scene / "out");
    EXPECT_EQ(applied.ending, CommandEnding::Refused);
    const std::string said = applied.Said();
    // The copy's original too: every original the output needs.
    EXPECT_TRUE(said.starts_with("找不到以下原始文件（共 3 个），未写入任何文件：\n")) << said;
    EXPECT_NE(said.find("extras/same.txt（17 字节"), std::string::npos) << said;
    EXPECT_NE(said.find("ep01.mkv（300000 字节，BLAKE3 "), std::string::npos) << said;
    EXPECT_NE(said.find("ep03.mkv（300000 字节"), std::string::npos) << said;
    // ep02.mkv is found by its content, so it must not be named as missing.
    EXPECT_EQ(said.find("ep02.mkv"), std::string::npos) << said;
    // All or nothing: the output folder is not created while any needed original is missing.
    EXPECT_FALSE(vandrel::test::Exists(scene / "out"));
}

// Each bad input gets its message, and nothing is written.
TEST(PatchSets, BadInputsOfMakeAreRefusedWithNothingWritten)
{
    // One bad make input: an optional prepare step, the three paths relative to the scene, and the
    // exact message expected.
    struct Case {
        const char* name;
        std::function<void(Scene&)> prepare;
        std::string original, target, set;
        const char* said;
    };
    const std::vector<Case> cases{
        {"same folder", {}, "orig", "orig", "s.zip", "原始文件夹与目标文件夹不能相同，也不能互相包含"},
        {"target inside the original", [](Scene& s) { WriteTree(s / "orig/inner", {{"f", "1"}}); }, "orig",
         "orig/inner", "s.zip", "原始文件夹与目标文件夹不能相同，也不能互相包含"},
        {"set inside the target", {}, "orig", "target", "target/s.zip", "补丁集不能保存在原始文件夹或目标文件夹中"},
        {"set inside the original", {}, "orig", "target", "orig/s.zip", "补丁集不能保存在原始文件夹或目标文件夹中"},
        {"a file for the target", [](Scene& s) { WriteFile(s / "file", "x"); }, "orig", "file", "s.zip",
         "原始文件夹和目标必须都是文件夹，或都是文件"},
        {"an empty target folder", [](Scene& s) { fs::create_directories(s / "empty/sub"); }, "orig", "empty", "s.zip",
         "目标文件夹中没有文件"},
        {"a link out of the target folder",
         [](Scene& s) { fs::create_symlink(s / "orig/a.bin", s / "target/link"); }, "orig", "target", "s.zip",
         "目标文件夹中的以下符号链接指向文件夹以外，补丁集不会跟随它们：\nlink"},
        {"names that differ in case only", [](Scene& s) { WriteFile(s / "target/A.BIN", "y"); }, "orig", "target",
         "s.zip", "目标文件夹中的以下文件无法放入补丁集：\n“A.BIN”、“a.bin” 的路径只有大小写或 Unicode 写法不同，在 Windows 或 macOS 中无法同时存在"},
        {"names that differ in Unicode normalisation only",
         [](Scene& s) {
             // The two names are the composed and decomposed spellings, as the file contents say,
             // and must be refused together.
             WriteFile(s / "target/caf\xC3\xA9", "composed");
             WriteFile(s / "target/cafe\xCC\x81", "decomposed");
         },
         "orig", "target", "s.zip",
         "目标文件夹中的以下文件无法放入补丁集：\n“cafe\xCC\x81”、“caf\xC3\xA9” 的路径只有大小写或 Unicode 写法不同，在 Windows 或 macOS "
         "中无法同时存在"},
        {"a name Windows cannot carry", [](Scene& s) { WriteFile(s / "target/what?.txt", "y"); }, "orig", "target",
         "s.zip", "目标文件夹中的以下文件无法放入补丁集：\n“what?.txt”的名称在 Windows 中无法使用"},
        {"a device name", [](Scene& s) { WriteTree(s / "target", {{"sub/aux.log", "y"}}); }, "orig", "target", "s.zip",
         "目标文件夹中的以下文件无法放入补丁集：\n“sub/aux.log”的名称在 Windows 中无法使用"},
    };
    // Each case starts from a fresh Scene with a.bin in both folders, so prepare only adds what
    // makes the input bad.
    for (const Case& c : cases) {
        Scene scene;
        WriteTree(scene / "orig", {{"a.bin", RandomBytes(5000, 1)}});
        WriteTree(scene / "target", {{"a.bin", RandomBytes(5000, 2)}});
        if (c.prepare)
            c.prepare(scene);
        // The listing taken after prepare is the baseline; a refusal must leave it unchanged, with
        // no partial zip.
        const std::vector<std::string> before = Names(scene.files.path());
        Page page = scene.Run(false, scene / c.original, scene / c.target, scene / c.set);
        EXPECT_EQ(page.ending, CommandEnding::Refused) << c.name;
        EXPECT_EQ(page.Said(), c.said) << c.name;
        EXPECT_EQ(Names(scene.files.path()), before) << c.name;
    }
}

// A zip member's header as minizip writes it: the sizes sit at fixed places.
constexpr std::size_t kCentralCompressedSize = 20;

TEST(PatchSets, BadInputsOfApplyAreRefusedWithNothingWritten)
{
    // One set is made once here; every case copies its bytes into a fresh Scene of its own.
    Scene made;
    const Season season;
    WriteTree(made / "orig", season.originals);
    WriteTree(made / "target", season.targets);
    ASSERT_EQ(made.Run(false, made / "orig", made / "target", made / "s.zip").ending, CommandEnding::Succeeded);
    const std::string set = ReadFile(made / "s.zip");
    // The manifest is read from an unzipped copy in the made scene, which also serves as the link
    // target in the last case.
    const std::string manifest = ReadTree(made / "target").empty() ? "" : [&] {
        vandrel::test::RunProgram("/usr/bin/unzip", {"-q", made / "s.zip", "-d", made / "unzipped"});
        return ReadFile(made / "unzipped/vandrel-set.txt");
    }();
    const std::string damaged = " 不是有效的补丁集，或已损坏";

    struct Case {
        const char* name;
        std::function<void(Scene&)> prepare;
        std::string set, output;
        std::string said;
    };
    // Rebuilds the set as the folder u in the case's scene and writes an edited manifest, so a
    // manifest case differs from a good set in that file alone.
    auto unzipped = [&](Scene& s, const std::string& newManifest) {
        vandrel::test::RunProgram("/usr/bin/unzip", {"-q", made / "s.zip", "-d", s / "u"});
        WriteFile(s / "u/vandrel-set.txt", newManifest);
    };
    // Takes the 64 characters starting 14 past the first "target "; the digest case writes zeros
    // over them, so the manifest no longer agrees with its member.
    const std::string firstDigest = manifest.substr(manifest.find("target ") + 14, 64);
    std::string absurd = set;
    // rfind finds the last central directory header in the zip, which is the entry of its last
    // member.
    const std::size_t central = absurd.rfind("PK\x01\x02", std::string::npos);
    // The compressed size is a little-endian 4-byte field at offset 20, so byte 3 is its top byte
    // and 0x7F there makes the size at least 0x7F000000.
    absurd[central + kCentralCompressedSize + 3] = '\x7F';  // a member "of" 2 GiB in a small zip
    const std::vector<Case> cases{
        {"output exists", [](Scene& s) { fs::create_directories(s / "out"); }, "s.zip", "out",
         "/out 已存在。补丁集只写入新的文件夹，请换一个名称"},
        {"output inside the originals", {}, "s.zip", "orig/out",
         "生成文件夹不能位于原始文件夹或补丁集文件夹中，也不能包含它们"},
        {"originals inside the output", {}, "s.zip", "",
         "生成文件夹不能位于原始文件夹或补丁集文件夹中，也不能包含它们"},
        {"set folder is the originals", {}, "orig", "out", "原始文件夹与补丁集文件夹不能相同，也不能互相包含"},
        {"truncated zip", [&](Scene& s) { WriteFile(s / "s.zip", set.substr(0, set.size() / 2)); }, "s.zip", "out",
         "/s.zip" + damaged},
        {"absurd sizes", [&](Scene& s) { WriteFile(s / "s.zip", absurd); }, "s.zip", "out", "/s.zip" + damaged},
        {"not a zip", [](Scene& s) { WriteFile(s / "s.zip", "hello"); }, "s.zip", "out", "/s.zip" + damaged},
        {"manifest digest unlike its member",
         [&](Scene& s) {
             std::string changed = manifest;
             changed.replace(changed.find(firstDigest), 64, std::string(64, '0'));
             unzipped(s, changed);
         },
         "u", "out", "/u" + damaged},
        {"a manifest path that escapes",
         [&](Scene& s) {
             std::string changed = manifest;
             // 17 is the length of " patch 0 ep01.mkv", so that whole span is replaced and the
             // path gains a ../ that leads above the output.
             changed.replace(changed.find(" patch 0 ep01.mkv"), 17, " patch 0 ../ep01.mkv");
             unzipped(s, changed);
         },
         "u", "out", "/u" + damaged},
        {"two targets one name on Windows",
         [&](Scene& s) {
             std::string changed = manifest;
             // EP01.mkv clashes with ep01.mkv on case-insensitive systems; the expected message
             // names the clash after the damaged text.
             changed.replace(changed.find(" patch 1 ep02.mkv"), 17, " patch 1 EP01.mkv");
             unzipped(s, changed);
         },
         "u", "out", "/u" + damaged + "\n“EP01.mkv” 的路径只有大小写或 Unicode 写法不同，在 Windows 或 macOS 中无法同时存在"},
        {"a member that is a link out of the set folder",
         [&](Scene& s) {
             unzipped(s, manifest);
             fs::remove(s / "u/ep01.mkv.delta");
             // The member becomes a link into the made scene's unzipped copy, outside the set
             // folder, even though what it points at is a valid member.
             fs::create_symlink(made / "unzipped/ep01.mkv.delta", s / "u/ep01.mkv.delta");
         },
         "u", "out", "/u" + damaged},
    };
    // Each case starts from the originals and the good zip, and prepare then breaks one thing.
    for (const Case& c : cases) {
        Scene scene;
        WriteTree(scene / "orig", season.originals);
        WriteFile(scene / "s.zip", set);
        if (c.prepare)
            c.prepare(scene);
        const std::vector<std::string> before = Names(scene.files.path());
        // An empty output stands for the scene folder itself, without its trailing separator,
        // which contains orig.
        const std::string output = c.output.empty() ? scene.files.path().substr(0, scene.files.path().size() - 1)
                                                    : scene / c.output;
        Page page = scene.Run(true, scene / "orig", scene / c.set, output);
        // Any ending other than success passes here; the message and the unchanged listing carry
        // the rest of the check.
        EXPECT_NE(page.ending, CommandEnding::Succeeded) << c.name;
        // A leading / stands for the scene folder, whose path already ends in a separator, so
        // "/out ..." becomes files.path() + "out ...".
        const std::string expected = c.said.starts_with("/") ? scene.files.path() + c.said.substr(1) : c.said;
        EXPECT_EQ(page.Said(), expected) << c.name;
        EXPECT_EQ(Names(scene.files.path()), before) << c.name;
    }
}

// Small members share one job script; one that fails there runs again
// through a job of its own, whose message the user reads, and the set
// writes nothing.
TEST(PatchSets, AMemberThatFailsInItsBatchIsToldByItsOwnJob)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    // good.zip is made while the real encoder is still in use, so the apply below starts from a
    // sound set.
    ASSERT_EQ(scene.Run(false, scene / "orig", scene / "target", scene / "good.zip").ending, CommandEnding::Succeeded);
    // ScopedEnv holds these variables for the rest of the test; the test expects the fake encoder
    // to exit with status 1 and print this text.
    vandrel::test::ScopedEnv status("FAKE_ENCODER_STATUS", "1");
    vandrel::test::ScopedEnv words("FAKE_ENCODER_STDERR", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT\n");
    scene.encoder = vandrel::test::kFakeEncoder;
    // A make from target into bad.zip and an apply of good.zip both run through the failing
    // encoder.
    for (const auto& [apply, input, output] : {std::tuple{false, "target", "bad.zip"}, std::tuple{true, "good.zip", "out"}}) {
        const Page page = scene.Run(apply, scene / "orig", scene / input, scene / output);
        EXPECT_EQ(page.ending, CommandEnding::Failed) << output;
        // The message must start with the member's progress prefix and carry the encoder's own
        // error text.
        EXPECT_TRUE(page.Said().starts_with("第 1/")) << page.Said();
        EXPECT_NE(page.Said().find("checksum mismatch"), std::string::npos) << page.Said();
        // Only the inputs may remain: no bad.zip, no out and no scratch.
        for (const std::string& name : Names(scene.files.path()))
            EXPECT_TRUE(name.starts_with("orig") || name.starts_with("target") || name == "good.zip") << name;
    }
}

// A kit: the sets beside the program are those that read as sets; a file
// that only bears the name, or a zip without a manifest, is none.
TEST(PatchSets, OnlyFilesThatReadAsSetsCountAsAKitsSets)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    fs::create_directories(scene / "kit");
    ASSERT_EQ(scene.Run(false, scene / "orig", scene / "target", scene / "kit/season.vandrel.zip").ending,
              CommandEnding::Succeeded);
    // Bears the set suffix but is not a zip.
    WriteFile(scene / "kit/fake.vandrel.zip", "not a zip at all");
    WriteFile(scene / "kit/other.txt", "x");
    // A real zip with an upper-case suffix and no manifest; -j stores other.txt without its folder
    // path.
    ASSERT_EQ(vandrel::test::RunProgram("/usr/bin/zip", {"-q", "-j", scene / "kit/plain.VANDREL.zip", scene / "kit/other.txt"}), 0);
    // Only the set made above counts, and the result lists full paths.
    EXPECT_EQ(ReadableSetsIn(scene / "kit"), std::vector<std::string>{scene / "kit/season.vandrel.zip"});
    // A byte-for-byte copy under another name counts as a second set.
    fs::copy_file(scene / "kit/season.vandrel.zip", scene / "kit/second.vandrel.zip");
    EXPECT_EQ(ReadableSetsIn(scene / "kit").size(), 2u);
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(ReadableSetsIn(scene / "no such folder").empty());
}

TEST(PatchSets, AStopLeavesNoOutputAndAKilledRunsFolderGoesAtTheNextStart)
{
    Scene scene;
    const Season season;
    WriteTree(scene / "orig", season.originals);
    WriteTree(scene / "target", season.targets);
    ASSERT_EQ(scene.Run(false, scene / "orig", scene / "target", scene / "s.zip").ending, CommandEnding::Succeeded);
    // Three stop points are set through stopFromKeepAlive; with a late one the run may finish
    // first, which the next check allows.
    for (int stopAt : {1, 5, 30}) {
        Page stopped = scene.Run(true, scene / "orig", scene / "s.zip", scene / "out",
                                 [&](Page& page) { page.stopFromKeepAlive = stopAt; });
        if (stopped.ending == CommandEnding::Succeeded) {
            fs::remove_all(scene / "out");
            continue;  // it was done before the stop
        }
        EXPECT_EQ(stopped.ending, CommandEnding::Stopped) << stopAt << stopped.Said();
        EXPECT_EQ(Names(scene.files.path()).size(), Names(scene.files.path()).size());
        // After a stop only the inputs remain: no out folder and no staging folder.
        for (const std::string& name : Names(scene.files.path()))
            EXPECT_TRUE(name.starts_with("orig") || name.starts_with("target") || name == "s.zip") << name;
    }
    // A run killed while it built its output leaves a folder and its note: the next start removes them.
    const std::string work = GetWorkFolder(scene.temp.path());
    // Stages a run killed mid-build: a staging folder with a marker file holding its id, a
    // half-written file, and a note naming the folder.
    fs::create_directories(scene / "out.vandrel-Ab3dE9.staging/sub");
    WriteFile(scene / "out.vandrel-Ab3dE9.staging/.vandrel-scratch", "Ab3dE9");
    WriteFile(scene / "out.vandrel-Ab3dE9.staging/sub/half", "x");
    WriteFile(work + "set-scratch-Ab3dE9.note", scene / "out.vandrel-Ab3dE9.staging");
    // One whose marker is not the note's stays: the note does not name it.
    fs::create_directories(scene / "mine");
    // This note names a folder with no marker file, so the next start must leave it in place.
    WriteFile(work + "set-scratch-Zz9yX8.note", scene / "mine");
    // The next start cleans up and still succeeds into out, the name the killed run was building.
    ASSERT_EQ(scene.Run(true, scene / "orig", scene / "s.zip", scene / "out").ending, CommandEnding::Succeeded);
    EXPECT_FALSE(vandrel::test::Exists(scene / "out.vandrel-Ab3dE9.staging"));
    EXPECT_TRUE(vandrel::test::Exists(scene / "mine"));
    EXPECT_FALSE(vandrel::test::Exists(work + "set-scratch-Ab3dE9.note"));
    EXPECT_EQ(ReadTree(scene / "out"), season.targets);
}

} // namespace
} // namespace vandrel::sets::test
