/*
 * Builds the fixed-size Qt main window with its make-patch, apply-patch and help pages, and routes
 * its clicks, drops, Enter key and help-page presses to the patch commands and the field
 * proposals. Each of these handlers passes through Handle, which ignores it while a command runs
 * and shows any thrown standard exception in an error box. RunCommand marks the window busy for
 * the whole command and gives the command its hooks. While the job's process is awaited, KeepAlive
 * pumps events and asks the stop question when a key or a close has requested it. A Yes sets the
 * flag the job polls, and after a close the window closes once the command has returned.
 */
#include "ui/main_window.h"

#include "engine/commands.h"
#include "engine/errors.h"
#include "engine/job_lock.h"
#include "engine/paths.h"
#include "engine/platform.h"
#include "engine/work_folder.h"
#include "ui/app_icon.h"
#include "ui/bit_button.h"
#include "ui/dialog_folder.h"
#include "ui/dialogs.h"
#include "ui/file_drop_target.h"
#include "ui/help/fade_text.h"
#include "ui/help/help_text.h"
#include "ui/help/scroll_text.h"
#include "ui/job_input_blocker.h"
#include "ui/page_command.h"
#include "ui/qt_dialogs.h"
#include "ui/text_conversion.h"
#include "ui/window_font.h"
#include "ui/window_placement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include <utility>

namespace vandrel {

// Set by main to the window it creates; the destructor clears it only while it still points to
// that window.
TFrmMain* FrmMain = nullptr;

namespace {

const QString kImageFilter = QStringLiteral("镜像文件(*.iso)|*.iso|压缩档(*.rar)|*.rar|所有文件(*.*)|*.*");
const QString kPatchFilter = QStringLiteral("补丁包(*.delta)|*.delta|所有文件(*.*)|*.*");
const QString kBrowseHint = QStringLiteral("浏览文件");
// The 21 leading blanks are part of the text shown in the second status panel, and ShowJobProgress
// puts back exactly this text.
const QString kCreditText = QString(21, QLatin1Char(' ')) + QStringLiteral("Vandrel · xdelta3 差异补丁工具");
const QString kHelpPageMessage = QStringLiteral("小样上当了吧！还没写呢");

QLineEdit* MakeEdit(QWidget* page, int top)
{
    auto* edit = new QLineEdit(page);
    edit->setGeometry(72, top, 289, 21);
    return edit;
}

QPushButton* MakeBrowseButton(QWidget* page, int top)
{
    auto* button = new QPushButton(QStringLiteral("..."), page);
    button->setGeometry(376, top, 33, 25);
    button->setToolTip(kBrowseHint);
    return button;
}

// The label belongs to the group box, whose origin is at page row 8, so a label top of 25 lands at
// page row 33, beside its field at 32.
QLabel* MakeLabel(QGroupBox* box, int top, const QString& text, const QString& hint, QLineEdit* field)
{
    auto* label = new QLabel(text, box);
    label->setGeometry(8, top, 48, 15);
    label->setFont(LabelFont());
    label->setToolTip(hint);
    label->setBuddy(field);
    // Screen readers find the field by its label's text.
    field->setAccessibleName(text);
    return label;
}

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
    // The factory is consulted for accessible objects of every class. The isWidgetType check comes
    // before the static_cast to QWidget, and nullptr leaves other classes to Qt's usual
    // interfaces.
    if (className == QLatin1String("vandrel::TFrmMain") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// The two open-dialog states get their filters here: OpenDialog1 serves four fields and
// OpenDialog2 the two patch fields.
TFrmMain::TFrmMain(Dialogs* dialogs, std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      OpenDialog1(kImageFilter),
      OpenDialog2(kPatchFilter),
      m_dialogs(dialogs),
      m_programFolder(programFolder.empty() ? platform::ProgramFolder() : std::move(programFolder))
{
    // The static flag installs the accessibility factory once per process, however many windows
    // are constructed.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    // A null dialogs makes the window create, own and use a QtDialogs; an injected one is only
    // used. Every box afterwards goes through m_dialogs.
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<QtDialogs>(this);
        m_dialogs = m_ownDialogs.get();
    }
    BuildWindow();
    ConnectHandlers();
}

TFrmMain::~TFrmMain()
{
    if (FrmMain == this)
        FrmMain = nullptr;
}

void TFrmMain::BuildWindow()
{
    setWindowTitle(QStringLiteral("Vandrel"));
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());
    setWindowOpacity(1.0);
    // The client area at a fixed place; the border cannot be dragged.
    setGeometry(257, 291, 443, 292);
    // 443 by 292 is the tab control's 273 rows plus the status bar's 19.
    setFixedSize(443, 292);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(0, 0, 443, 273);
    PageControl1->setUsesScrollButtons(false);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("制作补丁"));
    PageControl1->addTab(TabSheet2, QStringLiteral("应用补丁"));
    PageControl1->addTab(TabSheet3, QStringLiteral("帮助"));

    BuildMakePatchPage();
    BuildApplyPatchPage();
    BuildHelpPage();
    BuildStatusBar();
    BuildDropTargets();

    // Keyboard order: the tab row, then on each page the fields, the browse
    // buttons and the command button.
    QWidget* order[] = {PageControl1, Edit1, Edit2, Edit3, Button2, Button3, Button4, BitBtn1,
                        Edit4,        Edit5, Edit6, Button5, Button6, Button7, BitBtn2};
    // Fifteen widgets give fourteen setTabOrder calls, each linking a widget to the next; the loop
    // bound keeps i + 1 inside the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    PageControl1->setCurrentWidget(TabSheet1);
    PageControl1->setFocus();

    // The two lists pair up by index and hold 26 entries each. The loop takes its count from named
    // alone, so an entry added to one list needs its name at the same place in the other.
    const QList<QObject*> named = {PageControl1, Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, StatusBar1, Button2,
                                   Button3, Button4, Button5, Button6, Button7, BitBtn1, BitBtn2, GroupBox1,
                                   Label1, Label2, Label3, GroupBox2, Label4, Label5, Label6,
                                   CnAAScrollText1, CnAAFadeText1};
    const QStringList names = {
        QStringLiteral("PageControl1"), QStringLiteral("Edit1"), QStringLiteral("Edit2"), QStringLiteral("Edit3"),
        QStringLiteral("Edit4"), QStringLiteral("Edit5"), QStringLiteral("Edit6"), QStringLiteral("StatusBar1"),
        QStringLiteral("Button2"), QStringLiteral("Button3"), QStringLiteral("Button4"), QStringLiteral("Button5"),
        QStringLiteral("Button6"), QStringLiteral("Button7"), QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"),
        QStringLiteral("GroupBox1"), QStringLiteral("Label1"), QStringLiteral("Label2"), QStringLiteral("Label3"),
        QStringLiteral("GroupBox2"), QStringLiteral("Label4"), QStringLiteral("Label5"), QStringLiteral("Label6"),
        QStringLiteral("CnAAScrollText1"), QStringLiteral("CnAAFadeText1")};
    for (qsizetype i = 0; i < named.size(); ++i)
        named[i]->setObjectName(names[i]);
}

void TFrmMain::BuildMakePatchPage()
{
    // The frame first, so that the fields and buttons lie above it.
    GroupBox1 = new QGroupBox(TabSheet1);
    // The box covers page rows 8 to 169: the three field rows (tops 32, 80 and 128), but not the
    // command button at 184.
    GroupBox1->setGeometry(8, 8, 419, 161);
    GroupBox1->setFocusPolicy(Qt::NoFocus);

    Edit1 = MakeEdit(TabSheet1, 32);
    Edit2 = MakeEdit(TabSheet1, 80);
    Edit3 = MakeEdit(TabSheet1, 128);
    MakeBlue(Edit3);

    Label1 = MakeLabel(GroupBox1, 25, QStringLiteral("原始文件"), QStringLiteral("原始文件路径"), Edit1);
    Label2 = MakeLabel(GroupBox1, 72, QStringLiteral("目标文件"), QStringLiteral("目标文件路径"), Edit2);
    Label3 = MakeLabel(GroupBox1, 120, QStringLiteral("补丁文件"),
                       QStringLiteral("将生成的原始文件和目标文件的差异补丁文件"), Edit3);

    Button2 = MakeBrowseButton(TabSheet1, 32);
    Button3 = MakeBrowseButton(TabSheet1, 80);
    Button4 = MakeBrowseButton(TabSheet1, 128);

    // The engine's caption is a string_view with no guaranteed terminating zero, so its length is
    // passed to fromUtf8 explicitly.
    BitBtn1 = new BitButton(QString::fromUtf8(kMakePatchCaption.data(), qsizetype(kMakePatchCaption.size())),
                            TabSheet1);
    BitBtn1->setGeometry(136, 184, 161, 49);
}

void TFrmMain::BuildApplyPatchPage()
{
    GroupBox2 = new QGroupBox(TabSheet2);
    GroupBox2->setGeometry(8, 8, 419, 161);
    GroupBox2->setFocusPolicy(Qt::NoFocus);

    Edit4 = MakeEdit(TabSheet2, 32);
    Edit5 = MakeEdit(TabSheet2, 80);
    Edit6 = MakeEdit(TabSheet2, 128);
    MakeBlue(Edit6);

    Label4 = MakeLabel(GroupBox2, 24, QStringLiteral("原始文件"), QStringLiteral("原始文件路径"), Edit4);
    Label5 = MakeLabel(GroupBox2, 72, QStringLiteral("补丁文件"), QStringLiteral("补丁包差异文件"), Edit5);
    Label6 = MakeLabel(GroupBox2, 120, QStringLiteral("生成文件"), QStringLiteral("生成的新文件"), Edit6);

    Button5 = MakeBrowseButton(TabSheet2, 32);
    Button6 = MakeBrowseButton(TabSheet2, 80);
    Button7 = MakeBrowseButton(TabSheet2, 128);

    BitBtn2 = new BitButton(QString::fromUtf8(kApplyPatchCaption.data(), qsizetype(kApplyPatchCaption.size())),
                            TabSheet2);
    BitBtn2->setGeometry(136, 184, 161, 49);
}

void TFrmMain::BuildHelpPage()
{
    CnAAScrollText1 = new ScrollText(HelpTextLines(), TabSheet3);
    CnAAScrollText1->setGeometry(24, 16, 383, 177);
    CnAAFadeText1 = new FadeText(CreditLines(), TabSheet3);
    CnAAFadeText1->setGeometry(336, 216, 89, 25);
    for (QWidget* text : {static_cast<QWidget*>(CnAAScrollText1), static_cast<QWidget*>(CnAAFadeText1)}) {
        text->setFont(WindowFont());
        // A press on a text box stays there; only the page's free area answers.
        text->setAttribute(Qt::WA_NoMousePropagation);
    }
    // eventFilter sees TabSheet3's mouse presses and passes them through Handle to
    // TabSheet3MouseDown.
    TabSheet3->installEventFilter(this);
}

void TFrmMain::BuildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 273, 443, 19);
    // Panel 1 starts with the built-in encoder's text; ChooseEncoderIn replaces it only for the
    // external encoder.
    auto* encoder = new QLabel(
        QString::fromUtf8(kBuiltInEncoderStatus.data(), qsizetype(kBuiltInEncoderStatus.size())), StatusBar1);
    auto* credit = new QLabel(kCreditText, StatusBar1);
    // PlainText stops QLabel from reading a progress or credit text as rich text.
    for (QLabel* panel : {encoder, credit})
        panel->setTextFormat(Qt::PlainText);
    encoder->setObjectName(QStringLiteral("StatusPanel1"));
    credit->setObjectName(QStringLiteral("StatusPanel2"));
    // The bar insets its first item by 2 pixels and puts 6 between items:
    // panel 1 then covers 0..160 and panel 2 starts at 160.
    encoder->setFixedWidth(152);
    StatusBar1->addWidget(encoder);
    StatusBar1->addWidget(credit, 1);
}

QLabel* TFrmMain::statusPanel(int index) const
{
    // Index 0 names panel 1 and any other index names panel 2. The search finds them as direct
    // children because they were created as the bar's children.
    return StatusBar1->findChild<QLabel*>(index == 0 ? QStringLiteral("StatusPanel1") : QStringLiteral("StatusPanel2"),
                                          Qt::FindDirectChildrenOnly);
}

void TFrmMain::BuildDropTargets()
{
    JvDragDrop2 = new FileDropTarget(Edit2, this);
    JvDragDrop3 = new FileDropTarget(Edit3, this);
    JvDragDrop4 = new FileDropTarget(Edit4, this);
    JvDragDrop5 = new FileDropTarget(Edit5, this);
    JvDragDrop6 = new FileDropTarget(Edit6, this);
    JvDragDrop1 = new FileDropTarget(Edit1, this);
}

void TFrmMain::ConnectHandlers()
{
    // Every button click runs inside Handle, so it does nothing while a command runs, and a thrown
    // exception becomes an error box.
    const auto bind = [this](QPushButton* button, void (TFrmMain::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Handle([this, handler] { (this->*handler)(); }); });
    };
    bind(Button2, &TFrmMain::Button2Click);
    bind(Button3, &TFrmMain::Button3Click);
    bind(Button4, &TFrmMain::Button4Click);
    bind(Button5, &TFrmMain::Button5Click);
    bind(Button6, &TFrmMain::Button6Click);
    bind(Button7, &TFrmMain::Button7Click);
    bind(BitBtn1, &TFrmMain::BitBtn1Click);
    bind(BitBtn2, &TFrmMain::BitBtn2Click);

    // The inner lambda holds names by reference; Handle calls it before the outer lambda returns,
    // so the list is still there.
    const auto bindDrop = [this](FileDropTarget* target, void (TFrmMain::*handler)(const QStringList&)) {
        connect(target, &FileDropTarget::dropped, this, [this, handler](const QStringList& names) {
            Handle([this, handler, &names] { (this->*handler)(names); });
        });
    };
    bindDrop(JvDragDrop1, &TFrmMain::JvDragDrop1Drop);
    bindDrop(JvDragDrop2, &TFrmMain::JvDragDrop2Drop);
    bindDrop(JvDragDrop3, &TFrmMain::JvDragDrop3Drop);
    bindDrop(JvDragDrop4, &TFrmMain::JvDragDrop4Drop);
    bindDrop(JvDragDrop5, &TFrmMain::JvDragDrop5Drop);
    bindDrop(JvDragDrop6, &TFrmMain::JvDragDrop6Drop);
}

void TFrmMain::Handle(const std::function<void()>& handler)
{
    // No second command, nor anything else, while one is under way: this also
    // holds for a press that arrives through the accessibility interface.
    if (m_commandRunning)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void TFrmMain::ShowError(const std::exception& error)
{
    m_dialogs->errorBox(MessageText(WithClosingStop(error.what())));
}

// main calls this once, before show. A failure skips the remaining steps and ends in an error box,
// leaving the encoder unchosen for RunCommand to choose; the window still opens.
void TFrmMain::FormCreate()
{
    try {
        const std::string work = GetWorkFolder();
        // Another copy's job still needs its scratch files.
        if (!JobLock::HeldElsewhere(work))
            DeleteScratchFiles(work, StartCleanUp());
        ChooseEncoderIn(work);
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void TFrmMain::ChooseEncoderIn(const std::string& workFolder)
{
    // Otherwise panel 1 keeps the built-in encoder's text set in BuildStatusBar.
    if (ChooseEncoder(workFolder, m_programFolder) == EncoderChoice::External)
        statusPanel(0)->setText(
            QString::fromUtf8(kExternalEncoderStatus.data(), qsizetype(kExternalEncoderStatus.size())));
}

void TFrmMain::RunCommand(bool makePatch)
{
    {
        // From here on, Handle ignores every handler and closeEvent refuses to close. The stop and
        // close flags left by an earlier job are cleared.
        m_commandRunning = true;
        m_stopConfirmed = false;
        m_closeWhenStopped = false;
        // Done's destructor runs when the inner block is left, whether the command returns or
        // throws, and clears the busy flag and any unanswered stop request. It must run before the
        // close check below, or closeEvent would still see a command running and ignore the close.
        struct Done {
            TFrmMain& window;
            ~Done()
            {
                window.m_commandRunning = false;
                window.m_stopAsked = StopAsk::None;
            }
        } done{*this};

        // Start-up could not reach the work folder: the first command chooses the
        // encoder (a work folder still out of reach is then the command's to report).
        if (EncoderPath().empty()) {
            try {
                ChooseEncoderIn(GetWorkFolder());
            } catch (const std::exception&) {
            }
        }
        // Built after the late choice, so it carries the encoder path just chosen; its third
        // member stays empty.
        const CommandContext context{m_programFolder, EncoderPath(), std::string()};
        // The job's stop poll reads m_stopConfirmed, which only a Yes in AskToStopJob or the start
        // of a new command changes.
        JobHooks hooks{[this] { KeepAlive(); }, [this] { return m_stopConfirmed; },
                       [this](const std::string& text) { ShowJobProgress(text); }};
        // Each PageCommand lives only in its branch and works on its page's three fields and
        // command button.
        if (makePatch) {
            PageCommand page({Edit1, Edit2, Edit3}, BitBtn1, *m_dialogs, std::move(hooks));
            RunMakePatchCommand(page, context);
        } else {
            PageCommand page({Edit4, Edit5, Edit6}, BitBtn2, *m_dialogs, std::move(hooks));
            RunApplyPatchCommand(page, context);
        }
    }
    // The user closed the window and agreed to stop the job: now it may close.
    if (std::exchange(m_closeWhenStopped, false))
        close();
}

void TFrmMain::KeepAlive()
{
    // Paint and answer the window manager; drop the user's input and hold
    // the help page's animations while the job's process runs.
    JobInputBlocker blocker({CnAAScrollText1, CnAAFadeText1}, [this] {
        // The blocker's callback records a stop request only when none is pending, so a close
        // request already recorded stays a close.
        if (m_stopAsked == StopAsk::None)
            m_stopAsked = StopAsk::ByKey;
    });
    // m_waitingForJob is true only while processEvents runs, so closeEvent records a close request
    // only then and not while one of the command's own boxes is open.
    m_waitingForJob = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_waitingForJob = false;
    // The question comes after processEvents has returned, so its modal box never opens from
    // inside a key or close event handler.
    if (m_stopAsked != StopAsk::None && !m_stopConfirmed) {
        // The box takes its own keys and clicks; it keeps the window behind
        // it from taking any.
        blocker.setInputAllowed(true);
        AskToStopJob();
        blocker.setInputAllowed(false);
    }
}

void TFrmMain::AskToStopJob()
{
    const bool byClose = m_stopAsked == StopAsk::ByClose;
    const int answer = m_dialogs->message(MessageText(std::string(kStopQuestion)),
                                          MessageText(std::string(kStopQuestionCaption)),
                                          kMbIconInformation | kMbYesNo);
    // Cleared on either answer, so after a No a later key or close can ask again.
    m_stopAsked = StopAsk::None;
    // m_closeWhenStopped is set only when a close caused the question; a Yes after a key stops the
    // job without closing.
    if (answer == kIdYes) {
        m_stopConfirmed = true;
        m_closeWhenStopped = byClose;
    }
}

void TFrmMain::ShowJobProgress(const std::string& text)
{
    statusPanel(1)->setText(text.empty() ? kCreditText : MessageText(text));
}

void TFrmMain::BitBtn1Click()
{
    RunCommand(true);
}

void TFrmMain::BitBtn2Click()
{
    RunCommand(false);
}

// DialogStartFolder picks among the field's text, the last folder chosen in this run and the home
// folder, testing candidates with the folder predicate.
bool TFrmMain::Browse(OpenDialogState& dialog, QLineEdit* field)
{
    const std::string start = DialogStartFolder(
        PathBytes(field->text()), m_lastChosenFolder, PathBytes(QDir::homePath()), HostPathSyntax(),
        [](const std::string& folder) { return QFileInfo(PathText(folder)).isDir(); });
    // The dialog states are shared, so the name and filter left by browsing one field are still
    // set when the next field using that dialog is browsed.
    dialog.InitialDir = PathText(start);
    // A cancelled dialog leaves the field, and so the proposal, as they were.
    if (!m_dialogs->openFile(dialog))
        return false;
    field->setText(dialog.FileName);
    // Kept with a trailing slash: choosing /data/a.iso stores /data/ as the start for the next
    // dialog of any field.
    m_lastChosenFolder = PathBytes(QFileInfo(dialog.FileName).absolutePath() + QLatin1Char('/'));
    return true;
}

// Fills Edit3 only when both the original and the target fields have text; folderSource is the
// path whose folder the engine gives the proposed patch.
void TFrmMain::ProposePatch(const QString& folderSource)
{
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty())
        return;
    Edit3->setText(PathText(ProposePatchName(PathBytes(folderSource), PathBytes(Edit1->text()),
                                             PathBytes(Edit2->text()), HostPathSyntax())));
}

// Browse handlers pass true, cutting the patch name at its first dash; drop handlers pass false,
// cutting it at its last.
void TFrmMain::ProposeOutput(bool firstDashCut)
{
    if (Edit4->text().isEmpty() || Edit5->text().isEmpty())
        return;
    Edit6->setText(PathText(ProposeOutputName(PathBytes(Edit4->text()), PathBytes(Edit5->text()),
                                              firstDashCut ? DashCut::First : DashCut::Last, HostPathSyntax())));
}

void TFrmMain::Button2Click()
{
    // After browsing the original or the target, the file just chosen is the folder source.
    if (Browse(OpenDialog1, Edit1))
        ProposePatch(OpenDialog1.FileName);
}

void TFrmMain::Button3Click()
{
    if (Browse(OpenDialog1, Edit2))
        ProposePatch(OpenDialog1.FileName);
}

void TFrmMain::Button4Click()
{
    Browse(OpenDialog2, Edit3);
}

void TFrmMain::Button5Click()
{
    if (Browse(OpenDialog1, Edit4))
        ProposeOutput(true);
}

void TFrmMain::Button6Click()
{
    if (Browse(OpenDialog2, Edit5))
        ProposeOutput(true);
}

void TFrmMain::Button7Click()
{
    Browse(OpenDialog1, Edit6);
}

void TFrmMain::JvDragDrop1Drop(const QStringList& value)
{
    // value(0) gives an empty string for a drop without names; the field is then emptied, and the
    // empty-field check blocks the proposal.
    Edit1->setText(value.value(0));
    ProposePatch(Edit1->text());
}

void TFrmMain::JvDragDrop2Drop(const QStringList& value)
{
    Edit2->setText(value.value(0));
    // Unlike browsing the target, a drop on it takes the original's text as the folder source.
    ProposePatch(Edit1->text());
}

void TFrmMain::JvDragDrop3Drop(const QStringList& value)
{
    // Drops on either page's third field only set its text; nothing is proposed.
    Edit3->setText(value.value(0));
}

void TFrmMain::JvDragDrop4Drop(const QStringList& value)
{
    Edit4->setText(value.value(0));
    ProposeOutput(false);
}

void TFrmMain::JvDragDrop5Drop(const QStringList& value)
{
    Edit5->setText(value.value(0));
    ProposeOutput(false);
}

void TFrmMain::JvDragDrop6Drop(const QStringList& value)
{
    Edit6->setText(value.value(0));
}

void TFrmMain::TabSheet3MouseDown()
{
    m_dialogs->plainMessage(kHelpPageMessage);
}

void TFrmMain::KeepOnScreen()
{
    const QScreen* where = screen();
    if (!where)
        return;
    // The frame is fitted with its title bar included: on an area 1920 wide at x 0, a frame at x
    // 1700 that is 460 wide moves to x 1460.
    const QRect frame = frameGeometry();
    const QRect area = where->availableGeometry();
    const ScreenPoint place = PlaceOnScreen({frame.x(), frame.y(), frame.width(), frame.height()},
                                            {area.x(), area.y(), area.width(), area.height()});
    if (place.x != frame.x() || place.y != frame.y())
        move(place.x, place.y);  // move() places the frame, not the client area
}

bool TFrmMain::event(QEvent* event)
{
    // When first active the window has its frame: check the place again.
    if (event->type() == QEvent::WindowActivate && !m_placedWithFrame) {
        // The flag limits this to the first activation; later activations leave the window
        // wherever it then is.
        m_placedWithFrame = true;
        KeepOnScreen();
    }
    return QWidget::event(event);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Both presses and double-clicks on the free area are consumed and go through Handle, so the
    // message never shows during a command.
    if (watched == TabSheet3 &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        Handle([this] { TabSheet3MouseDown(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::keyPressEvent(QKeyEvent* event)
{
    // Enter reaches here when the focused control has no use for it. On a
    // browse button it presses that button; anywhere else it presses the
    // command button of the page on show (none on the help page).
    if (!IsEnterKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Any focused button is clicked, which reaches its handler through Handle just like a mouse
    // click.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
        button->click();
    } else if (PageControl1->currentWidget() == TabSheet1) {
        BitBtn1->click();
    } else if (PageControl1->currentWidget() == TabSheet2) {
        BitBtn2->click();
    }
    event->accept();
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    // While a job runs, closing first asks whether to stop it; the window
    // closes once the job has been stopped. While one of the command's own
    // boxes is open, closing waits for its answer.
    if (!m_commandRunning) {
        event->accept();
        return;
    }
    // The close is refused while a command runs. A request is recorded only during the wait and
    // before a stop is confirmed, for KeepAlive to ask about.
    event->ignore();
    if (m_waitingForJob && !m_stopConfirmed)
        m_stopAsked = StopAsk::ByClose;
}

} // namespace vandrel
