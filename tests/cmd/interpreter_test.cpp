// Runs the built vandrel-cmd on job scripts written into a temporary folder,
// with the fake encoder or Debian's xdelta3 as the program it starts.

#include "engine/encoder/script_quoting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vandrel::QuotedScriptPath;

const std::string kNotRunnableTail =
    "' 不是内部或外部命令，也不是可运行的程序\r\n或批处理文件。\r\n";

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> SplitAtNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        parts.push_back(bytes.substr(start, nul - start));
    return parts;
}

// Test cases print as their names.
template <typename Case>
    requires requires(const Case& c) { c.name; }
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

struct Outcome {
    int exitCode = -1;  // or minus the signal number
    std::string diag;   // vandrel-cmd's own standard error
};

// Starts `args` in `cwd` with the test's environment, FAKE_ENCODER_* settings
// replaced by `env`, standard error into `diagFile`, and waits for it.
Outcome Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const fs::path& cwd, const fs::path& diagFile)
{
    std::vector<std::string> environment = env;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("FAKE_ENCODER_"))
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (auto& arg : argsCopy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, diagFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(error);
        return outcome;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.diag = ReadBytes(diagFile);
    return outcome;
}

class Interpreter : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/vandrel-cmd-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_base = pattern;
        UseWorkFolder("work");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    void UseWorkFolder(const std::string& name)
    {
        m_work = m_base / name;
        fs::create_directories(m_work);
    }

    std::string WorkFolder() const { return m_work.string() + "/"; }
    fs::path ScriptPath() const { return m_work / "temp.cmd"; }
    fs::path ErrorLog() const { return m_work / "error.log"; }
    fs::path EventLog() const { return m_work / "event.log"; }
    fs::path ArgsFile() const { return m_base / "args"; }

    // The script as the engine writes it for a make-patch (-e) or apply (-d) job.
    std::string JobScript(const std::string& encoder, const std::string& mode,
                          const std::string& source, const std::string& input,
                          const std::string& output, bool echoOff = true) const
    {
        std::string script = echoOff ? "@echo off\r\n" : "";
        script += QuotedScriptPath(encoder) + " -f " + mode + " -s " + QuotedScriptPath(source) + " " + QuotedScriptPath(input) + " "
            + QuotedScriptPath(output) + " 2>" + QuotedScriptPath(WorkFolder() + "error.log") + "\r\n";
        script += "echo %ERRORLEVEL% >" + QuotedScriptPath(WorkFolder() + "event.log") + "\r\n";
        script += "del %0\r\n";
        return script;
    }

    std::string FakeJob(bool echoOff = true) const
    {
        return JobScript(FAKE_ENCODER_PATH, "-e", "old", "new", "patch", echoOff);
    }

    // Writes the script to the work folder and lets vandrel-cmd carry it out
    // from the base folder.
    Outcome Run(const std::string& script, const std::vector<std::string>& env = {})
    {
        WriteBytes(ScriptPath(), script);
        return Spawn({VANDREL_CMD_PATH, ScriptPath().string()}, env, m_base, m_base / "diag");
    }

    bool AnythingNamedPwned() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_base)) {
            if (entry.path().filename().string().starts_with("PWNED"))
                return true;
        }
        return false;
    }

    fs::path m_base;
    fs::path m_work;
};

TEST_F(Interpreter, WritesTheStatusDigitsBlankAndCrLfAndRemovesTheScript)
{
    struct Case {
        int status;
        bool echoOff;
        const char* eventLog;
    };
    for (const Case& c : {Case{0, true, "0 \r\n"}, Case{3, true, "3 \r\n"},
                          Case{0, false, "0 \r\n"}, Case{255, false, "255 \r\n"}}) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " echoOff " << c.echoOff);
        const Outcome outcome = Run(FakeJob(c.echoOff), {"FAKE_ENCODER_STATUS=" + std::to_string(c.status)});
        EXPECT_EQ(outcome.exitCode, c.status);
        EXPECT_EQ(outcome.diag, "");
        EXPECT_EQ(ReadBytes(EventLog()), c.eventLog);
        ASSERT_TRUE(fs::is_regular_file(ErrorLog())) << "error log must exist even when empty";
        EXPECT_EQ(fs::file_size(ErrorLog()), 0u);
        EXPECT_FALSE(fs::exists(ScriptPath()));
    }
}

TEST_F(Interpreter, ProgramStartsWithOnlyTheStandardDescriptors)
{
    // Whatever vandrel-cmd itself was handed (here a descriptor without
    // close-on-exec) must not reach the encoder.
    const int inherited = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inherited, 3);
    const Outcome outcome = Run(FakeJob(), {"FAKE_ENCODER_PROCESS_FILE=" + (m_base / "record").string()});
    ::close(inherited);
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string record = ReadBytes(m_base / "record");
    EXPECT_EQ(record.substr(0, record.find('\n')), "fds 0 1 2");
}

TEST_F(Interpreter, HandsDownOnlyTheDescriptorItIsGiven)
{
    // The file the encoder writes into reaches it as a descriptor, named
    // /proc/self/fd/<n> in the script; anything else vandrel-cmd was handed
    // stays closed to it.
    const int handed = ::open((m_base / "written").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int other = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(handed, 3);
    ASSERT_GE(other, 3);
    const std::string option = "--hand-down=" + std::to_string(handed);
    const std::string name = "/proc/self/fd/" + std::to_string(handed);
    WriteBytes(ScriptPath(), JobScript(FAKE_ENCODER_PATH, "-e", "old", "new", name));
    Outcome outcome = Spawn({VANDREL_CMD_PATH, option, ScriptPath().string()},
                            {"FAKE_ENCODER_PROCESS_FILE=" + (m_base / "record").string(),
                             "FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()},
                            m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
    const std::string record = ReadBytes(m_base / "record");
    EXPECT_EQ(record.substr(0, record.find('\n')), "fds 0 1 2 " + std::to_string(handed));
    EXPECT_EQ(SplitAtNul(ReadBytes(ArgsFile())).back(), name);

    // The real encoder with -f empties and writes the file through that name:
    // junk longer than the patch is gone afterwards.
    WriteBytes(m_base / "old", std::string(100000, 'o'));
    WriteBytes(m_base / "new", std::string(50000, 'o') + std::string(50000, 'n'));
    ASSERT_EQ(::write(handed, std::string(300000, 'J').data(), 300000), 300000);
    WriteBytes(ScriptPath(), JobScript(STOCK_XDELTA3, "-e", "old", "new", name));
    outcome = Spawn({VANDREL_CMD_PATH, option, ScriptPath().string()}, {}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
    EXPECT_EQ(ReadBytes(ErrorLog()), "");
    EXPECT_LT(fs::file_size(m_base / "written"), 1000u) << "the junk was cut off";
    WriteBytes(ScriptPath(), JobScript(STOCK_XDELTA3, "-d", "old", "written", "rebuilt"));
    outcome = Spawn({VANDREL_CMD_PATH, ScriptPath().string()}, {}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
    EXPECT_EQ(ReadBytes(m_base / "rebuilt"), ReadBytes(m_base / "new"));
    ::close(handed);
    ::close(other);

    // A standard stream, a descriptor that is not open, or no number at all:
    // refused before anything runs.
    fs::remove(ArgsFile());
    for (const std::string bad : {"--hand-down=1", "--hand-down=987", "--hand-down=x", "--hand-down=", "-x"}) {
        WriteBytes(ScriptPath(), FakeJob());
        outcome = Spawn({VANDREL_CMD_PATH, bad, ScriptPath().string()}, {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()},
                        m_base, m_base / "diag");
        EXPECT_EQ(outcome.exitCode, 125) << bad;
        EXPECT_FALSE(fs::exists(ArgsFile())) << bad;
    }
}

TEST_F(Interpreter, HandsDownTwoDescriptorsForADecodeIntoAPipe)
{
    // A made patch is tried this way: the decoder reads the held patch and
    // writes into a pipe, both through their /proc names; a third
    // descriptor stays closed to it, an option naming a descriptor it was
    // not given is refused, and so is a fifth option.
    // Smaller than a pipe holds: the test reads it only after the decoder ended.
    WriteBytes(m_base / "old", std::string(20000, 'o'));
    WriteBytes(m_base / "new", std::string(10000, 'o') + std::string(10000, 'n'));
    WriteBytes(ScriptPath(), JobScript(STOCK_XDELTA3, "-e", "old", "new", "patch"));
    ASSERT_EQ(Spawn({VANDREL_CMD_PATH, ScriptPath().string()}, {}, m_base, m_base / "diag").exitCode, 0);
    const int patch = ::open((m_base / "patch").c_str(), O_WRONLY);
    const int other = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_GE(patch, 3);
    ASSERT_GE(other, 3);
    const std::string patchName = "/proc/self/fd/" + std::to_string(patch);
    const std::string pipeName = "/proc/self/fd/" + std::to_string(pipe[1]);
    const std::vector<std::string> options = {"--hand-down=" + std::to_string(patch),
                                              "--hand-down=" + std::to_string(pipe[1])};

    WriteBytes(ScriptPath(), JobScript(FAKE_ENCODER_PATH, "-d", "old", patchName, pipeName));
    Outcome outcome = Spawn({VANDREL_CMD_PATH, options[0], options[1], ScriptPath().string()},
                            {"FAKE_ENCODER_PROCESS_FILE=" + (m_base / "record").string()}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
    const std::string record = ReadBytes(m_base / "record");
    const auto [low, high] = std::minmax(patch, pipe[1]);
    EXPECT_EQ(record.substr(0, record.find('\n')),
              "fds 0 1 2 " + std::to_string(low) + " " + std::to_string(high));

    WriteBytes(ScriptPath(), JobScript(STOCK_XDELTA3, "-d", "old", patchName, pipeName));
    outcome = Spawn({VANDREL_CMD_PATH, options[0], options[1], ScriptPath().string()}, {}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
    ::close(pipe[1]);
    std::string rebuilt;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        rebuilt.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    EXPECT_EQ(rebuilt, ReadBytes(m_base / "new"));

    fs::remove(ArgsFile());
    WriteBytes(ScriptPath(), FakeJob());
    outcome = Spawn({VANDREL_CMD_PATH, options[0], options[1], "--hand-down=" + std::to_string(other),
                     ScriptPath().string()},
                    {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 125);
    EXPECT_FALSE(fs::exists(ArgsFile()));
    std::vector<std::string> five(5, options[0]);
    five.insert(five.begin(), VANDREL_CMD_PATH);
    five.push_back(ScriptPath().string());
    outcome = Spawn(five, {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()}, m_base, m_base / "diag");
    EXPECT_EQ(outcome.exitCode, 125);
    EXPECT_FALSE(fs::exists(ArgsFile()));
    ::close(patch);
    ::close(other);
}

TEST_F(Interpreter, EmptiesAnOldErrorLogBeforeTheProgramStarts)
{
    WriteBytes(ErrorLog(), "left over from an earlier job\r\n");
    WriteBytes(EventLog(), "7 \r\nmore\r\n");
    Run(FakeJob());
    EXPECT_EQ(ReadBytes(ErrorLog()), "");
    EXPECT_EQ(ReadBytes(EventLog()), "0 \r\n");
}

TEST_F(Interpreter, StandardErrorGoesToTheErrorLogByteForByte)
{
    const std::string text = "xdelta3: warning: \xe4\xb8\xad\xe6\x96\x87\r\nsecond line\n\xff\xfe tail";
    const Outcome outcome = Run(FakeJob(), {"FAKE_ENCODER_STDERR=" + text, "FAKE_ENCODER_STATUS=0"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(ReadBytes(ErrorLog()), text);
    EXPECT_EQ(ReadBytes(EventLog()), "0 \r\n");
}

TEST_F(Interpreter, MegabytesOnStandardErrorAllReachTheErrorLog)
{
    const Outcome outcome =
        Run(FakeJob(), {"FAKE_ENCODER_STDERR_BYTES=3000000", "FAKE_ENCODER_STATUS=1"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(fs::file_size(ErrorLog()), 3000000u);
    EXPECT_EQ(ReadBytes(EventLog()), "1 \r\n");
}

TEST_F(Interpreter, LfOnlyLineEndsAreAcceptedToo)
{
    std::string script = FakeJob();
    script.erase(std::remove(script.begin(), script.end(), '\r'), script.end());
    const Outcome outcome = Run(script, {"FAKE_ENCODER_STATUS=2"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(ReadBytes(EventLog()), "2 \r\n");
    EXPECT_FALSE(fs::exists(ScriptPath()));
}

struct OddPathCase {
    const char* name;
    std::string path;
};

class OddPaths : public Interpreter, public testing::WithParamInterface<OddPathCase> {};

// Every byte of a path reaches the program as it stands: no shell, no
// expansion of variables, and the work folder's own odd bytes survive as well.
TEST_P(OddPaths, ReachTheProgramLiterally)
{
    UseWorkFolder("w 100%% \"q\" $(touch PWNED-w) `touch PWNED-b` \xe4\xb8\xad &;|<>");
    const std::string& path = GetParam().path;
    const std::string script =
        JobScript(FAKE_ENCODER_PATH, "-d", path, "in" + path, path + "out", false);
    const Outcome outcome = Run(script, {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string(),
                                         "FAKE_ENCODER_STATUS=5", "FAKE_ENCODER_STDERR=oops"});
    EXPECT_EQ(outcome.exitCode, 5) << outcome.diag;
    const std::vector<std::string> expected = {FAKE_ENCODER_PATH, "-f", "-d", "-s",
                                               path, "in" + path, path + "out"};
    EXPECT_EQ(SplitAtNul(ReadBytes(ArgsFile())), expected);
    EXPECT_EQ(ReadBytes(ErrorLog()), "oops");
    EXPECT_EQ(ReadBytes(EventLog()), "5 \r\n");
    EXPECT_FALSE(fs::exists(ScriptPath()));
    EXPECT_FALSE(AnythingNamedPwned());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OddPaths,
    testing::Values(OddPathCase{"CommandSubstitution", "a$(touch PWNED)b"},
                    OddPathCase{"Backticks", "`touch PWNED`"},
                    OddPathCase{"PercentReference", "x%PATH%y"},
                    OddPathCase{"ScriptReferences", "%0 %1 %ERRORLEVEL% %%"},
                    OddPathCase{"ShellVariables", "$HOME ${IFS} $0"},
                    OddPathCase{"Quotes", "say \"hi\" 'there'"},
                    OddPathCase{"Metacharacters", "a;b&c&&d|e||f<g>h>>i(j)k^l!m*n?o~p#q\\r"},
                    OddPathCase{"Blanks", "  lead, inner  and trail\t "},
                    OddPathCase{"Chinese", "\xe8\xa1\xa5\xe4\xb8\x81 \xe6\x96\x87\xe4\xbb\xb6.delta"},
                    OddPathCase{"InvalidUtf8", "\xff\xfe\x80\xc3 \xe4\xb8"},
                    OddPathCase{"LooksLikeRedirection", "2>x"},
                    OddPathCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotRunnableCase {
    const char* name;
    std::string program;  // relative to the base folder, the current folder
};

class NotRunnable : public Interpreter, public testing::WithParamInterface<NotRunnableCase> {};

TEST_P(NotRunnable, ComplainsIntoTheErrorLogWithStatus9009)
{
    fs::create_directory(m_base / "a folder");
    WriteBytes(m_base / "not executable", "\x7f" "ELF");
    // No '#!' and no binary format: a shell would run it, the kernel refuses it.
    WriteBytes(m_base / "shell words", "touch PWNED\n");
    fs::permissions(m_base / "shell words", fs::perms::owner_all);

    const std::string& program = GetParam().program;
    const Outcome outcome = Run(JobScript(program, "-e", "a", "b", "c"));
    EXPECT_EQ(ReadBytes(ErrorLog()), "'" + program + kNotRunnableTail);
    EXPECT_EQ(ReadBytes(EventLog()), "9009 \r\n");
    EXPECT_EQ(outcome.exitCode, 127);
    EXPECT_FALSE(fs::exists(ScriptPath()));
    EXPECT_FALSE(AnythingNamedPwned());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NotRunnable,
    testing::Values(NotRunnableCase{"Missing", "no such encoder"},
                    NotRunnableCase{"MissingWithPercent", "./100% \xe4\xb8\xad/Xdelta.exe"},
                    NotRunnableCase{"Folder", "a folder"},
                    NotRunnableCase{"NotExecutable", "not executable"},
                    NotRunnableCase{"NoExecutableFormat", "shell words"},
                    // Found along PATH by a shell; here only the current folder counts.
                    NotRunnableCase{"BareNameNotLookedUpAlongPath", "true"},
                    NotRunnableCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interpreter, BareProgramNameIsAFileInTheCurrentFolder)
{
    fs::copy_file(FAKE_ENCODER_PATH, m_base / "true");
    const Outcome outcome = Run(JobScript("true", "-e", "a", "b", "c"),
                                {"FAKE_ENCODER_STATUS=4", "FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()});
    EXPECT_EQ(outcome.exitCode, 4);
    EXPECT_EQ(ReadBytes(EventLog()), "4 \r\n");
    const std::vector<std::string> expected = {"true", "-f", "-e", "-s", "a", "b", "c"};
    EXPECT_EQ(SplitAtNul(ReadBytes(ArgsFile())), expected);
}

TEST_F(Interpreter, ProgramEndedByASignalGives128PlusItsNumber)
{
    for (const int signal : {SIGTERM, SIGKILL, SIGINT}) {
        SCOPED_TRACE(signal);
        const Outcome outcome = Run(FakeJob(), {"FAKE_ENCODER_SIGNAL=" + std::to_string(signal),
                                                "FAKE_ENCODER_STDERR=dying"});
        EXPECT_EQ(outcome.exitCode, 128 + signal);
        EXPECT_EQ(ReadBytes(EventLog()), std::to_string(128 + signal) + " \r\n");
        EXPECT_EQ(ReadBytes(ErrorLog()), "dying");
    }
}

struct PlantedLinkCase {
    const char* name;
    bool atErrorLog;     // else at the event log
    bool victimExists;   // else the link dangles
};

class PlantedLink : public Interpreter, public testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, IsNotFollowed)
{
    const fs::path victim = m_base / "victim";
    if (GetParam().victimExists)
        WriteBytes(victim, "precious\n");
    fs::create_symlink(victim, GetParam().atErrorLog ? ErrorLog() : EventLog());

    const Outcome outcome = Run(FakeJob(), {"FAKE_ENCODER_STDERR=should not land anywhere",
                                            "FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()});
    if (GetParam().victimExists)
        EXPECT_EQ(ReadBytes(victim), "precious\n");
    else
        EXPECT_FALSE(fs::exists(victim));
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_NE(outcome.diag.find(GetParam().atErrorLog ? "error.log" : "event.log"), std::string::npos)
        << outcome.diag;
    if (GetParam().atErrorLog) {
        EXPECT_FALSE(fs::exists(ArgsFile())) << "the program must not run";
        EXPECT_EQ(ReadBytes(EventLog()), "1 \r\n");
    } else {
        EXPECT_TRUE(fs::exists(ArgsFile()));
        EXPECT_EQ(ReadBytes(ErrorLog()), "should not land anywhere");
    }
    EXPECT_TRUE(fs::is_symlink(GetParam().atErrorLog ? ErrorLog() : EventLog()));
    EXPECT_FALSE(fs::exists(ScriptPath()));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         testing::Values(PlantedLinkCase{"ErrorLogToFile", true, true},
                                         PlantedLinkCase{"ErrorLogDangling", true, false},
                                         PlantedLinkCase{"EventLogToFile", false, true},
                                         PlantedLinkCase{"EventLogDangling", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedScriptCase {
    const char* name;
    std::string badLine;
    bool badLineFirst;  // else after the encoder and status lines, before del
};

class RefusedScript : public Interpreter, public testing::WithParamInterface<RefusedScriptCase> {};

// The whole script is read before anything runs: one foreign line and
// nothing of it is carried out, the script itself stays.
TEST_P(RefusedScript, RunsNothingAtAll)
{
    const std::string encoderLine = QuotedScriptPath(FAKE_ENCODER_PATH) + " -f -e -s \"a\" \"b\" \"c\" 2>"
        + QuotedScriptPath(WorkFolder() + "error.log") + "\r\n";
    const std::string statusLine = "echo %ERRORLEVEL% >" + QuotedScriptPath(WorkFolder() + "event.log") + "\r\n";
    const std::string bad = GetParam().badLine + "\r\n";
    const std::string script = GetParam().badLineFirst
        ? bad + encoderLine + statusLine + "del %0\r\n"
        : encoderLine + statusLine + bad + "del %0\r\n";

    const Outcome outcome = Run(script, {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()});
    EXPECT_EQ(outcome.exitCode, 125);
    EXPECT_NE(outcome.diag.find(GetParam().badLineFirst ? "line 1" : "line 3"), std::string::npos)
        << outcome.diag;
    EXPECT_FALSE(fs::exists(ArgsFile()));
    EXPECT_FALSE(fs::exists(ErrorLog()));
    EXPECT_FALSE(fs::exists(EventLog()));
    EXPECT_TRUE(fs::exists(ScriptPath()));
    EXPECT_FALSE(AnythingNamedPwned());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedScript,
    testing::Values(RefusedScriptCase{"ShellCommandFirst", "touch PWNED", true},
                    RefusedScriptCase{"ChainedCommand", "\"/usr/bin/touch\" PWNED1 2>\"e\" & touch PWNED2", false},
                    RefusedScriptCase{"EnvironmentEcho", "echo %PATH% >\"PWNED\"", false},
                    RefusedScriptCase{"UnescapedPercent", "\"/usr/bin/touch\" \"%HOME%PWNED\" 2>\"e\"", true},
                    RefusedScriptCase{"EmptyLine", "", false},
                    RefusedScriptCase{"OtherDelete", "del PWNED", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interpreter, NothingAfterTheSelfDeletionRuns)
{
    const std::string script = "del %0\r\n" + FakeJob();
    const Outcome outcome = Run(script, {"FAKE_ENCODER_ARGS_FILE=" + ArgsFile().string()});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(fs::exists(ScriptPath()));
    EXPECT_FALSE(fs::exists(ArgsFile()));
    EXPECT_FALSE(fs::exists(ErrorLog()));
}

// A made patch's trial runs without the encoder's own variable, which the
// user's jobs keep.
TEST_F(Interpreter, ClearsTheEncodersVariableOnlyWhenTheScriptSaysSo)
{
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "kept");
        std::string script = cleared ? "@echo off\r\nset XDELTA=\r\n" : "@echo off\r\n";
        script += QuotedScriptPath("/bin/sh") + " -c " +
                  QuotedScriptPath("printf %s \"${XDELTA-unset}\" > '" + ArgsFile().string() + "'") + " 2>" +
                  QuotedScriptPath(ErrorLog().string()) + "\r\n";
        const Outcome outcome = Run(script, {"XDELTA=-S djw"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.diag;
        EXPECT_EQ(ReadBytes(ArgsFile()), cleared ? "unset" : "-S djw");
    }
}

TEST_F(Interpreter, MissingScriptOrWrongArgumentsEndWith125)
{
    const fs::path diag = m_base / "diag";
    Outcome outcome = Spawn({VANDREL_CMD_PATH, (m_work / "absent.cmd").string()}, {}, m_base, diag);
    EXPECT_EQ(outcome.exitCode, 125);
    EXPECT_NE(outcome.diag.find("absent.cmd"), std::string::npos) << outcome.diag;

    outcome = Spawn({VANDREL_CMD_PATH}, {}, m_base, diag);
    EXPECT_EQ(outcome.exitCode, 125);
    EXPECT_NE(outcome.diag, "");
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

TEST_F(Interpreter, RealEncoderMakesAndAppliesAPatchThroughScripts)
{
    UseWorkFolder("\xe5\xb7\xa5\xe4\xbd\x9c 100% dir");
    const fs::path data = m_base / "\xe6\x95\xb0\xe6\x8d\xae $files";
    fs::create_directory(data);
    const std::string original = RandomBytes(300000, 1);
    std::string target = original;
    target.replace(1000, 500, RandomBytes(700, 2));
    target += RandomBytes(4000, 3);
    WriteBytes(data / "old file.bin", original);
    WriteBytes(data / "new file.bin", target);

    Outcome outcome = Run(JobScript(STOCK_XDELTA3, "-e", (data / "old file.bin").string(),
                                    (data / "new file.bin").string(), (data / "fix.delta").string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.diag << ReadBytes(ErrorLog());
    EXPECT_EQ(ReadBytes(ErrorLog()), "");
    EXPECT_EQ(ReadBytes(EventLog()), "0 \r\n");
    EXPECT_LT(fs::file_size(data / "fix.delta"), 20000u);

    outcome = Run(JobScript(STOCK_XDELTA3, "-d", (data / "old file.bin").string(),
                            (data / "fix.delta").string(), (data / "rebuilt.bin").string(), false));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.diag << ReadBytes(ErrorLog());
    EXPECT_EQ(ReadBytes(EventLog()), "0 \r\n");
    EXPECT_EQ(ReadBytes(data / "rebuilt.bin"), target);
    EXPECT_FALSE(fs::exists(ScriptPath()));

    // A patch against the wrong original: xdelta3 complains and fails.
    WriteBytes(data / "other.bin", RandomBytes(300000, 4));
    outcome = Run(JobScript(STOCK_XDELTA3, "-d", (data / "other.bin").string(),
                            (data / "fix.delta").string(), (data / "bad.bin").string()));
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_NE(ReadBytes(EventLog()), "0 \r\n");
    EXPECT_TRUE(ReadBytes(ErrorLog()).starts_with("xdelta3: ")) << ReadBytes(ErrorLog());
}

} // namespace
