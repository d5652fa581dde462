#pragma once
// What the encoder's messages mean for the user. The encoder's own first line
// is shown as far as it is fit to be shown (ShownEncoderLine); for the
// messages users meet, an empty line and one Chinese sentence follow that say
// what went wrong and what to do.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

struct EncoderMessage {
    enum class Where {
        Start,        // the line begins "xdelta3: " + key
        WriteReason,  // a failure to open or write the output, ending ": " + key
    };
    Where where;
    std::string_view key;       // the encoder's own English words
    std::string_view sentence;  // what it means and what to do
    bool wrongOriginal = false;  // the original given is not the one the patch needs
};

// The most of the encoder's line the window shows. Its messages are short;
// a longer line carries text from a patch, such as its header's fields.
inline constexpr std::size_t kMaxShownEncoderLine = 300;

// The encoder's line as the window shows it, as UTF-8: every byte that is
// not UTF-8 (on Windows, first read in the ANSI code page) and every control,
// format, bidirectional or invisible character becomes U+FFFD, and a line
// longer than kMaxShownEncoderLine characters keeps its start and its end.
std::string ShownEncoderLine(std::string_view line);

// The one table of explained messages.
std::span<const EncoderMessage> EncoderMessages();

// The line for the error box: `line` (a shown line) itself, and for a known
// message an empty line and its sentence.
std::string ExplainEncoderMessage(const std::string& line);

// True when `line` says that the original is not the one the patch was made
// from, so that naming the one it needs helps.
bool MeansWrongOriginal(const std::string& line);

} // namespace vandrel
