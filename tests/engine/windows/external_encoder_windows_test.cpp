// An external Xdelta.exe that was downloaded (it carries the Mark of the Web)
// is never run: the built-in encoder is used instead.

#include "engine/platform.h"
#include "engine/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vandrel {
namespace {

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

} // namespace
} // namespace vandrel
