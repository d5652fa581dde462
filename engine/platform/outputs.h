#pragma once
// The file a job writes beside its output: created private, held, flushed and
// put in the output's place in one step, or removed; noted so that a later
// start can remove what a killed run left.

#include "engine/platform/files.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::platform {

// A new file beside an output that a job writes into. POSIX: the file and
// its folder are held open from their creation on, and every later step (the
// job's writing, the permissions, the final rename or the removal) goes
// through these descriptors, so that whatever is done to the names meanwhile
// redirects nothing. Windows: the file is held by one handle from its
// creation on that lets no one else write, delete or rename it; the job's
// programs get copies of it as their standard output or input, and the
// reading, the flush, the move and the removal go through the handle.
struct FileBeside {
    std::string path;        // spelled like the output's (relative when it is)
    // What a program started by RunJobScript opens it by to write it, and to
    // read it. Empty (Windows): its standard output, or input, is the file.
    std::string writerName;
    std::string readerName;
    std::intptr_t file = -1;    // POSIX: the open file, handed down to the job; Windows: what holds it
    std::intptr_t folder = -1;  // POSIX: the output's folder
};

// The random part of the name of a file beside an output, one per attempt
// (6 characters from [A-Za-z0-9]); empty: the system's random numbers.
using RandomNamePart = std::function<std::string()>;

// Creates a new, empty file in the folder of `path`, named after it with a
// random part and the tag "vandrel" ("out.iso.vandrel-Ab3dE9.tmp"),
// exclusively and never through a link: a name that is taken is passed over.
// A file that will replace an existing regular file is the owner's alone until
// it is put in place; a new output gets the permissions any newly created file
// gets. On failure nullopt, with the system's own English words for the
// reason in `reason`.
std::optional<FileBeside> CreateFileBeside(const std::string& path, std::string& reason,
                                           const RandomNamePart& randomPart = {});

// False when the name of a file beside `path` would be too long for the
// programs that open the output by its name later (Windows: the encoder and
// the stock xdelta3 open files with the ANSI API, which takes full paths
// shorter than MAX_PATH). Always true on Linux.
bool RoomForFileBeside(const std::string& path) noexcept;

// Puts the finished file in place of `to` (in the same folder) in one step,
// once it is flushed to the disk (POSIX: the folder is flushed after the
// rename too, so that the new name survives a power cut).
// `replacing` nullopt: a new output; a file that appeared at `to` meanwhile
// is never replaced. `replacing` set: only the file it stamps (same device and
// file id) is replaced, and its permissions (POSIX: its access ACL as a whole,
// else its permission bits) pass to the new file first. Raises
// OutputTakenError when another file holds `to`, PlatformError when the
// file's own name no longer holds this very file or on any other failure.
void PutFileInPlace(const FileBeside& file, const std::string& to, const std::optional<FileStamp>& replacing);

// Starts writing to the disk what has been written into the file since the
// last call, without waiting for it, so that the flush before the rename
// finds little left to do (Linux; nothing elsewhere). Called while a job runs.
void StartWriteBack(const FileBeside& file) noexcept;

// Called by PutFileInPlace after its last look at the names and right before
// the rename; empty in the program. Tests set it to change the names in that
// very instant, which no other way reaches reliably.
extern std::function<void()> g_beforeOutputRename;

// Removes the file's name when it still holds this very file; never fails.
// False when the name still holds it afterwards (the removal was refused, as
// in a folder made read-only meanwhile): whoever noted the file keeps the
// note, so that a later start can remove it.
bool RemoveFileBeside(const FileBeside& file) noexcept;

// Lets go of what FileBeside holds open. Safe to call more than once.
void CloseFileBeside(FileBeside& file) noexcept;

// Writes a note of the file to `notePath`, so that a later start can remove
// it should this process end before the job does.
void NoteFileBeside(const std::string& notePath, const FileBeside& file);

// Removes the file that the note at `notePath` names when its name still
// holds that very file (same device and inode; Windows: volume serial number
// and file index), then the note; never fails. A file whose removal is
// refused (POSIX: its folder is read-only) keeps its note for a later start.
void RemoveNotedFile(const std::string& notePath) noexcept;

// The words the encoder uses on this system for a reason given in the C
// library's English words ("No such file or directory"): unchanged on Linux;
// on Windows the system's message for the matching error, in the user's
// language, as the encoder prints it. Words with no match come back unchanged.
std::string EncoderReasonWords(std::string_view englishWords);

// True where a reader of ours may keep the file a job writes open while the
// job runs (POSIX: nothing stops its removal then). False on Windows, where
// such a handle would keep a failed job's file from being removed: the file
// is read only once the job has ended well.
bool HeldFileMayBeFollowed() noexcept;

} // namespace vandrel::platform
