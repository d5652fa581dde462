#include "scene.h"

#include "as_other_user.h"
#include "engine/platform/errors.h"
#include "engine/job/job_lock.h"
#include "engine/platform/platform.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::reliability {
namespace {

class ScriptedPage final : public CommandPage {
public:
    explicit ScriptedPage(Scene& scene, std::string_view idleCaption)
        : m_scene(scene), m_answers(scene.answers), m_caption(idleCaption)
    {
        for (int i = 0; i < 3; ++i)
            m_fields[i] = scene.fields[i];
    }

    std::string FieldText(int field) const override { return m_fields[field]; }
    void SetFieldText(int field, const std::string& text) override { m_fields[field] = text; }
    void SetButton(bool enabled, const std::string& caption) override
    {
        m_enabled = enabled;
        m_caption = caption;
    }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        m_messages.push_back({text, caption, flags});
        if ((flags & kMbYesNo) == 0)
            return kIdOk;
        if (m_scene.whileAsked)
            m_scene.whileAsked();
        if (m_answers.empty())
            return kIdNo;
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void ShowPlatformError(const std::string& message) override { m_error = message; }
    void KeepAlive() override
    {
        if (m_scene.keepAlive)
            m_scene.keepAlive();
    }

    RunResult Result() const
    {
        RunResult result;
        result.error = m_error;
        result.messages = m_messages;
        result.buttonEnabled = m_enabled;
        result.buttonCaption = m_caption;
        for (int i = 0; i < 3; ++i)
            result.fields[i] = m_fields[i];
        return result;
    }

private:
    Scene& m_scene;
    std::deque<int> m_answers;
    std::string m_fields[3];
    bool m_enabled = true;
    std::string m_caption;
    std::vector<Message> m_messages;
    std::optional<std::string> m_error;
};

// A run's result crosses from a child process as length-prefixed texts.
void Put(std::string& out, const std::string& text)
{
    out += std::to_string(text.size()) + ":" + text;
}

std::string Take(const std::string& in, std::size_t& at)
{
    const std::size_t colon = in.find(':', at);
    const std::size_t size = std::stoul(in.substr(at, colon - at));
    std::string text = in.substr(colon + 1, size);
    at = colon + 1 + size;
    return text;
}

std::string Encode(const RunResult& result)
{
    std::string out;
    Put(out, std::to_string(result.messages.size()));
    for (const Message& m : result.messages) {
        Put(out, m.text);
        Put(out, m.caption);
        Put(out, std::to_string(m.flags));
    }
    Put(out, result.error ? "1" + *result.error : "0");
    Put(out, result.buttonEnabled ? "1" : "0");
    Put(out, result.buttonCaption);
    for (const std::string& field : result.fields)
        Put(out, field);
    return out;
}

RunResult Decode(const std::string& in)
{
    RunResult result;
    std::size_t at = 0;
    const std::size_t count = std::stoul(Take(in, at));
    for (std::size_t i = 0; i < count; ++i) {
        Message m;
        m.text = Take(in, at);
        m.caption = Take(in, at);
        m.flags = static_cast<unsigned>(std::stoul(Take(in, at)));
        result.messages.push_back(m);
    }
    const std::string error = Take(in, at);
    if (error[0] == '1')
        result.error = error.substr(1);
    result.buttonEnabled = Take(in, at) == "1";
    result.buttonCaption = Take(in, at);
    for (std::string& field : result.fields)
        field = Take(in, at);
    return result;
}

std::string Normal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// The folder with every link resolved, without a trailing separator.
std::string RealFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        return folder;
    std::string real = resolved;
    std::free(resolved);
    return real;
}

// "absent", or the entry's type, mode and content, links not followed.
std::string EntryFingerprint(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "absent";
    std::string print = std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode))
        print += " " + FileFingerprint(path);
    return print;
}

bool IsRealFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Message& m)
{
    return out << "{\"" << m.text << "\", \"" << m.caption << "\", 0x" << std::hex << m.flags << std::dec << "}";
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

Message Notice(const std::string& text)
{
    return {text, "  提示", kInfo};
}

Scene::Scene() : user(::geteuid()), m_cwd(files.path())
{
    // Group and others may enter, so that a case run as another user can.
    for (const std::string& folder : {temp.path(), program.path(), files.path()})
        ::chmod(folder.c_str(), 0755);
    // No system per-user folder, and a cache folder inside the recorded temporary one.
    SetEnv("XDG_RUNTIME_DIR", std::nullopt);
    SetEnv("XDG_CACHE_HOME", temp / "cache");
}

Scene::~Scene()
{
    keep.clear();  // other processes and mounts go first
    // Some cases leave trees deeper than PATH_MAX or folders nobody may enter.
    for (const std::string& folder : {files.path(), program.path(), temp.path()})
        RemoveTree(folder);
}

void Scene::SetEnv(const char* name, const std::optional<std::string>& value)
{
    environment.push_back(std::make_unique<test::ScopedEnv>(name, value));
}

void Scene::Fill(std::string original, std::string second, std::string output)
{
    fields[0] = std::move(original);
    fields[1] = std::move(second);
    fields[2] = std::move(output);
}

std::string Scene::WorkFolder() const
{
    if (workInCache)
        return temp / "cache/vandrel/work/";
    const std::string base = tempFromEnvironment ? platform::TempFolder() : temp.path();
    return base + "vandrel-" + std::to_string(user) + "/";
}

void Scene::StartUp()
{
    const std::string work = tempFromEnvironment ? GetWorkFolder() : GetWorkFolder(temp.path());
    if (!JobLock::HeldElsewhere(work))
        DeleteScratchFiles(work, StartCleanUp());
    ChooseEncoder(work, program.path());
    encoderPath = EncoderPath();
}

std::string Scene::OutputPath() const
{
    if (!fields[2].empty() && fields[2][0] == '/')
        return fields[2];
    return program.path() + fields[2];
}

RunResult Scene::Run(Command command)
{
    if (user == ::geteuid())
        return RunHere(command);
    std::optional<std::string> reply = RunAsUser(user, [&] { return Encode(RunHere(command)); });
    if (!reply) {
        ADD_FAILURE() << "the case could not run as user " << user;
        return {};
    }
    return Decode(*reply);
}

RunResult Scene::RunHere(Command command)
{
    const std::string_view idle = command == Command::Make ? kMakePatchCaption : kApplyPatchCaption;
    ScriptedPage page(*this, idle);
    // Without start-up, no encoder was chosen: the command chooses it.
    const CommandContext context{program.path(), encoderPath, tempFromEnvironment ? std::string() : temp.path()};

    // The limit is inherited by vandrel-cmd and the encoder. This process
    // ignores SIGXFSZ meanwhile so that a write over the limit fails with
    // EFBIG instead of ending the test program; vandrel-cmd starts the
    // encoder with default signal handling again.
    struct rlimit oldLimit {};
    struct sigaction oldAction {};
    if (fileSizeLimit) {
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        struct rlimit limit = oldLimit;
        limit.rlim_cur = *fileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction);
    }
    std::optional<std::string> error;
    try {
        if (command == Command::Make)
            RunMakePatchCommand(page, context);
        else
            RunApplyPatchCommand(page, context);
    } catch (const PlatformError& e) {
        error = e.what();
    }
    if (fileSizeLimit) {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        ::sigaction(SIGXFSZ, &oldAction, nullptr);
    }
    RunResult result = page.Result();
    if (error)
        result.error = error;
    return result;
}

void WriteInputs(Scene&, const std::string& original, const std::string& target)
{
    const std::string bytes = test::RandomBytes(256 * 1024, 11);
    test::WriteFile(original, bytes);
    test::WriteFile(target, test::ChangedCopy(bytes));
}

void StockPatch(const std::string& original, const std::string& target, const std::string& patch)
{
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", original, target, patch}), 0);
}

bool PatchRebuilds(const std::string& original, const std::string& patch, const std::string& target)
{
    test::TempDir out;
    if (test::RunProgram(test::kStockXdelta3, {"-f", "-d", "-s", original, patch, out / "rebuilt"}) != 0)
        return false;
    return FileFingerprint(out / "rebuilt") == FileFingerprint(target);
}

namespace {

constexpr const char* kLoneCopyFlag = "VANDREL_RELIABILITY_LONE_COPY";
constexpr const char* kReachableCopyFlag = "VANDREL_RELIABILITY_REACHABLE_COPY";

// Runs the current test in a copy of this program in a test folder of its
// own; the copy does the checks and reports by its exit code. `flag` tells
// the copy that it is one. With `interpreter`, vandrel-cmd lies beside it.
void RunInCopy(const char* flag, bool interpreter)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test::TempDir copy;
    ::chmod(copy.path().c_str(), 0755);
    test::WriteFile(copy / "reliability_tests", test::ReadFile("/proc/self/exe"));
    ::chmod((copy / "reliability_tests").c_str(), 0755);
    if (interpreter) {
        test::WriteFile(copy / kInterpreterName, test::ReadFile(platform::ProgramFolder() + kInterpreterName));
        ::chmod((copy / kInterpreterName).c_str(), 0755);
    }
    test::ScopedEnv copied(flag, "1");
    EXPECT_EQ(test::RunProgram(copy / "reliability_tests",
                               {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}),
              0);
}

// A copy of this program in a folder without vandrel-cmd.
void RunInLoneCopy()
{
    RunInCopy(kLoneCopyFlag, false);
}

// The rows that run as another user run in a copy of this program that lies,
// with vandrel-cmd, in a test folder that user can enter: the build tree may
// lie where it cannot (a clone in root's home, mode 0700).
void RunInReachableCopy()
{
    RunInCopy(kReachableCopyFlag, true);
}

constexpr const char* kPrivateTempFlag = "VANDREL_RELIABILITY_PRIVATE_TMP";

// Gives this process a mount namespace whose /tmp is a fresh tmpfs.
bool MountPrivateTemp()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=256m,mode=1777") == 0;
}

// Empty when this process can have a /tmp of its own, else why not.
std::string NoPrivateTemp()
{
    if (::geteuid() != 0)
        return "needs root for a /tmp of its own: the machine's /tmp/vandrel-<uid> is the user's";
    // The tests' own folders would be hidden under the fresh /tmp.
    if (const char* tmpdir = std::getenv("TMPDIR");
        tmpdir == nullptr || tmpdir[0] != '/' || std::string_view(tmpdir) == "/tmp" ||
        std::string_view(tmpdir).starts_with("/tmp/"))
        return "the tests' folders lie below /tmp, which a /tmp of its own would hide";
    const pid_t probe = ::fork();
    if (probe == 0)
        ::_exit(MountPrivateTemp() ? 0 : 1);
    int status = -1;
    if (probe > 0)
        ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "cannot make a mount namespace with a /tmp of its own here";
    return {};
}

// Runs the current test again in a child process that gives itself a mount
// namespace and a fresh tmpfs on /tmp before the scene is made; the child
// does the checks and reports by its exit code.
void RunWithPrivateTemp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test::ScopedEnv flag(kPrivateTempFlag, "1");
    EXPECT_EQ(test::RunProgram("/proc/self/exe",
                               {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}),
              0);
}

// In the child: /tmp from here on is a tmpfs nobody else sees.
bool TakePrivateTemp()
{
    if (!MountPrivateTemp()) {
        ADD_FAILURE() << "cannot give the test a /tmp of its own: " << std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

void CheckRow(const Row& row)
{
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    if (row.skipReason) {
        if (const std::string reason = row.skipReason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    if (row.privateSystemTemp) {
        if (const std::string reason = NoPrivateTemp(); !reason.empty())
            GTEST_SKIP() << reason;
        if (std::getenv(kPrivateTempFlag) == nullptr)
            return RunWithPrivateTemp();
        if (!TakePrivateTemp())
            return;
    }
    if (row.withoutInterpreter && std::getenv(kLoneCopyFlag) == nullptr)
        return RunInLoneCopy();
    if (row.asOtherUser && ::geteuid() == 0 && std::getenv(kReachableCopyFlag) == nullptr)
        return RunInReachableCopy();
    Scene scene;
    if (row.asOtherUser && ::geteuid() == 0)
        scene.user = kOtherUser;
    if (row.beforeStartUp)
        row.beforeStartUp(scene);
    if (row.startUp && scene.user == ::geteuid())
        scene.StartUp();
    row.prepare(scene);
    if (scene.user != ::geteuid()) {
        for (const test::TempDir* folder : {&scene.temp, &scene.program, &scene.files})
            GiveTree(folder->path(), scene.user);
    }

    const Expected expected = row.expect(scene);
    const test::TempDir* roots[] = {&scene.temp, &scene.program, &scene.files};
    Snapshot before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = TakeSnapshot(roots[i]->path());
    const std::string fieldsBefore[3] = {scene.fields[0], scene.fields[1], scene.fields[2]};
    const std::string outputBefore = EntryFingerprint(scene.OutputPath());

    const RunResult result = scene.Run(row.command);

    if (expected.checkMessages)
        expected.checkMessages(result.messages);
    else
        EXPECT_EQ(result.messages, expected.messages);
    EXPECT_EQ(result.error, expected.error);
    EXPECT_TRUE(result.buttonEnabled) << "the button is never left busy";
    EXPECT_EQ(result.buttonCaption, row.command == Command::Make ? kMakePatchCaption : kApplyPatchCaption);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(result.fields[i], expected.jobRan ? std::string() : fieldsBefore[i]) << "field " << i;

    // Nothing outside the work folder and the chosen output changed. The work
    // folder is compared by where it really lies (its parent may be a link).
    const std::string output = Normal(scene.OutputPath());
    const std::string work = scene.WorkFolder();
    const std::string workName = std::filesystem::path(work.substr(0, work.size() - 1)).filename().string();
    const std::string workReal = RealFolder(work.substr(0, work.size() - workName.size() - 1)) + "/" + workName;
    const bool workIsFolder = IsRealFolder(work);
    for (int i = 0; i < 3; ++i) {
        const Snapshot after = TakeSnapshot(roots[i]->path());
        std::set<std::string> keys;
        for (const auto& [key, value] : before[i])
            keys.insert(key);
        for (const auto& [key, value] : after)
            keys.insert(key);
        for (const std::string& key : keys) {
            const auto was = before[i].find(key);
            const auto now = after.find(key);
            const std::string wasText = was == before[i].end() ? "absent" : was->second;
            const std::string nowText = now == after.end() ? "absent" : now->second;
            if (wasText == nowText)
                continue;
            const std::string full = RealFolder(roots[i]->path()) + "/" + key;
            if (workIsFolder && full.starts_with(workReal + "/"))
                continue;  // inside the work folder: checked below
            if ((workReal + "/").starts_with(full + "/") && wasText == "absent" &&
                nowText.starts_with("folder 0700 uid " + std::to_string(scene.user)))
                continue;  // the work folder (and the cache folders above it) made on first use
            if (expected.jobRan && Normal(roots[i]->path() + key) == output)
                continue;
            ADD_FAILURE() << "changed outside the work folder and the output: " << roots[i]->path() << key
                          << "\n  before: " << wasText << "\n  after:  " << nowText;
        }
    }
    if (workIsFolder && expected.workAfter) {
        EXPECT_EQ(NamesIn(work), *expected.workAfter) << "left in " << work;
    }

    if (expected.outputUntouched) {
        EXPECT_EQ(EntryFingerprint(scene.OutputPath()), outputBefore) << "the output's name after the run";
    }

    if (expected.extra)
        expected.extra(scene);
}

} // namespace vandrel::reliability
