#pragma once
// While a job's process is awaited the window keeps being painted, but what
// the user does meanwhile is dropped, not queued for later, and the given
// animated widgets make no steps (steps that fall due are not made up).

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vandrel {

class JobInputBlocker final : public QObject {
    Q_OBJECT
public:
    // Filters every event of the application for as long as it lives.
    explicit JobInputBlocker(QList<QPointer<QWidget>> stillWidgets);
    ~JobInputBlocker() override;

    // True for the kinds of event that carry user input.
    static bool IsUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsInsideStillWidget(const QObject* object) const;

    QList<QPointer<QWidget>> m_stillWidgets;
};

} // namespace vandrel
