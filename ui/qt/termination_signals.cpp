/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received, emitted from the event loop. The
 * handler only writes the signal number as one byte into a non-blocking pipe. A socket notifier on
 * the reading end then drains it. The writing end lives in a file-scope variable, so the handler
 * writes to the pipe of the last instance built.
 */
#include "ui/qt/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vandrel {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler.
volatile sig_atomic_t g_writeEnd = -1;

extern "C" void WriteSignalNumber(int signalNumber)
{
    // write may change errno, so it is restored for the code the signal interrupted.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending signal: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and the signals keep their current
    // handling.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { ReadPending(); });

    struct sigaction action {};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default handling comes back before the write end is cleared and the pipe closed, so the
    // handler never writes to a closed descriptor.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &standard, nullptr);
    g_writeEnd = -1;
    delete m_notifier;
    for (const int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::ReadPending()
{
    unsigned char numbers[16];
    ssize_t got;
    // Reads until the non-blocking pipe is empty (read fails with EAGAIN) or closed, retrying
    // after EINTR. Each byte read emits one received.
    while ((got = ::read(m_pipe[0], numbers, sizeof numbers)) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i)
            emit received(numbers[i]);
    }
}

} // namespace vandrel
