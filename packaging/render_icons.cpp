// Writes the program icon as hicolor PNG files, <folder>/<N>x<N>/vandrel.png,
// from the same drawing the window uses, so that the menu and the title bar
// show one picture. Run at build time on the offscreen platform.

#include "ui/qt/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    // A build machine need not have a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        const QString sub = QStringLiteral("%1x%1").arg(size);
        const QString file = root.filePath(sub + QStringLiteral("/vandrel.png"));
        if (size <= 0 || !root.mkpath(sub) || !vandrel::ProgramIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write the %s icon to %s\n", argv[i], qPrintable(file));
            return 1;
        }
    }
    return 0;
}
