/*
 * Maps errno values onto the classic I/O codes, and those codes onto the messages the user sees;
 * an InOutError keeps its code and takes its message from MessageFor.
 */
#include "engine/errors.h"

#include <cerrno>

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
    // An unknown code keeps its number: 42 gives "I/O error 42".
    default: return "I/O error " + std::to_string(code);
    }
}

int InOutError::CodeFromErrno(int error) noexcept
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case ELOOP: return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    // An errno with no classic equivalent passes through unchanged, and MessageFor then shows its
    // raw number.
    default: return error;
    }
}

std::string WithClosingStop(const std::string& message)
{
    // The last byte is compared as unsigned, so a letter or a UTF-8 byte above 0x7F gets a stop,
    // while an ending of ".", "!" or ")" gets none.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace vandrel
