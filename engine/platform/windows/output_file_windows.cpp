// The temporary output on Windows: created beside the output and held by one
// handle from its creation to its move, which shares reading only: no one
// else can write, delete or rename it. The job's programs write it through a
// copy of that handle given to them as their standard output; the checks, the
// flush, the move and the removal go through the handle itself. Noted by its
// file ID so that a later start removes it should this process end first.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/paths.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>

#include <charconv>
#include <string_view>
#include <vector>

namespace vandrel::platform {
using namespace detail;
namespace {

// Random bytes from the system's generator. bcrypt.dll is no KnownDLL:
// imported statically it would be looked for beside the program first, before
// any code of ours could restrict the search, so a bcrypt.dll planted in the
// Downloads folder would run. It is loaded here from the system folder only.
bool SystemRandom(unsigned char* bytes, ULONG count)
{
    using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    static const GenRandom generate = [] {
        const HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return bcrypt ? reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptGenRandom")))
                      : nullptr;
    }();
    return generate && BCRYPT_SUCCESS(generate(nullptr, bytes, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}


constexpr std::wstring_view kTag = L".vandrel-";
constexpr std::wstring_view kExtension = L".tmp";
constexpr std::size_t kRandomLength = 6;

// The name of the file beside one named `name`, without its random part.
// NTFS takes names of at most 255 UTF-16 units. A name that fits keeps
// fitting; one that is already too long fails as the encoder's own open would.
std::wstring NameBeside(std::wstring name)
{
    constexpr std::size_t kLongestName = 255;
    const std::size_t added = kTag.size() + kRandomLength + kExtension.size();
    if (name.size() <= kLongestName && name.size() + added > kLongestName)
        name.resize(kLongestName - added);
    return name + std::wstring(kTag);
}

std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    return length == 0 || length >= buffer.size() ? path : std::wstring(buffer.data(), length);
}

// The NT form of a full path, which a rename by handle takes.
std::wstring NtPath(const std::wstring& full)
{
    if (full.starts_with(L"\\\\?\\"))
        return L"\\??\\" + full.substr(4);
    if (full.starts_with(L"\\\\"))
        return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

std::string CannotSave(const std::string& to, DWORD error)
{
    return "Cannot save the file \"" + to + "\". " + LastErrorText(error);
}

// Renames the file open as `file` (with delete access) to `to`.
bool RenameByHandle(HANDLE file, const std::string& to, bool replace)
{
    const std::wstring target = NtPath(FullPath(windows::WideFromAnsi(to)));
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(target.begin(), target.end(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// Removes the file open as `file` (with delete access) once it is closed.
bool MarkForDeletion(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Opens `path` (never through a link) for deleting it, when it is the regular
// file `id`; nothing when it is anything else.
HANDLE OpenToDeleteIfSameFile(const std::wstring& path, const FileId& id)
{
    Handle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !IsRegularFile(file.Get(), info) || !(IdOf(info) == id))
        return INVALID_HANDLE_VALUE;
    return file.Release();
}

// Gives `to` (open with WRITE_DAC) the permissions of `from` (open with
// READ_CONTROL): its access list, inherited from the folder or not as that
// one's is. A disk that keeps no permissions (FAT) has none to pass on.
void TakePermissions(HANDLE from, HANDLE to, const std::string& output)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                  &descriptor);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return;
    if (error != ERROR_SUCCESS)
        throw PlatformError(CannotSave(output, error));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                        ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = acl == nullptr ? ERROR_SUCCESS : SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, acl, nullptr);
    LocalFree(descriptor);
    if (error != ERROR_SUCCESS && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)
        throw PlatformError(CannotSave(output, error));
}

} // namespace

namespace detail {

HeldFile* HeldFileOf(const FileBeside& file)
{
    return file.file == -1 ? nullptr : reinterpret_cast<HeldFile*>(file.file);
}

} // namespace detail

std::optional<FileBeside> CreateFileBeside(const std::string& path, std::string& reason,
                                           const RandomNamePart& randomPart)
{
    const std::string folder = FolderPart(path, PathSyntax::Windows);
    const std::wstring name = NameBeside(windows::WideFromAnsi(path.substr(folder.size())));
    constexpr std::wstring_view kAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    DWORD error = NamesADevice(path) ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS;
    // A file that replaces another is the user's alone until it is put in
    // place, where it takes the replaced file's permissions; a new output
    // gets the folder's, as any new file does.
    bool replacing = false;
    {
        Handle existing(OpenForAttributes(path, false));
        BY_HANDLE_FILE_INFORMATION info{};
        replacing = existing.Valid() && IsRegularFile(existing.Get(), info);
    }
    const std::unique_ptr<PrivateSecurity> privateSecurity = replacing ? MakePrivateSecurity() : nullptr;
    if (replacing && !privateSecurity)
        error = GetLastError() != 0 ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        std::wstring candidateName = name;
        if (randomPart) {
            for (const char c : randomPart())
                candidateName += static_cast<wchar_t>(static_cast<unsigned char>(c));
        } else {
            unsigned char random[kRandomLength];
            if (!SystemRandom(random, sizeof random)) {
                error = ERROR_GEN_FAILURE;
                break;
            }
            for (const unsigned char byte : random)
                candidateName += kAlphabet[byte % kAlphabet.size()];
        }
        candidateName += kExtension;
        const std::optional<std::string> ansiName = windows::CodePageFrom(candidateName, CP_ACP);
        if (!ansiName) {
            error = ERROR_INVALID_NAME;
            break;
        }
        const std::string candidate = folder + *ansiName;
        // CREATE_NEW fails on any entry of that name, a link included, so
        // nothing is ever written through one. The handle is the only one
        // that may write or delete the file until it is moved or removed: it
        // shares reading alone, so no one else can open the file to write,
        // rename or delete it, before the job, during it or after it.
        const std::wstring wide = windows::WideFromAnsi(candidate);
        Handle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, FILE_SHARE_READ,
                                replacing ? &privateSecurity->attributes : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (!file.Valid()) {
            error = GetLastError();
            continue;
        }
        const std::optional<FileId> id = IdOfHandle(file.Get());
        if (!id) {
            error = GetLastError();
            MarkForDeletion(file.Get());
            break;
        }
        auto* held = new HeldFile{file.Release(), *id, FullPath(wide)};
        FileBeside made;
        made.path = candidate;
        // Empty names: the job's programs reach the file as their standard
        // output (or input), never by its name.
        made.writerName.clear();
        made.readerName.clear();
        made.file = reinterpret_cast<std::intptr_t>(held);
        return made;
    }
    reason = EncoderReasonText(error);
    return std::nullopt;
}

bool RoomForFileBeside(const std::string& path) noexcept
{
    try {
        // The encoder and the decoders that open the output later take it
        // by its name with the ANSI API, which takes full paths of fewer
        // than MAX_PATH characters.
        const std::string folder = FolderPart(path, PathSyntax::Windows);
        const std::wstring name = NameBeside(windows::WideFromAnsi(path.substr(folder.size()))) +
                                  std::wstring(kRandomLength, L'X') + std::wstring(kExtension);
        return FullPath(windows::WideFromAnsi(folder) + name).size() < MAX_PATH;
    } catch (...) {
        return false;
    }
}

void PutFileInPlace(const FileBeside& file, const std::string& to, const std::optional<FileStamp>& replacing)
{
    HeldFile* held = HeldFileOf(file);
    if (held == nullptr || held->handle == INVALID_HANDLE_VALUE)
        throw PlatformError(CannotSave(to, ERROR_INVALID_HANDLE));
    // The data is on the disk before the name points to it.
    if (!FlushFileBuffers(held->handle))
        throw PlatformError(CannotSave(to, GetLastError()));
    if (replacing) {
        // Only the file the user agreed to overwrite is replaced, and its
        // permissions pass to the new file first. The look is closed before
        // the rename: Windows replaces no file that is open.
        std::optional<FileId> id;
        {
            Handle existing(OpenForAttributes(to, false, READ_CONTROL));
            if (existing.Valid())
                id = IdOfHandle(existing.Get());
            if (id && id->volume == replacing->device && id->index == replacing->file)
                TakePermissions(existing.Get(), held->handle, to);
        }
        if (!id || id->volume != replacing->device || id->index != replacing->file)
            throw OutputTakenError(CannotSave(to, ERROR_FILE_EXISTS));
    }
    if (!RenameByHandle(held->handle, to, replacing.has_value())) {
        const DWORD error = GetLastError();
        if (!replacing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            throw OutputTakenError(CannotSave(to, error));
        throw PlatformError(CannotSave(to, error));
    }
    // The output is the user's now: nothing of this program holds it.
    CloseHandle(std::exchange(held->handle, INVALID_HANDLE_VALUE));
}

bool RemoveFileBeside(const FileBeside& file) noexcept
{
    HeldFile* held = HeldFileOf(file);
    if (held == nullptr || held->handle == INVALID_HANDLE_VALUE)
        return true;  // put in place, or removed, already
    // The file goes once the last handle on it is closed: a reader of ours
    // that still holds a copy only delays that.
    const bool marked = MarkForDeletion(held->handle);
    CloseHandle(std::exchange(held->handle, INVALID_HANDLE_VALUE));
    return marked;
}

void CloseFileBeside(FileBeside& file) noexcept
{
    HeldFile* held = HeldFileOf(file);
    file.file = -1;
    if (held == nullptr)
        return;
    if (held->handle != INVALID_HANDLE_VALUE)
        CloseHandle(held->handle);
    delete held;
}

void StartWriteBack(const FileBeside& /*file*/) noexcept
{
    // Windows offers no write-back of a range: the flush before the move does it all.
}

FileReader::FileReader(const FileBeside& file) noexcept
{
    const HeldFile* held = HeldFileOf(file);
    HANDLE copy = nullptr;
    if (held == nullptr || held->handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), held->handle, GetCurrentProcess(), &copy, FILE_GENERIC_READ, FALSE, 0))
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsRegularFile(copy, info)) {
        CloseHandle(copy);
        return;
    }
    m_file = reinterpret_cast<std::intptr_t>(copy);
    m_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

void NoteFileBeside(const std::string& notePath, const FileBeside& file)
{
    // The volume's serial number and the file's index, then its full path.
    const HeldFile* held = HeldFileOf(file);
    if (held == nullptr)
        return;
    const std::optional<std::string> path = windows::CodePageFrom(held->fullPath, CP_ACP);
    if (!path)
        return;
    WriteTextFile(notePath, std::to_string(held->id.volume) + ' ' + std::to_string(held->id.index) + "\r\n" + *path +
                                "\r\n");
}

void RemoveNotedFile(const std::string& notePath) noexcept
{
    try {
        const std::optional<std::string> note = ReadFileStart(notePath, 4096);
        if (note) {
            FileId id;
            const char* const end = note->data() + note->size();
            const auto volume = std::from_chars(note->data(), end, id.volume);
            const auto index = volume.ec == std::errc() && volume.ptr != end && *volume.ptr == ' '
                                   ? std::from_chars(volume.ptr + 1, end, id.index)
                                   : std::from_chars_result{end, std::errc::invalid_argument};
            const std::size_t pathStart = index.ec == std::errc() ? note->find("\r\n", index.ptr - note->data()) : std::string::npos;
            const std::size_t pathEnd = pathStart == std::string::npos ? pathStart : note->find("\r\n", pathStart + 2);
            if (pathEnd != std::string::npos) {
                const std::string path = note->substr(pathStart + 2, pathEnd - pathStart - 2);
                Handle file(OpenToDeleteIfSameFile(windows::WideFromAnsi(path), id));
                if (file.Valid())
                    MarkForDeletion(file.Get());
            }
        }
        DeleteFileQuietly(notePath);
    } catch (...) {
    }
}

} // namespace vandrel::platform
