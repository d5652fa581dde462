/*
 * Keeps the busy state that CommandStarted and CommandEnded bracket. Stop and close requests only
 * record intents, which StopAnswered, EndRequested and TakeCloseWhenStopped turn into the stop and
 * the close that the job and the window act on.
 */
#include "ui/core/job_state.h"

#include <utility>

namespace vandrel {

void JobState::CommandStarted()
{
    m_running = true;
    m_stopConfirmed = false;
    m_closeWhenStopped = false;
}

void JobState::CommandEnded()
{
    m_running = false;
    m_stopAsked = StopAsk::None;
}

void JobState::StopKeyPressed()
{
    if (m_stopAsked == StopAsk::None)
        m_stopAsked = StopAsk::ByKey;
}

bool JobState::CloseRequested()
{
    if (!m_running)
        return true;
    // Outside the wait one of the command's boxes is open, so the close is dropped rather than
    // remembered; after a confirmed stop nothing more is recorded.
    if (m_waitingForJob && !m_stopConfirmed)
        m_stopAsked = StopAsk::ByClose;
    return false;
}

void JobState::StopAnswered(bool yes)
{
    const bool byClose = m_stopAsked == StopAsk::ByClose;
    m_stopAsked = StopAsk::None;
    if (yes) {
        m_stopConfirmed = true;
        m_closeWhenStopped = byClose;
    }
}

void JobState::EndRequested()
{
    if (!m_running)
        return;
    m_stopAsked = StopAsk::None;
    m_stopConfirmed = true;
    m_closeWhenStopped = true;
}

bool JobState::TakeCloseWhenStopped()
{
    return std::exchange(m_closeWhenStopped, false);
}

} // namespace vandrel
