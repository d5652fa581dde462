#pragma once
// The part of a page's command adapter that is the same in every front end:
// what the window does for the page while its job runs.

#include "engine/commands/commands.h"

#include <functional>
#include <string>
#include <utility>

namespace vandrel {

struct JobHooks {
    std::function<void()> keepAlive;
    std::function<bool()> stopRequested;
    // An empty text puts the usual text back.
    std::function<void(const std::string&)> showProgress;
};

// A CommandPage whose waiting, stop and progress go to the window's hooks;
// the fields, the button and the boxes are the front end's.
class HookedCommandPage : public CommandPage {
public:
    explicit HookedCommandPage(JobHooks hooks) : m_hooks(std::move(hooks)) {}

    void KeepAlive() override
    {
        if (m_hooks.keepAlive)
            m_hooks.keepAlive();
    }
    bool StopRequested() override { return m_hooks.stopRequested && m_hooks.stopRequested(); }
    void ShowJobProgress(const std::string& text) override
    {
        if (m_hooks.showProgress)
            m_hooks.showProgress(text);
    }
    void EndJobProgress() override { ShowJobProgress(std::string()); }

private:
    JobHooks m_hooks;
};

} // namespace vandrel
