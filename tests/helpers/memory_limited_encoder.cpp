// Runs the real encoder with its address space capped, the way a machine short
// of memory refuses it: every allocation beyond the cap fails. The cap, in
// bytes, comes from LIMITED_ENCODER_BYTES; the encoder from
// LIMITED_ENCODER_PROGRAM. The arguments are handed on unchanged.

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

int main(int /*argc*/, char** argv)
{
    const char* program = std::getenv("LIMITED_ENCODER_PROGRAM");
    const char* bytes = std::getenv("LIMITED_ENCODER_BYTES");
    if (!program || !bytes) {
        std::fputs("memory_limited_encoder: LIMITED_ENCODER_PROGRAM and LIMITED_ENCODER_BYTES are needed\n", stderr);
        return 2;
    }
    const rlim_t cap = std::strtoull(bytes, nullptr, 10);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("memory_limited_encoder: setrlimit");
        return 2;
    }
    argv[0] = const_cast<char*>(program);
    ::execv(program, argv);
    std::perror("memory_limited_encoder: execv");
    return 2;
}
