// A Qt generic plugin that plays the user inside an installed, unchanged
// Vandrel. The program reads no command line, so the test reaches it the way
// Qt lets any application be driven: Qt loads this plugin into the process
// when QT_PLUGIN_PATH names its folder and QT_QPA_GENERIC_PLUGINS says
//   vandreldriver:<request file>
// The request file holds one step a line, fields separated by tabs:
//   drop <field> <path>     a file dropped from the file manager onto a field
//   set <field> <text>      the user types into a field
//   page <index>            the user picks a page
//   click <button>          the user presses a button
//   browse <button> <path>  the user presses a browse button and picks <path>
//                           in the file dialog (an empty path cancels it)
//   buttons                 from now on, report the buttons of each box
//   shoot <png file>        save a picture of the screen where the program's
//                           windows lie, frames included, once the next box or
//                           file dialog shows
//   read <field>            report a field's text
//   status                  report the first status panel's text
//   grab <png file>         save a picture of the window as it is painted
//   grabbusy <png file> <text>  during the next command, save a picture of
//                           the window once its progress panel shows <text>
//   close                   the user closes the window
// Message boxes are answered OK (Yes for a question) and reported. File
// dialogs are reported with the folder they opened in and their buttons. The
// report file is the request file's name followed by ".report", written as
// "<what>\t<text>..." lines once the window has been closed.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {

class WindowDriver final : public QObject {
public:
    explicit WindowDriver(const QString& requestFile) : m_reportFile(requestFile + QStringLiteral(".report"))
    {
        QFile request(requestFile);
        if (request.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QByteArray& line : request.readAll().split('\n')) {
                if (!line.isEmpty())
                    m_steps.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
            }
        } else {
            Report({QStringLiteral("error"), QStringLiteral("cannot read ") + requestFile});
        }
        // Boxes open inside a step's nested event loop; a timer of their own
        // answers them there.
        connect(&m_boxWatch, &QTimer::timeout, this, &WindowDriver::AnswerBox);
        m_boxWatch.start(20);
        connect(&m_stepTimer, &QTimer::timeout, this, &WindowDriver::NextStep);
        m_stepTimer.start(20);
    }

private:
    QWidget* Window() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->findChild<QLineEdit*>(QStringLiteral("makeOriginalField")))
                return top;
        }
        return nullptr;
    }

    template <class T>
    T* Child(const QString& name)
    {
        QWidget* window = Window();
        T* child = window ? window->findChild<T*>(name) : nullptr;
        if (!child)
            Report({QStringLiteral("error"), QStringLiteral("no control ") + name});
        return child;
    }

    void NextStep()
    {
        if (m_inStep)
            return;
        QWidget* window = Window();
        // Nothing is done before the window is on the screen.
        if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        if (m_next >= m_steps.size()) {
            m_stepTimer.stop();
            return;
        }
        const QStringList step = m_steps.at(m_next++);
        m_inStep = true;
        Perform(window, step);
        m_inStep = false;
    }

    void Perform(QWidget* window, const QStringList& step)
    {
        const QString what = step.value(0);
        if (what == QLatin1String("drop")) {
            if (auto* edit = Child<QLineEdit>(step.value(1)))
                Drop(edit, step.value(2));
        } else if (what == QLatin1String("set")) {
            if (auto* edit = Child<QLineEdit>(step.value(1)))
                edit->setText(step.value(2));
        } else if (what == QLatin1String("page")) {
            if (auto* pages = Child<QTabWidget>(QStringLiteral("pageTabs")))
                pages->setCurrentIndex(step.value(1).toInt());
        } else if (what == QLatin1String("click")) {
            // Runs the whole command, its job and its message boxes included.
            if (auto* button = Child<QAbstractButton>(step.value(1)))
                button->click();
        } else if (what == QLatin1String("browse")) {
            m_pick = step.value(2);
            if (auto* button = Child<QAbstractButton>(step.value(1)))
                button->click();
        } else if (what == QLatin1String("shoot")) {
            m_shot = step.value(1);
        } else if (what == QLatin1String("buttons")) {
            m_reportButtons = true;
        } else if (what == QLatin1String("read")) {
            if (auto* edit = Child<QLineEdit>(step.value(1)))
                Report({step.value(1), edit->text()});
        } else if (what == QLatin1String("status")) {
            if (auto* panel = Child<QLabel>(QStringLiteral("encoderPanel")))
                Report({QStringLiteral("status"), panel->text()});
        } else if (what == QLatin1String("grabbusy")) {
            m_busyShot = step.value(1);
            m_busyText = step.value(2);
        } else if (what == QLatin1String("grab")) {
            if (!window->grab().save(step.value(1), "PNG"))
                Report({QStringLiteral("error"), QStringLiteral("cannot write ") + step.value(1)});
        } else if (what == QLatin1String("close")) {
            Report({QStringLiteral("closed")});
            m_stepTimer.stop();
            window->close();
        } else {
            Report({QStringLiteral("error"), QStringLiteral("unknown step ") + what});
        }
    }

    static void Drop(QLineEdit* edit, const QString& path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPointF inside = edit->rect().center();
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
    }

    static QString ButtonTexts(const QWidget* dialog)
    {
        QStringList texts;
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisible() && !button->text().isEmpty())
                texts.append(button->text());
        }
        return texts.join(QLatin1Char(','));
    }

    // True while a picture of the screen is still to be taken of `dialog`:
    // it is taken once the dialog has been on the screen for a moment, so
    // that the window manager has framed it and it has been painted.
    bool Shooting(const QWidget* dialog)
    {
        if (m_shot.isEmpty())
            return false;
        if (!m_shotWait.isValid())
            m_shotWait.start();
        if (m_shotWait.elapsed() < 1000)
            return true;
        // The part of the screen that the program's windows cover.
        QRect covered;
        for (const QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                covered |= top->frameGeometry();
        }
        QScreen* screen = dialog->screen();
        covered = covered.adjusted(-8, -8, 8, 8) & screen->geometry();
        if (!screen->grabWindow(0, covered.x(), covered.y(), covered.width(), covered.height()).save(m_shot, "PNG"))
            Report({QStringLiteral("error"), QStringLiteral("cannot write ") + m_shot});
        m_shot.clear();
        m_shotWait.invalidate();
        return false;
    }

    void AnswerBox()
    {
        // A command under way: its progress, as the user watches it.
        if (!m_busyShot.isEmpty()) {
            auto* panel = Child<QLabel>(QStringLiteral("jobPanel"));
            if (panel && panel->text().contains(m_busyText)) {
                if (!Window()->grab().save(m_busyShot, "PNG"))
                    Report({QStringLiteral("error"), QStringLiteral("cannot write ") + m_busyShot});
                Report({QStringLiteral("busy"), panel->text()});
                m_busyShot.clear();
            }
        }
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            if (!files->isVisible() || Shooting(files))
                return;
            Report({QStringLiteral("filedialog"), files->directory().absolutePath(), ButtonTexts(files)});
            if (m_pick.isEmpty()) {
                files->reject();
            } else {
                // As the user does: type the full name into the name field,
                // then press Open. selectFile() alone can lose the choice when
                // the dialog's folder model has not loaded yet.
                files->selectFile(m_pick);
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(m_pick);
                static_cast<QDialog*>(files)->accept();  // as the Open button does
            }
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || Shooting(box))
            return;
        QStringList fields = {QStringLiteral("box"), box->windowTitle(), box->text()};
        if (m_reportButtons)
            fields.append(ButtonTexts(box));
        Report(fields);
        QAbstractButton* answer = box->button(QMessageBox::Yes);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        if (answer)
            answer->click();
        else
            box->reject();
    }

    // Appended at once, so that a run that dies midway still shows how far it got.
    void Report(const QStringList& fields)
    {
        QFile report(m_reportFile);
        if (report.open(QIODevice::WriteOnly | QIODevice::Append))
            report.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
    }

    QString m_reportFile;
    QString m_pick;
    QString m_shot;
    QString m_busyShot;
    QString m_busyText;
    QElapsedTimer m_shotWait;
    bool m_reportButtons = false;
    QList<QStringList> m_steps;
    qsizetype m_next = 0;
    bool m_inStep = false;
    QTimer m_stepTimer;
    QTimer m_boxWatch;
};

class WindowDriverPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver.json")

public:
    QObject* create(const QString& key, const QString& stepsFile) override
    {
        if (key.compare(QLatin1String("vandreldriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new WindowDriver(stepsFile);
    }
};

} // namespace

#include "window_driver.moc"
