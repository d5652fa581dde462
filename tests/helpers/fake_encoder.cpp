// A stand-in encoder for tests: its standard error, its argv record, its exit
// status and the signal that ends it are chosen through the environment.
//   FAKE_ENCODER_STDERR        text written to standard error, as it stands
//   FAKE_ENCODER_STDERR_BYTES  N: N bytes of 'x' lines written as well
//   FAKE_ENCODER_SIGNAL        signal number to end with
//   FAKE_ENCODER_ARGS_FILE     file receiving argv[0..], each followed by NUL
//   FAKE_ENCODER_STATUS        exit status (default 0)
//   FAKE_ENCODER_PROCESS_FILE  file receiving "fds <open descriptors>\nsid <session> pid <pid>\n"
//   FAKE_ENCODER_SLEEP_MS      milliseconds to wait first
//   FAKE_ENCODER_OUTPUT_HEX    bytes in hexadecimal ("D6C3") written to the
//                              output (the last argument) when encoding (-e);
//                              "-" writes none. Unset: a real VCDIFF patch
//                              that holds the target's bytes (up to 64 MiB)
//                              as they are (plain_vcdiff.h), which it gives
//                              back when decoding (-d) such a patch: a made
//                              patch's trial then rebuilds the target, as a
//                              real encoder's patch would.

#include "plain_vcdiff.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>

namespace {

// What the process was started with: its open descriptors and its session.
void RecordProcess(const char* path)
{
    std::string record = "fds";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                record += std::string(" ") + entry->d_name;
        }
        ::closedir(dir);
    }
    record += "\nsid " + std::to_string(::getsid(0)) + " pid " + std::to_string(::getpid()) + "\n";
    if (std::FILE* out = std::fopen(path, "wb")) {
        std::fwrite(record.data(), 1, record.size(), out);
        std::fclose(out);
    }
}

} // namespace
#endif

namespace {

constexpr std::size_t kMostCarried = 64u << 20;

// The whole file when it holds at most `most` bytes.
std::optional<std::string> ReadUpTo(const char* path, std::size_t most)
{
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= most;)
        bytes.append(buffer, got);
    std::fclose(in);
    if (bytes.size() > most)
        return std::nullopt;
    return bytes;
}

void WriteWhole(const char* path, const std::string& bytes)
{
    if (std::FILE* out = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // Only the POSIX tests look at descriptors and sessions.
    if (const char* path = std::getenv("FAKE_ENCODER_PROCESS_FILE"))
        RecordProcess(path);
#endif
    if (const char* wait = std::getenv("FAKE_ENCODER_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
    if (const char* text = std::getenv("FAKE_ENCODER_STDERR"))
        std::fputs(text, stderr);
    if (const char* count = std::getenv("FAKE_ENCODER_STDERR_BYTES")) {
        std::string lines(std::strtoul(count, nullptr, 10), 'x');
        for (std::size_t i = 79; i < lines.size(); i += 80)
            lines[i] = '\n';
        std::fwrite(lines.data(), 1, lines.size(), stderr);
    }
    std::fflush(stderr);

    if (const char* sig = std::getenv("FAKE_ENCODER_SIGNAL")) {
        const int number = std::atoi(sig);
        std::signal(number, SIG_DFL);
        std::raise(number);
    } else if (const char* path = std::getenv("FAKE_ENCODER_ARGS_FILE")) {
        if (std::FILE* out = std::fopen(path, "wb")) {
            for (int i = 0; i < argc; ++i)
                std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, out);
            std::fclose(out);
        }
    }
    bool encoding = false, decoding = false;
    for (int i = 1; i < argc; ++i) {
        encoding = encoding || std::string(argv[i]) == "-e";
        decoding = decoding || std::string(argv[i]) == "-d";
    }
    const char* hex = std::getenv("FAKE_ENCODER_OUTPUT_HEX");
    if (decoding && argc > 3) {
        const std::optional<std::string> patch = ReadUpTo(argv[argc - 2], 2 * kMostCarried);
        if (const std::optional<std::string> target = patch ? vandrel::test::TargetOfPlainVcdiff(*patch) : std::nullopt)
            WriteWhole(argv[argc - 1], *target);
    }
    if (encoding && argc > 2 && !(hex && std::string(hex) == "-")) {
        std::string bytes(vandrel::test::kPlainVcdiffHeader.substr(0, 4));
        if (const std::optional<std::string> target = ReadUpTo(argv[argc - 2], kMostCarried))
            bytes = vandrel::test::TargetAsVcdiff(*target);
        if (hex) {
            bytes.clear();
            for (const char* at = hex; at[0] != '\0' && at[1] != '\0'; at += 2)
                bytes += static_cast<char>(std::stoi(std::string(at, 2), nullptr, 16));
        }
        if (std::FILE* out = std::fopen(argv[argc - 1], "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    const char* status = std::getenv("FAKE_ENCODER_STATUS");
    return status ? std::atoi(status) : 0;
}
