// Stands in for the encoder and waits until the file named by
// GATED_ENCODER_GATE exists, then ends with status 0. Making a patch (-e), it
// writes a real VCDIFF patch that holds the target's bytes to its output
// (the last argument); decoding (-d) such a patch, it writes those bytes
// back. The made patch's trial then rebuilds the target, and the job counts
// as a success.
#include "plain_vcdiff.h"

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
    if (encoding && argc > 2)
        WriteWhole(argv[argc - 1], vandrel::test::TargetAsVcdiff(ReadWhole(argv[argc - 2])));
    if (decoding && argc > 3) {
        if (const auto target = vandrel::test::TargetOfPlainVcdiff(ReadWhole(argv[argc - 2])))
            WriteWhole(argv[argc - 1], *target);
    }
    return 0;
}
