// An external Xdelta.exe that was downloaded (it carries the Mark of the Web)
// is never run: the built-in encoder is used instead.

#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string_view>

namespace vandrel {
namespace {

using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

// Browsers and unpackers write the zone into the "Zone.Identifier" stream.
// Wine keeps no streams: it stores "Xdelta.exe:Zone.Identifier" as a file of
// that name, which the same name reads back, so the check is run but real
// streams are not.
// Some tools copy the stream as UTF-16 text.
std::string Utf16(std::string_view ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

TEST(WindowsExternalEncoder, OneFromTheInternetOrAnUntrustedSiteIsNotUsed)
{
    struct Case {
        const char* name;
        std::optional<std::string> zoneIdentifier;
        EncoderChoice expected;
    };
    const Case cases[] = {
        {"no mark", std::nullopt, EncoderChoice::External},
        {"Internet zone", "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\n", EncoderChoice::BuiltIn},
        {"untrusted sites zone", "[ZoneTransfer]\r\nZoneId=4\r\n", EncoderChoice::BuiltIn},
        {"blanks and letter case", "[ZoneTransfer]\r\n zoneid = 3 \r\n", EncoderChoice::BuiltIn},
        {"LF line ends", "[ZoneTransfer]\nHostUrl=about:internet\nZoneId=3\n", EncoderChoice::BuiltIn},
        {"UTF-16 text", Utf16("[ZoneTransfer]\r\nZoneId=3\r\n"), EncoderChoice::BuiltIn},
        {"local machine zone", "[ZoneTransfer]\r\nZoneId=0\r\n", EncoderChoice::External},
        {"local intranet zone", "[ZoneTransfer]\r\nZoneId=1\r\n", EncoderChoice::External},
        {"trusted sites zone", "[ZoneTransfer]\r\nZoneId=2\r\n", EncoderChoice::External},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        TempDir temp;
        const std::string work = GetWorkFolder(temp.path());
        WriteFile(program / "Xdelta.exe", "MZ");
        if (c.zoneIdentifier)
            WriteFile(program / "Xdelta.exe:Zone.Identifier", *c.zoneIdentifier);
        EXPECT_EQ(ChooseEncoder(work, program.path()), c.expected);
        EXPECT_EQ(EncoderPath(), c.expected == EncoderChoice::External ? program / "Xdelta.exe" : work + "Xdelta.exe");
        EXPECT_EQ(platform::IsTrustedProgram(program.path(), "Xdelta.exe"), c.expected == EncoderChoice::External);

        // The same for one in the current folder: the built-in encoder is written.
        wintest::ScopedCurrentFolder cwd(program.path());
        ExtractEncoder(work);
        EXPECT_EQ(wintest::Exists(work + "Xdelta.exe"), c.expected == EncoderChoice::BuiltIn);
    }
}

// The external encoder is judged again before each job, as it is then: one
// replaced by a downloaded one (or by anything else) while the overwrite
// question was open is not run; the built-in one is.
TEST(WindowsExternalEncoder, JudgedAgainBeforeEachJob)
{
    enum class Change { None, MarkedAsDownloaded, ReplacedByAFolder, Removed };
    struct Case {
        const char* name;
        Change change;
        bool externalRuns;
    };
    const Case cases[] = {
        {"unchanged", Change::None, true},
        {"replaced by a downloaded one", Change::MarkedAsDownloaded, false},
        {"replaced by a folder", Change::ReplacedByAFolder, false},
        {"removed", Change::Removed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        TempDir temp;
        const std::string work = GetWorkFolder(temp.path());
        const std::string external = program / "Xdelta.exe";
        WriteFile(external, "MZ");
        ASSERT_EQ(ChooseEncoder(work, program.path()), EncoderChoice::External);
        const std::string chosen = EncoderPath();
        ASSERT_EQ(chosen, external);
        switch (c.change) {
        case Change::None: break;
        case Change::MarkedAsDownloaded:
            WriteFile(program / "Xdelta.exe.new", "MZ downloaded");
            WriteFile(program / "Xdelta.exe.new:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
            ASSERT_TRUE(MoveFileExW(windows::WideFromAnsi(program / "Xdelta.exe.new").c_str(),
                                    windows::WideFromAnsi(external).c_str(), MOVEFILE_REPLACE_EXISTING));
            // Wine keeps the stream as a file of its own; a real stream moves with its file.
            if (!wintest::Exists(external + ":Zone.Identifier"))
                WriteFile(external + ":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
            break;
        case Change::ReplacedByAFolder:
            ASSERT_TRUE(DeleteFileW(windows::WideFromAnsi(external).c_str()));
            wintest::MakeFolder(external);
            break;
        case Change::Removed: ASSERT_TRUE(DeleteFileW(windows::WideFromAnsi(external).c_str())); break;
        }
        EXPECT_EQ(EncoderForJob(chosen, work), c.externalRuns ? external : work + "Xdelta.exe");
    }
}

// From its check on, the external encoder is held until the job lets it go:
// no one can put a downloaded one, or anything else, in its place meanwhile.
TEST(WindowsExternalEncoder, HeldFromItsCheckUntilTheJobEnds)
{
    TempDir program;
    TempDir temp;
    const std::string work = GetWorkFolder(temp.path());
    const std::string external = program / "Xdelta.exe";
    WriteFile(external, "MZ");
    WriteFile(program / "Xdelta.exe.new", "MZ downloaded");
    const std::wstring replacement = windows::WideFromAnsi(program / "Xdelta.exe.new");
    ASSERT_EQ(ChooseEncoder(work, program.path()), EncoderChoice::External);

    platform::HeldInput held;
    EXPECT_EQ(EncoderForJob(EncoderPath(), work, held), external);
    EXPECT_NE(held.file, -1);
    EXPECT_FALSE(MoveFileExW(replacement.c_str(), windows::WideFromAnsi(external).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(windows::WideFromAnsi(external).c_str()));
    EXPECT_EQ(ReadFile(external), "MZ") << "what runs is what was checked";

    platform::ReleaseInput(held);
    EXPECT_TRUE(MoveFileExW(replacement.c_str(), windows::WideFromAnsi(external).c_str(), MOVEFILE_REPLACE_EXISTING))
        << "let go once the job has ended";

    // The built-in one is not held.
    platform::HeldInput none;
    EXPECT_EQ(EncoderForJob(work + "Xdelta.exe", work, none), work + "Xdelta.exe");
    EXPECT_EQ(none.file, -1);
}

} // namespace
} // namespace vandrel
