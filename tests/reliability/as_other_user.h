#pragma once
// Running part of a test as another user. The suite runs as root in CI, and
// root reads a mode-000 file and writes into a read-only folder, so those cases
// drop to an unprivileged user in a forked child.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vandrel::reliability {

// The unprivileged user the cases drop to ("nobody").
inline constexpr uid_t kOtherUser = 65534;

// Gives `path` and everything below it to `uid` (links themselves, never their targets).
void GiveTree(const std::string& path, uid_t uid);

// Runs `work` in a forked child that has become `uid` (group too, no
// supplementary groups) and returns the bytes it returned; nullopt when the
// child could not drop its privileges or died.
std::optional<std::string> RunAsUser(uid_t uid, const std::function<std::string()>& work);

// Runs `work` in a forked child that has become `uid`, until the returned
// handle is dropped (the child is then killed and awaited). Null when the
// child could not be started.
std::shared_ptr<void> StartAsUser(uid_t uid, const std::function<void()>& work);

} // namespace vandrel::reliability
