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

class MainWindow final : public QWidget, private PageFields {
    Q_OBJECT
public:
    // `dialogs` answers every box and file dialog (the program's own
    // QMessageBox/QFileDialog ones when null). `programFolder` is where jobs
    // run and where an external encoder is looked for (the executable's
    // folder when empty).
    explicit MainWindow(Dialogs* dialogs = nullptr, std::string programFolder = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    QTabWidget* pageTabs;
    QWidget* makePatchPage;
    QWidget* applyPatchPage;
    QWidget* helpPage;
    QLineEdit* makeOriginalField;
    QLineEdit* makeTargetField;
    QLineEdit* makePatchField;
    QLineEdit* applyOriginalField;
    QLineEdit* applyPatchField;
    QLineEdit* applyOutputField;
    QStatusBar* statusBar;
    QPushButton* makeOriginalBrowse;
    QPushButton* makeTargetBrowse;
    QPushButton* makePatchBrowse;
    QPushButton* applyOriginalBrowse;
    QPushButton* applyPatchBrowse;
    QPushButton* applyOutputBrowse;
    BitButton* makePatchButton;
    BitButton* applyPatchButton;
    OpenDialogState imageDialog;
    OpenDialogState patchDialog;
    QGroupBox* makePatchFrame;
    QLabel* makeOriginalLabel;
    QLabel* makeTargetLabel;
    QLabel* makePatchLabel;
    QGroupBox* applyPatchFrame;
    QLabel* applyOriginalLabel;
    QLabel* applyPatchLabel;
    QLabel* applyOutputLabel;
    ScrollText* helpScrollText;
    FadeText* creditFadeText;
    FileDropTarget* makeTargetDrop;
    FileDropTarget* makePatchDrop;
    FileDropTarget* applyOriginalDrop;
    FileDropTarget* applyPatchDrop;
    FileDropTarget* applyOutputDrop;
    FileDropTarget* makeOriginalDrop;

    // The status bar's two panels: the encoder in use, then the credit.
    QLabel* statusPanel(int index) const;

    // Shows the apply page with `patch` (a set, or a patch) in its patch
    // field, ready for the original.
    void OpenWithPatch(const std::string& patch);

    // A press on the browse button of `field`.
    void Browse(FieldId field);
    // The browse button's menu (a right click, or the menu key) offers a
    // folder to the fields that can name one (AcceptsFolder): a set's folders,
    // or a set unzipped into a folder.
    void BrowseFolder(FieldId field);
    void MakePatchPressed();
    void ApplyPatchPressed();
    void HelpPagePressed();
    // The creation handler: start clean-up and the choice of the encoder.
    // Called once the window is built, before it is shown.
    void PrepareAtCreation();
    // Names dropped on `field`.
    void Drop(FieldId field, const QStringList& names);

    // True from the start of a command until it has ended.
    bool commandRunning() const { return m_jobState.commandRunning(); }
    const std::string& programFolder() const { return m_programFolder; }

    // A termination signal: a running job is stopped as after a confirmed
    // stop (its temporary output removed), then the window closes and
    // `endProgram` runs, which by default ends the event loops at once, so
    // that no box waits for an answer that will never come.
    void EndOnSignal(int signalNumber);
    std::function<void(int signalNumber)> endProgram;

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
    std::optional<std::string> RunFolderDialog(const std::string& startFolder) override;
    // Every label says whether its field names a file, a folder or a set.
    void UpdateLabels();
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
extern MainWindow* theMainWindow;

} // namespace vandrel
