#pragma once
// What the command line needs of the system's console: its streams, whether
// a person sits at it, and whether a stop was asked for (Ctrl+C, a
// termination signal). Texts are the engine's bytes.

#include <optional>
#include <string>
#include <vector>

namespace vandrel::cli {

class Console {
public:
    virtual ~Console() = default;
    // One message to the standard error, followed by a line end.
    virtual void Message(const std::string& text) = 0;
    // One line to the standard output (the output's path on success).
    virtual void Result(const std::string& text) = 0;
    // True when the standard input and error are a terminal: a question can be asked.
    virtual bool CanAsk() const = 0;
    // Shows `prompt` on the standard error and reads one line from the
    // standard input; nullopt at its end.
    virtual std::optional<std::string> Ask(const std::string& prompt) = 0;
    // True when the standard error is a terminal, where progress is drawn.
    virtual bool ShowsProgress() const = 0;
    // Draws `text` over the progress line drawn last; empty clears it.
    virtual void Progress(const std::string& text) = 0;
    // True once the user asked to stop (Ctrl+C, SIGTERM, SIGHUP; Ctrl+Break).
    virtual bool StopAsked() const = 0;
    // The names the command was given, as they appear in its messages
    // (Windows reads them in the ANSI code page, the rest as UTF-8).
    virtual void KnowNames(const std::vector<std::string>& /*names*/) {}
};

} // namespace vandrel::cli
