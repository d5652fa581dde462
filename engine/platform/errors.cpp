/*
 * Turns classic I/O codes into the user's messages; any code not listed reads as "I/O error N".
 */
#include "engine/platform/errors.h"

namespace vandrel {

InOutError::InOutError(int code) : PlatformError(MessageFor(code)), m_code(code) {}

std::string InOutError::MessageFor(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

std::string WithClosingStop(const std::string& message)
{
    // Unsigned, so bytes above 127 also count as after '.': "Disk full" becomes "Disk full.",
    // while "Done." or "(x)" stay as they are.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace vandrel
