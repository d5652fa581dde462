/*
 * Builds the scene setups and table rows that the reliability tests share. Input helpers write an
 * original and a target into the files folder and can add a stock patch, gzip copies, or a fake
 * gzip that logs each start. Row builders pair a command and a prepare step with an expect
 * function that CheckRow calls on the prepared scene. The success builders also add an extra check
 * that runs after the command.
 */
#include "row_helpers.h"

#include "engine/texts/encoder_messages.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::reliability {

void PutInputs(Scene& s, const std::string& original, const std::string& target)
{
    WriteInputs(s, s.files / original, s.files / target);
}

void PutPatchToApply(Scene& s)
{
    PutInputs(s);
    // Absolute paths in every field make OutputPath return "out.iso" in the files folder
    // unchanged.
    StockPatch(s.files / "old.iso", s.files / "new.iso", s.files / "p.delta");
    s.Fill(s.files / "old.iso", s.files / "p.delta", s.files / "out.iso");
}

void PutGzipInputs(Scene& s)
{
    PutInputs(s);
    // -k keeps the uncompressed inputs and -f replaces any earlier .gz, and a nonzero exit ends
    // only this helper through the assertion.
    for (const char* name : {"old.iso", "new.iso"})
        ASSERT_EQ(test::RunProgram("/bin/gzip", {"-9", "-k", "-f", s.files / name}), 0);
}

void PutRecordingGzipFirstOnPath(Scene& s)
{
    ::mkdir((s.files / "bin").c_str(), 0755);
    // Each start appends its arguments as one line to gzip-ran and exits 1, so a job that relies
    // on this gzip fails.
    test::WriteFile(s.files / "bin/gzip", "#!/bin/sh\necho \"$*\" >>'" + s.files / "gzip-ran" + "'\nexit 1\n");
    ::chmod((s.files / "bin/gzip").c_str(), 0755);
    // The recording bin folder goes before the inherited PATH, so it is found first.
    s.SetEnv("PATH", s.files / "bin:" + std::getenv("PATH"));
}

std::string RecordedGzipStarts(const Scene& s)
{
    return ::access((s.files / "gzip-ran").c_str(), F_OK) == 0 ? test::ReadFile(s.files / "gzip-ran") : "";
}

Row Refused(std::string name, Command command, std::function<void(Scene&)> prepare,
            std::function<std::string(const Scene&)> text)
{
    // jobRan stays false, so CheckRow requires all three fields to keep their text.
    return {std::move(name), command, std::move(prepare),
            [text](const Scene& s) { return Expected{{Notice(text(s))}, std::nullopt, false}; }};
}

std::string Explained(const std::string& line, std::string_view key)
{
    // A key with no message records a failure but still returns the bare line.
    for (const EncoderMessage& message : EncoderMessages()) {
        if (message.key == key)
            return line + "\n\n" + std::string(message.sentence);
    }
    ADD_FAILURE() << "no explained message for " << key;
    return line;
}

Row EncoderComplains(std::string name, Command command, std::function<void(Scene&)> prepare,
                     std::function<std::string(const Scene&)> text, bool asOtherUser)
{
    Row row{std::move(name), command, std::move(prepare), [text](const Scene& s) {
                // The job ran, so the fields must be emptied, and an error run leaves the lock and
                // Xdelta.exe in the work folder.
                Expected e{{{text(s), "提示", kInfo}}, std::nullopt, true, kWorkAfterErrorText};
                e.outputUntouched = true;
                return e;
            }};
    row.asOtherUser = asOtherUser;
    return row;
}

Row OutputCannotBeMade(std::string name, Command command, std::function<void(Scene&)> prepare,
                       std::function<std::string(const Scene&)> text, bool asOtherUser)
{
    Row row = EncoderComplains(std::move(name), command, std::move(prepare), text, asOtherUser);
    row.expect = [text](const Scene& s) {
        // Unlike EncoderComplains, only the lock file may remain in the work folder.
        Expected e{{{text(s), "提示", kInfo}}, std::nullopt, true, std::set<std::string>{"vandrel.lock"}};
        e.outputUntouched = true;
        return e;
    };
    return row;
}

Row MakeSucceeds(std::string name, std::function<void(Scene&)> prepare)
{
    return {std::move(name), Command::Make, std::move(prepare), [](const Scene& s) {
                Expected e{{{s.fields[2] + " 补丁制作成功", "信息", kInfo}}, std::nullopt, true};
                e.extra = [](const Scene& s) {
                    // A relative field is read from the program folder, so "old.iso" becomes
                    // "<program>/old.iso".
                    const std::string at = s.fields[0][0] == '/' ? "" : s.program.path();
                    EXPECT_TRUE(PatchRebuilds(at + s.fields[0], s.OutputPath(), at + s.fields[1]))
                        << "the patch rebuilds the target with the stock encoder";
                };
                return e;
            }};
}

Row ApplySucceeds(std::string name, std::function<void(Scene&)> prepare, std::string targetName)
{
    return {std::move(name), Command::Apply, std::move(prepare), [targetName](const Scene& s) {
                Expected e{{{s.fields[2] + " 应用补丁成功！", "信息", kInfo}}, std::nullopt, true};
                e.extra = [targetName](const Scene& s) {
                    // The rebuilt output must match the named target byte for byte.
                    EXPECT_EQ(FileFingerprint(s.OutputPath()), FileFingerprint(s.files / targetName));
                };
                return e;
            }};
}

Message FailedFresh(Command command, const std::string& output)
{
    return {output + (command == Command::Make ? " 补丁制作失败" : " 应用补丁失败"), "信息", kInfo};
}

} // namespace vandrel::reliability
