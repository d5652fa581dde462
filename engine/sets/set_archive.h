#pragma once
// A patch set's zip, through zlib's minizip: members stored uncompressed
// (they are patches, compressed already), names in UTF-8, Zip64 where a
// member or the archive passes 4 GiB. The writer writes into the held file
// the set takes its name from; the reader checks what the archive states
// before anything is read from it.

#include "engine/platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::sets {

class SetArchiveWriter final {
public:
    // Starts an archive in `file`, which must stay open until Finish.
    explicit SetArchiveWriter(const platform::FileBeside& file);
    ~SetArchiveWriter();
    SetArchiveWriter(const SetArchiveWriter&) = delete;
    SetArchiveWriter& operator=(const SetArchiveWriter&) = delete;

    // Each false on a failure to write; the archive is then unusable.
    bool AddText(const std::string& name, const std::string& text);
    bool AddFile(const std::string& name, const std::filesystem::path& from);
    // Writes the central directory.
    bool Finish();

    struct Stream;  // the file as minizip sees it

private:
    bool Begin(const std::string& name, std::uint64_t size);
    std::unique_ptr<Stream> m_stream;
    void* m_zip = nullptr;
};

struct ArchiveEntry {
    std::string name;
    std::uint64_t size = 0;
};

class SetArchiveReader final {
public:
    // The archive at `path` (read by name; the caller has checked it is a
    // regular file), or why it cannot be read as a set: cut short, no zip,
    // compressed or encrypted members, sizes past the archive's own.
    static std::variant<std::unique_ptr<SetArchiveReader>, std::string> Open(const std::string& path);
    ~SetArchiveReader();

    const std::vector<ArchiveEntry>& Entries() const { return m_entries; }
    // A member's bytes, up to `most`; nullopt when missing, larger, or damaged.
    std::optional<std::string> ReadText(const std::string& name, std::size_t most);
    // Writes a member into the new file `to`, checking its CRC; false on any failure.
    bool Extract(const std::string& name, const std::filesystem::path& to);

    struct Stream;  // the file as minizip sees it

private:
    SetArchiveReader() = default;
    bool Select(const std::string& name);
    std::unique_ptr<Stream> m_stream;
    void* m_zip = nullptr;
    std::vector<ArchiveEntry> m_entries;
    // Where each name's entry lies (the first of a name): finding a member
    // by a walk from the start would cost a set of n members n² reads.
    std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_positions;
};

} // namespace vandrel::sets
