// Bad patch files given to the apply-patch command: cut short, damaged,
// made for another original, not a patch at all, empty, or named as the output.

#include "row_helpers.h"
#include "scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vandrel::reliability {
namespace {

using test::ReadFile;
using test::WriteFile;

// Replaces the stock patch of PutPatchToApply with `bytes(patch)`.
std::function<void(Scene&)> WithPatch(std::function<std::string(const std::string&)> bytes)
{
    return [bytes](Scene& s) {
        PutPatchToApply(s);
        WriteFile(s.files / "p.delta", bytes(ReadFile(s.files / "p.delta")));
    };
}

std::vector<Row> Rows()
{
    return {
        EncoderComplains("Truncated", Command::Apply,
                         WithPatch([](const std::string& p) { return p.substr(0, p.size() / 2); }),
                         [](const Scene& s) { return "xdelta3: nothing to output: " + s.fields[1]; }),
        EncoderComplains("CorruptedInTheMiddle", Command::Apply,
                         WithPatch([](std::string p) {
                             for (std::size_t i = p.size() / 2; i < p.size() / 2 + 16; ++i)
                                 p[i] = static_cast<char>(p[i] ^ 0x5A);
                             return p;
                         }),
                         [](const Scene&) { return std::string("xdelta3: lzma decoding error: XD3_INTERNAL"); }),
        EncoderComplains("MadeForAnotherOriginal", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             WriteFile(s.files / "other.iso", test::RandomBytes(256 * 1024, 99));
                             s.fields[0] = s.files / "other.iso";
                         },
                         [](const Scene&) {
                             return std::string("xdelta3: target window checksum mismatch: XD3_INVALID_INPUT");
                         }),
        EncoderComplains("NotAPatch", Command::Apply,
                         WithPatch([](const std::string&) { return std::string("PK\x03\x04 an archive, not a patch"); }),
                         [](const Scene&) { return std::string("xdelta3: not a VCDIFF input: XD3_INVALID_INPUT"); }),
        EncoderComplains("Empty", Command::Apply, WithPatch([](const std::string&) { return std::string(); }),
                         [](const Scene& s) { return "xdelta3: nothing to output: " + s.fields[1]; }),
        // The stock encoder unpacks .gz inputs and marks the patch "G" so that the
        // decoder repacks with gzip; the built-in encoder starts no program for
        // it and says that the output was not repacked.
        [] {
            Row row = EncoderComplains(
                "ClaimsExternalCompression", Command::Apply,
                [](Scene& s) {
                    PutGzipInputs(s);
                    StockPatch(s.files / "old.iso.gz", s.files / "new.iso.gz", s.files / "p.delta");
                    PutRecordingGzipFirstOnPath(s);
                    s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.gz");
                },
                [](const Scene&) {
                    return std::string(
                        "xdelta3: warning: external support not compiled: original input was compressed: gzip");
                });
            const auto expect = row.expect;
            row.expect = [expect](const Scene& s) {
                Expected e = expect(s);
                e.extra = [](const Scene& s) { EXPECT_EQ(RecordedGzipStarts(s), ""); };
                return e;
            };
            return row;
        }(),
        Refused("PatchAsTheOutput", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    s.fields[2] = s.fields[1];
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
        Refused("PatchAsTheOutputByAHardLink", Command::Apply,
                [](Scene& s) {
                    PutPatchToApply(s);
                    ::link(s.fields[1].c_str(), (s.files / "also-p.delta").c_str());
                    s.fields[2] = s.files / "also-p.delta";
                },
                [](const Scene&) { return std::string("生成文件不能与原始文件或补丁文件相同"); }),
    };
}

class Patches : public ::testing::TestWithParam<Row> {};

TEST_P(Patches, Row)
{
    CheckRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reliability, Patches, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace vandrel::reliability
