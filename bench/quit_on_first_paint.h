#pragma once
// Ends the application once a window has painted itself for the first time,
// so that a start-up run covers everything up to a window on screen.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace vandrel::bench {

class QuitOnFirstPaint final : public QObject {
public:
    explicit QuitOnFirstPaint(QObject* parent) : QObject(parent) {}

    // A window that never paints still ends, with status 3, so a run cannot hang.
    static void Watch(QWidget* window)
    {
        window->installEventFilter(new QuitOnFirstPaint(window));
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this paint has been delivered, not during it.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace vandrel::bench
