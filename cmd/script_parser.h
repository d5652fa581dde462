#pragma once
// Reading the lines of a job script. Only the five line forms that the engine
// writes are understood; everything else is refused, so that a script can never
// do more than start one program and record its status.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::cmd {

// "@echo off": nothing to carry out.
struct EchoOff {
    friend bool operator==(const EchoOff&, const EchoOff&) = default;
};

// `"<program>" <args...> 2>"<file>"`: start the program with its standard
// error in the file.
struct RunProgram {
    std::vector<std::string> argv;  // argv[0] is the program path as written
    std::string stderrPath;

    friend bool operator==(const RunProgram&, const RunProgram&) = default;
};

// `echo <text> >"<file>"`: the text, %ERRORLEVEL% replaced by the last status,
// then CR LF, into the file.
struct WriteStatus {
    // The status goes between consecutive pieces; one piece more than there
    // were %ERRORLEVEL% references.
    std::vector<std::string> pieces;
    std::string path;

    std::string Render(int status) const;

    friend bool operator==(const WriteStatus&, const WriteStatus&) = default;
};

// "del %0": the script removes itself; nothing after it runs.
struct DeleteSelf {
    friend bool operator==(const DeleteSelf&, const DeleteSelf&) = default;
};

// "set XDELTA=": the programs started after it run without the encoder's own
// environment variable (the trial of a made patch is decoded as any user
// would decode it).
struct ClearEncoderOptions {
    friend bool operator==(const ClearEncoderOptions&, const ClearEncoderOptions&) = default;
};

// A line outside the five forms, with a short reason.
struct Refused {
    std::string reason;

    friend bool operator==(const Refused&, const Refused&) = default;
};

using ParsedLine = std::variant<EchoOff, RunProgram, WriteStatus, DeleteSelf, ClearEncoderOptions, Refused>;

// One line, without its line end.
ParsedLine ParseLine(std::string_view line);

// The script's lines split at LF, one CR before each LF dropped. A last line
// without a line end still counts; nothing after the last line end does.
std::vector<std::string_view> SplitLines(std::string_view script);

} // namespace vandrel::cmd
