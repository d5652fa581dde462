// The job script, the outcome files it leaves, and the verdict on its exit status.

#include "engine/platform/errors.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/tuning/source_window.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;


TEST(JobScript, HoldsExactlyTheFourLinesOrThreeWhenOverwriting)
{
    // The fields are, in order: the kind, the three job paths, the overwrite flag, the work folder
    // with its trailing slash, and the encoder path. The two log names are appended straight onto
    // the work folder, giving /w/error.log and /w/event.log.
    const JobRequest fresh{JobKind::MakePatch, "/d/old.iso", "/d/new.iso", "/p/new-old.delta", false, "/w/",
                           "/w/Xdelta.exe"};
    // MakePatch becomes -e. The first path follows -s and the other two follow in order. Standard
    // error goes to error.log and the exit status is echoed into event.log. Every line ends in CR
    // LF, and the closing del %0 removes the script itself.
    EXPECT_EQ(JobScriptText(fresh),
              "@echo off\r\n"
              "\"/w/Xdelta.exe\" -f -e -s \"/d/old.iso\" \"/d/new.iso\" \"/p/new-old.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");

    // The fresh request is copied and only the kind and the overwrite flag are changed. So the
    // differences in the expected text are exactly -d in place of -e and the missing @echo off
    // line.
    JobRequest overwrite = fresh;
    overwrite.kind = JobKind::ApplyPatch;
    overwrite.overwrite = true;
    EXPECT_EQ(JobScriptText(overwrite),
              "\"/w/Xdelta.exe\" -f -d -s \"/d/old.iso\" \"/d/new.iso\" \"/p/new-old.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");
}

// Where no file of the job's is opened by name (Windows), the output is the
// program's standard output and the trial's patch its standard input: the
// interpreter then echoes nothing, even when overwriting, since every byte
// on the standard output is the output's.
TEST(JobScript, AnOutputWithoutANameIsTheStandardOutputAndGetsNoEcho)
{
    // The output path is empty here and the overwrite flag is true. Unlike the named overwriting
    // case above, the script still opens with @echo off.
    JobRequest make{JobKind::MakePatch, "/d/old.iso", "/d/new.iso", "", true, "/w/", "/w/Xdelta.exe"};
    // The window 1u << 20 is written in decimal as -B 1048576. The empty output adds -c and drops
    // the third quoted path.
    EXPECT_EQ(JobScriptText(make, 1u << 20),
              "@echo off\r\n"
              "\"/w/Xdelta.exe\" -f -e -B 1048576 -c -s \"/d/old.iso\" \"/d/new.iso\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");

    // Both the second and the third path are empty, so only the source is quoted after -s, and -c
    // sends the result to standard output.
    const JobRequest trial{JobKind::ApplyPatch, "/d/old.iso", "", "", false, "/w/", "/w/proof-xdelta.exe"};
    // These settings replace error.log and event.log with the proof log names. The last field adds
    // the line set XDELTA=, which clears that variable before the encoder is called.
    const JobScriptSettings settings{kProofErrorLogName, kProofEventLogName, std::nullopt, true};
    EXPECT_EQ(JobScriptText(trial, std::nullopt, settings),
              "@echo off\r\n"
              "set XDELTA=\r\n"
              "\"/w/proof-xdelta.exe\" -f -d -c -s \"/d/old.iso\" 2>\"/w/proof-error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/proof-event.log\"\r\n"
              "del %0\r\n");
}

// Of all these characters, only % and the double quote are doubled: a%PATH%b becomes a%%PATH%%b,
// and "hi" becomes ""hi"". The work folder's % is doubled in both log paths too. Dollar signs,
// backquotes, ;, &, |, <, >, brackets, non-ASCII text and raw bytes in the encoder path pass
// unchanged.
TEST(JobScript, DoublesOnlyPercentAndQuoteInsidePaths)
{
    const JobRequest request{JobKind::MakePatch, "a%PATH%b", "say \"hi\".iso", "新 $(x) `y`;&|<>().delta", true,
                             "/tmp/a%b/", "/e\xff\xfe/Xdelta.exe"};
    EXPECT_EQ(JobScriptText(request),
              "\"/e\xff\xfe/Xdelta.exe\" -f -e -s \"a%%PATH%%b\" \"say \"\"hi\"\".iso\" "
              "\"新 $(x) `y`;&|<>().delta\" 2>\"/tmp/a%%b/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/tmp/a%%b/event.log\"\r\n"
              "del %0\r\n");
}

TEST(JobScript, RelativePathsThatLookLikeOptionsGetDotSlash)
{
    // A relative path whose first character is a dash gets ./ in front, so -c is passed as ./-c
    // and --help as ./--help. The encoder then cannot read them as options.
    const JobRequest request{JobKind::ApplyPatch, "-old.iso", "-c", "--help", true, "/w/", "/w/Xdelta.exe"};
    EXPECT_EQ(JobScriptText(request),
              "\"/w/Xdelta.exe\" -f -d -s \"./-old.iso\" \"./-c\" \"./--help\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");

    // None of these starts with a dash: an absolute path, a dash after a slash, and a leading
    // blank before the dash. All three are left exactly as given.
    const JobRequest others{JobKind::MakePatch, "/-abs", "a/-b", " -blank", true, "/w/", "/w/Xdelta.exe"};
    EXPECT_EQ(JobScriptText(others),
              "\"/w/Xdelta.exe\" -f -e -s \"/-abs\" \"a/-b\" \" -blank\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");
}

TEST(JobScript, MakePatchCarriesItsSourceWindowAndApplyNever)
{
    JobRequest make{JobKind::MakePatch, "/d/old.iso", "/d/new.iso", "/p/p.delta", true, "/w/", "/w/Xdelta.exe"};
    // 1 << 30 is 1073741824, which appears in decimal after -B.
    const std::uint64_t window = std::uint64_t{1} << 30;
    EXPECT_EQ(JobScriptText(make, window),
              "\"/w/Xdelta.exe\" -f -e -B 1073741824 -s \"/d/old.iso\" \"/d/new.iso\" \"/p/p.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");

    // The decoder learns the window it needs from the patch itself.
    JobRequest apply = make;
    apply.kind = JobKind::ApplyPatch;
    // The same window is passed to an apply job, and no -B appears.
    EXPECT_EQ(JobScriptText(apply, window),
              "\"/w/Xdelta.exe\" -f -d -s \"/d/old.iso\" \"/d/new.iso\" \"/p/p.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");
}

TEST(JobScript, MakePatchWithoutSecondaryCompressionSaysSoAndApplyNever)
{
    JobRequest make{JobKind::MakePatch, "/d/old.iso", "/d/new.iso", "/p/p.delta", true, "/w/", "/w/Xdelta.exe"};
    // withoutSecondaryCompression adds -S none. The application header is passed as a single
    // quoted -A= argument, so its slashes stay inside one argument.
    make.withoutSecondaryCompression = true;
    make.applicationHeader = "new.iso//old.iso/";
    EXPECT_EQ(JobScriptText(make),
              "\"/w/Xdelta.exe\" -f -e -S none \"-A=new.iso//old.iso/\" -s \"/d/old.iso\" \"/d/new.iso\" \"/p/p.delta\" "
              "2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");
    // With a window of 1 << 27 = 134217728, -B comes first, then -S none, then the -A argument,
    // all before -s.
    EXPECT_EQ(JobScriptText(make, std::uint64_t{1} << 27),
              "\"/w/Xdelta.exe\" -f -e -B 134217728 -S none \"-A=new.iso//old.iso/\" -s \"/d/old.iso\" \"/d/new.iso\" "
              "\"/p/p.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");

    // The decoder reads the compression from the patch itself.
    JobRequest apply = make;
    apply.kind = JobKind::ApplyPatch;
    // Applying drops both -S none and the -A header.
    EXPECT_EQ(JobScriptText(apply),
              "\"/w/Xdelta.exe\" -f -d -s \"/d/old.iso\" \"/d/new.iso\" \"/p/p.delta\" 2>\"/w/error.log\"\r\n"
              "echo %ERRORLEVEL% >\"/w/event.log\"\r\n"
              "del %0\r\n");
}

// ReadFirstLine keeps the text up to the first LF and removes every CR anywhere in it, so
// a\rb\r\r\n gives ab. It stops at a Ctrl-Z byte. It has no line length limit: lines of 300 and
// 70000 characters, the second without a line end, come back whole. Non-ASCII bytes are returned
// unchanged, and an empty file gives an empty line.
TEST(OutcomeFiles, FirstLineDropsCarriageReturnsAndStopsAtCtrlZ)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"0 \r\n", "0 "},
        {"one\r\ntwo\r\n", "one"},
        {"\r\nsecond", ""},
        {"no line end", "no line end"},
        {"a\rb\r\r\n", "ab"},
        {"before\x1a" "after\n", "before"},
        {std::string(300, 'w') + "\n", std::string(300, 'w')},
        {std::string(70000, 'k'), std::string(70000, 'k')},
        {"\xb4\xed\xce\xf3\n", "\xb4\xed\xce\xf3"},
    };
    TempDir dir;
    // The same file name is written again for each case. The failure message shows only the first
    // 40 characters, so the 70000-character case stays readable.
    for (const auto& [content, line] : cases) {
        WriteFile(dir / "file", content);
        EXPECT_EQ(platform::ReadFirstLine(dir / "file"), line) << content.substr(0, 40);
    }
}

TEST(OutcomeFiles, MissingFileIsFileNotFound)
{
    TempDir dir;
    try {
        // A missing file throws InOutError, not a plain empty result.
        platform::ReadFirstLine(dir / "error.log");
        // This is reached only if ReadFirstLine returned without throwing.
        FAIL();
    } catch (const InOutError& error) {
        // Code 2 maps to the text File not found, with no closing full stop.
        EXPECT_EQ(error.code(), 2);
        EXPECT_STREQ(error.what(), "File not found");
    }
}

TEST(Verdict, OnlyZeroFollowedByOneBlankSucceeds)
{
    // The status must be exactly 0 followed by one blank, which is what echo %ERRORLEVEL% > writes
    // for success because of the blank before the redirect. Every variation fails: no blank, a
    // leading blank, two blanks, a second zero, trailing text, or another number.
    for (const char* status : {"0", "00 ", "1 ", "", " 0 ", "0  ", "0 x", "9009 "})
        EXPECT_FALSE(IsSuccessStatus(status)) << '"' << status << '"';
    EXPECT_TRUE(IsSuccessStatus("0 "));
}
} // namespace
} // namespace vandrel
