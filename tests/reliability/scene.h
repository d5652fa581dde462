#pragma once
// One reliability case from end to end: a temporary folder standing for
// $TMPDIR, a program folder, a folder of the user's files, a page with
// scripted answers, and the real commands, vandrel-cmd and embedded xdelta3.
// Every row is checked for its messages, its work-folder leftovers, untouched
// inputs and nothing written outside the work folder and the chosen output.

#include "engine/commands/commands.h"
#include "test_support.h"

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vandrel::reliability {

struct Message {
    std::string text;
    std::string caption;
    unsigned flags = 0;

    friend bool operator==(const Message&, const Message&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Message& m);
};

inline constexpr unsigned kInfo = kMbIconInformation;
inline constexpr unsigned kWarn = kMbIconWarning;
inline constexpr unsigned kQuestion = kMbIconInformation | kMbYesNo;

// A modal box under the caption "  提示" with the information icon.
Message Notice(const std::string& text);

// What the user saw and what the page holds after a command.
struct RunResult {
    std::vector<Message> messages;
    std::optional<std::string> error;  // a platform error that left the command
    bool buttonEnabled = false;
    std::string buttonCaption;
    std::string fields[3];
};

enum class Command { Make, Apply };

class Scene final {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    test::TempDir temp;     // stands for $TMPDIR
    test::TempDir program;  // the program folder; current during commands
    test::TempDir files;    // the user's files

    std::string fields[3];
    std::deque<int> answers;                   // for the overwrite question
    std::string encoderPath;                   // empty: the built-in encoder's path
    bool tempFromEnvironment = false;          // the command asks the platform for $TMPDIR
    bool workInCache = false;                  // the temporary place is passed over for <temp>/cache/
    uid_t user;                                // who runs the command
    std::function<void()> keepAlive;           // called while the job's process runs
    std::function<void()> whileAsked;          // called while a yes/no question is shown
    std::optional<rlim_t> fileSizeLimit;       // RLIMIT_FSIZE during the command only
    std::vector<std::unique_ptr<test::ScopedEnv>> environment;
    std::vector<std::shared_ptr<void>> keep;  // whatever a row needs until the scene ends

    void SetEnv(const char* name, const std::optional<std::string>& value);
    void Fill(std::string original, std::string second, std::string output);

    // The work folder the command will use (not made here): <temp>/vandrel-<uid>/,
    // or with workInCache the cache folder, which the scene puts at <temp>/cache/.
    std::string WorkFolder() const;
    // What the window does when it is created: the work folder, the start
    // clean-up unless another copy holds the lock, and the choice of encoder.
    void StartUp();

    // The output field as a path from the test's point of view.
    std::string OutputPath() const;

    RunResult Run(Command command);

private:
    RunResult RunHere(Command command);
    test::ScopedCurrentFolder m_cwd;
};

// Files that the rows share: a 256 KiB original and a changed copy as target.
void WriteInputs(Scene& scene, const std::string& original, const std::string& target);
// A patch from `original` to `target`, made with the stock xdelta3.
void StockPatch(const std::string& original, const std::string& target, const std::string& patch);
// The stock xdelta3 applies `patch` to `original` and gives exactly `target`.
bool PatchRebuilds(const std::string& original, const std::string& patch, const std::string& target);

// The expectations of one row.
struct Expected {
    std::vector<Message> messages;
    std::optional<std::string> error;     // message of an escaping platform error
    bool jobRan = false;                  // an outcome was reported: fields emptied, output may change
    // Names in the work folder afterwards; nullopt when the row checks it itself.
    std::optional<std::set<std::string>> workAfter = std::set<std::string>{"vandrel.lock"};
    // The output's name holds after the run exactly what it held before
    // (nothing, or the same bytes and mode): a job that does not succeed
    // leaves no half-written file and an overwritten file intact.
    bool outputUntouched = false;
    std::function<void(const Scene&)> extra = {};  // further checks of the row
    // Replaces the exact comparison of `messages` where a text is not fully
    // predictable (the encoder's own wording around a system reason).
    std::function<void(const std::vector<Message>&)> checkMessages = {};
};

inline const std::set<std::string> kWorkAfterErrorText = {"vandrel.lock", "Xdelta.exe"};

struct Row {
    std::string name;
    Command command = Command::Make;
    std::function<void(Scene&)> prepare;
    std::function<Expected(const Scene&)> expect;
    bool asOtherUser = false;        // root reads anything: drop to another user
    bool startUp = true;             // do what the window does at creation first
    bool needsRoot = false;          // gives files to another user
    bool withoutInterpreter = false; // run from a copy of the test program with no vandrel-cmd beside it
    std::function<void(Scene&)> beforeStartUp = {};
    std::function<std::string()> skipReason = {};  // non-empty: the case cannot be tried here
    bool privateSystemTemp = false;  // run in a child process whose /tmp is a fresh one of its own
};

std::ostream& operator<<(std::ostream& out, const Row& row);

// Prepares the row, takes the snapshots, runs the command and checks every
// expectation and invariant with gtest assertions.
void CheckRow(const Row& row);

} // namespace vandrel::reliability
