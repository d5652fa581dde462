// The table that explains the encoder's messages. Each row is tried against
// the real encoder by the reliability rows; here: what matches and what not.

#include "engine/texts/encoder_messages.h"

#include <gtest/gtest.h>

#include <set>

namespace vandrel {
namespace {

std::string SentenceFor(std::string_view key)
{
    for (const EncoderMessage& message : EncoderMessages()) {
        if (message.key == key)
            return std::string(message.sentence);
    }
    ADD_FAILURE() << key;
    return {};
}

TEST(EncoderMessages, KnownLinesGetAnEmptyLineAndTheirSentence)
{
    const std::pair<std::string, std::string_view> cases[] = {
        {"xdelta3: target window checksum mismatch: XD3_INVALID_INPUT", "target window checksum mismatch"},
        {"xdelta3: source file too short: XD3_INVALID_INPUT", "source file too short"},
        {"xdelta3: not a VCDIFF input: XD3_INVALID_INPUT", "not a VCDIFF input"},
        {"xdelta3: malloc: Cannot allocate memory", "malloc: "},
        {"xdelta3: file open failed: write: /a/b/out.iso: No such file or directory", "No such file or directory"},
        {"xdelta3: file open failed: write: out.iso: Permission denied", "Permission denied"},
        {"xdelta3: file open failed: write: /m/out.iso: Read-only file system", "Read-only file system"},
        {"xdelta3: write failed: /m/新建 文件夹/out.iso: No space left on device", "No space left on device"},
        {"xdelta3: file open failed: write: /m/out.iso: No space left on device", "No space left on device"},
        {"xdelta3: write failed: /m/out.iso: File too large", "File too large"},
    };
    std::set<std::string_view> keys;
    for (const auto& [line, key] : cases) {
        EXPECT_EQ(ExplainEncoderMessage(line), line + "\n\n" + SentenceFor(key));
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), EncoderMessages().size()) << "every row of the table has a case";
}

TEST(EncoderMessages, OtherLinesAreShownAsTheyAre)
{
    for (const std::string line : {
             "xdelta3: nothing to output: p.delta",
             "xdelta3: eof in decode: XD3_INVALID_INPUT",
             "xdelta3: some complaint",
             // The same words about an input are not about the output's folder.
             "xdelta3: file open failed: read: /a/old.iso: Permission denied",
             "xdelta3: file open failed: read: /a/old.iso: No such file or directory",
             // A file name that merely holds the words.
             "xdelta3: file open failed: write: /a/File too large/out.iso: Is a directory",
             "xdelta3: file open failed: read: /a/not a VCDIFF input.delta: No such file or directory",
             // The reason must follow ": ", not be the end of a name.
             "xdelta3: file open failed: write: /a/Permission denied",
             "xdelta3: write failed: /m/No space left on device",
             "'/w/Xdelta.exe' 不是内部或外部命令，也不是可运行的程序",
             "target window checksum mismatch",
             "",
         })
        EXPECT_EQ(ExplainEncoderMessage(line), line);
}

// What of the encoder's line reaches the window: its own words and the
// file names as they are; whatever a patch put into the line, such as a
// header's compression field, without the characters that could hide or
// reorder the rest, and never more than kMaxShownEncoderLine characters.
TEST(EncoderMessages, LinesAreShownWithoutHiddenCharactersAndCut)
{
    const std::string warning = "xdelta3: warning: cannot recompress output: unrecognized external compression ID: ";
    const std::string rlo = "\xe2\x80\xae";  // U+202E right-to-left override
    const std::string replaced = "\xef\xbf\xbd";  // U+FFFD
    const std::string reversed = "！功成丁补用应";  // "应用补丁成功！" written backwards
    const std::string full =
        "xdelta3: file open failed: write: /m/" + std::string(400, 'n') + ".iso: No space left on device";
    const struct {
        const char* name;
        std::string line;
        std::string shown;
    } cases[] = {
        {"plain", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT",
         "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT"},
        {"names in Chinese", "xdelta3: file open failed: read: /a/旧 版.iso: Permission denied",
         "xdelta3: file open failed: read: /a/旧 版.iso: Permission denied"},
        {"bidi override", warning + rlo + reversed, warning + replaced + reversed},
        {"isolates and marks", warning + "a\xe2\x81\xa7" "b\xe2\x80\x8f" "c\xd8\x9c",
         warning + "a" + replaced + "b" + replaced + "c" + replaced},
        {"control bytes", warning + "\x1b[2J\tx\x7f", warning + replaced + "[2J" + replaced + "x" + replaced},
        {"invisible letters", warning + "\xe3\x85\xa4\xe2\xa0\x80", warning + replaced + replaced},
        {"overlay without a base", warning + "\xe2\x83\x92", warning + replaced},
        {"bytes that are no UTF-8", warning + "gbk\xbe\xc9 cut\xe6\x96",
         warning + "gbk" + replaced + replaced + " cut" + replaced + replaced},
        {"at the most", std::string(300, 'L'), std::string(300, 'L')},
        {"a character over", std::string(150, 'a') + std::string(151, 'z'),
         std::string(149, 'a') + "…" + std::string(150, 'z')},
        {"2,000 letters", warning + std::string(2000, 'x'),
         (warning + std::string(2000, 'x')).substr(0, 149) + "…" + std::string(150, 'x')},
        {"a long path keeps the reason", full, full.substr(0, 149) + "…" + full.substr(full.size() - 150)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownEncoderLine(c.line), c.shown) << c.name;
    }
    EXPECT_TRUE(ExplainEncoderMessage(ShownEncoderLine(full)).ends_with(SentenceFor("No space left on device")))
        << "a line cut in the middle is still explained";
}

TEST(EncoderMessages, EachSentenceIsOneChineseSentence)
{
    for (const EncoderMessage& message : EncoderMessages()) {
        EXPECT_TRUE(message.sentence.ends_with("。")) << message.key;
        EXPECT_EQ(message.sentence.find("。"), message.sentence.size() - std::string_view("。").size()) << message.key;
        EXPECT_EQ(message.sentence.find('\n'), std::string_view::npos) << message.key;
    }
}

} // namespace
} // namespace vandrel
