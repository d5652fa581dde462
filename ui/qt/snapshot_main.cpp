// Renders each page of the main window to PNG files in the folder given as
// the first argument, for looking at the layout without a desktop.
// Meant for the offscreen platform: QT_QPA_PLATFORM=offscreen.

#include "ui/qt/app_icon.h"
#include "ui/qt/bit_button.h"
#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/scroll_text.h"
#include "ui/qt/main_window.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>

#include <cstdio>

namespace {

bool Save(const QPixmap& pixmap, const QDir& dir, const QString& name)
{
    if (pixmap.save(dir.filePath(name)))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    vandrel::MainWindow window;
    window.PrepareAtCreation();
    window.helpScrollText->setAnimated(false);
    window.creditFadeText->setAnimated(false);
    window.show();
    QApplication::processEvents();

    bool ok = true;
    const char* pages[] = {"make_patch", "apply_patch", "help"};
    for (int i = 0; i < 3; ++i) {
        window.pageTabs->setCurrentIndex(i);
        QApplication::processEvents();
        ok &= Save(window.grab(), dir, QStringLiteral("page_%1.png").arg(QLatin1String(pages[i])));
    }

    // The make-patch page with the fields filled and the button busy.
    window.pageTabs->setCurrentIndex(0);
    window.makeOriginalField->setText(QStringLiteral("/srv/iso/debian-12.0.0-amd64.iso"));
    window.makeTargetField->setText(QStringLiteral("/srv/iso/debian-12.1.0-amd64.iso"));
    window.makePatchField->setText(QStringLiteral("/srv/iso/debian-12.1.0-amd64.iso-debian-12.0.0-amd64.iso.delta"));
    window.makePatchButton->setEnabled(false);
    window.makePatchButton->setText(QStringLiteral("请稍候......"));
    QApplication::processEvents();
    ok &= Save(window.grab(), dir, QStringLiteral("page_make_patch_busy.png"));

    // The help page a while into its scroll, the fading text mid-way.
    window.pageTabs->setCurrentIndex(2);
    while (window.helpScrollText->offset() < 300)
        window.helpScrollText->step();
    for (int i = 0; i < 3000 / 25 + 13; ++i)
        window.creditFadeText->step();
    QApplication::processEvents();
    ok &= Save(window.grab(), dir, QStringLiteral("page_help_scrolled.png"));

    // Each icon size alone, and all of them enlarged 4 times side by side.
    QPixmap strip(4 * (16 + 24 + 32 + 48) + 5 * 8, 4 * 48 + 16);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int x = 8;
    for (int size : vandrel::kIconSizes) {
        const QPixmap icon = vandrel::ProgramIconPixmap(size);
        ok &= Save(icon, dir, QStringLiteral("icon_%1.png").arg(size));
        painter.drawPixmap(QRect(x, 8, 4 * size, 4 * size), icon);
        x += 4 * size + 8;
    }
    painter.end();
    ok &= Save(strip, dir, QStringLiteral("icons_enlarged.png"));
    return ok ? 0 : 1;
}
