/*
 * Builds the fixed-size window with three pages (make patch, apply patch, help) and hand-placed
 * widgets, then wires the buttons, fields, menus and file drops to their handlers. Every user
 * action goes through Handle, which refuses it while a job runs and turns exceptions into an error
 * box. RunCommand brackets a command with JobState's start and end calls and hands it hooks. One
 * hook, KeepAlive, pumps the event loop under a JobInputBlocker, so the window repaints while
 * input is dropped and Esc can ask to stop the job. Field browsing and drops go to
 * m_fieldHandlers.
 */
#include "ui/qt/main_window.h"

#include "engine/commands/commands.h"
#include "engine/platform/errors.h"
#include "engine/platform/paths.h"
#include "engine/platform/platform.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "engine/sets/set_commands.h"
#include "ui/core/enter_key.h"
#include "ui/core/window_creation.h"
#include "ui/core/window_placement.h"
#include "ui/core/window_texts.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/bit_button.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/file_drop_target.h"
#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/help_lines.h"
#include "ui/qt/help/scroll_text.h"
#include "ui/qt/job_input_blocker.h"
#include "ui/qt/page_command.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/text_conversion.h"
#include "ui/qt/window_font.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include <array>
#include <utility>
#include <vector>

namespace vandrel {

MainWindow* theMainWindow = nullptr;

namespace {


// Every edit has x 72, width 289 and height 21; only the top changes from row to row (32, 80 and
// 128 on both command pages).
QLineEdit* MakeEdit(QWidget* page, int top)
{
    auto* edit = new QLineEdit(page);
    edit->setGeometry(72, top, 289, 21);
    return edit;
}

// Browse buttons sit at x 376, just right of the edits, are 33 by 25, and share their edit's top.
QPushButton* MakeBrowseButton(QWidget* page, int top)
{
    auto* button = new QPushButton(QStringLiteral("..."), page);
    button->setGeometry(376, top, 33, 25);
    button->setToolTip(MessageText(kBrowseHint));
    return button;
}

// The label is a child of the group box, not of the page, so its top is counted in the box's
// coordinates. setBuddy lets the label's mnemonic move focus to the field.
QLabel* MakeLabel(QGroupBox* box, int top, const LabelText& text, QLineEdit* field)
{
    auto* label = new QLabel(MessageText(text.text), box);
    label->setGeometry(8, top, 48, 15);
    label->setFont(LabelFont());
    label->setToolTip(MessageText(text.hint));
    label->setBuddy(field);
    // Screen readers find the field by its label's text.
    field->setAccessibleName(label->text());
    return label;
}

// The edit's own palette gets blue text; only the fields a command writes (make's patch, apply's
// output) are given it.
void MakeBlue(QLineEdit* edit)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Qt::blue);
    edit->setPalette(palette);
}

// Screen readers see the main window as a window (AT-SPI's "frame") named
// by its title; a plain top-level QWidget would be a mere client area.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    // Matches on the class name, so only MainWindow gets the Window role. Returning null leaves
    // every other object to Qt's other factories.
    if (className == QLatin1String("vandrel::MainWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

bool IsEnterKey(const QKeyEvent* event)
{
    // Both the main keyboard's Return and the keypad's Enter count.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// A null dialogs pointer makes the window own a QtDialogs built on itself. An empty programFolder
// falls back to the platform's program folder. BuildWindow has to run before ConnectHandlers,
// which uses the widgets it creates.
MainWindow::MainWindow(Dialogs* dialogs, std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      imageDialog(MessageText(kImageFilter)),
      patchDialog(MessageText(kPatchFilter)),
      m_dialogs(dialogs),
      m_programFolder(programFolder.empty() ? platform::ProgramFolder() : std::move(programFolder))
{
    // Every event loop returns, boxes and all, and the program's own ends.
    endProgram = [](int signalNumber) { QCoreApplication::exit(128 + signalNumber); };
    // A function-local static runs its initializer once per process, so the factory is installed
    // only once, however many windows are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<QtDialogs>(this);
        m_dialogs = m_ownDialogs.get();
    }
    BuildWindow();
    ConnectHandlers();
}

MainWindow::~MainWindow()
{
    // Cleared only while it still refers to the window being destroyed.
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::BuildWindow()
{
    setWindowTitle(MessageText(kWindowTitle));
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());
    setWindowOpacity(1.0);
    // The client area at a fixed place; the border cannot be dragged.
    setGeometry(257, 291, 443, 292);
    setFixedSize(443, 292);

    // The tabs cover all but the bottom 19 rows, which the status bar takes (273 + 19 = 292).
    // Scroll buttons are off so that all three tabs show at once.
    pageTabs = new QTabWidget(this);
    pageTabs->setGeometry(0, 0, 443, 273);
    pageTabs->setUsesScrollButtons(false);
    // Made without a parent; addTab reparents each page into the tab widget, which then owns it.
    makePatchPage = new QWidget;
    applyPatchPage = new QWidget;
    helpPage = new QWidget;
    makePatchPage->setObjectName(QStringLiteral("makePatchPage"));
    applyPatchPage->setObjectName(QStringLiteral("applyPatchPage"));
    helpPage->setObjectName(QStringLiteral("helpPage"));
    pageTabs->addTab(makePatchPage, MessageText(kPageCaptions[0]));
    pageTabs->addTab(applyPatchPage, MessageText(kPageCaptions[1]));
    pageTabs->addTab(helpPage, MessageText(kPageCaptions[2]));

    // The pages come first, because the drop targets, the tab order and the naming below all use
    // their widgets.
    BuildMakePatchPage();
    BuildApplyPatchPage();
    BuildHelpPage();
    BuildStatusBar();
    BuildDropTargets();

    // Keyboard order: the tab row, then on each page the fields, the browse
    // buttons and the command button.
    QWidget* order[] = {pageTabs, makeOriginalField, makeTargetField, makePatchField, makeOriginalBrowse, makeTargetBrowse, makePatchBrowse, makePatchButton,
                        applyOriginalField,        applyPatchField, applyOutputField, applyOriginalBrowse, applyPatchBrowse, applyOutputBrowse, applyPatchButton};
    // setTabOrder(a, b) puts b right after a, so chaining each pair in turn gives the whole
    // sequence.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    // The window opens on the make page with focus on the tab row.
    pageTabs->setCurrentWidget(makePatchPage);
    pageTabs->setFocus();

    const QList<QObject*> named = {pageTabs, makeOriginalField, makeTargetField, makePatchField, applyOriginalField, applyPatchField, applyOutputField, statusBar, makeOriginalBrowse,
                                   makeTargetBrowse, makePatchBrowse, applyOriginalBrowse, applyPatchBrowse, applyOutputBrowse, makePatchButton, applyPatchButton, makePatchFrame,
                                   makeOriginalLabel, makeTargetLabel, makePatchLabel, applyPatchFrame, applyOriginalLabel, applyPatchLabel, applyOutputLabel,
                                   helpScrollText, creditFadeText};
    const QStringList names = {
        QStringLiteral("pageTabs"), QStringLiteral("makeOriginalField"), QStringLiteral("makeTargetField"), QStringLiteral("makePatchField"),
        QStringLiteral("applyOriginalField"), QStringLiteral("applyPatchField"), QStringLiteral("applyOutputField"), QStringLiteral("statusBar"),
        QStringLiteral("makeOriginalBrowse"), QStringLiteral("makeTargetBrowse"), QStringLiteral("makePatchBrowse"), QStringLiteral("applyOriginalBrowse"),
        QStringLiteral("applyPatchBrowse"), QStringLiteral("applyOutputBrowse"), QStringLiteral("makePatchButton"), QStringLiteral("applyPatchButton"),
        QStringLiteral("makePatchFrame"), QStringLiteral("makeOriginalLabel"), QStringLiteral("makeTargetLabel"), QStringLiteral("makePatchLabel"),
        QStringLiteral("applyPatchFrame"), QStringLiteral("applyOriginalLabel"), QStringLiteral("applyPatchLabel"), QStringLiteral("applyOutputLabel"),
        QStringLiteral("helpScrollText"), QStringLiteral("creditFadeText")};
    // named and names are parallel lists: names[i] is read for each index of named, so both must
    // keep the same length and order.
    for (qsizetype i = 0; i < named.size(); ++i)
        named[i]->setObjectName(names[i]);
}

void MainWindow::BuildMakePatchPage()
{
    // The frame first, so that the fields and buttons lie above it.
    makePatchFrame = new QGroupBox(makePatchPage);
    // The same 419 by 161 box is used on both command pages; NoFocus keeps it out of the keyboard
    // order.
    makePatchFrame->setGeometry(8, 8, 419, 161);
    makePatchFrame->setFocusPolicy(Qt::NoFocus);

    makeOriginalField = MakeEdit(makePatchPage, 32);
    makeTargetField = MakeEdit(makePatchPage, 80);
    makePatchField = MakeEdit(makePatchPage, 128);
    MakeBlue(makePatchField);

    // The box starts at page y 8, so a label top of 25 lies at page y 33, level with the edit at
    // 32.
    makeOriginalLabel = MakeLabel(makePatchFrame, 25, kLabelTexts[0], makeOriginalField);
    makeTargetLabel = MakeLabel(makePatchFrame, 72, kLabelTexts[1], makeTargetField);
    makePatchLabel = MakeLabel(makePatchFrame, 120, kLabelTexts[2], makePatchField);

    makeOriginalBrowse = MakeBrowseButton(makePatchPage, 32);
    makeTargetBrowse = MakeBrowseButton(makePatchPage, 80);
    makePatchBrowse = MakeBrowseButton(makePatchPage, 128);

    // The command button is centred under the box, from x 136 to 297; the apply page uses the same
    // place.
    makePatchButton = new BitButton(MessageText(kMakePatchCaption), makePatchPage);
    makePatchButton->setGeometry(136, 184, 161, 49);
}

void MainWindow::BuildApplyPatchPage()
{
    applyPatchFrame = new QGroupBox(applyPatchPage);
    applyPatchFrame->setGeometry(8, 8, 419, 161);
    applyPatchFrame->setFocusPolicy(Qt::NoFocus);

    applyOriginalField = MakeEdit(applyPatchPage, 32);
    applyPatchField = MakeEdit(applyPatchPage, 80);
    applyOutputField = MakeEdit(applyPatchPage, 128);
    MakeBlue(applyOutputField);

    // This first label uses 24 where the make page uses 25, so it lies at page y 32.
    applyOriginalLabel = MakeLabel(applyPatchFrame, 24, kLabelTexts[3], applyOriginalField);
    applyPatchLabel = MakeLabel(applyPatchFrame, 72, kLabelTexts[4], applyPatchField);
    applyOutputLabel = MakeLabel(applyPatchFrame, 120, kLabelTexts[5], applyOutputField);

    applyOriginalBrowse = MakeBrowseButton(applyPatchPage, 32);
    applyPatchBrowse = MakeBrowseButton(applyPatchPage, 80);
    applyOutputBrowse = MakeBrowseButton(applyPatchPage, 128);

    applyPatchButton = new BitButton(MessageText(kApplyPatchCaption), applyPatchPage);
    applyPatchButton->setGeometry(136, 184, 161, 49);
}

void MainWindow::BuildHelpPage()
{
    // Same geometry as in the help snapshot tool, so its pictures show these boxes as laid out
    // here.
    helpScrollText = new ScrollText(HelpTextLines(), helpPage);
    helpScrollText->setGeometry(24, 16, 383, 177);
    creditFadeText = new FadeText(CreditLines(), helpPage);
    creditFadeText->setGeometry(336, 216, 89, 25);
    for (QWidget* text : {static_cast<QWidget*>(helpScrollText), static_cast<QWidget*>(creditFadeText)}) {
        // Each box gets the window font itself rather than relying on the page.
        text->setFont(WindowFont());
        // A press on a text box stays there; only the page's free area answers.
        text->setAttribute(Qt::WA_NoMousePropagation);
    }
    // The window filters the page's own events, so a press on the page's free area reaches
    // eventFilter; the boxes keep theirs because of the attribute set above.
    helpPage->installEventFilter(this);
}

void MainWindow::BuildStatusBar()
{
    statusBar = new QStatusBar(this);
    // No size grip, since the window cannot be resized.
    statusBar->setSizeGripEnabled(false);
    // The bar fills the 19 rows under the tabs, from y 273 to the bottom at 292.
    statusBar->setGeometry(0, 273, 443, 19);
    auto* encoder = new QLabel(MessageText(kBuiltInEncoderStatus), statusBar);
    auto* credit = new QLabel(MessageText(kCreditStatus), statusBar);
    // Plain text, so a progress or status message is never read as rich text.
    for (QLabel* panel : {encoder, credit})
        panel->setTextFormat(Qt::PlainText);
    encoder->setObjectName(QStringLiteral("encoderPanel"));
    // These object names are how statusPanel finds the two panels.
    credit->setObjectName(QStringLiteral("jobPanel"));
    // The bar insets its first item by 2 pixels and puts 6 between items:
    // panel 1 then covers 0..160 and panel 2 starts at 160.
    encoder->setFixedWidth(152);
    statusBar->addWidget(encoder);
    // Stretch 1 lets the second panel take all the width left after the first.
    statusBar->addWidget(credit, 1);
}

// Index 0 gives the encoder panel and any other index the job panel; each is found by object name
// among the bar's direct children.
QLabel* MainWindow::statusPanel(int index) const
{
    return statusBar->findChild<QLabel*>(index == 0 ? QStringLiteral("encoderPanel") : QStringLiteral("jobPanel"),
                                          Qt::FindDirectChildrenOnly);
}

// Each of the six fields gets its own drop target, owned by the window; ConnectHandlers pairs each
// one with its field id.
void MainWindow::BuildDropTargets()
{
    makeTargetDrop = new FileDropTarget(makeTargetField, this);
    makePatchDrop = new FileDropTarget(makePatchField, this);
    applyOriginalDrop = new FileDropTarget(applyOriginalField, this);
    applyPatchDrop = new FileDropTarget(applyPatchField, this);
    applyOutputDrop = new FileDropTarget(applyOutputField, this);
    makeOriginalDrop = new FileDropTarget(makeOriginalField, this);
}

void MainWindow::ConnectHandlers()
{
    // bind routes every click through Handle, so a press while a job runs is ignored and any
    // std::exception becomes an error box.
    const auto bind = [this](QPushButton* button, const std::function<void()>& handler) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Handle(handler); });
    };
    const std::pair<QPushButton*, FieldId> browseButtons[] = {
        {makeOriginalBrowse, FieldId::MakeOriginal},   {makeTargetBrowse, FieldId::MakeTarget},
        {makePatchBrowse, FieldId::MakePatch},         {applyOriginalBrowse, FieldId::ApplyOriginal},
        {applyPatchBrowse, FieldId::ApplyPatch},       {applyOutputBrowse, FieldId::ApplyOutput}};
    for (const auto& [button, field] : browseButtons) {
        bind(button, [this, field = field] { Browse(field); });
        // Only fields that accept a folder get the right-click menu offering a choice between file
        // and folder browsing.
        if (!AcceptsFolder(field))
            continue;
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button = button, field = field](const QPoint& at) {
                    QMenu menu(this);
                    QAction* file = menu.addAction(MessageText(kBrowseFileItem));
                    QAction* folder = menu.addAction(MessageText(kBrowseFolderItem));
                    // exec blocks until the menu closes. chosen is null when the menu is
                    // dismissed, and then neither branch runs.
                    QAction* chosen = menu.exec(button->mapToGlobal(at));
                    if (chosen == file)
                        Handle([this, field] { Browse(field); });
                    else if (chosen == folder)
                        Handle([this, field] { BrowseFolder(field); });
                });
    }
    // Any edit change refreshes all six labels, because each label's text is worked out from the
    // whole window's state.
    for (QLineEdit* edit : {makeOriginalField, makeTargetField, makePatchField, applyOriginalField, applyPatchField,
                            applyOutputField})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateLabels(); });
    bind(makePatchButton, [this] { MakePatchPressed(); });
    bind(applyPatchButton, [this] { ApplyPatchPressed(); });

    const std::pair<FileDropTarget*, FieldId> dropTargets[] = {
        {makeOriginalDrop, FieldId::MakeOriginal},   {makeTargetDrop, FieldId::MakeTarget},
        {makePatchDrop, FieldId::MakePatch},         {applyOriginalDrop, FieldId::ApplyOriginal},
        {applyPatchDrop, FieldId::ApplyPatch},       {applyOutputDrop, FieldId::ApplyOutput}};
    for (const auto& [target, field] : dropTargets) {
        connect(target, &FileDropTarget::dropped, this, [this, field = field](const QStringList& names) {
            // names is captured by reference. Handle calls the lambda at once, before the slot
            // returns, so the reference still points at the signal's list.
            Handle([this, field, &names] { Drop(field, names); });
        });
    }
}

void MainWindow::Handle(const std::function<void()>& handler)
{
    // No second command, nor anything else, while one is under way: this also
    // holds for a press that arrives through the accessibility interface.
    if (!m_jobState.acceptsHandlers())
        return;
    // Only std::exception and its subclasses are caught and shown; any other exception propagates.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void MainWindow::ShowError(const std::exception& error)
{
    m_dialogs->errorBox(MessageText(WithClosingStop(error.what())));
}

// Finds the work folder, cleans it and shows the chosen encoder in the first panel. Any failure
// becomes an error box, and the rest of start-up goes on.
void MainWindow::PrepareAtCreation()
{
    try {
        const std::string work = GetWorkFolder();
        CleanWorkFolderAtCreation(work);
        statusPanel(0)->setText(MessageText(ChooseEncoderStatus(work, m_programFolder)));
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void MainWindow::RunCommand(bool makePatch)
{
    {
        // Done's destructor ends the command on every way out of this block, exceptions included.
        // Only after that does the code below check whether a close was waiting for the job to
        // stop.
        m_jobState.CommandStarted();
        struct Done {
            JobState& state;
            ~Done() { state.CommandEnded(); }
        } done{m_jobState};

        // Panel 0 changes only when a status comes back.
        if (const auto status = ChooseEncoderIfStillOpen(m_programFolder))
            statusPanel(0)->setText(MessageText(*status));
        const CommandContext context{m_programFolder, EncoderPath(), std::string()};
        // The hooks are: KeepAlive at each wait, a query whether the user confirmed a stop, and
        // progress text for the second panel.
        JobHooks hooks{[this] { KeepAlive(); }, [this] { return m_jobState.stopConfirmed(); },
                       [this](const std::string& text) { ShowJobProgress(text); }};
        if (makePatch) {
            // PageCommand gets the page's three fields in page order together with that page's
            // command button.
            PageCommand page({makeOriginalField, makeTargetField, makePatchField}, makePatchButton, *m_dialogs, std::move(hooks));
            sets::RunMakePatchOrSetCommand(page, context);
        } else {
            PageCommand page({applyOriginalField, applyPatchField, applyOutputField}, applyPatchButton, *m_dialogs, std::move(hooks));
            sets::RunApplyPatchOrSetCommand(page, context);
        }
    }
    // The user closed the window and agreed to stop the job: now it may close.
    if (m_jobState.TakeCloseWhenStopped())
        close();
}

void MainWindow::EndOnSignal(int signalNumber)
{
    // The job, if one runs, is stopped at its next wait; the command then
    // reports and ends, and the window closes.
    m_jobState.EndRequested();
    // With no command running the window closes now; otherwise the close happens when the command
    // ends.
    if (!m_jobState.commandRunning())
        close();
    // endProgram, set in the constructor, makes the event loop return 128 + the signal's number,
    // for example 143 for signal 15.
    if (endProgram)
        endProgram(signalNumber);
}

void MainWindow::KeepAlive()
{
    // Paint and answer the window manager; drop the user's input and hold
    // the help page's animations while the job's process runs.
    JobInputBlocker blocker({helpScrollText, creditFadeText}, [this] { m_jobState.StopKeyPressed(); });
    m_jobState.SetWaitingForJob(true);
    // Handles the events pending now in one pass and returns; the waiting flag is set only around
    // this pass.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_jobState.SetWaitingForJob(false);
    // The stop question is asked after the pass, outside processEvents. Input is let through for
    // the box's sake, and the help boxes' timers stay held.
    if (m_jobState.shouldAskToStop()) {
        // The box takes its own keys and clicks; it keeps the window behind
        // it from taking any.
        blocker.setInputAllowed(true);
        AskToStopJob();
        blocker.setInputAllowed(false);
    }
}

void MainWindow::AskToStopJob()
{
    const int answer = m_dialogs->message(MessageText(kStopQuestion), MessageText(kStopQuestionCaption),
                                          kMbIconInformation | kMbYesNo);
    // Only Yes confirms the stop; any other answer counts as no.
    m_jobState.StopAnswered(answer == kIdYes);
}

void MainWindow::ShowJobProgress(const std::string& text)
{
    // Job progress goes to the second panel and leaves the encoder panel alone.
    statusPanel(1)->setText(MessageText(SecondPanelText(text)));
}

void MainWindow::MakePatchPressed()
{
    RunCommand(true);
}

void MainWindow::ApplyPatchPressed()
{
    RunCommand(false);
}

QLineEdit* MainWindow::FieldEdit(FieldId field) const
{
    // The index is the FieldId's value, so the enum order must match this array: make original,
    // target, patch, then apply original, patch, output. at() throws std::out_of_range for any
    // other value, which Handle shows as an error.
    const std::array<QLineEdit*, 6> edits = {makeOriginalField, makeTargetField, makePatchField, applyOriginalField, applyPatchField, applyOutputField};
    return edits.at(static_cast<std::size_t>(field));
}

std::string MainWindow::FieldText(FieldId field) const
{
    return PathBytes(FieldEdit(field)->text());
}

void MainWindow::SetFieldText(FieldId field, const std::string& text)
{
    FieldEdit(field)->setText(PathText(text));
}

std::optional<std::string> MainWindow::RunOpenDialog(OpenDialogId dialog, const std::string& startFolder)
{
    // Each dialog state keeps its filter and last file between uses; only the start folder is set
    // anew on each call.
    OpenDialogState& state = dialog == OpenDialogId::Images ? imageDialog : patchDialog;
    state.InitialDir = PathText(startFolder);
    // Nothing is returned when the user cancels the dialog.
    if (!m_dialogs->openFile(state))
        return std::nullopt;
    return PathBytes(state.FileName);
}

std::optional<std::string> MainWindow::RunFolderDialog(const std::string& startFolder)
{
    const std::optional<QString> chosen = m_dialogs->chooseFolder(PathText(startFolder));
    // Nothing is returned when no folder is chosen.
    if (!chosen)
        return std::nullopt;
    return PathBytes(*chosen);
}

void MainWindow::UpdateLabels()
{
    const std::pair<QLabel*, FieldId> labels[] = {
        {makeOriginalLabel, FieldId::MakeOriginal},   {makeTargetLabel, FieldId::MakeTarget},
        {makePatchLabel, FieldId::MakePatch},         {applyOriginalLabel, FieldId::ApplyOriginal},
        {applyPatchLabel, FieldId::ApplyPatch},       {applyOutputLabel, FieldId::ApplyOutput}};
    for (const auto& [label, field] : labels) {
        const QString text = MessageText(FieldLabel(field, *this));
        // Only labels whose text changed are rewritten, and the field's accessible name follows
        // its label so that screen readers stay in step.
        if (label->text() != text) {
            label->setText(text);
            FieldEdit(field)->setAccessibleName(text);
        }
    }
}

bool MainWindow::IsFolder(const std::string& path) const
{
    // True only for an existing folder; a missing path gives false.
    return QFileInfo(PathText(path)).isDir();
}

std::string MainWindow::HomeFolder() const
{
    return PathBytes(QDir::homePath());
}

namespace {

std::vector<std::string> DroppedNames(const QStringList& value)
{
    std::vector<std::string> names;
    for (const QString& name : value)
        names.push_back(PathBytes(name));
    return names;
}

} // namespace

void MainWindow::Browse(FieldId field)
{
    // Browsing, folder browsing and drops are all handed to m_fieldHandlers, with dropped names
    // turned into byte strings first.
    m_fieldHandlers.Browse(field);
}

void MainWindow::OpenWithPatch(const std::string& patch)
{
    pageTabs->setCurrentWidget(applyPatchPage);
    // Setting the text fires textChanged, so the labels are updated as well.
    applyPatchField->setText(PathText(patch));
    // Focus moves to the original file, the field still left to fill on this page.
    applyOriginalField->setFocus();
}

void MainWindow::BrowseFolder(FieldId field)
{
    m_fieldHandlers.BrowseFolder(field);
}

void MainWindow::Drop(FieldId field, const QStringList& names)
{
    m_fieldHandlers.Drop(field, DroppedNames(names));
}

void MainWindow::HelpPagePressed()
{
    // Shown for a press or double-click on the help page's free area.
    m_dialogs->plainMessage(MessageText(kHelpPageMessage));
}

void MainWindow::KeepOnScreen()
{
    // Without a screen the window stays where it is.
    const QScreen* where = screen();
    if (!where)
        return;
    const QRect frame = frameGeometry();
    const QRect area = where->availableGeometry();
    // PlaceOnScreen gets the frame and the screen's available area and decides the top-left
    // corner; the window moves only when that corner differs from where it is now.
    const ScreenPoint place = PlaceOnScreen({frame.x(), frame.y(), frame.width(), frame.height()},
                                            {area.x(), area.y(), area.width(), area.height()});
    if (place.x != frame.x() || place.y != frame.y())
        move(place.x, place.y);  // move() places the frame, not the client area
}

bool MainWindow::event(QEvent* event)
{
    // When first active the window has its frame: check the place again.
    if (event->type() == QEvent::WindowActivate && !m_placedWithFrame) {
        // Done only once: the first activation sets the flag, and later ones skip the check.
        m_placedWithFrame = true;
        KeepOnScreen();
    }
    return QWidget::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Presses and double-clicks on the page itself go through Handle, so they are dropped while a
    // job runs; the event is consumed either way.
    if (watched == helpPage &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        Handle([this] { HelpPagePressed(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter reaches here when the focused control has no use for it. On a
    // browse button it presses that button; anywhere else it presses the
    // command button of the page on show (none on the help page).
    if (!IsEnterKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Any focused QAbstractButton counts, whether a browse button or a command button; otherwise
    // this is null.
    auto* focusedButton = qobject_cast<QAbstractButton*>(focusWidget());
    const QWidget* page = pageTabs->currentWidget();
    // A page that is neither command page counts as the help page.
    const WindowPage shown = page == makePatchPage   ? WindowPage::MakePatch
                             : page == applyPatchPage ? WindowPage::ApplyPatch
                                                 : WindowPage::Help;
    switch (ActionForEnter(shown, focusedButton != nullptr)) {
    case EnterAction::PressFocusedButton:
        focusedButton->click();
        break;
    case EnterAction::PressMakePatchButton:
        makePatchButton->click();
        break;
    case EnterAction::PressApplyPatchButton:
        applyPatchButton->click();
        break;
    case EnterAction::None:
        break;
    }
    // Enter is accepted whatever was done with it, so it goes no further.
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // While a job runs, closing first asks whether to stop it; the window
    // closes once the job has been stopped. While one of the command's own
    // boxes is open, closing waits for its answer.
    if (m_jobState.CloseRequested())
        event->accept();
    else
        event->ignore();
}

} // namespace vandrel
