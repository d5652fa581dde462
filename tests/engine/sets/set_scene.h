/*
 * Shared scaffolding for the patch-set command tests. Page implements CommandPage by recording
 * every message, progress line and ending, and it answers questions from its own fields. A Tree
 * maps relative paths to file bytes: WriteTree lays one out under a folder and ReadTree reads it
 * back, so a test can compare a whole output folder with one equality. Scene owns the scratch
 * folders and the current-folder guard. Each call to Run builds a fresh Page, fills its three
 * fields, and runs either the make or the apply command against the Scene's context.
 */
#pragma once
// What the patch-set tests share: a page that records what the commands
// show, folders written and read as trees, and a scene of scratch folders.

#include "engine/commands/commands.h"
#include "engine/sets/set_commands.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vandrel::sets::test {

namespace fs = std::filesystem;
using vandrel::test::ReadFile;
using vandrel::test::TempDir;
using vandrel::test::WriteFile;

class Page final : public CommandPage {
public:
    std::string fields[3];
    std::vector<std::string> shown;
    int keepAlives = 0;
    // StopRequested turns true once KeepAlive has been called this many times, and stays true
    // after that; for example, 3 means a stop from the third KeepAlive on, and -1 means never.
    int stopFromKeepAlive = -1;
    bool answerYes = true;
    std::vector<std::string> progress;
    // Starts as Failed, so a command that returns without calling CommandEnded counts as a
    // failure.
    CommandEnding ending = CommandEnding::Failed;

    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int field, const std::string& text) override { fields[field] = text; }
    void SetButton(bool, const std::string&) override {}
    // The caption is ignored and only the text is recorded; a Yes/No box is answered from
    // answerYes, and any other box gets kIdOk.
    int ShowMessage(const std::string& text, const std::string&, unsigned flags) override
    {
        shown.push_back(text);
        return (flags & kMbYesNo) ? (answerYes ? kIdYes : kIdNo) : kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { shown.push_back("error: " + message); }
    void KeepAlive() override { ++keepAlives; }
    bool StopRequested() override { return stopFromKeepAlive >= 0 && keepAlives >= stopFromKeepAlive; }
    void ShowJobProgress(const std::string& text) override { progress.push_back(text); }
    void CommandEnded(CommandEnding how) override { ending = how; }
    // The last message shown, or empty if there was none; tests print it when a command's ending
    // is not the one they expected.
    std::string Said() const { return shown.empty() ? std::string() : shown.back(); }
};

inline std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

using Tree = std::map<std::string, std::string>;

inline void WriteTree(const std::string& root, const Tree& tree)
{
    fs::create_directories(root);
    for (const auto& [path, bytes] : tree) {
        // The parent of each file is created first, so a Tree needs no separate entries for its
        // folders.
        fs::create_directories(fs::path(root + "/" + path).parent_path());
        WriteFile(root + "/" + path, bytes);
    }
}

inline Tree ReadTree(const std::string& root)
{
    Tree tree;
    // Only regular files are recorded, so empty folders never appear in a Tree; keys use '/'
    // separators to match the keys WriteTree was given.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            tree[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path().string());
    }
    return tree;
}

// Every name under `root`, folders and files, relative.
inline std::vector<std::string> Names(const std::string& root)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Scene {
    // This member takes the current folder when the Scene is built; as the first member it is
    // destroyed last, after the scratch folders are removed.
    vandrel::test::ScopedCurrentFolder restore{fs::current_path().string()};
    TempDir temp;
    TempDir program;
    TempDir files;
    std::string encoder = {};  // empty: the built-in one

    Page Run(bool apply, const std::string& a, const std::string& b, const std::string& c,
             const std::function<void(Page&)>& prepare = {})
    {
        Page page;
        page.fields[0] = a;
        page.fields[1] = b;
        page.fields[2] = c;
        if (prepare)
            prepare(page);
        // The program folder, the encoder choice and the temp folder are handed to the command as
        // its context.
        const CommandContext context{program.path(), encoder, temp.path()};
        apply ? RunApplySetCommand(page, context) : RunMakeSetCommand(page, context);
        return page;
    }
    // A test's input folders, patch files and outputs all go under the files folder.
    std::string operator/(const std::string& name) const { return files / name; }
};

} // namespace vandrel::sets::test
