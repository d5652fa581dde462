#pragma once
// What the Windows side of the platform layer shares between its files: an
// owned handle, the system's words for a failure, what a path names, and the
// temporary output held open from its creation to its move.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace vandrel::platform {
struct FileBeside;
struct FileStamp;
} // namespace vandrel::platform

namespace vandrel::platform::detail {

std::string WithSeparator(std::string folder);

// A folder the system reports, as an engine text: by its short name when the
// code pages cannot carry its name. PlatformError naming `what` when it has none.
std::string AnsiPath(const std::wstring& path, const char* what);

// The system's reason for a failure, in the system's language.
std::string LastErrorText(DWORD error);

// The reason in the words the encoder itself would print for it:
// FormatMessage in the user's language, without the line end.
std::string EncoderReasonText(DWORD error);

// The classic I/O error code for a Win32 error (codes 2 to 5 are the same).
int InOutCode(DWORD error);

class Handle final {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle()
    {
        if (Valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    HANDLE Release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    // Closes now; false when closing failed (a delayed write error).
    bool Close() { return CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE m_handle;
};

bool WriteAll(HANDLE file, const void* data, std::size_t size);

// Opens whatever `path` names for reading its attributes only. With
// `followLinks` false a reparse point (a link, a junction) is opened itself.
// `access`: more than the attributes (READ_CONTROL: its permissions too).
HANDLE OpenForAttributes(const std::string& path, bool followLinks, DWORD access = 0);

// True for a file on a disk: no folder, no reparse point, no device or pipe.
bool IsRegularFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info);

// Which file an open handle holds: volume serial number and file index.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);
std::optional<FileId> IdOfHandle(HANDLE file);

// The stamp of the regular file open as `file`; nullopt when it is none.
std::optional<FileStamp> StampOfHandle(HANDLE file);

// True when the last part of `path` is one of the devices every folder holds
// (CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$), with or without an
// extension, or when `path` names the device namespace ("\\.\").
bool NamesADevice(const std::string& path);

// The temporary output as held (what FileBeside::file points to on Windows):
// one handle from its creation to its move, never closed and opened again in
// between. It may read, write, delete and set permissions, and shares reading
// only: no one else can open the file to write, rename or delete it. The
// job's programs write it (and the trial's decoder reads it) through handles
// given to them as their standard output (input), never by its name.
struct HeldFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FileId id;
    std::wstring fullPath;
};
HeldFile* HeldFileOf(const FileBeside& file);

// The current user's account (SID), from the process's token; empty when it
// cannot be read.
std::vector<unsigned char> CurrentUserSid();

// A security descriptor that gives the current user alone full access, with
// no permission inherited from the folder: for files and folders no one else
// may open. Null when it cannot be made.
struct PrivateSecurity {
    std::vector<unsigned char> user;
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};
std::unique_ptr<PrivateSecurity> MakePrivateSecurity();

} // namespace vandrel::platform::detail
