#include "engine/source_window.h"

#include "engine/data_placement.h"
#include "engine/detached_work.h"
#include "engine/platform.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

namespace vandrel {
namespace {

// The encoder's one-letter options that take an argument (from its option
// table): the argument is the rest of the word, or else the next word.
constexpr std::string_view kTakesArgument = "smBCEILOMPWAS";
// Words that name what the encoder does; its options go on after them.
constexpr std::string_view kCommandNames[] = {"decode", "encode", "config", "test", "printhdr",
                                              "printhdrs", "printdelta", "recode", "merge"};

bool IsCommandName(std::string_view word) noexcept
{
    for (std::string_view name : kCommandNames) {
        if (word == name)
            return true;
    }
    return false;
}

// The look reads both files on a thread of its own, which a stop lets go of
// at once (see DetachedWork): a file system that hangs neither freezes the
// window nor holds up the stop.
DataPlacement LookOffThisThread(const std::string& originalPath, const std::string& targetPath,
                                const platform::WaitTick& tick)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
    const auto placement = std::make_shared<DataPlacement>(DataPlacement::Unknown);
    work->Start([placement, originalPath, targetPath](DetachedWork& self) {
        *placement = TargetDataPlacement(originalPath, targetPath, [&self](platform::RunningProcesses& look) {
            if (self.Stopped())
                look.Stop();
        });
    });
    if (!work->Await(tick))
        return DataPlacement::Stopped;
    return *placement;
}

} // namespace

std::uint64_t EncoderPeakMemory(std::uint64_t window) noexcept
{
    // Measured with /usr/bin/time -v on xdelta3 3.0.11 (docs/source-window.md):
    // the window itself, which Windows commits whole and Linux fills as far
    // as the original reaches, its checksum table of half its size, filled
    // at once, and 68 MiB that do not grow with it (target window, its own
    // tables, output buffers). 64 MiB: 164 MiB; 512 MiB: 836 MiB.
    return window + window / 2 + 68 * kMiB;
}

bool SetsSourceWindow(std::string_view arguments) noexcept
{
    // The encoder splits the variable at blanks and reads the words before
    // its own command line, with the same rules.
    auto nextWord = [&arguments]() -> std::optional<std::string_view> {
        while (arguments.starts_with(' '))
            arguments.remove_prefix(1);
        if (arguments.empty())
            return std::nullopt;
        const std::size_t end = std::min(arguments.find(' '), arguments.size());
        const std::string_view word = arguments.substr(0, end);
        arguments.remove_prefix(end);
        return word;
    };
    while (const std::optional<std::string_view> word = nextWord()) {
        if (!word->starts_with('-')) {
            // Its options end at the first word that is neither an option nor a command name.
            if (IsCommandName(*word))
                continue;
            return false;
        }
        for (std::size_t i = 1; i < word->size(); ++i) {
            const char option = (*word)[i];
            if (option == 'B')
                return true;
            if (kTakesArgument.find(option) == std::string_view::npos)
                continue;
            // "-s-B" is -s with "-B" for its argument; "-s name" takes the
            // next word unless that word is an option itself.
            if (i + 1 == word->size()) {
                std::string_view rest = arguments;
                while (rest.starts_with(' '))
                    rest.remove_prefix(1);
                if (!rest.empty() && !rest.starts_with('-'))
                    nextWord();
            }
            break;
        }
    }
    return false;
}

std::optional<std::uint64_t> SourceWindowFor(std::uint64_t originalSize,
                                             std::optional<std::uint64_t> availableMemory,
                                             std::optional<std::string_view> xdeltaVariable) noexcept
{
    // The user's own -B wins: the variable's words come first, and a second -B
    // from us would override it.
    if (xdeltaVariable && SetsSourceWindow(*xdeltaVariable))
        return std::nullopt;
    if (!availableMemory || originalSize <= kDefaultSourceWindow)
        return std::nullopt;
    // The encoder rounds -B up to a power of two and allocates all of it.
    std::uint64_t window = std::bit_ceil(std::min(originalSize, kLargestSourceWindow));
    const std::uint64_t budget = *availableMemory / 2;
    while (window > kDefaultSourceWindow && EncoderPeakMemory(window) > budget)
        window /= 2;
    if (window <= kDefaultSourceWindow)
        return std::nullopt;
    return window;
}

SourceWindowChoice SourceWindowForJob(const std::string& originalPath, const std::string& targetPath,
                                      const platform::WaitTick& tick)
{
    const std::optional<std::uint64_t> size = platform::FileSize(originalPath);
    if (!size)
        return {};
    const char* xdelta = std::getenv("XDELTA");
    const std::optional<std::uint64_t> window = SourceWindowFor(
        *size, platform::AvailableMemory(), xdelta ? std::optional<std::string_view>(xdelta) : std::nullopt);
    if (!window)
        return {};
    // A larger window costs time even where it finds nothing more (twice the
    // default's at 256 MiB of data that stayed in place): it is only worth it
    // when the target may hold data that moved farther than the default reaches.
    switch (LookOffThisThread(originalPath, targetPath, tick)) {
    case DataPlacement::Nearby:
        return {};
    case DataPlacement::Stopped:
        return {std::nullopt, true};
    case DataPlacement::MovedFar:
    case DataPlacement::Unknown:
        break;
    }
    return {window, false};
}

} // namespace vandrel
