#include "engine/encoder/encoder_options.h"

#include <algorithm>
#include <optional>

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

} // namespace

bool SetsEncoderOption(std::string_view arguments, char option) noexcept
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
            const char letter = (*word)[i];
            if (letter == option)
                return true;
            if (kTakesArgument.find(letter) == std::string_view::npos)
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

} // namespace vandrel
