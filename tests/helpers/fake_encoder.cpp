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
//                              output when encoding (-e);
//                              "-" writes none. Unset: a real VCDIFF patch
//                              that holds the target's bytes (up to 64 MiB)
//                              as they are (plain_vcdiff.h), which it gives
//                              back when decoding (-d) such a patch: a made
//                              patch's trial then rebuilds the target, as a
//                              real encoder's patch would.
// Its arguments are read as the encoder's: the names after "-s <original>"
// are the input and the output; with "-c" the output is the standard output,
// and with no input name the input is the standard input.

#include "plain_vcdiff.h"

#include <csignal>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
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
    std::FILE* in = path == nullptr ? stdin : std::fopen(path, "rb");
    if (in == nullptr)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= most;)
        bytes.append(buffer, got);
    if (in != stdin)
        std::fclose(in);
    if (bytes.size() > most)
        return std::nullopt;
    return bytes;
}

void WriteWhole(const char* path, const std::string& bytes)
{
    if (std::FILE* out = path == nullptr ? stdout : std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        if (out != stdout)
            std::fclose(out);
        else
            std::fflush(out);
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
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool encoding = false, decoding = false, toStandardOutput = false;
    std::vector<const char*> names;  // after "-s <original>"
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        encoding = encoding || argument == "-e";
        decoding = decoding || argument == "-d";
        toStandardOutput = toStandardOutput || argument == "-c";
        if (argument == "-s" && i + 1 < argc) {
            for (int j = i + 2; j < argc; ++j)
                names.push_back(argv[j]);
            break;
        }
    }
    const char* input = names.size() > 0 ? names[0] : nullptr;
    const char* output = names.size() > 1 && !toStandardOutput ? names[1] : nullptr;
    const bool hasOutput = output != nullptr || toStandardOutput;
    const char* hex = std::getenv("FAKE_ENCODER_OUTPUT_HEX");
    if (decoding && hasOutput) {
        const std::optional<std::string> patch = ReadUpTo(input, 2 * kMostCarried);
        if (const std::optional<std::string> target = patch ? vandrel::test::TargetOfPlainVcdiff(*patch) : std::nullopt)
            WriteWhole(output, *target);
    }
    if (encoding && hasOutput && input != nullptr && !(hex && std::string(hex) == "-")) {
        std::string bytes(vandrel::test::kPlainVcdiffHeader.substr(0, 4));
        if (const std::optional<std::string> target = ReadUpTo(input, kMostCarried))
            bytes = vandrel::test::TargetAsVcdiff(*target);
        if (hex) {
            bytes.clear();
            for (const char* at = hex; at[0] != '\0' && at[1] != '\0'; at += 2)
                bytes += static_cast<char>(std::stoi(std::string(at, 2), nullptr, 16));
        }
        WriteWhole(output, bytes);
    }
    const char* status = std::getenv("FAKE_ENCODER_STATUS");
    return status ? std::atoi(status) : 0;
}
