#pragma once
// A record of every entry below a folder (type, mode, owner, size, content
// hash or link target), taken without following links and without any path
// length limit, so that two records show exactly what a run changed.

#include <map>
#include <string>

namespace vandrel::reliability {

// Relative path -> fingerprint. The folder itself is not an entry.
using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const std::string& folder);

// Content fingerprint of one file. Files over 256 MiB (the sparse ones) are
// sampled: size, modification time and a hash of spread-out blocks.
std::string FileFingerprint(const std::string& path);

// Removes a tree of any depth (paths longer than PATH_MAX included).
void RemoveTree(const std::string& folder);

} // namespace vandrel::reliability
