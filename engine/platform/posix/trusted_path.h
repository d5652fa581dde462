#pragma once
// Following a path from / down, one folder at a time, and trusting what it
// names only when nobody but this user or the administrator could make it
// name something else: every folder on the way (and, for a link, the folder
// that holds it and every folder on the way to where it leads) is owned by
// one of them and writable by neither group nor others, unless the sticky
// bit keeps others to their own entries. OpenSSH's StrictModes asks the same
// of the folders above a user's keys.

#include <optional>
#include <string>
#include <sys/stat.h>

namespace vandrel::posix {

// True when nobody but this user or the administrator can change what lies
// in the folder. The sticky bit counts only where `stickyIsEnough`; it never
// binds the folder's owner, hence the owner check first.
bool OnlyOwnerChanges(const struct stat& folder, bool stickyIsEnough) noexcept;

// Opens the folder `path` names (absolute, or taken from the current folder),
// links followed, when every folder on the way passes. Returns its descriptor,
// or -1 with errno set: EPERM when a folder on the way could be changed by
// someone else, otherwise the error of the step that failed (ENOENT, ENOTDIR,
// ELOOP...).
int OpenTrustedFolder(const std::string& path) noexcept;

// What a check of a program to run found.
struct CheckedProgram {
    enum class Kind { Trusted, Missing, Untrusted };
    Kind kind = Kind::Untrusted;
    // Trusted: the program's own absolute path, every link resolved, which
    // names the checked file for as long as only this user and the
    // administrator change things.
    std::string path;
};

// Checks `path` as a program to run: every folder from / down to the folder
// that holds its name, and, through each link, down to the file it leads to,
// must pass; so must the folder that directly holds the name and the one that
// holds the file, without the sticky bit's allowance (anyone could have put a
// name there); and the file must be a regular file owned by this user or the
// administrator that neither group nor others may write to. Missing: a name
// on the way is absent from a folder that passed, where nobody else can put
// one either.
CheckedProgram CheckProgram(const std::string& path);

} // namespace vandrel::posix
