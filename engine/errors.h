#pragma once
// Errors that end an operation and reach the user through the program's error box.

#include <stdexcept>
#include <string>

namespace vandrel {

// Any failure of the platform layer: the message is what the user is shown.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output's name was taken during the job by a file other than the one
// the user agreed to replace (or by any file, for a new output): the result
// is not saved and that file is left as it is.
class OutputTakenError final : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A failure of the text-file routines, carrying the classic I/O error code
// (2 "File not found", 5 "File access denied", 101 "Disk full", ...).
class InOutError final : public PlatformError {
public:
    explicit InOutError(int code);
    int code() const noexcept { return m_code; }

    // The message for a code: "File not found" for 2, "I/O error 42" for an unknown one.
    static std::string MessageFor(int code);
    // The I/O error code for an errno value (POSIX platform layer only).
    static int CodeFromErrno(int error) noexcept;

private:
    int m_code;
};

// The platform's standard error display adds a full stop when the message's
// last character sorts after ".".
std::string WithClosingStop(const std::string& message);

} // namespace vandrel
