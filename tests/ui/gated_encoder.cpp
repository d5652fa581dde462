// Stands in for the encoder and waits until the file named by
// GATED_ENCODER_GATE exists, then ends with status 0 and no output.
#include <cstdlib>
#include <thread>

#include <unistd.h>

int main()
{
    const char* gate = std::getenv("GATED_ENCODER_GATE");
    while (gate && ::access(gate, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}
