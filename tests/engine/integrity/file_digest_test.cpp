// BLAKE3 as built from Debian's C sources, against the official test vectors,
// and whole-file hashing with the job's tick.

#include "engine/integrity/file_digest.h"
#include "engine/platform/detached_work.h"
#include "engine/integrity/followed_digest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vandrel {
namespace {

using test::TempDir;
using test::WriteFile;

// The official vectors (BLAKE3-team/BLAKE3, test_vectors/test_vectors.json;
// Debian's package leaves that file out): the input is the repeating bytes
// 0, 1, ..., 250, and a digest is the first 32 bytes of the "hash" output.
struct Vector {
    std::size_t inputLength;
    const char* digest;
};
constexpr Vector kOfficialVectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
    {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
    {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
    {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
    {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
};

std::string VectorInput(std::size_t length)
{
    std::string input(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        input[i] = static_cast<char>(i % 251);
    return input;
}

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Blake3, MatchesTheOfficialVectorsInMemoryAndFromFiles)
{
    TempDir files;
    for (const Vector& vector : kOfficialVectors) {
        const std::string input = VectorInput(vector.inputLength);
        EXPECT_EQ(DigestHex(Blake3Of(Bytes(input))), vector.digest) << vector.inputLength;
        const std::string path = files / ("v" + std::to_string(vector.inputLength));
        WriteFile(path, input);
        const std::string paths[1] = {path};
        const auto digests = HashFiles(paths, {});
        ASSERT_TRUE(digests);
        EXPECT_EQ((*digests)[0].digest, vector.digest) << vector.inputLength;
    }
}

TEST(Blake3, FilesHashedTogetherGetTheirOwnDigestsAcrossManyReads)
{
    TempDir files;
    // Bigger than one read, and not a whole number of them.
    const std::string large = test::RandomBytes((3 << 20) + 12345, 1);
    const std::string small = test::RandomBytes(1000, 2);
    const std::string paths[3] = {files / "large.bin", files / "small.bin", files / "missing.bin"};
    WriteFile(paths[0], large);
    WriteFile(paths[1], small);
    const auto digests = HashFiles(paths, {});
    ASSERT_TRUE(digests);
    EXPECT_EQ((*digests)[0].digest, DigestHex(Blake3Of(Bytes(large))));
    EXPECT_EQ((*digests)[1].digest, DigestHex(Blake3Of(Bytes(small))));
    EXPECT_EQ((*digests)[2].digest, std::nullopt) << "a file that cannot be read has no digest";
    EXPECT_EQ((*digests)[2].stamp, std::nullopt);
    // The stamps are those of the files as they stand, read on their descriptors.
    EXPECT_EQ((*digests)[0].stamp, platform::StampOfFile(paths[0]));
    EXPECT_EQ((*digests)[1].stamp, platform::StampOfFile(paths[1]));
    ASSERT_TRUE((*digests)[0].stamp);
    EXPECT_EQ((*digests)[0].stamp->size, large.size());
    EXPECT_NE((*digests)[0].stamp->file, (*digests)[1].stamp->file);
}

// A sparse file: long to hash, nothing on the disk.
std::string SparseFile(const TempDir& files, const std::string& name, std::uint64_t size)
{
    const std::string path = files / name;
    WriteFile(path, "");
    std::filesystem::resize_file(path, size);
    return path;
}

// The tick waits for the event it needs (bytes read), never for a time, and
// once it has stopped the work it is called no more.
TEST(Blake3, TheTickSeesTheBytesReadAndCanStopTheWork)
{
    TempDir files;
    const std::string paths[1] = {SparseFile(files, "big.bin", std::uint64_t{4} << 30)};
    std::uint64_t lastSeen = 0;
    int ticks = 0;
    int ticksAfterStop = 0;
    const auto digests = HashFiles(
        paths,
        [&](platform::RunningProcesses& running) {
            if (running.Stopped()) {
                ++ticksAfterStop;
                return;
            }
            ++ticks;
            platform::IoTotals sample = running.SampleIo();
            EXPECT_GE(sample.bytesRead, lastSeen);
            EXPECT_EQ(sample.bytesWritten, 7u) << "the base is part of every sample";
            while (sample.bytesRead == 1000)
                sample = running.SampleIo();
            lastSeen = sample.bytesRead;
            running.Stop();
        },
        platform::IoTotals{1000, 7});
    EXPECT_EQ(digests, std::nullopt);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(ticksAfterStop, 0) << "the tick came again after it had stopped the work";
    EXPECT_GT(lastSeen, 1000u);
}

// What is not a regular file is never waited on: a FIFO without a writer, a
// socket or a device answers at once with neither digest nor stamp.
TEST(Blake3, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo)
{
    TempDir files;
    const std::string fifo = files / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The numbers of /dev/null: opening it would do no harm, but it is not even opened.
    const std::string device = files / "device";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    const std::string socketPath = files / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string paths[4] = {fifo, device, socketPath, files / "folder"};
    std::filesystem::create_directory(paths[3]);
    const auto hashed = HashFiles(paths, {});
    ::close(listening);
    ASSERT_TRUE(hashed);
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ((*hashed)[i], HashedFile{}) << paths[i];
        EXPECT_EQ(platform::StampOfFile(paths[i]), std::nullopt) << paths[i];
        EXPECT_TRUE(i == 3 || platform::IsSpecialFile(paths[i])) << paths[i];
    }
    EXPECT_FALSE(platform::IsSpecialFile(paths[3])) << "a folder is no special file";
}

// Bytes read while the file was being written are no digest of any file: the
// digest is withheld, and the stamp from before tells the job it changed.
TEST(Blake3, AFileWrittenWhileItIsHashedGetsNoDigest)
{
    TempDir files;
    const std::string paths[1] = {SparseFile(files, "growing.bin", std::uint64_t{1} << 30)};
    const std::optional<platform::FileStamp> before = platform::StampOfFile(paths[0]);
    bool written = false;
    const auto hashed = HashFiles(paths, [&](platform::RunningProcesses& running) {
        if (written)
            return;
        // Once the reading has begun, one byte is added at the end.
        while (running.SampleIo().bytesRead == 0) {
        }
        std::FILE* file = std::fopen(paths[0].c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputc('x', file);
        std::fclose(file);
        written = true;
    });
    ASSERT_TRUE(hashed);
    ASSERT_TRUE(written) << "the hashing ended before the first tick";
    EXPECT_EQ((*hashed)[0].digest, std::nullopt);
    EXPECT_EQ((*hashed)[0].stamp, before);
    EXPECT_NE(platform::StampOfFile(paths[0]), before);
}

// The file a job wrote is read through the descriptor held since its
// creation: another file put under its name changes nothing.
TEST(Blake3, AHeldFileIsHashedThroughItsDescriptorNeverByItsName)
{
    TempDir files;
    std::string reason;
    std::optional<platform::FileBeside> held = platform::CreateFileBeside(files / "out.iso", reason);
    ASSERT_TRUE(held) << reason;
    const std::string bytes = test::RandomBytes((1 << 20) + 77, 3);
    ASSERT_EQ(::pwrite(static_cast<int>(held->file), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    // Someone replaces the name beside the output with a file of their own.
    WriteFile(files / "planted", "planted");
    std::filesystem::rename(files / "planted", held->path);

    const std::optional<HashedFile> hashed = HashHeldFile(*held, {});
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->digest, DigestHex(Blake3Of(Bytes(bytes))));
    ASSERT_TRUE(hashed->stamp);
    EXPECT_EQ(hashed->stamp->size, bytes.size());

    // A read that fails gives no digest.
    FailHeldFileReadsForTests(true);
    const std::optional<HashedFile> failed = HashHeldFile(*held, {});
    FailHeldFileReadsForTests(false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->digest, std::nullopt);

    platform::DeleteFileQuietly(held->path);
    platform::CloseFileBeside(*held);
}

// A file another process is writing is hashed behind the writer: what was
// written before the writer ended is read while it runs, the rest after.
TEST(Blake3, AHeldFileIsFollowedAsItGrows)
{
    TempDir files;
    std::string reason;
    std::optional<platform::FileBeside> held = platform::CreateFileBeside(files / "out.iso", reason);
    ASSERT_TRUE(held) << reason;
    const std::string first = test::RandomBytes((3 << 20) + 5, 4);
    const std::string second = test::RandomBytes(12345, 5);
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
    const std::shared_ptr<FollowedDigest> followed = FollowHeldFile(*held, *work);

    ASSERT_EQ(::pwrite(static_cast<int>(held->file), first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    // The first part is read while the writer is still at work.
    while (work->SampleIo().bytesRead < first.size())
        std::this_thread::yield();
    EXPECT_FALSE(work->Done()) << "it waits for more until the writer has ended";
    ASSERT_EQ(::pwrite(static_cast<int>(held->file), second.data(), second.size(), first.size()),
              static_cast<ssize_t>(second.size()));
    followed->WriterEnded();
    ASSERT_TRUE(work->Await({}));
    EXPECT_EQ(followed->Digest(), DigestHex(Blake3Of(Bytes(first + second))));

    // A read that fails gives no digest, and no wait for a writer.
    FailHeldFileReadsForTests(true);
    const std::shared_ptr<DetachedWork> failing = DetachedWork::Create();
    const std::shared_ptr<FollowedDigest> failed = FollowHeldFile(*held, *failing);
    FailHeldFileReadsForTests(false);
    ASSERT_TRUE(failing->Await({}));
    EXPECT_EQ(failed->Digest(), std::nullopt);

    platform::DeleteFileQuietly(held->path);
    platform::CloseFileBeside(*held);
}

} // namespace
} // namespace vandrel
