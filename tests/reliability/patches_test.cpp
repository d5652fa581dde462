// Bad patch files given to the apply-patch command: cut short, damaged,
// made for another original or a longer one, not a patch at all, empty, or
// named as the output. None leaves a file under the output's name.

#include "engine/integrity/file_digest.h"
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

// Inputs of 12 MiB, so that the encoder decodes the patch in two windows and
// writes the first before it finds the second bad: a file under the output's
// name would then be half written. `other.iso` differs from the original only
// in the second window.
void PutTwoWindowPatch(Scene& s)
{
    const std::string original = test::RandomBytes(12 << 20, 21);
    std::string target = original;
    target.replace(100, 3, "abc");
    target.replace(10'000'000, 3, "abc");
    std::string other = original;
    other.replace(11'000'000, 8, "zzzzzzzz");
    WriteFile(s.files / "old.iso", original);
    WriteFile(s.files / "new.iso", target);
    WriteFile(s.files / "other.iso", other);
    StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
    s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
}

// PutPatchToApply, with the patch made by the stock encoder under `header`
// (from the digests of old.iso and new.iso, as hex).
std::function<void(Scene&)> WithHeader(std::function<std::string(const std::string&, const std::string&)> header)
{
    return [header](Scene& s) {
        PutPatchToApply(s);
        const auto hexOf = [&](const char* name) {
            const std::string bytes = ReadFile(s.files / name);
            return DigestHex(Blake3Of({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}));
        };
        ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-A=" + header(hexOf("new.iso"), hexOf("old.iso")),
                                                          "-s", s.files / "old.iso", s.files / "new.iso", s.fields[1]}),
                  0);
    };
}

// The stock encoder's own header names the original these patches were made
// from, and the explanation of a wrong one repeats it.
const std::string kWantedOldIso = "\n该补丁需要的原始文件：「old.iso」";

// "应用补丁成功！" written backwards behind a right-to-left override: shown
// raw, the encoder's warning about it would read as the success message.
const std::string kReversedSuccess = "\xe2\x80\xae！功成丁补用应";

std::vector<Row> Rows()
{
    std::vector<Row> rows = {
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
                             return Explained("xdelta3: target window checksum mismatch: XD3_INVALID_INPUT",
                                              "target window checksum mismatch") +
                                    kWantedOldIso;
                         }),
        EncoderComplains("NotAPatch", Command::Apply,
                         WithPatch([](const std::string&) { return std::string("PK\x03\x04 an archive, not a patch"); }),
                         [](const Scene&) {
                             return Explained("xdelta3: not a VCDIFF input: XD3_INVALID_INPUT", "not a VCDIFF input");
                         }),
        EncoderComplains("OriginalTooShort", Command::Apply,
                         [](Scene& s) {
                             PutPatchToApply(s);
                             WriteFile(s.files / "short.iso", ReadFile(s.files / "old.iso").substr(0, 1000));
                             s.fields[0] = s.files / "short.iso";
                         },
                         [](const Scene&) {
                             return Explained("xdelta3: source file too short: XD3_INVALID_INPUT",
                                              "source file too short") +
                                    kWantedOldIso;
                         }),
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
        // The encoder warns about a compression it does not know and rebuilds
        // the file; the patch's digests decide.
        ApplySucceeds("HeaderNamesAnUnknownCompression",
                      WithHeader([](const std::string& target, const std::string& source) {
                          return "new.iso#" + target + "/zz/old.iso#" + source + "/";
                      }),
                      "new.iso"),
        // Without digests the warning ends the job, shown without the override.
        EncoderComplains("HeaderHidesTheWarningsMeaning", Command::Apply,
                         WithHeader([](const std::string&, const std::string&) {
                             return "new.iso/" + kReversedSuccess + "/old.iso/";
                         }),
                         [](const Scene&) {
                             return "xdelta3: warning: cannot recompress output: unrecognized external compression ID: "
                                    "\xef\xbf\xbd！功成丁补用应";
                         }),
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
    const Row wrongInTheSecondWindow =
        EncoderComplains("MadeForAnotherOriginalInTheSecondWindow", Command::Apply,
                         [](Scene& s) {
                             PutTwoWindowPatch(s);
                             s.fields[0] = s.files / "other.iso";
                         },
                         [](const Scene&) {
                             return Explained("xdelta3: target window checksum mismatch: XD3_INVALID_INPUT",
                                              "target window checksum mismatch") +
                                    kWantedOldIso;
                         });
    const Row truncatedInTheSecondWindow =
        EncoderComplains("TruncatedInTheSecondWindow", Command::Apply,
                         [](Scene& s) {
                             PutTwoWindowPatch(s);
                             const std::string patch = ReadFile(s.fields[1]);
                             WriteFile(s.fields[1], patch.substr(0, patch.size() * 6 / 10));
                         },
                         [](const Scene&) { return std::string("xdelta3: eof in decode: XD3_INVALID_INPUT"); });
    rows.push_back(wrongInTheSecondWindow);
    rows.push_back(truncatedInTheSecondWindow);
    // The user agreed to overwrite; the job fails and the old file stays byte for byte.
    for (Row row : {wrongInTheSecondWindow, truncatedInTheSecondWindow}) {
        row.name = "OverExistingOutput" + row.name;
        const auto prepare = row.prepare;
        row.prepare = [prepare](Scene& s) {
            prepare(s);
            WriteFile(s.fields[2], std::string("the file the user keeps\0\xff", 25));
            ::chmod(s.fields[2].c_str(), 0600);
            s.answers = {kIdYes};
        };
        const auto expect = row.expect;
        row.expect = [expect](const Scene& s) {
            Expected e = expect(s);
            e.messages.insert(e.messages.begin(),
                              {s.fields[2] + " 文件已存在是否要覆盖该文件？ ", "  提示", kQuestion});
            return e;
        };
        rows.push_back(row);
    }
    return rows;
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
