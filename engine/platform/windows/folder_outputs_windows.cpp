/*
 * Folder outputs on Windows: conversions between engine texts and file system paths, Unicode
 * composition of UTF-8 names, positioned writes to a held file, copying, flushing and renaming
 * without replacing. Writes go through the handle that detail::HeldFileOf finds for a FileBeside,
 * while copies, flushes and renames go by name. Copying and flushing throw PlatformError with the
 * system's words; writing and renaming report failure through their results.
 */
#include "engine/platform/folder_outputs.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"

#include <algorithm>

namespace vandrel::platform {

using detail::Handle;
using detail::LastErrorText;

std::filesystem::path NativePath(const std::string& text) { return windows::WideFromAnsi(text); }

// A character the ANSI code page cannot carry comes back as byte 0x1A, so such a path names no
// existing file.
std::string EngineText(const std::filesystem::path& path) { return windows::AnsiFromUserText(path.wstring()); }

std::string ComposedUtf8(const std::string& utf8)
{
    // Invalid UTF-8 fails this strict count, and the text is handed back unchanged, as it is when
    // any later step fails.
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wideLength <= 0)
        return utf8;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
    // Composes to NFC: for example, "e" followed by U+0301 becomes the single U+00E9.
    const int composedLength = NormalizeString(NormalizationC, wide.data(), wideLength, nullptr, 0);
    if (composedLength <= 0)
        return utf8;
    std::wstring composed(static_cast<std::size_t>(composedLength), L'\0');
    const int got = NormalizeString(NormalizationC, wide.data(), wideLength, composed.data(), composedLength);
    if (got <= 0)
        return utf8;
    composed.resize(static_cast<std::size_t>(got));
    const int length = WideCharToMultiByte(CP_UTF8, 0, composed.data(), got, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, composed.data(), got, text.data(), length, nullptr, nullptr);
    return text;
}

bool WriteFileBesideAt(const FileBeside& file, std::uint64_t offset, std::span<const char> bytes) noexcept
{
    const detail::HeldFile* held = detail::HeldFileOf(file);
    if (held == nullptr)
        return false;
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // Each write is at most 16 MiB (1 << 24 bytes), and its offset travels with it, so the
        // handle's own position plays no part.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
        DWORD written = 0;
        // A write of zero bytes counts as a failure, since otherwise the loop would never end.
        if (!WriteFile(held->handle, bytes.data(), chunk, &written, &at) || written == 0)
            return false;
        bytes = bytes.subspan(written);
        offset += written;
    }
    return true;
}

void CopyFileStartingWriteBack(const std::string& from, const std::string& to)
{
    // TRUE makes the copy fail when `to` already exists.
    if (!CopyFileW(windows::WideFromAnsi(from).c_str(), windows::WideFromAnsi(to).c_str(), TRUE))
        throw PlatformError("Cannot create file \"" + to + "\". " + LastErrorText(GetLastError()));
}

void FlushFile(const std::string& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT flushes a link itself, not what it points to.
    Handle file(CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() || !FlushFileBuffers(file.Get()))
        throw PlatformError("Cannot write file \"" + path + "\". " + LastErrorText(GetLastError()));
}

void FlushFiles(std::span<const std::string> paths)
{
    for (const std::string& path : paths)
        FlushFile(path);
}

void FlushFolder(const std::string&) noexcept {}

bool RenameFolderNoReplace(const std::string& from, const std::string& to, std::string& reason, bool& taken) noexcept
{
    try {
        // Without MOVEFILE_REPLACE_EXISTING, the move fails when `to` exists. Write-through
        // returns only once the move is on disk.
        if (MoveFileExW(windows::WideFromAnsi(from).c_str(), windows::WideFromAnsi(to).c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        // Both out-parameters are written only on failure; on success they keep the caller's
        // values.
        taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        reason = LastErrorText(error);
    } catch (...) {
        reason = "out of memory";
    }
    return false;
}

} // namespace vandrel::platform
