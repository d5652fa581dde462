#pragma once
// Running a set's members with one progress over the whole set: each through
// the single-file command, or the small ones a batch at a time, a member that
// its batch left undone through a job of its own, which then says what is
// wrong with it.

#include "engine/commands/commands.h"
#include "engine/job/job_progress.h"
#include "engine/sets/member_batch.h"
#include "engine/sets/set_manifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::sets {

// One share and one time left over the whole set, by bytes.
class SetProgress final {
public:
    SetProgress(CommandPage& page, std::uint64_t total) : m_page(page), m_estimate(ProgressPlan{total, 0}) {}

    // A new member is shown at once; its progress a few times a second.
    void Show(const std::string& what, std::uint64_t done, bool atOnce = false)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_next && !atOnce)
            return;
        m_next = now + ProgressFollower::kInterval;
        const ProgressReading reading = m_estimate.Update(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started), platform::IoTotals{done, 0});
        m_page.ShowJobProgress(what + "，" + ProgressText(reading));
    }

private:
    CommandPage& m_page;
    JobProgress m_estimate;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_next = m_started;
};

// One member of a set's run: what its job is given, and how it is counted.
struct MemberPlan {
    std::size_t number = 0;
    std::size_t count = 0;
    const SetTarget* target = nullptr;
    std::string name;  // its path in the set
    std::string original = {};
    std::string input = {};
    std::string output = {};
    std::uint64_t weight = 0;  // what its run reads, about, in bytes
    bool batched = false;      // small enough to share a batch
    BatchMember batch = {};    // filled in by the caller's preparation when batched
    bool batchDone = false;
};

// How the members' runs end early: the user stopped the set, or a member
// failed (`text`: its title and its messages, as its own job told them).
struct MembersStopped {};
struct MemberFailed {
    std::string text;
    CommandEnding ending;
};

class MemberRuns final {
public:
    // `done` counts the bytes of the set done so far, shared with the set's own steps.
    MemberRuns(CommandPage& page, const CommandContext& context, std::string work, bool making, SetProgress& progress,
               std::uint64_t& done);

    // Runs the members in order, the small ones a batch at a time.
    // `prepare` readies a member for either way, and `finish` follows each
    // member's run. Raises MembersStopped or MemberFailed.
    void Run(std::vector<MemberPlan>& plans, const std::filesystem::path& scratch,
             const std::function<void(MemberPlan&)>& prepare, const std::function<void(MemberPlan&)>& finish);

    // What a member's name in the progress reads: "第 3/12 个：ep03.mkv".
    static std::string Title(const MemberPlan& plan);

private:
    struct BatchLease;
    void RunMember(const MemberPlan& plan);
    std::unique_ptr<BatchLease> LeaseBatchPrograms(const std::filesystem::path& scratch);
    void RunBatch(const std::vector<MemberPlan*>& plans, const std::filesystem::path& scratch);
    void RunBatched(const std::vector<MemberPlan*>& plans, const std::filesystem::path& scratch);
    void RunAlone(const std::vector<MemberPlan*>& plans);

    CommandPage& m_page;
    const CommandContext& m_context;
    std::string m_work;
    bool m_making;
    SetProgress& m_progress;
    std::uint64_t& m_done;
};

} // namespace vandrel::sets
