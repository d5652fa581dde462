// The table that explains the encoder's messages. Each row is tried against
// the real encoder by the reliability rows; here: what matches and what not.

#include "engine/encoder_messages.h"

#include <gtest/gtest.h>

#include <set>

namespace vandrel {
namespace {

// Finds a table row's sentence by its key. A key with no row records a test failure and yields an
// empty string, so a misspelt key in the cases below fails loudly instead of quietly comparing
// against nothing.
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
    // Each pair is an encoder line and the key of the row it should match. Keys may repeat: both
    // "No space left on device" lines map to one row, one from a failed write and one from a
    // failed open for writing.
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
    // A set counts each key once. Comparing its size with the table's row count checks that every
    // row is reached by at least one case, given that the table's keys are distinct.
    std::set<std::string_view> keys;
    for (const auto& [line, key] : cases) {
        // A matched line comes back whole, then one empty line, then the row's sentence.
        EXPECT_EQ(ExplainEncoderMessage(line), line + "\n\n" + SentenceFor(key));
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), EncoderMessages().size()) << "every row of the table has a case";
}

TEST(EncoderMessages, OtherLinesAreShownAsTheyAre)
{
    // Any line with no matching row must come back exactly as given, the empty line included. This
    // holds even where the row's words appear in the wrong place, such as an input path or a
    // folder name.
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

TEST(EncoderMessages, EachSentenceIsOneChineseSentence)
{
    for (const EncoderMessage& message : EncoderMessages()) {
        EXPECT_TRUE(message.sentence.ends_with("。")) << message.key;
        // The first "。" must start at the last three bytes. A sentence therefore holds exactly one
        // full stop, and it is at the end.
        EXPECT_EQ(message.sentence.find("。"), message.sentence.size() - std::string_view("。").size()) << message.key;
        // With no line break inside, the sentence stays a single line under the empty line that
        // ExplainEncoderMessage puts before it.
        EXPECT_EQ(message.sentence.find('\n'), std::string_view::npos) << message.key;
    }
}

} // namespace
} // namespace vandrel
