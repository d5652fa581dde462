/*
 * Implements the shared test helpers. TempDir makes a unique folder under the temp folder the
 * program started with and deletes it on destruction. ScopedEnv and ScopedCurrentFolder change
 * process-wide state and restore it in their destructors. The file helpers throw on failure.
 * RunProgram spawns a program without a shell and waits for its exit status.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

// environ is passed to posix_spawn, so the child sees the current environment, including any
// ScopedEnv changes.
extern char** environ;

namespace vandrel::test {

namespace {

// $TMPDIR as the test program found it when it started (tests change it for
// the code under test), when absolute; else /tmp. ctest gives every build
// tree a temporary folder of its own, so that two trees' tests never meet.
const std::string kTestsTemp = [] {
    // Read once during static initialization, before any test changes TMPDIR; a relative or
    // missing value falls back to /tmp.
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] == '/' ? std::string(tmpdir) : std::string("/tmp");
}();

} // namespace

TempDir::TempDir()
{
    std::string pattern = kTestsTemp + "/vandrel-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer and creates the folder in one step.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // The trailing '/' lets operator/ append a name directly.
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Only the top folder is given owner_all again before removal, and errors are ignored so the
    // destructor never throws.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
{
    // The old value, or nullopt if the variable was unset, is kept so the destructor can restore
    // exactly that state.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder) : m_old(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder()
{
    std::error_code ignored;
    // The error_code form keeps a failed restore, for example a folder that has vanished, from
    // throwing inside a destructor.
    std::filesystem::current_path(m_old, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so both a failed open and a short write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status makes a dangling link still count as existing.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

int RunProgram(const std::string& program, const std::initializer_list<std::string>& arguments)
{
    return RunProgram(program, std::span<const std::string>(arguments.begin(), arguments.size()));
}

int RunProgram(const std::string& program, std::span<const std::string> arguments)
{
    // argv needs char*, and the strings it points into live until the spawn and wait are over.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed spawn and a child ended by a signal both give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vandrel::test
