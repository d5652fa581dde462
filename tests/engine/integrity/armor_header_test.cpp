// The reader of a patch's application header and its digests, on hostile
// input and on real patches from upstream xdelta3's armor.

#include "engine/integrity/armor_header.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vandrel {
namespace {

// Two fixed lowercase hex digests, 64 characters each. They are built into headers and expected
// back from the fixture patches.
const std::string kTarget = "cae6f509b312cf7079dc4ab0deff88856be880c1fd4f8da0f82a948506b9ec1d";
const std::string kSource = "b1049f49aab4ac869e9c30aa9d90f81bb940abda740f1d67fb91fe4016942ff4";
// Folder of fixture patches, taken from the ARMOR_FIXTURES macro.
const std::string kFixtures = ARMOR_FIXTURES;

struct HeaderCase {
    const char* name;
    std::string header;
    // nullopt means the header must be refused.
    std::optional<ArmorDigests> expected;
};

std::string Upper(std::string text)
{
    // Casting to unsigned char before std::toupper keeps bytes above 127 valid for the function.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An armored header with an empty target name. Its size is 1 + 64 + 2 + 7 + 1 + 64 + 1 = 140
// bytes.
const std::string kShortHeaderEnd = "#" + kTarget + "//old.bin#" + kSource + "/";

// An armored header of `size` bytes, made so by the target's name.
std::string LongNamed(std::size_t size)
{
    // Pads the target name with 'n' until the header is exactly size bytes. For example, size 200
    // gives 60 'n' followed by the 140-byte end. size must be at least 140.
    return std::string(size - kShortHeaderEnd.size(), 'n') + kShortHeaderEnd;
}

std::vector<HeaderCase> HeaderCases()
{
    const std::string t = kTarget;
    const std::string s = kSource;
    const ArmorDigests plain{"new.bin", t, "old.bin", s};
    // Fields are split by '/': target name#digest, compression, source name#digest, compression.
    // The digest follows the last '#', so earlier '#' stay in the name. Compression such as "lzma"
    // or "G" is accepted and dropped from the result. Tabs may appear in names, but a line break,
    // NUL, escape or delete may not.
    return {
        {"Upstream", "new.bin#" + t + "//old.bin#" + s + "/", plain},
        {"NameHoldsHashes", "新 版#2.iso#" + t + "//旧 版#1.iso#" + s + "/", ArmorDigests{"新 版#2.iso", t, "旧 版#1.iso", s}},
        {"CompressionFields", "new.bin#" + t + "/lzma/old.bin#" + s + "/G", plain},
        {"EmptyNames", "#" + t + "//#" + s + "/", ArmorDigests{"", t, "", s}},
        {"Legacy", "new.bin//old.bin/", std::nullopt},
        {"Empty", "", std::nullopt},
        {"TargetOnly", "new.bin#" + t + "/", std::nullopt},
        {"ThreeFields", "new.bin#" + t + "//old.bin#" + s, std::nullopt},
        {"FiveFields", "new.bin#" + t + "//old.bin#" + s + "//", std::nullopt},
        {"NoSourceDigest", "new.bin#" + t + "//old.bin/", std::nullopt},
        {"UpperCaseHex", "new.bin#" + Upper(t) + "//old.bin#" + s + "/", std::nullopt},
        {"ShortHex", "new.bin#" + t.substr(1) + "//old.bin#" + s + "/", std::nullopt},
        {"LongHex", "new.bin#" + t + "0//old.bin#" + s + "/", std::nullopt},
        {"NotHex", "new.bin#" + t.substr(0, 63) + "g//old.bin#" + s + "/", std::nullopt},
        {"DigestBeforeTheLastHash", "new.bin#" + t + "#x//old.bin#" + s + "/", std::nullopt},
        {"LineBreakInName", "new\n.bin#" + t + "//old.bin#" + s + "/", std::nullopt},
        {"NulInName", std::string("new.bin") + '\0' + "#" + t + "//old.bin#" + s + "/", std::nullopt},
        {"EscapeInName", "new.bin#" + t + "//old\x1b[2J.bin#" + s + "/", std::nullopt},
        {"DeleteInName", "new.bin#" + t + "//old\x7f.bin#" + s + "/", std::nullopt},
        {"TabInName", "new\tv2.bin#" + t + "//old\t.bin#" + s + "/", ArmorDigests{"new\tv2.bin", t, "old\t.bin", s}},
        {"OddCompression", "new.bin#" + t + "/-d x/old.bin#" + s + "/", std::nullopt},
        {"LongCompression", "new.bin#" + t + "/" + std::string(17, 'z') + "/old.bin#" + s + "/", std::nullopt},
        {"TooLong", std::string(kMaxApplicationHeader, 'n') + "#" + t + "//old.bin#" + s + "/", std::nullopt},
        {"AtTheLimit", LongNamed(kMaxApplicationHeader),
         ArmorDigests{std::string(kMaxApplicationHeader - kShortHeaderEnd.size(), 'n'), t, "old.bin", s}},
        {"OneOverTheLimit", LongNamed(kMaxApplicationHeader + 1), std::nullopt},
    };
}

class ArmoredHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ArmoredHeaders, CarryDigestsOnlyInTheirExactShape)
{
    EXPECT_EQ(ParseArmoredHeader(GetParam().header), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ArmoredHeaders, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArmoredHeader, IsWrittenAsUpstreamWritesIt)
{
    // Writing a header gives the upstream shape. A round trip keeps names holding blanks, '#', '%'
    // and Chinese.
    EXPECT_EQ(ArmoredHeader("new.bin", kTarget, "old.bin", kSource), "new.bin#" + kTarget + "//old.bin#" + kSource + "/");
    EXPECT_EQ(ParseArmoredHeader(ArmoredHeader("a #%^!.bin", kTarget, "中 文#.iso", kSource)),
              (ArmorDigests{"a #%^!.bin", kTarget, "中 文#.iso", kSource}));
}

// Builds a patch start from leading byte values, followed by the bytes of tail.
std::vector<unsigned char> Bytes(std::initializer_list<int> head, const std::string& tail = {})
{
    std::vector<unsigned char> bytes;
    for (int b : head)
        bytes.push_back(static_cast<unsigned char>(b));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(ApplicationHeader, IsFoundInThePatchStartOrRefused)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::optional<std::string> expected;
    };
    const std::string big(300, 'x');
    // Per the expectations, a header is accepted up to 2048 bytes and refused at 2049. An empty
    // header is a valid empty string, not a refusal. Any start that is cut short, has a bad
    // length, or has unknown leading bytes gives nullopt.
    const Case cases[] = {
        {"plain", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 3}, "a/b"), "a/b"},
        {"after a secondary compressor", Bytes({0xd6, 0xc3, 0xc4, 0, 0x05, 2, 3}, "a/bZZ"), "a/b"},
        {"two-digit length", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x82, 0x2c}, big), big},
        {"empty", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0}), ""},
        {"none", Bytes({0xd6, 0xc3, 0xc4, 0, 0x01, 2}), std::nullopt},
        {"not VCDIFF", Bytes({0x1f, 0x8b, 0x08, 0, 0x04, 3}, "a/b"), std::nullopt},
        {"VCDIFF version 1", Bytes({0xd6, 0xc3, 0xc4, 1, 0x04, 3}, "a/b"), std::nullopt},
        {"unknown indicator bits", Bytes({0xd6, 0xc3, 0xc4, 0, 0x0c, 3}, "a/b"), std::nullopt},
        {"code table", Bytes({0xd6, 0xc3, 0xc4, 0, 0x06, 3, 0, 0, 0, 3}, "a/b"), std::nullopt},
        {"cut short", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 9}, "a/b"), std::nullopt},
        {"cut in the length", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x82}), std::nullopt},
        {"at the limit", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x90, 0x00}, std::string(2048, 'x')), std::string(2048, 'x')},
        {"over the limit", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x90, 0x01}, std::string(2049, 'x')), std::nullopt},
        {"endless length", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                  0x80, 0x80, 0x80, 0x81}),
         std::nullopt},
        {"magic only", Bytes({0xd6, 0xc3, 0xc4, 0}), std::nullopt},
        {"nothing", Bytes({}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationHeaderOf(c.bytes), c.expected) << c.name;
}

TEST(ApplicationHeader, UpstreamPatchesCarryTheirDigestsAndNames)
{
    // Fixture patches from the stock encoder. Names with blanks, '#' and Chinese read back intact.
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/armored.delta"), (ArmorDigests{"new.bin", kTarget, "old.bin", kSource}));
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/armored-named.delta"),
              (ArmorDigests{"新 版.iso", kTarget, "旧 版#1.iso", kSource}));
    // An unarmored patch, a file that is not a patch, and a missing file all give no digests.
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/not-armored.delta"), std::nullopt);
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/old.bin"), std::nullopt);
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/missing.delta"), std::nullopt);
}

// The stamp is that of the patch that was read; a FIFO put in a patch's place
// is refused at once, never waited on for a writer.
// The header xdelta3 writes when it is given none names the original; any
// other text names nothing.
TEST(PlainHeader, NamesTheOriginalOnlyInTheEncodersDefaultForm)
{
    struct Case {
        const char* name;
        std::string header;
        std::optional<std::string> source;
    };
    // The source is the third field. The second and fourth fields must each be empty or one
    // upper-case letter; G, B, Z and Y are accepted here, but "lzma" and "g" are not. "-" as the
    // source means a stream and is refused. An armored header read as plain keeps "#digest" in the
    // source name.
    const Case cases[] = {
        {"Default", "new.bin//old.bin/", "old.bin"},
        {"NamesWithBlanksAndHashes", "新 版.iso//旧 版#1.iso/", "旧 版#1.iso"},
        {"GzipInputs", "new.bin.gz/G/old.bin.gz/G", "old.bin.gz"},
        {"OtherCompressors", "a.bz2/B/b.Z/Z", "b.Z"},
        {"XzSource", "a.bin//b.xz/Y", "b.xz"},
        {"TargetFromAStream", "//old.bin/", "old.bin"},
        // The Windows encoder keeps the folders it was given.
        {"WindowsPath", "C:\\iso\\new.bin//C:\\iso\\old.bin/", "C:\\iso\\old.bin"},
        {"ArmoredReadAsPlain", "new.bin#" + kTarget + "//old.bin#" + kSource + "/", "old.bin#" + kSource},
        {"OtherText", "whatever", std::nullopt},
        {"Empty", "", std::nullopt},
        {"TargetOnly", "new.bin/", std::nullopt},
        {"ThreeFields", "new.bin//old.bin", std::nullopt},
        {"EmptySource", "new.bin///", std::nullopt},
        {"SourceFromAStream", "new.bin//-/", std::nullopt},
        {"UnknownCompression", "new.bin/lzma/old.bin/", std::nullopt},
        {"LowerCaseIdent", "new.bin/g/old.bin/", std::nullopt},
        {"FiveFields", "new.bin//old.bin/x/y", std::nullopt},
        {"TrailingSlash", "new.bin//old.bin//", std::nullopt},
        {"TooLong", "new.bin//" + std::string(kMaxApplicationHeader, 'o') + "/", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePlainHeaderSource(c.header), c.source) << c.name;
}

TEST(PlainHeader, IsReadWithTheDigestsFromTheSameBytes)
{
    // One read yields both parts. plainSourceName is filled only when there are no digests.
    const PatchHeader plain = ReadPatchHeader(kFixtures + "/not-armored.delta");
    EXPECT_EQ(plain.digests, std::nullopt);
    EXPECT_EQ(plain.plainSourceName, "old.bin");
    const PatchHeader armored = ReadPatchHeader(kFixtures + "/armored.delta");
    EXPECT_EQ(armored.digests, (ArmorDigests{"new.bin", kTarget, "old.bin", kSource}));
    EXPECT_EQ(armored.plainSourceName, std::nullopt) << "a patch with digests is judged by them";
    // A file that is not a patch yields neither part.
    const PatchHeader none = ReadPatchHeader(kFixtures + "/old.bin");
    EXPECT_EQ(none.digests, std::nullopt);
    EXPECT_EQ(none.plainSourceName, std::nullopt);
}

TEST(ApplicationHeader, ReadingGivesThePatchsStampAndNeverWaitsOnAFifo)
{
    std::optional<platform::FileStamp> stamp;
    // The optional second argument receives the stamp of the file that was read.
    EXPECT_TRUE(ReadPatchDigests(kFixtures + "/armored.delta", &stamp));
    EXPECT_EQ(stamp, platform::StampOfFile(kFixtures + "/armored.delta"));
    ASSERT_TRUE(stamp);

    test::TempDir dir;
    const std::string fifo = dir / "patch.delta";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading a FIFO returns at once with nothing, and it clears the stamp set by the previous
    // call. If the read waited for a writer, this test would hang.
    EXPECT_EQ(ReadPatchDigests(fifo, &stamp), std::nullopt);
    EXPECT_EQ(stamp, std::nullopt);
}

// The stock encoder's patches with headers at the limit and one byte over:
// the whole header fits in the bytes read of a patch's start.
TEST(ApplicationHeader, RealPatchWithAHeaderAtTheLimitCarriesItsDigests)
{
    test::TempDir dir;
    for (const std::size_t size : {kMaxApplicationHeader, kMaxApplicationHeader + 1}) {
        const std::string patch = dir / ("limit" + std::to_string(size) + ".delta");
        // -A= gives the stock encoder the application header to write verbatim.
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-e", "-A=" + LongNamed(size), "-s", kFixtures + "/old.bin",
                                                          kFixtures + "/new.bin", patch}),
                  0);
        const std::optional<ArmorDigests> digests = ReadPatchDigests(patch);
        if (size > kMaxApplicationHeader) {
            // A real patch whose header is one byte over the limit is refused as well.
            EXPECT_EQ(digests, std::nullopt);
            continue;
        }
        ASSERT_TRUE(digests);
        // The name's length is size minus the 140-byte end.
        EXPECT_EQ(digests->targetName.size(), size - kShortHeaderEnd.size());
        EXPECT_EQ(digests->targetDigest, kTarget);
        EXPECT_EQ(digests->sourceName, "old.bin");
    }
}

} // namespace
} // namespace vandrel
