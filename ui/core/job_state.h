#pragma once
// The window's busy state. From the start of a command until it has ended no
// handler of the user's is acted on, so no second command starts by any
// route. While the job's process is awaited only two things are: Esc and
// closing the window, which both ask whether to stop the job. A Yes stops the
// job; after a close asked for, the window closes once the command has ended.
// While one of the command's own boxes is open, a close is not acted on.

namespace vandrel {

class JobState final {
public:
    bool commandRunning() const { return m_running; }
    // Clicks, drops and presses are acted on only while no command runs.
    bool acceptsHandlers() const { return !m_running; }

    void CommandStarted();
    void CommandEnded();

    // Around the front end's painting and event handling during the wait.
    void SetWaitingForJob(bool waiting) { m_waitingForJob = waiting; }

    // Esc pressed during the wait.
    void StopKeyPressed();
    // The user asks to close the window; true when it may close now.
    bool CloseRequested();

    // After each wait: whether the stop question is to be asked now.
    bool shouldAskToStop() const { return m_stopAsked != StopAsk::None && !m_stopConfirmed; }
    void StopAnswered(bool yes);
    // Polled by the running job: true once the user has agreed to stop it.
    bool stopConfirmed() const { return m_stopConfirmed; }

    // The program is told to end (a termination signal): a running job
    // stops as after a Yes, without asking, and the window closes once the
    // command has ended.
    void EndRequested();

    // Once the command has ended: true, once, when a close was asked for and
    // the job stopped for it, so that the window now closes.
    bool TakeCloseWhenStopped();

private:
    enum class StopAsk { None, ByKey, ByClose };

    bool m_running = false;
    bool m_waitingForJob = false;
    StopAsk m_stopAsked = StopAsk::None;
    bool m_stopConfirmed = false;
    bool m_closeWhenStopped = false;
};

} // namespace vandrel
