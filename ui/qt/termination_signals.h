#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C or a closed terminal)
// delivered as a Qt signal on the user-interface thread. The handler itself
// only writes the signal's number into a pipe, the one thing it may safely
// do; a socket notifier reads it back in the event loop, which also runs
// while a job is awaited. One instance at a time; while it lives these
// signals no longer end the program at once.

#include <QObject>

class QSocketNotifier;

namespace vandrel {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts the default handling back.
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void ReadPending();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vandrel
