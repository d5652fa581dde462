// The busy state: no handler while a command runs; Esc or a close during the
// wait for the job asks whether to stop; Yes stops, and after a close the
// window closes once the command has ended.
#include "ui/core/job_state.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(JobState, HandlersOnlyWhileNoCommandRuns)
{
    JobState state;
    EXPECT_TRUE(state.acceptsHandlers());
    EXPECT_TRUE(state.CloseRequested());
    state.CommandStarted();
    EXPECT_TRUE(state.commandRunning());
    EXPECT_FALSE(state.acceptsHandlers());
    state.CommandEnded();
    EXPECT_FALSE(state.commandRunning());
    EXPECT_TRUE(state.acceptsHandlers());
}

// A table of what the user does during one command, and what follows.
TEST(JobState, EscOrCloseAsksAndTheAnswerDecides)
{
    enum class Act { Esc, Close, CloseThenEsc };
    const struct {
        const char* name;
        Act act;
        bool waiting;                 // the job's process is being awaited
        bool asks;
        bool yes;
        bool closesAfterwards;
    } cases[] = {
        {"Esc, Yes: the job stops, the window stays", Act::Esc, true, true, true, false},
        {"Esc, No: the job goes on", Act::Esc, true, true, false, false},
        {"close, Yes: the job stops and the window closes after it", Act::Close, true, true, true, true},
        {"close, No: the job goes on and the window stays", Act::Close, true, true, false, false},
        {"close while the command's own box is open: not acted on", Act::Close, false, false, false, false},
        {"close, Esc while the close waits, Yes: the window still closes after it", Act::CloseThenEsc, true, true,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobState state;
        state.CommandStarted();
        state.SetWaitingForJob(c.waiting);
        if (c.act != Act::Esc) {
            EXPECT_FALSE(state.CloseRequested());
        }
        if (c.act != Act::Close)
            state.StopKeyPressed();
        state.SetWaitingForJob(false);
        ASSERT_EQ(state.shouldAskToStop(), c.asks);
        if (c.asks) {
            state.StopAnswered(c.yes);
            EXPECT_FALSE(state.shouldAskToStop());
        }
        EXPECT_EQ(state.stopConfirmed(), c.asks && c.yes);
        state.CommandEnded();
        EXPECT_EQ(state.TakeCloseWhenStopped(), c.closesAfterwards);
        EXPECT_FALSE(state.TakeCloseWhenStopped());
    }
}

TEST(JobState, OnceStoppedNothingMoreIsAskedAndTheNextCommandStartsAfresh)
{
    JobState state;
    state.CommandStarted();
    state.SetWaitingForJob(true);
    state.StopKeyPressed();
    state.StopAnswered(true);
    EXPECT_FALSE(state.CloseRequested());
    state.StopKeyPressed();
    EXPECT_FALSE(state.shouldAskToStop());
    state.CommandEnded();

    state.CommandStarted();
    EXPECT_FALSE(state.stopConfirmed());
    EXPECT_FALSE(state.shouldAskToStop());
}

} // namespace
} // namespace vandrel
