#pragma once
// Errors that end an operation and reach the user through the program's error box.

#include <stdexcept>
#include <string>
#include <utility>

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

// An input of the job was changed, replaced or removed between being hashed
// (or looked at) and the encoder's end: what the job made may not fit the file
// the user has. The command words the notice, which differs by command.
class InputChangedError final : public PlatformError {
public:
    explicit InputChangedError(std::string path)
        : PlatformError("The file was changed during the job: " + path), m_path(std::move(path))
    {
    }
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_path;
};

// The platform's standard error display adds a full stop when the message's
// last character sorts after ".".
std::string WithClosingStop(const std::string& message);

} // namespace vandrel
