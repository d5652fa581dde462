// BLAKE3 as built from Debian's C sources, against the official test vectors,
// and whole-file hashing with the job's tick.

#include "engine/file_digest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vandrel {
namespace {

using test::TempDir;
using test::WriteFile;

// The official vectors (BLAKE3-team/BLAKE3, test_vectors/test_vectors.json;
// Debian's package leaves that file out): the input is the repeating bytes
// 0, 1, ..., 250, and a digest is the first 32 bytes of the "hash" output.
struct Vector {
    // Length of the input built by VectorInput.
    std::size_t inputLength;
    // Expected digest as lowercase hex.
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

// Byte i is i mod 251, so the input runs 0..250 and repeats. For example, index 251 is 0 and index
// 252 is 1.
std::string VectorInput(std::size_t length)
{
    std::string input(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        input[i] = static_cast<char>(i % 251);
    return input;
}

std::span<const unsigned char> Bytes(const std::string& text)
{
    // Views the string's bytes as unsigned char without copying. The span is valid only while the
    // string lives and is unchanged.
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Blake3, MatchesTheOfficialVectorsInMemoryAndFromFiles)
{
    TempDir files;
    // Lengths at and just past multiples of 1024, the BLAKE3 chunk size, test the edges between
    // chunks. Each vector is checked both in memory and through a file.
    for (const Vector& vector : kOfficialVectors) {
        const std::string input = VectorInput(vector.inputLength);
        EXPECT_EQ(DigestHex(Blake3Of(Bytes(input))), vector.digest) << vector.inputLength;
        const std::string path = files / ("v" + std::to_string(vector.inputLength));
        WriteFile(path, input);
        // A one-element array serves as the range of paths that HashFiles takes.
        const std::string paths[1] = {path};
        // The empty second argument means no tick. The result is an optional holding one optional
        // hex digest per path, in path order.
        const auto digests = HashFiles(paths, {});
        ASSERT_TRUE(digests);
        EXPECT_EQ((*digests)[0], vector.digest) << vector.inputLength;
    }
}

TEST(Blake3, FilesHashedTogetherGetTheirOwnDigestsAcrossManyReads)
{
    TempDir files;
    // Bigger than one read, and not a whole number of them.
    const std::string large = test::RandomBytes((3 << 20) + 12345, 1);
    const std::string small = test::RandomBytes(1000, 2);
    // missing.bin is never written.
    const std::string paths[3] = {files / "large.bin", files / "small.bin", files / "missing.bin"};
    WriteFile(paths[0], large);
    WriteFile(paths[1], small);
    const auto digests = HashFiles(paths, {});
    ASSERT_TRUE(digests);
    EXPECT_EQ((*digests)[0], DigestHex(Blake3Of(Bytes(large))));
    EXPECT_EQ((*digests)[1], DigestHex(Blake3Of(Bytes(small))));
    // One unreadable file leaves only its own slot empty. The call still succeeds, and the other
    // files keep their digests.
    EXPECT_EQ((*digests)[2], std::nullopt) << "a file that cannot be read has no digest";
}

TEST(Blake3, TheTickSeesTheBytesReadAndCanStopTheWork)
{
    TempDir files;
    const std::string path = files / "big.bin";
    // A sparse file: long to hash, nothing on the disk.
    WriteFile(path, "");
    // Extends the empty file to 4 GiB without writing data, so hashing takes many reads and gives
    // the tick time to act.
    std::filesystem::resize_file(path, std::uint64_t{4} << 30);
    const std::string paths[1] = {path};
    std::uint64_t lastSeen = 0;
    int ticks = 0;
    const auto digests = HashFiles(
        paths,
        [&](platform::RunningProcesses& running) {
            // Each tick samples the totals so far. bytesRead must never go down between samples.
            const platform::IoTotals sample = running.SampleIo();
            EXPECT_GE(sample.bytesRead, lastSeen);
            EXPECT_EQ(sample.bytesWritten, 7u) << "the base is part of every sample";
            lastSeen = sample.bytesRead;
            // The work is stopped on the third tick.
            if (++ticks == 3)
                running.Stop();
        },
        platform::IoTotals{1000, 7});
    // Once stopped, HashFiles returns no result at all, not partial digests.
    EXPECT_EQ(digests, std::nullopt);
    EXPECT_EQ(ticks, 3);
    // The last sample holds at least the base's 1000 bytes read.
    EXPECT_GE(lastSeen, 1000u);
}

} // namespace
} // namespace vandrel
