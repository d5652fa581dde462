/*
 * Tests the path helpers under both path syntaxes: splitting a path into folder, name and
 * extension, finding the last delimiter by position, proposing patch and output names, and
 * spotting a colon past the drive. Parameterized suites push table rows through the helpers, and
 * PrintTo overloads give each row a readable name. Random byte strings then check the invariants
 * that tie the three parts together. POSIX syntax follows the C library's LC_CTYPE, which
 * ScopedCtype switches and restores. The GBK fixture builds that locale with localedef when it is
 * not installed.
 */
#include "engine/platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that posix_spawnp can hand the test's own environment to localedef.
extern char** environ;

namespace vandrel {
namespace {

constexpr PathSyntax Win = PathSyntax::Windows;
constexpr PathSyntax Posix = PathSyntax::Posix;

// Code page 936 characters whose second byte is a backslash (0x5C):
// U+661E and U+4E57.
#define BING "\x95\x5C"
#define CHENG "\x81\x5C"

// Any value other than Windows prints as "Posix". It is used only in case names and traces.
const char* SyntaxName(PathSyntax syntax)
{
    return syntax == Win ? "Windows" : "Posix";
}

// Texts may hold bytes that are not printable on their own.
std::string Visible(std::string_view s)
{
    // Each byte outside the printable range 0x20..0x7E becomes a backslash, an 'x' and two
    // uppercase hex digits, high nibble first. For example byte 0x95 gives the four characters
    // \x95, while 'a' passes through unchanged. Comparing these forms makes gtest print readable
    // failures.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        // The cast makes bytes at or above 0x80 compare as large values rather than as negative
        // chars.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Switches the C library's character type for the life of the object.
class ScopedCtype final {
public:
    // Tries each name in order and keeps the first one setlocale accepts. If none is accepted the
    // locale stays as it was and active() is false, so callers can skip. The previous name is
    // copied into a std::string first, because the string setlocale returns may be overwritten by
    // later calls.
    explicit ScopedCtype(std::initializer_list<const char*> names)
        : m_previous(std::setlocale(LC_CTYPE, nullptr))
    {
        for (const char* name : names) {
            if (std::setlocale(LC_CTYPE, name)) {
                m_active = true;
                return;
            }
        }
    }
    // Restores the saved name even when nothing was switched; that name is then still the current
    // locale.
    ~ScopedCtype() { std::setlocale(LC_CTYPE, m_previous.c_str()); }
    // Copies are deleted so that no two objects restore the same saved locale in an unknown order.
    ScopedCtype(const ScopedCtype&) = delete;
    ScopedCtype& operator=(const ScopedCtype&) = delete;

    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

// ---------------------------------------------------------------------------
// FolderPart, NamePart, ExtensionPart

struct PartsCase {
    // The last three fields are the expected results of FolderPart, NamePart and ExtensionPart for
    // path.
    PathSyntax syntax;
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
};

// Only the syntax and the input are printed, because the expected parts already appear in the
// EXPECT output.
void PrintTo(const PartsCase& c, std::ostream* os)
{
    *os << SyntaxName(c.syntax) << " \"" << Visible(c.path) << '"';
}

class PathParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PathParts, SplitIntoFolderNameAndExtension)
{
    const PartsCase& c = GetParam();
    // For example "D:\\a\\archive.tar.gz" splits into "D:\\a\\", "archive.tar.gz" and ".gz": only
    // the last dot in the name starts the extension.
    EXPECT_EQ(Visible(FolderPart(c.path, c.syntax)), Visible(c.folder));
    EXPECT_EQ(Visible(NamePart(c.path, c.syntax)), Visible(c.name));
    EXPECT_EQ(Visible(ExtensionPart(c.path, c.syntax)), Visible(c.extension));
}

// In Windows syntax both '\\' and ':' end the folder and '/' does not, so "D:/iso/old.iso" gives
// folder "D:" and name "/iso/old.iso". A name that is only a leading-dot word, such as ".hidden",
// is its own extension, and a trailing dot gives the extension ".".
const PartsCase kWindowsParts[] = {
    {Win, "D:\\iso\\old.iso", "D:\\iso\\", "old.iso", ".iso"},
    {Win, "old.iso", "", "old.iso", ".iso"},
    {Win, "D:\\a\\archive.tar.gz", "D:\\a\\", "archive.tar.gz", ".gz"},
    {Win, "D:\\fw.dir\\rom", "D:\\fw.dir\\", "rom", ""},
    {Win, "D:\\a\\name.", "D:\\a\\", "name.", "."},
    {Win, "D:\\a\\.hidden", "D:\\a\\", ".hidden", ".hidden"},
    {Win, "D:\\data\\", "D:\\data\\", "", ""},
    {Win, "F:fix-1.delta", "F:", "fix-1.delta", ".delta"},
    {Win, "D:/iso/old.iso", "D:", "/iso/old.iso", ".iso"},
    {Win, "", "", "", ""},
    {Win, "D:", "D:", "", ""},
    {Win, "\\\\server\\share\\a.b", "\\\\server\\share\\", "a.b", ".b"},
    // A slash is ordinary, so a dot before it still starts the extension.
    {Win, "/fw.dir/rom", "", "/fw.dir/rom", ".dir/rom"},
    // A backslash that is the second byte of a character belongs to it.
    {Win, "D:\\dir\\" BING, "D:\\dir\\", BING, ""},
    {Win, "D:\\dir\\" BING ".iso", "D:\\dir\\", BING ".iso", ".iso"},
    {Win, "D:\\" BING "\\old.iso", "D:\\" BING "\\", "old.iso", ".iso"},
    {Win, "D:\\" BING "\\", "D:\\" BING "\\", "", ""},
    {Win, BING CHENG, "", BING CHENG, ""},
    {Win, "D:\\" BING "." CHENG, "D:\\", BING "." CHENG, "." CHENG},
    // Only a scan from the start tells lead from trail: here the second 0x81
    // trails the first, so the backslash after it separates.
    {Win, "D:\\a\x81\x81\\b", "D:\\a\x81\x81\\", "b", ""},
    {Win, "D:\\a\x81\\b", "D:\\", "a\x81\\b", ""},
    // A lead byte with nothing after it stands alone.
    {Win, "D:\\a\\\x95", "D:\\a\\", "\x95", ""},
    {Win, "\xFE\\\xFF\\x", "\xFE\\\xFF\\", "x", ""},
    // 0xFE is the last lead byte: the backslash after it trails, so nothing separates.
    {Win, "a\xFE\\b", "", "a\xFE\\b", ""},
};
INSTANTIATE_TEST_SUITE_P(Windows, PathParts, ::testing::ValuesIn(kWindowsParts));

// In POSIX syntax only '/' separates, so "F:fix-1.delta" and "D:\\iso\\old.iso" have an empty
// folder and keep the colon and backslashes in the name. These rows run in the locale the program
// starts in, which is "C" until setlocale is called.
const PartsCase kPosixParts[] = {
    {Posix, "/iso/old.iso", "/iso/", "old.iso", ".iso"},
    {Posix, "old.iso", "", "old.iso", ".iso"},
    {Posix, "/a/archive.tar.gz", "/a/", "archive.tar.gz", ".gz"},
    {Posix, "/fw.dir/rom", "/fw.dir/", "rom", ""},
    {Posix, "/a/name.", "/a/", "name.", "."},
    {Posix, "/a/.hidden", "/a/", ".hidden", ".hidden"},
    {Posix, "/data/", "/data/", "", ""},
    {Posix, "F:fix-1.delta", "", "F:fix-1.delta", ".delta"},
    {Posix, "D:\\iso\\old.iso", "", "D:\\iso\\old.iso", ".iso"},
    {Posix, "", "", "", ""},
    {Posix, "/", "/", "", ""},
    {Posix, "rel/dir/x.y.z", "rel/dir/", "x.y.z", ".z"},
    // A backslash is ordinary, so a dot before it still starts the extension.
    {Posix, "fw.dir\\rom", "", "fw.dir\\rom", ".dir\\rom"},
    {Posix, "/d/" BING, "/d/", BING, ""},
    {Posix, "/\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x97\xA7.iso", "/\xE6\x95\xB0\xE6\x8D\xAE/",
     "\xE6\x97\xA7.iso", ".iso"},
};
INSTANTIATE_TEST_SUITE_P(Posix, PathParts, ::testing::ValuesIn(kPosixParts));

// ---------------------------------------------------------------------------
// LastDelimiterPos

struct DelimiterCase {
    // position counts from 1, and 0 means that no delimiter was found. For example the last '\\'
    // in "a\\b\\c" sits at index 3 and is reported as 4.
    PathSyntax syntax;
    const char* delimiters;
    const char* text;
    std::size_t position;
};

void PrintTo(const DelimiterCase& c, std::ostream* os)
{
    *os << SyntaxName(c.syntax) << " \"" << Visible(c.delimiters) << "\" in \""
        << Visible(c.text) << '"';
}

class LastDelimiter : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(LastDelimiter, CountsFromOneAndSkipsTrailBytes)
{
    const DelimiterCase& c = GetParam();
    EXPECT_EQ(LastDelimiterPos(c.delimiters, c.text, c.syntax), c.position);
}

// "\\:" on "D:" gives 2 because the colon is at index 1, and "app-2.0-x" gives 8 for the '-' at
// index 7. An empty text or an empty delimiter set gives 0. In "\x81\\\\" the first backslash
// trails 0x81 and the second stands alone at index 2, so the result is 3. In "\x81\x81\x81" the
// first two bytes pair up and the third is a lone lead that matches at 3.
const DelimiterCase kDelimiterCases[] = {
    {Win, "\\", "a\\b\\c", 4},
    {Win, "\\:", "D:", 2},
    {Win, "\\", "", 0},
    {Win, "", "a\\b", 0},
    {Win, "-", "app-2.0-x", 8},
    {Win, "\\", BING, 0},
    {Win, "\\", "\x81\x81\\", 3},
    {Win, "\\", "\x81\\\\", 3},
    // A lead byte may itself be a delimiter; its trail never is.
    {Win, "\x81", "\x81\x81", 1},
    {Win, "\x81", "\x81\x81\x81", 3},
    // Single bytes in the C locale: the same backslash counts.
    {Posix, "\\", BING, 2},
    {Posix, "/", "a/b/c", 4},
    {Posix, "\x81", "\x81\x81", 2},
};
INSTANTIATE_TEST_SUITE_P(CodePage936AndCLocale, LastDelimiter, ::testing::ValuesIn(kDelimiterCases));

// ---------------------------------------------------------------------------
// ProposePatchName

struct PatchNameCase {
    // folderSource supplies the folder of the proposed patch; original and target supply only
    // their names.
    PathSyntax syntax;
    const char* folderSource;
    const char* original;
    const char* target;
    const char* expected;
};

void PrintTo(const PatchNameCase& c, std::ostream* os)
{
    *os << SyntaxName(c.syntax) << " folder of \"" << Visible(c.folderSource) << "\", original \""
        << Visible(c.original) << "\", target \"" << Visible(c.target) << '"';
}

class PatchName : public ::testing::TestWithParam<PatchNameCase> {};

TEST_P(PatchName, IsTargetDashOriginalDotDeltaInTheSourcesFolder)
{
    const PatchNameCase& c = GetParam();
    EXPECT_EQ(Visible(ProposePatchName(c.folderSource, c.original, c.target, c.syntax)),
              Visible(c.expected));
}

// The patch name is the folder of folderSource, then the target's name, '-', the original's name
// and ".delta". For example "D:\\iso\\" + "new.iso" + "-" + "old.iso" + ".delta". Empty inputs
// leave just "-.delta". In POSIX syntax a Windows path is all name, so its whole text lands after
// the dash.
const PatchNameCase kPatchNameCases[] = {
    {Win, "D:\\iso\\old.iso", "D:\\iso\\old.iso", "E:\\build\\new.iso",
     "D:\\iso\\new.iso-old.iso.delta"},
    {Win, "E:\\build\\new.iso", "D:\\iso\\old.iso", "E:\\build\\new.iso",
     "E:\\build\\new.iso-old.iso.delta"},
    {Win, "D:\\iso\\app-1.0.iso", "D:\\iso\\app-1.0.iso", "E:\\build\\app-2.0.iso",
     "D:\\iso\\app-2.0.iso-app-1.0.iso.delta"},
    {Win, "old.iso", "old.iso", "E:\\build\\new.iso", "new.iso-old.iso.delta"},
    {Win, "D:\\" BING "\\old.iso", "D:\\" BING "\\old.iso", "E:\\" BING,
     "D:\\" BING "\\" BING "-old.iso.delta"},
    {Win, "", "", "", "-.delta"},
    {Posix, "/iso/old.iso", "/iso/old.iso", "/build/new.iso", "/iso/new.iso-old.iso.delta"},
    {Posix, "/build/new.iso", "/iso/old.iso", "/build/new.iso", "/build/new.iso-old.iso.delta"},
    {Posix, "/iso/app-1.0.iso", "/iso/app-1.0.iso", "/build/app-2.0.iso",
     "/iso/app-2.0.iso-app-1.0.iso.delta"},
    {Posix, "old.iso", "old.iso", "/build/new.iso", "new.iso-old.iso.delta"},
    {Posix, "D:\\iso\\old.iso", "D:\\iso\\old.iso", "/build/new.iso",
     "new.iso-D:\\iso\\old.iso.delta"},
    {Posix, "", "", "", "-.delta"},
};
INSTANTIATE_TEST_SUITE_P(BothSyntaxes, PatchName, ::testing::ValuesIn(kPatchNameCases));

// ---------------------------------------------------------------------------
// ProposeOutputName

struct OutputNameCase {
    // firstDash and lastDash are the expected outputs for DashCut::First and DashCut::Last.
    PathSyntax syntax;
    const char* original;
    const char* patch;
    const char* firstDash;
    const char* lastDash;
};

void PrintTo(const OutputNameCase& c, std::ostream* os)
{
    *os << SyntaxName(c.syntax) << " original \"" << Visible(c.original) << "\", patch \""
        << Visible(c.patch) << '"';
}

class OutputName : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(OutputName, CutsThePatchNameOrAppendsItToTheOriginalsName)
{
    const OutputNameCase& c = GetParam();
    EXPECT_EQ(Visible(ProposeOutputName(c.original, c.patch, DashCut::First, c.syntax)),
              Visible(c.firstDash));
    EXPECT_EQ(Visible(ProposeOutputName(c.original, c.patch, DashCut::Last, c.syntax)),
              Visible(c.lastDash));
}

// The "my-patches" rows show that a dash in the patch's folder is never cut at. A leading dash, as
// in "-old.delta", cuts the name to nothing and leaves only the folder. An original without an
// extension, such as "rom", gets nothing appended after "@fix.delta".
const OutputNameCase kWindowsOutputNames[] = {
    {Win, "D:\\iso\\old.iso", "F:\\patches\\new.iso-old.iso.delta", "F:\\patches\\new.iso",
     "F:\\patches\\new.iso"},
    {Win, "D:\\iso\\old.iso", "F:\\patches\\app-2.0.iso-app-1.0.iso.delta", "F:\\patches\\app",
     "F:\\patches\\app-2.0.iso-app"},
    {Win, "D:\\iso\\old.iso", "F:\\patches\\fix.delta", "F:\\patches\\old.iso@fix.delta.iso",
     "F:\\patches\\old.iso@fix.delta.iso"},
    {Win, "D:\\iso\\old.iso", "F:\\my-patches\\fix.delta", "F:\\my-patches\\old.iso@fix.delta.iso",
     "F:\\my-patches\\old.iso@fix.delta.iso"},
    {Win, "D:\\iso\\old.iso", "F:\\patches\\-old.delta", "F:\\patches\\", "F:\\patches\\"},
    {Win, "D:\\iso\\old.iso", "new.iso-old.iso.delta", "new.iso", "new.iso"},
    {Win, "D:\\iso\\old.iso", "-old.delta", "", ""},
    {Win, "D:\\fw\\rom", "F:\\patches\\fix.delta", "F:\\patches\\rom@fix.delta",
     "F:\\patches\\rom@fix.delta"},
    {Win, "D:\\fw.dir\\rom", "F:\\patches\\fix.delta", "F:\\patches\\rom@fix.delta",
     "F:\\patches\\rom@fix.delta"},
    {Win, "D:\\a\\archive.tar.gz", "F:\\patches\\fix.delta",
     "F:\\patches\\archive.tar.gz@fix.delta.gz", "F:\\patches\\archive.tar.gz@fix.delta.gz"},
    {Win, "D:\\iso\\old.iso", "F:fix.delta", "F:old.iso@fix.delta.iso", "F:old.iso@fix.delta.iso"},
    {Win, "", "", "@", "@"},
    {Win, "D:\\" BING "\\" BING ".iso", "F:\\" BING "\\fix.delta",
     "F:\\" BING "\\" BING ".iso@fix.delta.iso", "F:\\" BING "\\" BING ".iso@fix.delta.iso"},
    // A "-" taken in as the second byte of a pair is seen by the plain
    // first-dash search only.
    {Win, "D:\\iso\\old.iso", "F:\\p\\a\x81-b.delta", "F:\\p\\a\x81",
     "F:\\p\\old.iso@a\x81-b.delta.iso"},
};
INSTANTIATE_TEST_SUITE_P(Windows, OutputName, ::testing::ValuesIn(kWindowsOutputNames));

// In POSIX syntax "F:fix.delta" has no folder, so the result has none either and keeps "F:" after
// the '@'. "F:fix-1.delta" has a dash and cuts to "F:fix".
const OutputNameCase kPosixOutputNames[] = {
    {Posix, "/iso/old.iso", "/patches/new.iso-old.iso.delta", "/patches/new.iso",
     "/patches/new.iso"},
    {Posix, "/iso/old.iso", "/patches/app-2.0.iso-app-1.0.iso.delta", "/patches/app",
     "/patches/app-2.0.iso-app"},
    {Posix, "/iso/old.iso", "/patches/fix.delta", "/patches/old.iso@fix.delta.iso",
     "/patches/old.iso@fix.delta.iso"},
    {Posix, "/iso/old.iso", "/my-patches/fix.delta", "/my-patches/old.iso@fix.delta.iso",
     "/my-patches/old.iso@fix.delta.iso"},
    {Posix, "/iso/old.iso", "/patches/-old.delta", "/patches/", "/patches/"},
    {Posix, "/iso/old.iso", "new.iso-old.iso.delta", "new.iso", "new.iso"},
    {Posix, "/iso/old.iso", "-old.delta", "", ""},
    {Posix, "/fw/rom", "/patches/fix.delta", "/patches/rom@fix.delta", "/patches/rom@fix.delta"},
    {Posix, "/fw.dir/rom", "/patches/fix.delta", "/patches/rom@fix.delta",
     "/patches/rom@fix.delta"},
    {Posix, "/a/archive.tar.gz", "/patches/fix.delta", "/patches/archive.tar.gz@fix.delta.gz",
     "/patches/archive.tar.gz@fix.delta.gz"},
    {Posix, "/iso/old.iso", "F:fix.delta", "old.iso@F:fix.delta.iso", "old.iso@F:fix.delta.iso"},
    {Posix, "/iso/old.iso", "F:fix-1.delta", "F:fix", "F:fix"},
    {Posix, "", "", "@", "@"},
};
INSTANTIATE_TEST_SUITE_P(Posix, OutputName, ::testing::ValuesIn(kPosixOutputNames));

// ---------------------------------------------------------------------------
// A proposed patch name taken back through ProposeOutputName: which cut gives
// back the target's name depends on where the "-"s are.

struct RoundTripCase {
    // The two flags say whether each cut rebuilds the target's name in the original's folder.
    const char* originalName;
    const char* targetName;
    bool firstCutGivesTarget;
    bool lastCutGivesTarget;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << "original " << c.originalName << ", target " << c.targetName;
}

class PatchNameRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PatchNameRoundTrip, GivesBackTheTargetWhereTheDashesAllow)
{
    const RoundTripCase& c = GetParam();
    struct Folders {
        PathSyntax syntax;
        std::string original;
        std::string target;
    };
    // Each row runs in both syntaxes with the original and the target in different folders. The
    // patch is proposed into the original's folder, and ProposeOutputName puts its result in the
    // patch's folder, so the target's name under the original's folder is the text a successful
    // cut must produce.
    const Folders layouts[] = {{Win, "D:\\iso\\", "E:\\build\\"}, {Posix, "/iso/", "/build/"}};
    for (const Folders& f : layouts) {
        SCOPED_TRACE(SyntaxName(f.syntax));
        const std::string original = f.original + c.originalName;
        const std::string target = f.target + c.targetName;
        const std::string patch = ProposePatchName(original, original, target, f.syntax);
        const std::string wanted = f.original + c.targetName;

        EXPECT_EQ(ProposeOutputName(original, patch, DashCut::First, f.syntax) == wanted,
                  c.firstCutGivesTarget);
        EXPECT_EQ(ProposeOutputName(original, patch, DashCut::Last, f.syntax) == wanted,
                  c.lastCutGivesTarget);
    }
}

// "app-1.0.iso" with "app-2.0.iso" gives "app-2.0.iso-app-1.0.iso.delta"; the first cut yields
// "app" and the last "app-2.0.iso-app", so neither is the target. "old.iso" with "app-2.0.iso"
// gives "app-2.0.iso-old.iso.delta", where only the last dash falls right after the target.
// "app-1.0.iso" with "new.iso" gives "new.iso-app-1.0.iso.delta", where only the first dash does.
const RoundTripCase kRoundTrips[] = {
    {"old.iso", "new.iso", true, true},
    {"app-1.0.iso", "app-2.0.iso", false, false},
    {"old.iso", "app-2.0.iso", false, true},
    {"app-1.0.iso", "new.iso", true, false},
};
INSTANTIATE_TEST_SUITE_P(DashPlacements, PatchNameRoundTrip, ::testing::ValuesIn(kRoundTrips));

// ---------------------------------------------------------------------------
// Properties over random byte strings

// Bytes that matter to the splitting, given more weight than the rest.
std::string RandomPath(std::mt19937& rng)
{
    // Each byte comes from this table with probability 0.7, picked uniformly among its entries;
    // otherwise it is any value from 0 to 255. Lengths run from 0 to 24, so empty strings occur
    // too.
    static const unsigned char interesting[] = {'\\', ':', '/', '.', '-', 'a', 0x5C, 0x81, 0x95,
                                                0xFE, 0xFF, 0x80, 0xE6, 0xB0, 0x00, 0x2F};
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::bernoulli_distribution useInteresting(0.7);
    std::string s(static_cast<std::size_t>(length(rng)), '\0');
    for (char& ch : s)
        ch = static_cast<char>(useInteresting(rng) ? interesting[pick(rng)] : anyByte(rng));
    return s;
}

// Checks four rules for every input: folder plus name rebuild the input byte for byte; the
// extension is a suffix of the name; the extension is empty or starts with '.'; and the folder is
// empty or ends in one of the syntax's separators.
void CheckInvariants(const std::string& s, PathSyntax syntax)
{
    const std::string folder = FolderPart(s, syntax);
    const std::string name = NamePart(s, syntax);
    const std::string extension = ExtensionPart(s, syntax);
    ASSERT_EQ(Visible(folder + name), Visible(s));
    // The size test comes first so compare is never given a start position past the name, where it
    // would throw.
    ASSERT_TRUE(name.size() >= extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        << Visible(s);
    ASSERT_TRUE(extension.empty() || extension.front() == '.') << Visible(s);
    const std::string_view separators = syntax == Win ? "\\:" : "/";
    // In Windows syntax the folder may end in ':' as well as '\\', as "F:fix-1.delta" does with
    // folder "F:".
    ASSERT_TRUE(folder.empty() || separators.find(folder.back()) != std::string_view::npos)
        << Visible(s);

    if (syntax == Posix) {
        // No multibyte character of a usable locale holds a '/' byte, so the
        // folder always ends at the last one.
        ASSERT_EQ(Visible(folder), Visible(s.substr(0, s.rfind('/') + 1)));
    } else if (std::none_of(s.begin(), s.end(), [](char ch) {
                   const auto c = static_cast<unsigned char>(ch);
                   return c >= 0x81 && c <= 0xFE;
               })) {
        // Without lead bytes every byte is a character of its own.
        ASSERT_EQ(Visible(folder), Visible(s.substr(0, s.find_last_of("\\:") + 1)));
    }
}

// A fixed seed makes every run draw the same 20000 strings. An ASSERT inside CheckInvariants
// returns only from that helper, so the loop checks HasFatalFailure itself and stops at the first
// broken string instead of reporting thousands.
void CheckRandomPaths(PathSyntax syntax, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < 20000; ++i) {
        CheckInvariants(RandomPath(rng), syntax);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A Windows name with ':' anywhere but after the drive letter is a stream of
// another file ("a.bin:s" writes into a.bin), never a file of its own.
TEST(ColonPastTheDrive, MarksStreamsOnWindowsAndNothingOnPosix)
{
    // A colon right after a leading letter is a drive, and so is one after a "\\\\?\\" or "//?/"
    // prefix. Any other colon marks a stream, including a second colon after a drive ("C::a.bin")
    // or a colon after a digit ("1:a.bin"). In POSIX syntax none of these inputs is flagged.
    const std::pair<std::string_view, bool> windowsCases[] = {
        {"C:\\d\\a.bin", false},
        {"c:a.bin", false},
        {"a.bin", false},
        {"\\\\server\\share\\a.bin", false},
        {"\\\\?\\C:\\d\\a.bin", false},
        {"//?/C:/d/a.bin", false},
        {"a.bin:s", true},
        {"C:\\d\\a.bin:s", true},
        {"C:\\d\\a.bin::$DATA", true},
        {"C:\\d\\a.bin:Zone.Identifier:$DATA", true},
        {"C:\\d:\\a.bin", true},
        {"C::a.bin", true},
        {"1:a.bin", true},
        {":a.bin", true},
        {"\\\\?\\C:\\a.bin:s", true},
        {"\\\\server\\share\\a.bin:s", true},
        {"C:\\\x95\x5C:\\a.bin", true},  // a double-byte character, then the colon
    };
    for (const auto& [path, stream] : windowsCases)
        EXPECT_EQ(HoldsColonPastTheDrive(path, Win), stream) << path;
    for (const std::string_view path : {"a.bin:s", "/d/a:b/c.iso", "C:a.bin"})
        EXPECT_FALSE(HoldsColonPastTheDrive(path, Posix)) << path;
}

TEST(PathPartsProperty, HoldForRandomBytesInWindowsSyntax)
{
    // The second run uses another seed so that it covers other strings. It runs under a UTF-8
    // LC_CTYPE when one is accepted, and otherwise in the current locale.
    CheckRandomPaths(Win, 936);
    // Windows syntax ignores the locale.
    ScopedCtype utf8({"C.UTF-8", "C.utf8"});
    CheckRandomPaths(Win, 937);
}

TEST(PathPartsProperty, HoldForRandomBytesInPosixSyntaxCLocale)
{
    // In the default C locale every byte is a character of its own, so the folder check against
    // rfind('/') is exact.
    CheckRandomPaths(Posix, 1);
}

TEST(PathPartsProperty, HoldForRandomBytesInPosixSyntaxUtf8Locale)
{
    ScopedCtype utf8({"C.UTF-8", "C.utf8", "en_US.UTF-8"});
    if (!utf8.active())
        GTEST_SKIP() << "no UTF-8 locale on this system";
    CheckRandomPaths(Posix, 2);
}

// ---------------------------------------------------------------------------
// POSIX syntax follows the current locale's characters.

TEST(PosixLocale, Utf8ContinuationBytesAreNeverDelimiters)
{
    const std::string shu = "\xE6\x95\xB0"; // U+6570
    {
        ScopedCtype utf8({"C.UTF-8", "C.utf8", "en_US.UTF-8"});
        if (!utf8.active())
            GTEST_SKIP() << "no UTF-8 locale on this system";
        // The byte 0x95 inside a whole character never matches, so the result is 0. In shu + shu
        // the byte 0xE6 matches as the lead of the second character at index 3, giving 4.
        EXPECT_EQ(LastDelimiterPos("\x95", shu, Posix), 0u);
        EXPECT_EQ(LastDelimiterPos("\xE6", shu + shu, Posix), 4u);
        // A stray continuation byte counts on its own.
        EXPECT_EQ(LastDelimiterPos("\x95", "\x95" + shu, Posix), 1u);
        // A character cut short at the end: its bytes stand alone.
        EXPECT_EQ(LastDelimiterPos("\x95", "a\xE6\x95", Posix), 3u);
    }
    // Once the scope ends the locale is restored, and the same byte now matches at index 1, giving
    // 2.
    EXPECT_EQ(LastDelimiterPos("\x95", shu, Posix), 2u) << "C locale: single bytes";
}

// zh_CN.GBK is rarely installed; it is built from the system's locale sources
// into a private folder when missing.
class PosixGbkLocale : public ::testing::Test {
protected:
    // First probes for an installed GBK locale; the probe's scope restores the locale before
    // anything else runs. Otherwise it runs localedef into a temporary folder named with this
    // process's id, with stdout and stderr sent to /dev/null. When the spawn fails there is no
    // child to wait for, and the load attempt below then finds nothing.
    static void SetUpTestSuite()
    {
        {
            ScopedCtype probe({"zh_CN.GBK", "zh_CN.gbk"});
            if (probe.active()) {
                s_available = true;
                return;
            }
        }
        s_folder = std::filesystem::temp_directory_path() /
                   ("vandrel-paths-test-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_folder);
        const std::string out = (s_folder / "zh_CN.GBK").string();
        const char* argv[] = {"localedef", "-i", "zh_CN", "-f", "GBK", out.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) {
            int status = 0;
            // Waiting reaps localedef and lets it finish writing before the probe. Its exit status
            // is ignored because only the load attempt decides.
            waitpid(pid, &status, 0);
        }
        // localedef may warn and still write a usable locale: trying it decides.
        s_available = WithLocalePath([] {
            ScopedCtype probe({"zh_CN.GBK"});
            return probe.active();
        });
    }

    // s_folder stays empty when an installed locale was used, so nothing is removed then. The
    // error_code overload keeps a failed removal from throwing during teardown.
    static void TearDownTestSuite()
    {
        if (!s_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(s_folder, ignored);
        }
    }

    // The ScopedCtype lives in the fixture, so the GBK locale stays active for the test body after
    // WithLocalePath has restored LOCPATH. TearDown's reset then puts the previous locale back.
    void SetUp() override
    {
        if (!s_available)
            GTEST_SKIP() << "no zh_CN.GBK locale and none could be built";
        WithLocalePath([this] {
            m_ctype.emplace(std::initializer_list<const char*>{"zh_CN.GBK", "zh_CN.gbk"});
            return true;
        });
        ASSERT_TRUE(m_ctype->active());
    }

    void TearDown() override { m_ctype.reset(); }

private:
    // LOCPATH is set only while the locale is being loaded: other locales
    // (C.UTF-8 among them) are not found while it points elsewhere.
    template <typename F>
    static bool WithLocalePath(F load)
    {
        if (s_folder.empty())
            return load();
        // getenv's result is copied before setenv, because setenv may invalidate the pointer
        // getenv returned. With an empty folder, LOCPATH is never touched.
        const char* old = std::getenv("LOCPATH");
        const std::optional<std::string> previous =
            old ? std::optional<std::string>{old} : std::nullopt;
        setenv("LOCPATH", s_folder.c_str(), 1);
        const bool result = load();
        if (previous)
            setenv("LOCPATH", previous->c_str(), 1);
        else
            unsetenv("LOCPATH");
        return result;
    }

    // Shared by every test in the suite. Inline statics need no definition outside the class.
    static inline bool s_available = false;
    static inline std::filesystem::path s_folder;
    std::optional<ScopedCtype> m_ctype;
};

TEST_F(PosixGbkLocale, BackslashInsideACharacterIsNotADelimiter)
{
    // In "/d/" followed by the macro's two bytes, the backslash is a trail byte, so the result is
    // 0. A backslash appended at index 5 stands alone and gives 6.
    EXPECT_EQ(LastDelimiterPos("\\", "/d/" BING, Posix), 0u);
    EXPECT_EQ(LastDelimiterPos("\\", "/d/" BING "\\", Posix), 6u);
    EXPECT_EQ(LastDelimiterPos("\\", "\x81\x81\\", Posix), 3u);
    // 0x81 0x2F is no character: the lead byte stands alone and the slash
    // still separates.
    EXPECT_EQ(LastDelimiterPos("/", "a\x81/b", Posix), 3u);
    // The folder ends at the slash that follows the lone 0x81, and the name keeps the whole
    // two-byte character before ".iso".
    EXPECT_EQ(FolderPart("/d/a\x81/" BING ".iso", Posix), "/d/a\x81/");
    EXPECT_EQ(NamePart("/d/a\x81/" BING ".iso", Posix), BING ".iso");
    EXPECT_EQ(ExtensionPart("/d/a\x81/" BING ".iso", Posix), ".iso");
}

TEST_F(PosixGbkLocale, RandomPathsKeepTheirInvariants)
{
    // Runs the same invariants with another seed, including the check that the POSIX folder ends
    // at the last '/'.
    CheckRandomPaths(Posix, 3);
}

TEST_F(PosixGbkLocale, ProposalsMatchTheOtherLocales)
{
    // The trail bytes of both macros are backslashes, which POSIX syntax never treats as
    // separators, so these results equal those of a single-byte locale.
    EXPECT_EQ(ProposePatchName("/" BING "/old.iso", "/" BING "/old.iso", "/b/" CHENG ".iso", Posix),
              "/" BING "/" CHENG ".iso-old.iso.delta");
    EXPECT_EQ(ProposeOutputName("/" BING "/old.iso", "/p/" CHENG "-old.iso.delta", DashCut::Last,
                                Posix),
              "/p/" CHENG);
    EXPECT_EQ(ProposeOutputName("/" BING "/" CHENG ".iso", "/p/fix.delta", DashCut::First, Posix),
              "/p/" CHENG ".iso@fix.delta.iso");
}

} // namespace
} // namespace vandrel
