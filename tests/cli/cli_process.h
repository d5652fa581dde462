#pragma once
// A program started as a process with its standard streams caught, for the
// command line's tests.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vandrel::clitest {

struct Finished {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

class Process final {
public:
    // Starts `program` with `arguments`, standard input empty (no terminal).
    Process(const std::string& program, const std::vector<std::string>& arguments);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Signal(int signal) const;
    // True while it has not ended (without reaping it).
    bool Running() const;
    // Waits for its end, reading its streams meanwhile.
    Finished Wait();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

Finished RunProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace vandrel::clitest
