// The reader of a patch's application header and its digests, on hostile
// input and on real patches from upstream xdelta3's armor.

#include "engine/armor_header.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vandrel {
namespace {

// Two 64-digit lowercase hex digests spliced into the header cases below. The upstream fixture
// patches carry these same values, as the later tests check.
const std::string kTarget = "cae6f509b312cf7079dc4ab0deff88856be880c1fd4f8da0f82a948506b9ec1d";
const std::string kSource = "b1049f49aab4ac869e9c30aa9d90f81bb940abda740f1d67fb91fe4016942ff4";
const std::string kFixtures = ARMOR_FIXTURES;

struct HeaderCase {
    const char* name;
    std::string header;
    std::optional<ArmorDigests> expected;
};

// The cast to unsigned char keeps std::toupper defined for bytes above 0x7f. This builds the
// upper-case digest that must be refused.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A header is accepted only as target#digest/compression/source#digest/compression, with exactly
// these four slash-separated fields. The digest is whatever follows the last # of its field, so
// names may hold # but nothing may follow a digest. Names may be empty but may not hold control
// bytes. A compression field may be empty, lzma or G, but not -d x or 17 letters.
std::vector<HeaderCase> HeaderCases()
{
    const std::string t = kTarget;
    const std::string s = kSource;
    const ArmorDigests plain{"new.bin", t, "old.bin", s};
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
        {"OddCompression", "new.bin#" + t + "/-d x/old.bin#" + s + "/", std::nullopt},
        {"LongCompression", "new.bin#" + t + "/" + std::string(17, 'z') + "/old.bin#" + s + "/", std::nullopt},
        {"TooLong", std::string(kMaxApplicationHeader, 'n') + "#" + t + "//old.bin#" + s + "/", std::nullopt},
    };
}

class ArmoredHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ArmoredHeaders, CarryDigestsOnlyInTheirExactShape)
{
    // A nullopt expectation fails if any digests are returned, and returned digests must match
    // field by field.
    EXPECT_EQ(ParseArmoredHeader(GetParam().header), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ArmoredHeaders, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer leaves both compression fields empty. Names holding #, %, ^, ! or blanks survive a
// write and a read back unchanged.
TEST(ArmoredHeader, IsWrittenAsUpstreamWritesIt)
{
    EXPECT_EQ(ArmoredHeader("new.bin", kTarget, "old.bin", kSource), "new.bin#" + kTarget + "//old.bin#" + kSource + "/");
    EXPECT_EQ(ParseArmoredHeader(ArmoredHeader("a #%^!.bin", kTarget, "中 文#.iso", kSource)),
              (ArmorDigests{"a #%^!.bin", kTarget, "中 文#.iso", kSource}));
}

// Takes the leading bytes as ints and then the characters of tail, building the start of a patch
// for ApplicationHeaderOf.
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
    // After the four magic bytes come the VCDIFF indicator, then a secondary compressor id when
    // bit 0x01 is set, then the header length in base-128 digits with the high bit marking
    // continuation. 0x82 0x2c gives 2*128+44 = 300, the size of big. 0x90 0x01 gives 16*128+1 =
    // 2049, which is refused. A length running past the bytes, a cut length, or one that never
    // ends is refused.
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
        {"over the limit", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x90, 0x01}, std::string(2049, 'x')), std::nullopt},
        {"endless length", Bytes({0xd6, 0xc3, 0xc4, 0, 0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                  0x80, 0x80, 0x80, 0x81}),
         std::nullopt},
        {"magic only", Bytes({0xd6, 0xc3, 0xc4, 0}), std::nullopt},
        {"nothing", Bytes({}), std::nullopt},
    };
    // The << c.name tags each failure with its case, since all cases share one test.
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationHeaderOf(c.bytes), c.expected) << c.name;
}

TEST(ApplicationHeader, UpstreamPatchesCarryTheirDigestsAndNames)
{
    // For the upstream fixtures, names and digests come from the header. A patch without digests,
    // a plain data file and a missing path all give nullopt.
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/armored.delta"), (ArmorDigests{"new.bin", kTarget, "old.bin", kSource}));
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/armored-named.delta"),
              (ArmorDigests{"新 版.iso", kTarget, "旧 版#1.iso", kSource}));
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/not-armored.delta"), std::nullopt);
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/old.bin"), std::nullopt);
    EXPECT_EQ(ReadPatchDigests(kFixtures + "/missing.delta"), std::nullopt);
}

// The stamp is that of the patch that was read; a FIFO put in a patch's place
// is refused at once, never waited on for a writer.
TEST(ApplicationHeader, ReadingGivesThePatchsStampAndNeverWaitsOnAFifo)
{
    std::optional<platform::FileStamp> stamp;
    EXPECT_TRUE(ReadPatchDigests(kFixtures + "/armored.delta", &stamp));
    EXPECT_EQ(stamp, platform::StampOfFile(kFixtures + "/armored.delta"));
    // This check comes after the comparison because two nullopts compare equal; it makes sure a
    // stamp was really set.
    ASSERT_TRUE(stamp);

    test::TempDir dir;
    const std::string fifo = dir / "patch.delta";
    // The FIFO has no writer, so opening it for reading in blocking mode would hang. The test
    // finishes only if the read refuses it at once.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadPatchDigests(fifo, &stamp), std::nullopt);
    // stamp still held the patch's stamp from above, so this shows that a refusal clears it rather
    // than keeping the old value.
    EXPECT_EQ(stamp, std::nullopt);
}

TEST(PrintableName, ShowsOnlyPlainTextOfSaneLength)
{
    struct Case {
        std::string name;
        bool printable;
    };
    // The length bound lies between 255 and 256 ASCII letters. An emoji passes, while the listed
    // code points, malformed UTF-8 and the empty name are refused.
    const Case cases[] = {
        {"old.bin", true},
        {"旧 版#1.iso", true},
        {"a%b^c!d.iso", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {"tab\there", false},
        {"bell\a", false},
        {"\x1b[31mred", false},
        {"c1\xc2\x85", false},              // U+0085, a C1 control
        {"soft\xc2\xad", false},            // U+00AD soft hyphen
        {"zero\xe2\x80\x8bwidth", false},   // U+200B
        {"rlo\xe2\x80\xaegpj.exe", false},  // U+202E right-to-left override
        {"iso\xe2\x81\xa7late", false},     // U+2067 right-to-left isolate
        {"lrm\xe2\x80\x8e", false},         // U+200E
        {"alm\xd8\x9c", false},             // U+061C arabic letter mark
        {"line\xe2\x80\xa8sep", false},     // U+2028
        {"bom\xef\xbb\xbf", false},         // U+FEFF
        {"tag\xf3\xa0\x80\x81", false},     // U+E0001
        {"gbk\xbe\xc9", false},             // not UTF-8
        {"over\xc0\xaf", false},            // overlong '/'
        {"surrogate\xed\xa0\x80", false},   // U+D800
        {"cut\xe6\x96", false},             // a character cut short
        {"beyond\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"emoji\xf0\x9f\x98\x80", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPrintableName(c.name), c.printable) << c.name;
}

} // namespace
} // namespace vandrel
