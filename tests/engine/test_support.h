#pragma once
// Scratch folders, file helpers and environment control shared by the engine tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "shown_message.h"
#include "test_data.h"

namespace vandrel::test {

// A fresh folder in the $TMPDIR the program started with (else /tmp),
// removed with everything in it at the end.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Restores the current folder at the end of a scope.
class ScopedCurrentFolder final {
public:
    explicit ScopedCurrentFolder(const std::string& folder);
    ~ScopedCurrentFolder();

private:
    std::filesystem::path m_old;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // anything, links included, without following them

// Runs a program directly (no shell), returning its exit status or -1.
int RunProgram(const std::string& program, const std::initializer_list<std::string>& arguments);
int RunProgram(const std::string& program, std::span<const std::string> arguments);

inline const std::string kFakeEncoder = FAKE_ENCODER_PATH;
inline const std::string kStockXdelta3 = STOCK_XDELTA3;

} // namespace vandrel::test
