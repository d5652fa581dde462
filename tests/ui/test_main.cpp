// The window tests run on the offscreen platform, each process with a private
// temporary folder of its own, so that its work folder is its own too.
#include <QApplication>
#include <QTemporaryDir>

#include "ui/qt/start_up.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // The system's per-user folder would come first for the work folder, and
    // be shared with every other test process.
    qunsetenv("XDG_RUNTIME_DIR");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    // As in the program: the real file dialogs of the tests keep nothing in
    // the tester's own settings.
    vandrel::KeepNoSettings();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
