/*
 * Table-driven tests of ParseLine, which reads one job-script line, plus WriteStatus::Render and
 * SplitLines. Each accepted line must parse to exactly one ParsedLine form, compared by value.
 * Each refused line must come back as Refused with a non-empty reason. The accepted forms are: the
 * echo-off line, self-deletion, clearing XDELTA, one program run with stderr sent to a file, and
 * an echo of the status into a file. PrintTo and the name-printing operator<< exist only for
 * readable failure messages and test names.
 */
#include "cmd/script_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vandrel::cmd {

// Readable failure output for the parsed forms.
void PrintTo(const ParsedLine& line, std::ostream* os)
{
    // PrintTo sits in the forms' namespace so gtest finds it by argument-dependent lookup.
    // std::visit passes the held alternative, and if constexpr compiles each branch for its own
    // type only, so a branch may use that type's members.
    std::visit(
        [os](const auto& form) {
            using T = std::decay_t<decltype(form)>;
            // Any alternative not named earlier falls to the last branch, which is written for
            // WriteStatus. A new alternative without pieces and path would stop this from
            // compiling.
            if constexpr (std::is_same_v<T, EchoOff>) {
                *os << "EchoOff";
            } else if constexpr (std::is_same_v<T, DeleteSelf>) {
                *os << "DeleteSelf";
            } else if constexpr (std::is_same_v<T, ClearEncoderOptions>) {
                *os << "ClearEncoderOptions";
            } else if constexpr (std::is_same_v<T, Refused>) {
                *os << "Refused(" << form.reason << ")";
            } else if constexpr (std::is_same_v<T, RunProgram>) {
                *os << "RunProgram(";
                // PrintToString quotes and escapes each argument, so blanks, quotes and stray
                // bytes inside it stay visible. A space follows each argument.
                for (const auto& arg : form.argv)
                    *os << testing::PrintToString(arg) << ' ';
                *os << "2> " << testing::PrintToString(form.stderrPath) << ")";
            } else {
                *os << "WriteStatus(";
                for (const auto& piece : form.pieces)
                    *os << testing::PrintToString(piece) << ' ';
                *os << "> " << testing::PrintToString(form.path) << ")";
            }
        },
        line);
}

namespace {

using namespace std::string_literals;

// Prints any case struct by its name member, so gtest messages show the case name rather than raw
// bytes. The requires clause keeps this template away from types without a name member.
template <typename Case>
    requires requires(const Case& c) { c.name; }
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

struct AcceptedCase {
    const char* name;
    std::string line;
    ParsedLine expected;
};

class AcceptedLine : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedLine, ParsesToItsForm)
{
    EXPECT_EQ(ParseLine(GetParam().line), GetParam().expected);
}

// Inside quotes, a doubled percent gives one percent and a doubled quote gives one quote. So "say
// ""hi""" yields say "hi", """" yields a lone quote, and "%%%%" yields %%. References stay literal
// text. Blanks between arguments may be tabs or repeated. 2> may take a blank and may stand before
// later arguments.
const AcceptedCase kAccepted[] = {
    {"EchoOff", "@echo off", EchoOff{}},
    {"DeleteSelf", "del %0", DeleteSelf{}},
    {"ClearEncoderOptions", "set XDELTA=", ClearEncoderOptions{}},
    {"MakePatchLine",
     R"("/tmp/vandrel-1000/Xdelta.exe" -f -e -s "old.bin" "new.bin" "fix.delta" 2>"/tmp/vandrel-1000/error.log")",
     RunProgram{{"/tmp/vandrel-1000/Xdelta.exe", "-f", "-e", "-s", "old.bin", "new.bin", "fix.delta"},
                "/tmp/vandrel-1000/error.log"}},
    {"ApplyPatchLineWithBlanks",
     R"("./Xdelta.exe" -f -d -s "my old file" " lead and trail " "out  file" 2>"/w d/error.log")",
     RunProgram{{"./Xdelta.exe", "-f", "-d", "-s", "my old file", " lead and trail ", "out  file"},
                "/w d/error.log"}},
    {"PercentAndQuoteEscapes",
     R"("100%% sure" "say ""hi""" "" """" "%%%%" 2>"e%%rr""q")",
     RunProgram{{"100% sure", "say \"hi\"", "", "\"", "%%"}, "e%rr\"q"}},
    {"EnvironmentReferencesStayLiteral", R"("x%%PATH%%y" "%%0" "%%ERRORLEVEL%%" 2>"e")",
     RunProgram{{"x%PATH%y", "%0", "%ERRORLEVEL%"}, "e"}},
    {"ShellMetacharactersInsideQuotes",
     R"("a$(touch PWNED)b" "a;b&c|d<e>f(g)h^i`j`'k'*?~!" "2>x" 2>"e")",
     RunProgram{{"a$(touch PWNED)b", "a;b&c|d<e>f(g)h^i`j`'k'*?~!", "2>x"}, "e"}},
    {"ChineseAndInvalidUtf8",
     "\"/home/u/\xe4\xb8\xad\xe6\x96\x87/\xe8\xa1\xa5\xe4\xb8\x81.delta\" \"\xff\xfe\x80 \xc3\" 2>\"\xe9\x94\x99.log\"",
     RunProgram{{"/home/u/\xe4\xb8\xad\xe6\x96\x87/\xe8\xa1\xa5\xe4\xb8\x81.delta", "\xff\xfe\x80 \xc3"},
                "\xe9\x94\x99.log"}},
    {"BareWords", "prog -f  -d\tx 2>err", RunProgram{{"prog", "-f", "-d", "x"}, "err"}},
    {"BlankAfterRedirection", "\"p\" 2> \"e\"", RunProgram{{"p"}, "e"}},
    {"RedirectionBeforeArguments", "\"p\" 2>\"e\" -f", RunProgram{{"p", "-f"}, "e"}},
    {"StatusLine", R"(echo %ERRORLEVEL% >"/tmp/vandrel-1000/event.log")",
     WriteStatus{{"", " "}, "/tmp/vandrel-1000/event.log"}},
    {"StatusLineEscapedTarget", R"(echo %ERRORLEVEL% >"/w/100%% ""x""/event.log")",
     WriteStatus{{"", " "}, "/w/100% \"x\"/event.log"}},
    {"StatusLineTextAroundReferences", "echo done %ERRORLEVEL%, again %ERRORLEVEL% 100%% > f",
     WriteStatus{{"done ", ", again ", " 100% "}, "f"}},
};

// The generator uses each case's name as the test name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, AcceptedLine, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string line;
};

class RefusedLine : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLine, IsRefusedWithAReason)
{
    const ParsedLine parsed = ParseLine(GetParam().line);
    // ASSERT stops the test before std::get, which would throw bad_variant_access on another
    // alternative. The printed form shows what the line became instead.
    ASSERT_TRUE(std::holds_alternative<Refused>(parsed)) << testing::PrintToString(parsed);
    EXPECT_FALSE(std::get<Refused>(parsed).reason.empty());
}

// Matching is exact: a different case, a trailing blank or CR, a missing or second redirection, a
// stray metacharacter or a single percent all lead to refusal. NulByte uses the s suffix so the
// std::string keeps its embedded NUL.
const RefusedCase kRefused[] = {
    {"Empty", ""},
    {"Blank", "  \t "},
    {"ShellCommand", "rm -rf /tmp/x"},
    {"NoRedirection", "\"p\" -f \"a\""},
    {"TwoRedirections", "\"p\" 2>\"e\" 2>\"f\""},
    {"RedirectionFirst", "2>\"e\" \"p\""},
    {"RedirectionWithoutFile", "\"p\" 2>"},
    {"RedirectionWithoutFileTrailingBlank", "\"p\" 2>  "},
    {"AppendRedirection", "\"p\" 2>>\"e\""},
    {"StdoutRedirection", "\"p\" >out 2>\"e\""},
    {"StdoutRedirectionAfter", "\"p\" 2>\"e\" >out"},
    {"Ampersand", "\"p\" 2>\"e\" & touch PWNED"},
    {"DoubleAmpersand", "\"p\" 2>\"e\" && touch PWNED"},
    {"Pipe", "\"p\" 2>\"e\" | more"},
    {"Caret", "\"p\" ^& 2>\"e\""},
    {"CaretAlone", "\"p\" a^b 2>\"e\""},
    {"UnterminatedQuote", "\"p\" 2>\"e"},
    {"UnterminatedArgument", "\"p\" \"a 2>e"},
    {"TextAfterClosingQuote", "\"p\"x 2>\"e\""},
    {"QuoteInsideBareWord", "p\"x\" 2>\"e\""},
    {"BarePercent", "\"p\" 100% 2>\"e\""},
    {"BareEnvironmentReference", "%COMSPEC% /c calc 2>\"e\""},
    {"SinglePercentInQuotes", "\"p\" \"100%\" 2>\"e\""},
    {"EnvironmentReferenceInQuotes", "\"p\" \"x%PATH%y\" 2>\"e\""},
    {"EchoOn", "@echo on"},
    {"EchoOffUpperCase", "@ECHO OFF"},
    {"EchoOffTrailingBlank", "@echo off "},
    {"DeleteOther", "del %1"},
    {"DeleteSelfWithMore", "del %0 x"},
    {"DeleteNamed", "del \"x\""},
    {"CallScript", "call other.cmd"},
    {"SetVariable", "set X=1"},
    {"EchoWithoutRedirection", "echo %ERRORLEVEL%"},
    {"EchoNoBlankBeforeRedirection", "echo %ERRORLEVEL%>\"f\""},
    {"EchoWithoutText", "echo >\"f\""},
    {"EchoEnvironmentReference", "echo %PATH% >\"f\""},
    {"EchoPipe", "echo a|b >\"f\""},
    {"EchoAppend", "echo x >>\"f\""},
    {"EchoTwoTargets", "echo x >\"f\" >\"g\""},
    {"EchoTextAfterTarget", "echo x >\"f\" y"},
    {"EchoWithoutFile", "echo x >"},
    {"CarriageReturnInside", "\"p\" \"a\rb\" 2>\"e\""},
    {"TrailingCarriageReturn", "del %0\r"},
    {"NulByte", "\"p\" \"a\0b\" 2>\"e\""s},
};

INSTANTIATE_TEST_SUITE_P(Forms, RefusedLine, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Render puts the status in decimal between each pair of pieces, so n pieces stand for n-1
// references: {a, b, c} with 143 gives a143b143c.
TEST(WriteStatus, RendersTheStatusInDecimalInPlaceOfEachReference)
{
    const WriteStatus line{{"", " "}, "f"};
    EXPECT_EQ(line.Render(0), "0 ");
    EXPECT_EQ(line.Render(3), "3 ");
    EXPECT_EQ(line.Render(9009), "9009 ");
    EXPECT_EQ((WriteStatus{{"a", "b", "c"}, "f"}.Render(143)), "a143b143c");
}

struct SplitCase {
    const char* name;
    std::string script;
    std::vector<std::string_view> lines;
};

class Splitting : public testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, GivesTheLinesWithoutLineEnds)
{
    EXPECT_EQ(SplitLines(GetParam().script), GetParam().lines);
}

// Only LF ends a line, and just one CR directly before it is dropped: a\r\r\n gives a\r, and a
// lone CR stays inside. A last line without an end is kept, as are empty lines. Empty input gives
// no lines, while a single \r\n gives one empty line.
const SplitCase kSplits[] = {
    {"CrLf", "@echo off\r\na b\r\ndel %0\r\n", {"@echo off", "a b", "del %0"}},
    {"LfOnly", "a\nb\n", {"a", "b"}},
    {"LastLineUnterminated", "a\r\nb", {"a", "b"}},
    {"EmptyLineKept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
    {"OnlyOneCrDropped", "a\r\r\n", {"a\r"}},
    {"LoneCrStaysInside", "a\rb\r\n", {"a\rb"}},
    {"Empty", "", {}},
    {"OneLineEnd", "\r\n", {""}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Splitting, testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vandrel::cmd
