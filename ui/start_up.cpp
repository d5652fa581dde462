#include "ui/start_up.h"

#include "ui/main_window.h"

#include <QApplication>

#include <csignal>

namespace vandrel {

void StartUp(TFrmMain& window)
{
    // Past a file-size limit a write must fail with an error the user is
    // shown, not end the program; jobs' processes get default handling back.
    std::signal(SIGXFSZ, SIG_IGN);
    // The title names the task-bar entry and captions the plain and the
    // error boxes. No display name: Qt would append it to every box's caption.
    QApplication::setApplicationName(QStringLiteral("Vandrel"));

    FrmMain = &window;
    window.FormCreate();
    window.show();
}

} // namespace vandrel
