#pragma once
// Scratch folders and file helpers for the Windows engine tests. Texts are
// engine texts (ANSI code page); the test sources are UTF-8, so names with
// Chinese characters go through Native().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../test_data.h"
#include "engine/platform/outputs.h"

namespace vandrel::wintest {

// A UTF-8 text as the engine holds it (characters the ANSI code page lacks
// become the byte that the commands refuse).
std::string Native(std::u8string_view utf8);

// A fresh folder in the user's temporary folder, removed with its content.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }  // ends in '\'
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

class ScopedCurrentFolder final {
public:
    explicit ScopedCurrentFolder(const std::string& folder);
    ~ScopedCurrentFolder();

private:
    std::string m_old;
};

// Sets or (nullopt) removes an environment variable for one scope; the job's
// processes inherit it.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The names in `folder` that match a wildcard `pattern` ("*.tmp").
std::vector<std::string> NamesMatching(const std::string& folder, const std::string& pattern);
// The temporary outputs ("<name>.vandrel-XXXXXX.tmp") left in `folder`.
std::vector<std::string> TemporaryOutputsIn(const std::string& folder);
void MakeFolder(const std::string& path);

using test::ChangedCopy;
using test::RandomBytes;
using test::SwappedHalves;
using test::SwappedHalvesOf;

// Test helpers built beside the test program.
std::string FakeEncoder();

// Writes `bytes` into a held temporary output as a job's encoder does:
// through the standard output the job gives it (the stand-in encoder, "-c"),
// run by a job script in `work`. False when the job did not end well.
bool WriteAsTheJobDoes(const platform::FileBeside& file, const std::string& bytes, const std::string& work);
std::string ThisProgram();

// Runs a program hidden and waits; its exit code, or -1.
int Run(const std::string& program, std::initializer_list<std::string> arguments);

} // namespace vandrel::wintest
