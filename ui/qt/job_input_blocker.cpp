/*
 * An application-wide event filter that, while it lives, swallows user input and stops timer
 * events for the given widgets and their children. The window keeps painting while a job runs, but
 * it takes no input and its animations make no steps. An Esc press calls the stop callback before
 * it is swallowed. setInputAllowed(true) lets input through again, but timers stay blocked.
 */
#include "ui/qt/job_input_blocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace vandrel {

JobInputBlocker::JobInputBlocker(QList<QPointer<QWidget>> stillWidgets, std::function<void()> onStopKey)
    : m_stillWidgets(std::move(stillWidgets)), m_onStopKey(std::move(onStopKey))
{
    // Installed on the application object, so it sees every object's events; the destructor
    // removes it, which ties the blocking to this object's lifetime.
    QCoreApplication::instance()->installEventFilter(this);
}

JobInputBlocker::~JobInputBlocker()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool JobInputBlocker::IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool JobInputBlocker::IsInsideStillWidget(const QObject* object) const
{
    // Walks from the object up through its parents, so a timer owned by any child of a still
    // widget is held too; a still widget that has been deleted is skipped.
    for (; object; object = object->parent()) {
        for (const QPointer<QWidget>& still : m_stillWidgets) {
            if (still && object == still.data())
                return true;
        }
    }
    return false;
}

bool JobInputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // Input is swallowed, not queued: returning true drops the event for good.
    if (IsUserInput(event) && !m_inputAllowed) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            m_onStopKey)
            m_onStopKey();
        return true;
    }
    // Timer events are held whether or not input is allowed.
    if (event->type() == QEvent::Timer && IsInsideStillWidget(watched))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace vandrel
