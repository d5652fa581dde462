#pragma once
// What the Windows side of the platform layer shares between its files: an
// owned handle, the system's words for a failure, what a path names, and the
// temporary output held open from its creation to its move.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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
HANDLE OpenForAttributes(const std::string& path, bool followLinks);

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

// The temporary output as held (what FileBeside::file points to on Windows).
// Every handle shares no deletion, so no one can delete or rename the file.
//   ForTheJob: read access, shared for reading and writing: the encoder opens
//     the name for writing and shares reading only, so no more access is held.
//   Sealed (the job has ended): read access, shared for reading only: no one
//     else writes it while it is checked, and readers that open the name
//     sharing reading only (a decoder that tries a made patch) still can.
//   ForTheMove: write and delete access, which the flush, the move and the
//     removal by handle need.
struct HeldFile {
    enum class Access { ForTheJob, Sealed, ForTheMove };
    HANDLE handle = INVALID_HANDLE_VALUE;
    Access access = Access::ForTheJob;
    FileId id;
    std::wstring fullPath;
    // Why an exchange failed (0: none has): the file is then never read,
    // moved or trusted again, only removed when its name still holds it.
    DWORD lostBy = 0;
};
HeldFile* HeldFileOf(const FileBeside& file);

// Exchanges the handle for one with `access` (never less than it has). An
// open handle's access cannot grow, and sharing what the new one needs would
// let anyone else take it too: the handle is let go of and the name opened
// again, which must still hold this very file. False (last error set) when it
// does not, or when someone else has it open in a way that excludes this.
bool HoldFileFor(HeldFile& held, HeldFile::Access access);

} // namespace vandrel::platform::detail
