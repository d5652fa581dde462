// Stands in for the encoder and waits until the file named by
// GATED_ENCODER_GATE exists, then ends with status 0. Making a patch (-e), it
// writes the first bytes of a VCDIFF stream to its output (the last
// argument), as the real encoder does, so that the job counts as a success.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    const char* gate = std::getenv("GATED_ENCODER_GATE");
    while (gate && ::access(gate, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool encoding = false;
    for (int i = 1; i < argc; ++i)
        encoding = encoding || std::string_view(argv[i]) == "-e";
    if (encoding && argc > 2) {
        if (std::FILE* out = std::fopen(argv[argc - 1], "wb")) {
            std::fwrite("\xD6\xC3\xC4\0", 1, 4, out);
            std::fclose(out);
        }
    }
    return 0;
}
