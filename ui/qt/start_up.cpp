#include "ui/qt/start_up.h"

#include "ui/qt/main_window.h"
#include "ui/qt/termination_signals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include <csignal>

namespace vandrel {

// Qt's own file and colour dialogs keep their state (last folder, view,
// sizes) in the user's "QtProject" settings file. The program stores nothing
// between runs, so the settings of every scope are sent to a path below a
// device, where no file can be made: nothing is read from an earlier run
// and writing fails quietly.
void KeepNoSettings()
{
    const QString nowhere = QStringLiteral("/dev/null");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
    }
}

bool LoadChineseTranslations()
{
    // Chinese whatever the locale: the program's own texts are Chinese, so
    // the standard buttons and dialogs must be too (确定, 取消, 是, 否, 打开).
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

void StartUp(MainWindow& window)
{
    // Past a file-size limit a write must fail with an error the user is
    // shown, not end the program; jobs' processes get default handling back.
    std::signal(SIGXFSZ, SIG_IGN);
    // The title names the task-bar entry and captions the plain and the
    // error boxes. No display name: Qt would append it to every box's caption.
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    KeepNoSettings();
    // Without the translations the boxes still work, in English.
    LoadChineseTranslations();

    // Ended from outside in the middle of a job, the program stops the job
    // as a cancel does instead of leaving its temporary output behind.
    auto* terminations = new TerminationSignals(QCoreApplication::instance());
    QObject::connect(terminations, &TerminationSignals::received, &window, &MainWindow::EndOnSignal);

    theMainWindow = &window;
    window.PrepareAtCreation();
    window.show();
    window.KeepOnScreen();
}

} // namespace vandrel
