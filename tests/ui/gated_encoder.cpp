// Stands in for the encoder and waits until the file named by
// GATED_ENCODER_GATE exists, then ends with status 0. Making a patch (-e), it
// writes the first bytes of a VCDIFF stream to its output (the last
// argument), as the real encoder does, then "FAKE" and the target's bytes;
// decoding (-d) such a patch, it writes those bytes back, so that the made
// patch's trial rebuilds the target and the job counts as a success.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

std::string ReadWhole(const char* path)
{
    std::string bytes;
    if (std::FILE* in = std::fopen(path, "rb")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, got);
        std::fclose(in);
    }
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
    const char* gate = std::getenv("GATED_ENCODER_GATE");
    while (gate && ::access(gate, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool encoding = false, decoding = false;
    for (int i = 1; i < argc; ++i) {
        encoding = encoding || std::string_view(argv[i]) == "-e";
        decoding = decoding || std::string_view(argv[i]) == "-d";
    }
    const std::string start("\xD6\xC3\xC4\0" "FAKE", 8);
    if (encoding && argc > 2)
        WriteWhole(argv[argc - 1], start + ReadWhole(argv[argc - 2]));
    if (decoding && argc > 3) {
        const std::string patch = ReadWhole(argv[argc - 2]);
        if (patch.starts_with(start))
            WriteWhole(argv[argc - 1], patch.substr(start.size()));
    }
    return 0;
}
