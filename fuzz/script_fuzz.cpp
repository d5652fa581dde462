// Any bytes given to the job-script parser: no crash, and every line it
// accepts reads back the same after being written out again the way the
// engine writes it (quoted, '%' and '"' doubled).
#include "cmd/script_parser.h"
#include "engine/encoder/script_quoting.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace vandrel::cmd;

// Each argument is quoted and followed by one space, then the error stream goes to the quoted path
// with no space after "2>".
std::string Rewrite(const RunProgram& run)
{
    std::string line;
    for (const std::string& arg : run.argv)
        line += vandrel::QuotedScriptPath(arg) + " ";
    return line + "2>" + vandrel::QuotedScriptPath(run.stderrPath);
}

std::string Rewrite(const WriteStatus& status)
{
    std::string line = "echo ";
    // Pieces are joined by %ERRORLEVEL%, so n pieces give n-1 of them; pieces {"a%", "b"} become
    // echo a%%%ERRORLEVEL%b followed by the redirect.
    for (std::size_t i = 0; i < status.pieces.size(); ++i) {
        if (i > 0)
            line += "%ERRORLEVEL%";
        for (const char c : status.pieces[i]) {
            // A literal '%' is doubled so that it is not read as the start of a variable.
            if (c == '%')
                line += c;
            line += c;
        }
    }
    return line + ">" + vandrel::QuotedScriptPath(status.path);
}

void CheckRoundTrip(const ParsedLine& parsed)
{
    if (const auto* run = std::get_if<RunProgram>(&parsed)) {
        if (run->argv.empty() || ParseLine(Rewrite(*run)) != parsed)
            std::abort();
    } else if (const auto* status = std::get_if<WriteStatus>(&parsed)) {
        // An accepted status line must hold at least one piece; Render is then given the most
        // negative int to exercise the longest error level.
        if (status->pieces.empty() || ParseLine(Rewrite(*status)) != parsed)
            std::abort();
        (void)status->Render(-2147483647 - 1);
    } else if (const auto* refused = std::get_if<Refused>(&parsed)) {
        // A refusal must always carry a reason.
        if (refused->reason.empty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    // SplitLines must never leave an LF inside a line.
    for (const std::string_view line : SplitLines(script)) {
        if (line.find('\n') != std::string_view::npos)
            std::abort();
        CheckRoundTrip(ParseLine(line));
    }
    return 0;
}
