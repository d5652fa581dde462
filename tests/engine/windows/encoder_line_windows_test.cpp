// The encoder's lines on Windows: it prints names and a patch's header bytes
// in the ANSI code page, which the window shows as UTF-8 once filtered, and
// the system's own words for a failure are still explained.

#include "engine/texts/encoder_messages.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vandrel {
namespace {

using wintest::Native;

std::string Utf8FromAnsi(const std::string& ansi)
{
    return windows::CodePageFrom(*windows::WideFrom(ansi, CP_ACP), CP_UTF8).value();
}

std::string SentenceFor(std::string_view key)
{
    for (const EncoderMessage& message : EncoderMessages()) {
        if (message.key == key)
            return std::string(message.sentence);
    }
    return {};
}

TEST(EncoderLineWindows, AnsiLineIsShownAsUtf8AndStillExplained)
{
    if (GetACP() != 936)
        GTEST_SKIP() << "needs the Chinese ANSI code page (936)";
    const std::string path = "D:\\" + Native(u8"新建 文件夹") + "\\out.iso";
    const std::string reason = platform::EncoderReasonWords("No space left on device");
    const std::string line = "xdelta3: write failed: " + path + ": " + reason;
    const std::string shown = ShownEncoderLine(line);
    EXPECT_EQ(shown, "xdelta3: write failed: D:\\" + std::string(reinterpret_cast<const char*>(u8"新建 文件夹")) +
                         "\\out.iso: " + Utf8FromAnsi(reason));
    EXPECT_EQ(ExplainEncoderMessage(shown), shown + "\n\n" + SentenceFor("No space left on device"));

    // A header's bytes in the code page, and bytes that are in no encoding.
    const std::string warning = "xdelta3: warning: cannot recompress output: unrecognized external compression ID: ";
    EXPECT_EQ(ShownEncoderLine(warning + Native(u8"压缩")), warning + reinterpret_cast<const char*>(u8"压缩"));
    EXPECT_EQ(ShownEncoderLine(warning + "\x81"), warning + "\xef\xbf\xbd") << "a lead byte alone";
    // UTF-8 stays UTF-8, its override replaced.
    EXPECT_EQ(ShownEncoderLine(warning + "\xe2\x80\xae" "abc"), warning + "\xef\xbf\xbd" "abc");
}

} // namespace
} // namespace vandrel
