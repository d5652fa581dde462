#pragma once
// The one window of the program: the make-patch page, the apply-patch page,
// the help page and the status bar.

#include "ui/core/file_fields.h"
#include "ui/core/job_state.h"
#include "ui/qt/open_dialog_state.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace vandrel {

class BitButton;
class Dialogs;
class FadeText;
class FileDropTarget;
class ScrollText;

class TFrmMain final : public QWidget, private PageFields {
    Q_OBJECT
public:
    // `dialogs` answers every box and file dialog (the program's own
    // QMessageBox/QFileDialog ones when null). `programFolder` is where jobs
    // run and where an external encoder is looked for (the executable's
    // folder when empty).
    explicit TFrmMain(Dialogs* dialogs = nullptr, std::string programFolder = {}, QWidget* parent = nullptr);
    ~TFrmMain() override;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QStatusBar* StatusBar1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    BitButton* BitBtn1;
    BitButton* BitBtn2;
    OpenDialogState OpenDialog1;
    OpenDialogState OpenDialog2;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QGroupBox* GroupBox2;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    ScrollText* CnAAScrollText1;
    FadeText* CnAAFadeText1;
    FileDropTarget* JvDragDrop2;
    FileDropTarget* JvDragDrop3;
    FileDropTarget* JvDragDrop4;
    FileDropTarget* JvDragDrop5;
    FileDropTarget* JvDragDrop6;
    FileDropTarget* JvDragDrop1;

    // The status bar's two panels: the encoder in use, then the credit.
    QLabel* statusPanel(int index) const;

    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void TabSheet3MouseDown();
    // The creation handler: start clean-up and the choice of the encoder.
    // Called once the window is built, before it is shown.
    void FormCreate();
    void JvDragDrop1Drop(const QStringList& value);
    void JvDragDrop2Drop(const QStringList& value);
    void JvDragDrop3Drop(const QStringList& value);
    void JvDragDrop4Drop(const QStringList& value);
    void JvDragDrop5Drop(const QStringList& value);
    void JvDragDrop6Drop(const QStringList& value);

    // True from the start of a command until it has ended.
    bool commandRunning() const { return m_jobState.commandRunning(); }
    const std::string& programFolder() const { return m_programFolder; }

    // Moves the window, frame included, just far enough to lie wholly in its
    // screen's available area; at its fixed place when it fits there.
    void KeepOnScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildWindow();
    void BuildMakePatchPage();
    void BuildApplyPatchPage();
    void BuildHelpPage();
    void BuildStatusBar();
    void BuildDropTargets();
    void ConnectHandlers();

    // Runs a user's handler: nothing while a command runs, and an error that
    // escapes it is shown in the error box.
    void Handle(const std::function<void()>& handler);
    void ShowError(const std::exception& error);
    void RunCommand(bool makePatch);
    void KeepAlive();
    void AskToStopJob();
    void ShowJobProgress(const std::string& text);

    // What the field handlers see of the window.
    QLineEdit* FieldEdit(FieldId field) const;
    std::string FieldText(FieldId field) const override;
    void SetFieldText(FieldId field, const std::string& text) override;
    std::optional<std::string> RunOpenDialog(OpenDialogId dialog, const std::string& startFolder) override;
    bool IsFolder(const std::string& path) const override;
    std::string HomeFolder() const override;

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs* m_dialogs;
    std::string m_programFolder;
    JobState m_jobState;
    FileFieldHandlers m_fieldHandlers{*this};
    // The window manager adds the frame only once the window is shown.
    bool m_placedWithFrame = false;
};

// The one instance, set by the program's entry.
extern TFrmMain* FrmMain;

} // namespace vandrel
