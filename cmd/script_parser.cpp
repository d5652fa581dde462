#include "cmd/script_parser.h"

#include <string>

namespace vandrel::cmd {
namespace {

constexpr std::string_view kEchoOff = "@echo off";
constexpr std::string_view kDeleteSelf = "del %0";
constexpr std::string_view kClearEncoderOptions = "set XDELTA=";
constexpr std::string_view kEcho = "echo ";
constexpr std::string_view kRedirect = "2>";
constexpr std::string_view kErrorLevel = "%ERRORLEVEL%";

// Bytes that mean something to cmd.exe outside quotes. A bare word holding one
// is refused rather than given a meaning of our own.
constexpr std::string_view kBareSpecials = "\"%<>|&^";
// The same for the text of an echo line (quotes included: cmd would echo them
// but also hide a '>' inside them).
constexpr std::string_view kEchoSpecials = "\"<>|&^";

constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view line, std::size_t& pos) noexcept
{
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
}

// Reads one token at `pos` into `out`: a double-quoted text in which "%%"
// stands for '%' and "\"\"" for '"', or a bare word up to the next blank.
// Returns an empty text on success, else the reason for refusing.
std::string ReadToken(std::string_view line, std::size_t& pos, std::string& out)
{
    out.clear();
    if (line[pos] == '"') {
        ++pos;
        for (;;) {
            if (pos >= line.size())
                return "unterminated quote";
            const char c = line[pos];
            const bool doubled = pos + 1 < line.size() && line[pos + 1] == c;
            if (c == '"') {
                if (doubled) {
                    out += '"';
                    pos += 2;
                    continue;
                }
                ++pos;
                // cmd would glue "a"b into one word; ours never writes that.
                if (pos < line.size() && !IsBlank(line[pos]))
                    return "text right after a closing quote";
                return {};
            }
            if (c == '%') {
                if (!doubled)
                    return "single % inside quotes (a literal % is written %%)";
                out += '%';
                pos += 2;
                continue;
            }
            out += c;
            ++pos;
        }
    }
    const std::size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) {
        if (kBareSpecials.find(line[pos]) != std::string_view::npos)
            return std::string("unquoted '") + line[pos] + "'";
        ++pos;
    }
    out.assign(line.substr(start, pos - start));
    return {};
}

ParsedLine ParseCommand(std::string_view line)
{
    RunProgram run;
    bool redirected = false;
    std::string token;
    std::size_t pos = 0;
    for (;;) {
        SkipBlanks(line, pos);
        if (pos >= line.size())
            break;
        if (line.substr(pos).starts_with(kRedirect)) {
            if (run.argv.empty())
                return Refused{"redirection before the program"};
            if (redirected)
                return Refused{"more than one 2> redirection"};
            pos += kRedirect.size();
            SkipBlanks(line, pos);
            if (pos >= line.size())
                return Refused{"2> without a file"};
            if (auto reason = ReadToken(line, pos, run.stderrPath); !reason.empty())
                return Refused{std::move(reason)};
            redirected = true;
            continue;
        }
        if (auto reason = ReadToken(line, pos, token); !reason.empty())
            return Refused{std::move(reason)};
        run.argv.push_back(std::move(token));
    }
    if (run.argv.empty())
        return Refused{"blank line"};
    if (!redirected)
        return Refused{"command without 2> redirection"};
    return run;
}

ParsedLine ParseStatus(std::string_view line)
{
    const std::string_view rest = line.substr(kEcho.size());
    const std::size_t gt = rest.find('>');
    if (gt == std::string_view::npos)
        return Refused{"echo without > redirection"};
    const std::string_view text = rest.substr(0, gt);
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        return Refused{"echo without text"};
    // "echo 0>f" would redirect handle 0 in cmd; ours always has a blank there.
    if (!IsBlank(text.back()))
        return Refused{"echo text must end in a blank before >"};

    WriteStatus status;
    status.pieces.emplace_back();
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '%') {
            if (text.substr(i).starts_with(kErrorLevel)) {
                status.pieces.emplace_back();
                i += kErrorLevel.size();
            } else if (i + 1 < text.size() && text[i + 1] == '%') {
                status.pieces.back() += '%';
                i += 2;
            } else {
                return Refused{"unknown % reference in echo text"};
            }
            continue;
        }
        if (kEchoSpecials.find(c) != std::string_view::npos)
            return Refused{std::string("'") + c + "' in echo text"};
        status.pieces.back() += c;
        ++i;
    }

    std::size_t pos = kEcho.size() + gt + 1;
    SkipBlanks(line, pos);
    if (pos >= line.size())
        return Refused{"> without a file"};
    if (auto reason = ReadToken(line, pos, status.path); !reason.empty())
        return Refused{std::move(reason)};
    SkipBlanks(line, pos);
    if (pos < line.size())
        return Refused{"text after the echo redirection"};
    return status;
}

} // namespace

std::string WriteStatus::Render(int status) const
{
    const std::string number = std::to_string(status);
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += number;
        text += pieces[i];
    }
    return text;
}

ParsedLine ParseLine(std::string_view line)
{
    // No path holds these; a byte that cannot reach argv or a line break
    // that slipped in means the script was not written by us.
    if (line.find('\0') != std::string_view::npos)
        return Refused{"NUL byte in line"};
    if (line.find('\r') != std::string_view::npos)
        return Refused{"carriage return inside line"};
    if (line == kEchoOff)
        return EchoOff{};
    if (line == kClearEncoderOptions)
        return ClearEncoderOptions{};
    if (line == kDeleteSelf)
        return DeleteSelf{};
    if (line.starts_with(kEcho))
        return ParseStatus(line);
    return ParseCommand(line);
}

std::vector<std::string_view> SplitLines(std::string_view script)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t lf = script.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? script.size() : lf;
        std::string_view line = script.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

} // namespace vandrel::cmd
