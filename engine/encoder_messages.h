#pragma once
// What the encoder's messages mean for the user. The encoder's own first line
// is shown unchanged; for the messages users meet, an empty line and one
// Chinese sentence follow that say what went wrong and what to do.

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
};

// The one table of explained messages.
std::span<const EncoderMessage> EncoderMessages();

// The line for the error box: `line` itself, and for a known message an empty
// line and its sentence.
std::string ExplainEncoderMessage(const std::string& line);

} // namespace vandrel
