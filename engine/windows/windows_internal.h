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

// The temporary output as held while its job runs (what FileBeside::file
// points to on Windows).
struct HeldFile {
    // Until the job ends: read access, shared for reading and writing only, so
    // that the encoder can open the name for writing while no one can delete
    // or rename it (that needs sharing for deletion). After: read, write and
    // delete access, shared for reading only, so that no one else writes it
    // and the move and the removal go by this handle.
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool sealed = false;
    FileId id;
    std::wstring fullPath;
    // Why the exchange failed (0: it has not): the file is then never read,
    // moved or trusted again, only removed when its name still holds it.
    DWORD lostBy = 0;
};
HeldFile* HeldFileOf(const FileBeside& file);

// Exchanges the handle the job shared for one of read, write and delete access
// that no one else may write or delete through (done once, when the job has
// ended): the name is opened again and must still hold this very file. False
// when it does not, or when someone else has it open for writing or deleting.
bool SealHeldFile(HeldFile& held);

} // namespace vandrel::platform::detail
