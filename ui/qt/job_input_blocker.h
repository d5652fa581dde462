#pragma once
// While a job's process is awaited the window keeps being painted, but what
// the user does meanwhile is dropped, not queued for later, and the given
// animated widgets make no steps (steps that fall due are not made up). Only
// Esc gets through, as a request to stop the job.

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vandrel {

class JobInputBlocker final : public QObject {
    Q_OBJECT
public:
    // Filters every event of the application for as long as it lives.
    JobInputBlocker(QList<QPointer<QWidget>> stillWidgets, std::function<void()> onStopKey);
    ~JobInputBlocker() override;

    // Lets input through while a box of our own asks the user something;
    // the animations stay still.
    void setInputAllowed(bool allowed) { m_inputAllowed = allowed; }

    // True for the kinds of event that carry user input.
    static bool IsUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsInsideStillWidget(const QObject* object) const;

    QList<QPointer<QWidget>> m_stillWidgets;
    std::function<void()> m_onStopKey;
    bool m_inputAllowed = false;
};

} // namespace vandrel
