#include "engine/sets/member_runs.h"

#include "engine/commands/command_texts.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "engine/job/job_lock.h"
#include "engine/platform/files.h"
#include "engine/sets/folder_files.h"
#include "engine/sets/set_texts.h"

namespace fs = std::filesystem;

namespace vandrel::sets {
namespace {

// One member's run of the single-file command: the set's page sees its
// progress and its stop, and hears its messages only when it failed.
class MemberPage final : public CommandPage {
public:
    MemberPage(CommandPage& set, std::string original, std::string input, std::string output,
               std::function<void(int)> share)
        : m_set(set), m_fields{std::move(original), std::move(input), std::move(output)}, m_share(std::move(share))
    {
    }
    std::string FieldText(int field) const override { return m_fields[field]; }
    void SetFieldText(int, const std::string&) override {}
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string&, unsigned) override
    {
        m_messages.push_back(text);
        return kIdNo;  // the only question is about an existing output; a member's never exists
    }
    void ShowPlatformError(const std::string& message) override { m_messages.push_back(message); }
    void KeepAlive() override { m_set.KeepAlive(); }
    bool StopRequested() override { return m_set.StopRequested(); }
    void ShowJobShare(int percent) override { m_share(percent); }
    void CommandEnded(CommandEnding ending) override { m_ending = ending; }

    CommandEnding Ending() const { return m_ending; }
    std::string Messages() const
    {
        std::string text;
        for (const std::string& message : m_messages)
            text += (text.empty() ? "" : "\n") + message;
        return text;
    }

private:
    CommandPage& m_set;
    std::string m_fields[3];
    std::function<void(int)> m_share;
    std::vector<std::string> m_messages;
    CommandEnding m_ending = CommandEnding::Failed;
};

} // namespace

MemberRuns::MemberRuns(CommandPage& page, const CommandContext& context, std::string work, bool making,
                       SetProgress& progress, std::uint64_t& done)
    : m_page(page), m_context(context), m_work(std::move(work)), m_making(making), m_progress(progress), m_done(done)
{
}

std::string MemberRuns::Title(const MemberPlan& plan)
{
    return std::string(kMemberPrefix) + std::to_string(plan.number) + "/" + std::to_string(plan.count) +
           std::string(kMemberInfix) + plan.name;
}

// Runs one member's single-file command; its failure ends the set with its message.
void MemberRuns::RunMember(const MemberPlan& plan)
{
    if (m_page.StopRequested())
        throw MembersStopped{};
    const std::string what = Title(plan);
    m_progress.Show(what, m_done, true);
    MemberPage member(m_page, plan.original, plan.input, plan.output, [&](int percent) {
        m_progress.Show(what, m_done + plan.weight * static_cast<std::uint64_t>(percent) / 100);
    });
    m_making ? RunMakePatchCommand(member, m_context) : RunApplyPatchCommand(member, m_context);
    m_done += plan.weight;
    if (member.Ending() == CommandEnding::Stopped)
        throw MembersStopped{};
    if (member.Ending() != CommandEnding::Succeeded)
        throw MemberFailed{what + "\n" + member.Messages(), member.Ending()};
}

// The encoder and the trial decoder a batch runs, written out as a job
// writes them, under the work folder's lock: the members' own jobs take
// it in turn, so it is held for one batch at a time.
struct MemberRuns::BatchLease {
    JobLock lock;
    platform::ScopedHeldInput heldEncoder;
    BatchPrograms programs;
    std::string work;
    ~BatchLease() { DeleteScratchFiles(work, {kEncoderFileName, kTrialDecoderName}); }
};

std::unique_ptr<MemberRuns::BatchLease> MemberRuns::LeaseBatchPrograms(const fs::path& scratch)
{
    auto lease = std::make_unique<BatchLease>();
    if (!lease->lock.TryTake(m_work))
        throw MemberFailed{std::string(kOtherJobRefusal), CommandEnding::Refused};
    lease->work = m_work;
    platform::SetCurrentFolder(m_context.programFolder);
    if (m_context.encoderPath.empty())
        ChooseEncoder(m_work, m_context.programFolder);
    const std::string& chosen = m_context.encoderPath.empty() ? EncoderPath() : m_context.encoderPath;
    lease->programs.encoder = EncoderForJob(chosen, m_work, lease->heldEncoder.input);
    ExtractEncoder(m_work);
    lease->programs.trialDecoder =
        !m_making ? std::string()
                  : m_context.trialDecoderPath.empty() ? ExtractTrialDecoder(m_work) : m_context.trialDecoderPath;
    lease->programs.scratch = SystemText(scratch / "");
    return lease;
}

// Runs the members in order, the small ones a batch at a time; a member
// that its batch left undone runs through a job of its own, which says
// what is wrong with it. `prepare` readies a member for either way, and
// `finish` follows each member's run.
void MemberRuns::Run(std::vector<MemberPlan>& plans, const fs::path& scratch,
                     const std::function<void(MemberPlan&)>& prepare, const std::function<void(MemberPlan&)>& finish)
{
    std::vector<MemberPlan*> pending;
    const auto runPending = [&] {
        if (!pending.empty())
            RunBatch(pending, scratch);
        for (MemberPlan* plan : pending)
            finish(*plan);
        pending.clear();
    };
    for (MemberPlan& plan : plans) {
        prepare(plan);
        if (plan.batched) {
            pending.push_back(&plan);
            if (pending.size() == kMostMembersPerBatch)
                runPending();
        } else {
            RunMember(plan);
            finish(plan);
        }
    }
    runPending();
}

void MemberRuns::RunBatch(const std::vector<MemberPlan*>& plans, const fs::path& scratch)
{
    if (m_page.StopRequested())
        throw MembersStopped{};
    RunBatched(plans, scratch);
    RunAlone(plans);
}

// The members whose paths a job script can carry, under one script, and
// the lease of its programs given back before any member's own job.
void MemberRuns::RunBatched(const std::vector<MemberPlan*>& plans, const fs::path& scratch)
{
    const std::unique_ptr<BatchLease> lease = LeaseBatchPrograms(scratch);
    std::vector<MemberPlan*> batched;
    std::vector<BatchMember> members;
    for (MemberPlan* plan : plans) {
        if (FitsABatch(plan->batch, lease->programs)) {
            batched.push_back(plan);
            members.push_back(plan->batch);
        }
    }
    if (batched.empty())
        return;
    const std::uint64_t base = m_done;
    m_progress.Show(Title(*batched[0]), base, true);
    std::size_t shown = 1;  // members of the batch the progress has named
    const std::optional<std::vector<bool>> done = RunMemberBatch(
        m_making, members, lease->programs, [&](platform::RunningProcesses& running, std::size_t working) {
            m_page.KeepAlive();
            if (m_page.StopRequested())
                running.Stop();
            // Each member is named, however many ended between two ticks.
            const std::uint64_t read = base + running.SampleIo().bytesRead;
            for (; shown <= working; ++shown)
                m_progress.Show(Title(*batched[shown]), read, true);
            m_progress.Show(Title(*batched[working]), read);
        });
    if (!done)
        throw MembersStopped{};
    for (std::size_t i = 0; i < batched.size(); ++i) {
        batched[i]->batchDone = (*done)[i];
        m_done += (*done)[i] ? batched[i]->weight : 0;
    }
}

// The members a batch did not do, each through a job of its own.
void MemberRuns::RunAlone(const std::vector<MemberPlan*>& plans)
{
    for (MemberPlan* plan : plans) {
        if (!plan->batchDone)
            RunMember(*plan);
    }
}


} // namespace vandrel::sets
