/*
 * The console on POSIX: the signal handlers set a flag that StopAsked reads, messages and progress
 * go to standard error, results go to standard output, and questions read a line from standard
 * input. RunOnPosixConsole builds the console, reads the current folder (left empty when that
 * fails) and hands it with the program folder to RunCommandLine, turning a PlatformError that
 * escapes into a message and the failed status.
 */
#include "ui/cli/posix_console.h"

#include "engine/platform/errors.h"
#include "engine/platform/files.h"
#include "ui/cli/run_command_line.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vandrel::cli {
namespace {

// The handler only writes this flag and StopAsked only reads it; a volatile sig_atomic_t keeps
// that write well defined inside a signal handler.
volatile std::sig_atomic_t g_stopAsked = 0;

extern "C" void AskToStop(int)
{
    g_stopAsked = 1;
}

class PosixConsole final : public Console {
public:
    PosixConsole()
    {
        // With no flags set the handler stays installed after it runs, so a second Ctrl+C only
        // sets the flag again.
        struct sigaction action {};
        action.sa_handler = AskToStop;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

    void Message(const std::string& text) override { Write(stderr, text + "\n"); }
    void Result(const std::string& text) override
    {
        // A line end is added only when the text lacks one, so the usage text, which already ends
        // in '\n', is not followed by an empty line.
        Write(stdout, text.ends_with('\n') ? text : text + "\n");
        std::fflush(stdout);
    }
    // Both are needed: the prompt goes to the standard error and the answer comes from the
    // standard input.
    bool CanAsk() const override { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }
    std::optional<std::string> Ask(const std::string& prompt) override
    {
        Write(stderr, prompt);
        // C's streams, not <iostream>: its start-up would cost the window's too.
        char* line = nullptr;
        std::size_t size = 0;
        // getline allocates the buffer itself; it returns -1 at the end of input or on failure,
        // and the answer then stays nullopt.
        const ssize_t length = ::getline(&line, &size, stdin);
        std::optional<std::string> answer;
        if (length >= 0) {
            answer.emplace(line, static_cast<std::size_t>(length));
            // Every trailing '\n' and '\r' is stripped, so an answer sent as "y\r\n" compares as
            // "y".
            while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r'))
                answer->pop_back();
        }
        // Freed on every path, because getline may have allocated even when it returned -1.
        std::free(line);
        return answer;
    }
    bool ShowsProgress() const override { return ::isatty(STDERR_FILENO) == 1; }
    void Progress(const std::string& text) override
    {
        // Back to the line's start, the new text, the rest of the line cleared.
        Write(stderr, "\r" + text + "\x1b[K");
    }
    bool StopAsked() const override { return g_stopAsked != 0; }

private:
    static void Write(std::FILE* stream, const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stream);
        // Flushed after every write, so text shows at once while a long job is still running.
        std::fflush(stream);
    }
};

} // namespace

int RunOnPosixConsole(const std::vector<std::string>& arguments, const std::string& version)
{
    PosixConsole console;
    // A current folder that is gone leaves relative names nothing to be taken
    // against; absolute ones still work.
    std::string current;
    try {
        current = platform::CurrentFolder();
    } catch (const PlatformError&) {
    }
    try {
        return RunCommandLine(arguments, console, CommandPlace{platform::ProgramFolder(), current, version});
    } catch (const PlatformError& error) {
        console.Message(error.what());
        return kExitFailed;
    }
}

} // namespace vandrel::cli
