/*
 * Writes and reads a patch set's zip through minizip, with minizip's file I/O replaced by
 * callbacks over a Stream that each class owns. The callbacks recover that Stream from minizip's
 * opaque handle. The writer's Stream writes at offsets into a borrowed FileBeside and tracks
 * position, furthest end and a failure flag. The reader's Stream reads at offsets through a
 * FileReader. A writer calls AddText or AddFile once per member, then Finish. Open checks every
 * entry before any member is read and records each name's directory position, so ReadText and
 * Extract jump straight to a member.
 */
#include "engine/sets/set_archive.h"

#include "engine/platform/files.h"
#include "engine/platform/folder_outputs.h"

#include <fstream>
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace vandrel::sets {
namespace {

// Names in UTF-8 (the zip's language encoding flag).
constexpr uLong kUtf8Names = 1u << 11;
// A member of this size or larger needs Zip64 fields.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;
// A 1 MiB buffer used for every copy into and out of the archive.
constexpr std::size_t kCopyBlock = 1 << 20;

} // namespace

// The writer's file: where minizip is, and whether a write failed.
struct SetArchiveWriter::Stream {
    // Borrowed, not owned; every write goes through it at `position`.
    const platform::FileBeside* file = nullptr;
    std::uint64_t position = 0;
    // The furthest byte written so far; SEEK_END is measured from here.
    std::uint64_t end = 0;
    // Set on the first failed write; zerror_file reports it, and Begin, each add and Finish check
    // it.
    bool failed = false;
};

// The reader's file, read at offsets.
struct SetArchiveReader::Stream {
    explicit Stream(const std::string& path) : reader(path) {}
    platform::FileReader reader;
    std::uint64_t position = 0;
    bool failed = false;
};

namespace {

// Recovers the Stream that minizip hands back as its file handle.
template <class S>
S& StreamOf(voidpf stream)
{
    return *static_cast<S*>(stream);
}

template <class S>
ZPOS64_T Tell(voidpf, voidpf stream)
{
    return StreamOf<S>(stream).position;
}

// The seek is shared by both classes; only the file's end differs between them, so the end is
// passed in. An unknown origin returns -1, which minizip takes as a failed seek.
template <class S>
long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin, std::uint64_t end)
{
    S& s = StreamOf<S>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: s.position = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: s.position += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: s.position = end + offset; break;
    default: return -1;
    }
    return 0;
}

zlib_filefunc64_def WriterFunctions(void* stream)
{
    using Stream = SetArchiveWriter::Stream;
    zlib_filefunc64_def functions{};
    functions.opaque = stream;
    // Open ignores the name passed to zipOpen2_64 or unzOpen2_64 and returns the opaque Stream as
    // the file.
    functions.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    // The writer never reads, so a read returns 0 bytes.
    functions.zread_file = [](voidpf, voidpf, void*, uLong) -> uLong { return 0; };
    functions.zwrite_file = [](voidpf, voidpf stream, const void* buffer, uLong size) -> uLong {
        Stream& s = StreamOf<Stream>(stream);
        // A failed write marks the stream and returns 0, which minizip sees as a short write.
        if (!platform::WriteFileBesideAt(*s.file, s.position, {static_cast<const char*>(buffer), size})) {
            s.failed = true;
            return 0;
        }
        s.position += size;
        // `end` keeps the furthest byte, so seeking back to rewrite an earlier header does not
        // shrink the end that SEEK_END uses.
        s.end = std::max(s.end, s.position);
        return size;
    };
    functions.ztell64_file = Tell<Stream>;
    functions.zseek64_file = [](voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) -> long {
        return Seek<Stream>(opaque, stream, offset, origin, StreamOf<Stream>(stream).end);
    };
    // Closing does nothing, because the file belongs to the caller.
    functions.zclose_file = [](voidpf, voidpf) -> int { return 0; };
    functions.zerror_file = [](voidpf, voidpf stream) -> int { return StreamOf<Stream>(stream).failed ? 1 : 0; };
    return functions;
}

zlib_filefunc64_def ReaderFunctions(void* stream)
{
    using Stream = SetArchiveReader::Stream;
    zlib_filefunc64_def functions{};
    functions.opaque = stream;
    functions.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
        Stream& s = StreamOf<Stream>(stream);
        // ReadInto may return fewer bytes than asked, near the file's end; nullopt marks the
        // stream as failed.
        const std::optional<std::size_t> got = s.reader.ReadInto(s.position, {static_cast<char*>(buffer), size});
        if (!got) {
            s.failed = true;
            return 0;
        }
        s.position += *got;
        return static_cast<uLong>(*got);
    };
    functions.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
    functions.ztell64_file = Tell<Stream>;
    functions.zseek64_file = [](voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) -> long {
        // SEEK_END counts from the file's size, which is how minizip finds the
        // end-of-central-directory record.
        return Seek<Stream>(opaque, stream, offset, origin, StreamOf<Stream>(stream).reader.Size());
    };
    functions.zclose_file = [](voidpf, voidpf) -> int { return 0; };
    functions.zerror_file = [](voidpf, voidpf stream) -> int { return StreamOf<Stream>(stream).failed ? 1 : 0; };
    return functions;
}

} // namespace

SetArchiveWriter::SetArchiveWriter(const platform::FileBeside& file) : m_stream(std::make_unique<Stream>())
{
    m_stream->file = &file;
    zlib_filefunc64_def functions = WriterFunctions(m_stream.get());
    // APPEND_STATUS_CREATE starts a new archive at offset 0. A null m_zip makes every later call
    // return false.
    m_zip = zipOpen2_64("set", APPEND_STATUS_CREATE, nullptr, &functions);
}

SetArchiveWriter::~SetArchiveWriter()
{
    // Closes an archive on which Finish was never called, for example after a failed add; the
    // result is ignored.
    if (m_zip != nullptr)
        zipClose(m_zip, nullptr);
}

bool SetArchiveWriter::Begin(const std::string& name, std::uint64_t size)
{
    // Refuses once a write has failed, since the archive's bytes are then incomplete.
    if (m_zip == nullptr || m_stream->failed)
        return false;
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1;  // 1980-01-01: a set made twice from the same files is the same bytes
    info.tmz_date.tm_year = 1980;
    // A member that passes 4 GiB needs Zip64 from its local header on.
    const int zip64 = size >= kZip32Limit ? 1 : 0;
    // Method 0 and level 0 store the member as is, and the null password means no encryption. The
    // window, memory level and strategy would matter only for deflate.
    return zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                   -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0x031E /* Unix, 3.0 */,
                                   kUtf8Names, zip64) == ZIP_OK;
}

bool SetArchiveWriter::AddText(const std::string& name, const std::string& text)
{
    if (!Begin(name, text.size()))
        return false;
    const bool written = zipWriteInFileInZip(m_zip, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
    // The entry is closed before the write is judged. The add succeeds only if the write, the
    // close and the stream all succeeded.
    return zipCloseFileInZip(m_zip) == ZIP_OK && written && !m_stream->failed;
}

bool SetArchiveWriter::AddFile(const std::string& name, const std::filesystem::path& from)
{
    std::ifstream in(from, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(from, error);
    // The size is taken from the file system before reading; here it only decides whether Zip64 is
    // needed from the local header on.
    if (!in || error || !Begin(name, size))
        return false;
    std::vector<char> buffer(kCopyBlock);
    bool written = true;
    while (written && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // gcount is at most kCopyBlock, 1 MiB, so narrowing it to unsigned loses nothing.
        const auto got = static_cast<unsigned>(in.gcount());
        if (got > 0)
            written = zipWriteInFileInZip(m_zip, buffer.data(), got) == ZIP_OK;
    }
    // The loop also ends on a read error; eof confirms that the whole file was read rather than
    // cut off midway.
    written = written && in.eof();
    return zipCloseFileInZip(m_zip) == ZIP_OK && written && !m_stream->failed;
}

bool SetArchiveWriter::Finish()
{
    if (m_zip == nullptr)
        return false;
    const bool closed = zipClose(m_zip, nullptr) == ZIP_OK;
    // Cleared so that the destructor does not close the archive a second time.
    m_zip = nullptr;
    return closed && !m_stream->failed;
}

std::variant<std::unique_ptr<SetArchiveReader>, std::string> SetArchiveReader::Open(const std::string& path)
{
    // Uses new rather than make_unique, because the constructor is private.
    std::unique_ptr<SetArchiveReader> archive(new SetArchiveReader());
    archive->m_stream = std::make_unique<Stream>(path);
    if (!archive->m_stream->reader.IsOpen())
        return std::string("cannot be opened");
    zlib_filefunc64_def functions = ReaderFunctions(archive->m_stream.get());
    // Null when no end-of-central-directory record can be found, as in a file that is not a zip or
    // is cut short.
    archive->m_zip = unzOpen2_64("set", &functions);
    if (archive->m_zip == nullptr)
        return std::string("no zip archive, or cut short");
    const std::uint64_t archiveSize = archive->m_stream->reader.Size();
    for (int at = unzGoToFirstFile(archive->m_zip); at == UNZ_OK; at = unzGoToNextFile(archive->m_zip)) {
        unz_file_info64 info{};
        char name[4096];
        // size_filename is the name's full length; a name of 4096 bytes or more would not fit with
        // its terminator, so it is refused.
        if (unzGetCurrentFileInfo64(archive->m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof name)
            return std::string("a member's entry is damaged");
        // Only stored members (method 0) that are not encrypted (flag bit 0 clear) are accepted.
        if (info.compression_method != 0 || (info.flag & 1) != 0)
            return std::string("a member is compressed or encrypted");
        // A stored member's two sizes must agree, and neither may exceed the whole file; a member
        // stating 10 GiB inside a 1 MiB file is refused before anything is read.
        if (info.compressed_size != info.uncompressed_size || info.compressed_size > archiveSize)
            return std::string("a member's stated size is past the archive's");
        archive->m_entries.push_back({std::string(name, info.size_filename), info.uncompressed_size});
        unz64_file_pos position{};
        if (unzGetFilePos64(archive->m_zip, &position) != UNZ_OK)
            return std::string("a member's entry is damaged");
        // emplace keeps the first position of a repeated name; later entries with that name still
        // appear in m_entries.
        archive->m_positions.emplace(archive->m_entries.back().name,
                                     std::pair{position.pos_in_zip_directory, position.num_of_file});
    }
    return archive;
}

SetArchiveReader::~SetArchiveReader()
{
    if (m_zip != nullptr)
        unzClose(m_zip);
}

bool SetArchiveReader::Select(const std::string& name)
{
    const auto at = m_positions.find(name);
    if (at == m_positions.end())
        return false;
    unz64_file_pos position{at->second.first, at->second.second};
    // Goes straight to the recorded directory entry, then opens the member for reading.
    return unzGoToFilePos64(m_zip, &position) == UNZ_OK && unzOpenCurrentFile(m_zip) == UNZ_OK;
}

std::optional<std::string> SetArchiveReader::ReadText(const std::string& name, std::size_t most)
{
    if (!Select(name))
        return std::nullopt;
    std::string text;
    std::vector<char> buffer(kCopyBlock);
    int got = 0;
    // unzReadCurrentFile returns the bytes read, 0 at the member's end, and a negative value on an
    // error, including a CRC mismatch at the end.
    while ((got = unzReadCurrentFile(m_zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        // Leaving here with got > 0 marks the member as too large: with `most` at 64 KiB, a 1 MiB
        // member stops at its first block.
        if (text.size() + static_cast<std::size_t>(got) > most)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const bool whole = got == 0;
    // && binds before ?:, so the text is returned only when the close succeeded and the read ran
    // to its end.
    return unzCloseCurrentFile(m_zip) == UNZ_OK && whole ? std::optional(text) : std::nullopt;
}

bool SetArchiveReader::Extract(const std::string& name, const std::filesystem::path& to)
{
    if (!Select(name))
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(kCopyBlock);
    int got = 0;
    // The loop also stops on a write error; got then stays positive, and the extract fails.
    while (out && (got = unzReadCurrentFile(m_zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        out.write(buffer.data(), got);
    // Flushing first makes write errors still sitting in the buffer show in out's state.
    out.flush();
    const bool whole = got == 0 && static_cast<bool>(out);
    // The close runs even after a failed copy, so the member is released either way.
    return unzCloseCurrentFile(m_zip) == UNZ_OK && whole;
}

} // namespace vandrel::sets
