#include "ui/qt/main_window.h"

#include "engine/commands.h"
#include "engine/errors.h"
#include "engine/paths.h"
#include "engine/platform.h"
#include "engine/work_folder.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include <array>
#include <utility>
#include <vector>

namespace vandrel {

TFrmMain* FrmMain = nullptr;

namespace {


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
    button->setToolTip(MessageText(kBrowseHint));
    return button;
}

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
    if (className == QLatin1String("vandrel::TFrmMain") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TFrmMain::TFrmMain(Dialogs* dialogs, std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      OpenDialog1(MessageText(kImageFilter)),
      OpenDialog2(MessageText(kPatchFilter)),
      m_dialogs(dialogs),
      m_programFolder(programFolder.empty() ? platform::ProgramFolder() : std::move(programFolder))
{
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

TFrmMain::~TFrmMain()
{
    if (FrmMain == this)
        FrmMain = nullptr;
}

void TFrmMain::BuildWindow()
{
    setWindowTitle(MessageText(kWindowTitle));
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());
    setWindowOpacity(1.0);
    // The client area at a fixed place; the border cannot be dragged.
    setGeometry(257, 291, 443, 292);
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
    PageControl1->addTab(TabSheet1, MessageText(kPageCaptions[0]));
    PageControl1->addTab(TabSheet2, MessageText(kPageCaptions[1]));
    PageControl1->addTab(TabSheet3, MessageText(kPageCaptions[2]));

    BuildMakePatchPage();
    BuildApplyPatchPage();
    BuildHelpPage();
    BuildStatusBar();
    BuildDropTargets();

    // Keyboard order: the tab row, then on each page the fields, the browse
    // buttons and the command button.
    QWidget* order[] = {PageControl1, Edit1, Edit2, Edit3, Button2, Button3, Button4, BitBtn1,
                        Edit4,        Edit5, Edit6, Button5, Button6, Button7, BitBtn2};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    PageControl1->setCurrentWidget(TabSheet1);
    PageControl1->setFocus();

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
    GroupBox1->setGeometry(8, 8, 419, 161);
    GroupBox1->setFocusPolicy(Qt::NoFocus);

    Edit1 = MakeEdit(TabSheet1, 32);
    Edit2 = MakeEdit(TabSheet1, 80);
    Edit3 = MakeEdit(TabSheet1, 128);
    MakeBlue(Edit3);

    Label1 = MakeLabel(GroupBox1, 25, kLabelTexts[0], Edit1);
    Label2 = MakeLabel(GroupBox1, 72, kLabelTexts[1], Edit2);
    Label3 = MakeLabel(GroupBox1, 120, kLabelTexts[2], Edit3);

    Button2 = MakeBrowseButton(TabSheet1, 32);
    Button3 = MakeBrowseButton(TabSheet1, 80);
    Button4 = MakeBrowseButton(TabSheet1, 128);

    BitBtn1 = new BitButton(MessageText(kMakePatchCaption), TabSheet1);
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

    Label4 = MakeLabel(GroupBox2, 24, kLabelTexts[3], Edit4);
    Label5 = MakeLabel(GroupBox2, 72, kLabelTexts[4], Edit5);
    Label6 = MakeLabel(GroupBox2, 120, kLabelTexts[5], Edit6);

    Button5 = MakeBrowseButton(TabSheet2, 32);
    Button6 = MakeBrowseButton(TabSheet2, 80);
    Button7 = MakeBrowseButton(TabSheet2, 128);

    BitBtn2 = new BitButton(MessageText(kApplyPatchCaption), TabSheet2);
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
    TabSheet3->installEventFilter(this);
}

void TFrmMain::BuildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 273, 443, 19);
    auto* encoder = new QLabel(MessageText(kBuiltInEncoderStatus), StatusBar1);
    auto* credit = new QLabel(MessageText(kCreditStatus), StatusBar1);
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
    if (!m_jobState.acceptsHandlers())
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

void TFrmMain::FormCreate()
{
    try {
        statusPanel(0)->setText(MessageText(PrepareJobsAtCreation(m_programFolder)));
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void TFrmMain::RunCommand(bool makePatch)
{
    {
        m_jobState.CommandStarted();
        struct Done {
            JobState& state;
            ~Done() { state.CommandEnded(); }
        } done{m_jobState};

        const CommandContext context{m_programFolder, EncoderPath(), std::string()};
        JobHooks hooks{[this] { KeepAlive(); }, [this] { return m_jobState.stopConfirmed(); },
                       [this](const std::string& text) { ShowJobProgress(text); }};
        if (makePatch) {
            PageCommand page({Edit1, Edit2, Edit3}, BitBtn1, *m_dialogs, std::move(hooks));
            RunMakePatchCommand(page, context);
        } else {
            PageCommand page({Edit4, Edit5, Edit6}, BitBtn2, *m_dialogs, std::move(hooks));
            RunApplyPatchCommand(page, context);
        }
    }
    // The user closed the window and agreed to stop the job: now it may close.
    if (m_jobState.TakeCloseWhenStopped())
        close();
}

void TFrmMain::KeepAlive()
{
    // Paint and answer the window manager; drop the user's input and hold
    // the help page's animations while the job's process runs.
    JobInputBlocker blocker({CnAAScrollText1, CnAAFadeText1}, [this] { m_jobState.StopKeyPressed(); });
    m_jobState.SetWaitingForJob(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_jobState.SetWaitingForJob(false);
    if (m_jobState.shouldAskToStop()) {
        // The box takes its own keys and clicks; it keeps the window behind
        // it from taking any.
        blocker.setInputAllowed(true);
        AskToStopJob();
        blocker.setInputAllowed(false);
    }
}

void TFrmMain::AskToStopJob()
{
    const int answer = m_dialogs->message(MessageText(kStopQuestion), MessageText(kStopQuestionCaption),
                                          kMbIconInformation | kMbYesNo);
    m_jobState.StopAnswered(answer == kIdYes);
}

void TFrmMain::ShowJobProgress(const std::string& text)
{
    statusPanel(1)->setText(MessageText(SecondPanelText(text)));
}

void TFrmMain::BitBtn1Click()
{
    RunCommand(true);
}

void TFrmMain::BitBtn2Click()
{
    RunCommand(false);
}

QLineEdit* TFrmMain::FieldEdit(FieldId field) const
{
    const std::array<QLineEdit*, 6> edits = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6};
    return edits.at(static_cast<std::size_t>(field));
}

std::string TFrmMain::FieldText(FieldId field) const
{
    return PathBytes(FieldEdit(field)->text());
}

void TFrmMain::SetFieldText(FieldId field, const std::string& text)
{
    FieldEdit(field)->setText(PathText(text));
}

std::optional<std::string> TFrmMain::RunOpenDialog(OpenDialogId dialog, const std::string& startFolder)
{
    OpenDialogState& state = dialog == OpenDialogId::OpenDialog1 ? OpenDialog1 : OpenDialog2;
    state.InitialDir = PathText(startFolder);
    if (!m_dialogs->openFile(state))
        return std::nullopt;
    return PathBytes(state.FileName);
}

bool TFrmMain::IsFolder(const std::string& path) const
{
    return QFileInfo(PathText(path)).isDir();
}

std::string TFrmMain::HomeFolder() const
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

void TFrmMain::Button2Click()
{
    m_fieldHandlers.Button2Click();
}

void TFrmMain::Button3Click()
{
    m_fieldHandlers.Button3Click();
}

void TFrmMain::Button4Click()
{
    m_fieldHandlers.Button4Click();
}

void TFrmMain::Button5Click()
{
    m_fieldHandlers.Button5Click();
}

void TFrmMain::Button6Click()
{
    m_fieldHandlers.Button6Click();
}

void TFrmMain::Button7Click()
{
    m_fieldHandlers.Button7Click();
}

void TFrmMain::JvDragDrop1Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop1Drop(DroppedNames(value));
}

void TFrmMain::JvDragDrop2Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop2Drop(DroppedNames(value));
}

void TFrmMain::JvDragDrop3Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop3Drop(DroppedNames(value));
}

void TFrmMain::JvDragDrop4Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop4Drop(DroppedNames(value));
}

void TFrmMain::JvDragDrop5Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop5Drop(DroppedNames(value));
}

void TFrmMain::JvDragDrop6Drop(const QStringList& value)
{
    m_fieldHandlers.JvDragDrop6Drop(DroppedNames(value));
}

void TFrmMain::TabSheet3MouseDown()
{
    m_dialogs->plainMessage(MessageText(kHelpPageMessage));
}

void TFrmMain::KeepOnScreen()
{
    const QScreen* where = screen();
    if (!where)
        return;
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
        m_placedWithFrame = true;
        KeepOnScreen();
    }
    return QWidget::event(event);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event)
{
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
    auto* focusedButton = qobject_cast<QAbstractButton*>(focusWidget());
    const QWidget* page = PageControl1->currentWidget();
    const WindowPage shown = page == TabSheet1   ? WindowPage::MakePatch
                             : page == TabSheet2 ? WindowPage::ApplyPatch
                                                 : WindowPage::Help;
    switch (ActionForEnter(shown, focusedButton != nullptr)) {
    case EnterAction::PressFocusedButton:
        focusedButton->click();
        break;
    case EnterAction::PressMakePatchButton:
        BitBtn1->click();
        break;
    case EnterAction::PressApplyPatchButton:
        BitBtn2->click();
        break;
    case EnterAction::None:
        break;
    }
    event->accept();
}

void TFrmMain::closeEvent(QCloseEvent* event)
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
