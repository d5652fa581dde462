// Both commands through the window, situation by situation: every message
// with its text, caption and icon, the state of the button while it shows,
// and the fields afterwards. The encoder is a stand-in whose error text and
// exit status each row chooses.
#include "ui_test_support.h"

#include "engine/commands/commands.h"
#include "engine/job/job_lock.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "ui/qt/bit_button.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// These are the icon and button flags each expected message carries. `kAsk` adds yes/no buttons to
// the information icon and is used only for the overwrite question.
constexpr unsigned kInfo = kMbIconInformation;
constexpr unsigned kWarn = kMbIconWarning;
constexpr unsigned kAsk = kMbIconInformation | kMbYesNo;

// Field tokens: "" empty, "blanks" three blanks, "in1"/"in2" existing files,
// "out" a name that does not exist, "existing" an existing output file,
// "missing" no such file, "folder" an existing folder, "set" a file named as a set.
struct Expected {
    // The texts of the fields are known only once `token` has created them, so the placeholders
    // are filled in after the click.
    std::string text;  // "{0}".."{2}" stand for the fields' texts
    const char* caption;
    unsigned flags;
};

// `fields` holds the tokens described above and `answers` queues the replies to any questions.
// `encoderStatus` and `encoderStderr` steer the encoder through the environment. `jobRuns` says
// whether the encoder is started; that decides whether the last message is shown with a busy
// button and whether the fields are emptied afterwards.
struct Row {
    const char* name;
    const char* fields[3];
    std::vector<int> answers;
    const char* encoderStderr;  // what the encoder writes, or nullptr
    int encoderStatus;
    std::vector<Expected> messages;
    bool jobRuns;
};

// These are the texts that differ between the two pages. `emptied[i]` is shown for empty field i
// and `missing[i]` is the prefix for missing input i. `succeeded` and `failed` follow the output
// path, and `idle` is the button's resting caption.
struct PageTexts {
    const char* emptied[3];
    const char* missing[2];
    const char* succeeded;
    const char* failed;
    const char* idle;
};

const PageTexts kMake{{"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"目标文件路径\"",
                       "请指定一个合法的 \"补丁文件存放路径\""},
                      {"原始文件 ", "目标文件 "},
                      " 补丁制作成功",
                      " 补丁制作失败",
                      "制作补丁"};
const PageTexts kApply{{"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"补丁文件路径\"",
                        "请指定一个合法的 \"生成文件存放路径\""},
                       {"原始文件 ", "补丁文件 "},
                       " 应用补丁成功！",
                       " 应用补丁失败",
                       "应用补丁"};

// The rows are alike for both pages; only the texts differ.
std::vector<Row> Rows(const PageTexts& t)
{
    // "{2}" is the output field, the one named by the success, failure and overwrite texts.
    const std::string out = "{2}";
    const Expected question{out + " 文件已存在" + "是否要覆盖该文件？ ", "  提示", kAsk};
    const auto notice = [](std::string text) { return Expected{std::move(text), "  提示", kInfo}; };
    // The page is recognised by its idle caption, which only `kMake` uses, so rows that differ by
    // page can choose their message.
    const bool making = std::string_view(t.idle) == "制作补丁";
    // For example, missing(1) gives `t.missing[1]`, then "{1}", then the not-found suffix, with
    // "{1}" later replaced by the second field's text.
    const auto missing = [&](int field) {
        return notice(t.missing[field] + ("{" + std::to_string(field) + "}") + " 文件不存在！");
    };
    // Captions and icons depend on the path taken. A fresh output gets the caption "信息" for both
    // success and failure. After an overwrite, success gets "提示" and failure gets "  错误" with the
    // warning icon. Error text wins over the status: only its first line is shown, so "checksum
    // mismatch\r\nmore" shows without "\r", and text written with status 0 still replaces the
    // success message.
    std::vector<Row> rows = {
        {"all three empty: only the first field is named", {"", "", ""}, {}, nullptr, 0, {notice(t.emptied[0])}, false},
        {"second field empty", {"in1", "", ""}, {}, nullptr, 0, {notice(t.emptied[1])}, false},
        {"third field empty", {"in1", "in2", ""}, {}, nullptr, 0, {notice(t.emptied[2])}, false},
        {"first input missing", {"missing", "in2", "out"}, {}, nullptr, 0, {missing(0)}, false},
        {"blanks count as filled and name no file", {"blanks", "in2", "out"}, {}, nullptr, 0, {missing(0)}, false},
        // A folder as the original asks for a patch set: a target file makes none, and a
        // plain patch is no set.
        {"a folder as the original: a set", {"folder", "in2", "out"}, {}, nullptr, 0,
         {making ? notice("原始文件夹和目标必须都是文件夹，或都是文件") : notice("{1} 不是有效的补丁集，或已损坏")}, false},
        {"second input missing", {"in1", "missing", "out"}, {}, nullptr, 0, {missing(1)}, false},
        {"a file and a folder: no set", {"in1", "folder", "out"}, {}, nullptr, 0,
         {making ? notice("原始文件夹和目标必须都是文件夹，或都是文件")
                 : notice("应用补丁集时，原始文件一栏应填原始文件所在的文件夹，补丁文件一栏应填补丁集")},
         false},
        {"overwrite question answered No", {"in1", "in2", "existing"}, {kIdNo}, nullptr, 0, {question}, false},
        {"fresh path, success", {"in1", "in2", "out"}, {}, nullptr, 0, {{out + t.succeeded, "信息", kInfo}}, true},
        {"overwrite path, success", {"in1", "in2", "existing"}, {kIdYes}, nullptr, 0,
         {question, {out + t.succeeded, "提示", kInfo}}, true},
        {"fresh path, failure", {"in1", "in2", "out"}, {}, nullptr, 1, {{out + t.failed, "信息", kInfo}}, true},
        {"overwrite path, failure", {"in1", "in2", "existing"}, {kIdYes}, nullptr, 2,
         {question, {out + t.failed, "  错误", kWarn}}, true},
        {"fresh path, error text: its first line", {"in1", "in2", "out"}, {}, "xdelta3: checksum mismatch\r\nmore\n", 1,
         {{"xdelta3: checksum mismatch", "提示", kInfo}}, true},
        {"overwrite path, error text even with status 0", {"in1", "in2", "existing"}, {kIdYes}, "warning: odd\n", 0,
         {question, {"warning: odd", "提示", kInfo}}, true},
        {"output names a folder: refused before any question", {"in1", "in2", "folder"}, {}, nullptr, 1,
         {notice(out + " 不是普通文件")}, false},
    };
    // A set dropped on the original's field of the apply page.
    if (!making)
        rows.push_back({"a set as the original", {"set", "in2", "out"}, {}, nullptr, 0,
                        {notice("应用补丁集时，原始文件一栏应填原始文件所在的文件夹，补丁文件一栏应填补丁集")}, false});
    // The apply page gets one more row than the make page.
    return rows;
}

// The parameter is true for the make page and false for the apply page.
class CommandTable : public ::testing::TestWithParam<bool> {
protected:
    // The encoder is copied before the window is created. The assertion then proves that the
    // window resolves the program folder's Xdelta.exe, so the environment variables set per row
    // really reach the process that runs.
    void SetUp() override
    {
        CopyExecutable(QStringLiteral(FAKE_ENCODER_PATH), program.path());
        window = MakeWindow(dialogs, program.path());
        ASSERT_EQ(QString::fromStdString(EncoderPath()), program.file(QStringLiteral("Xdelta.exe")));
    }

    // Each call writes its file afresh, so contents left by an earlier row are reset. Both
    // "existing" and "out" name made.delta; they differ only in whether the file is written here.
    QString token(const char* name) const
    {
        const QString t = QString::fromLatin1(name);
        if (t.isEmpty())
            return t;
        if (t == QLatin1String("blanks"))
            return QStringLiteral("   ");
        if (t == QLatin1String("in1"))
            return files.write(QStringLiteral("old.iso"), "old contents");
        if (t == QLatin1String("in2"))
            return files.write(QStringLiteral("new.iso"), "new contents");
        if (t == QLatin1String("existing"))
            return files.write(QStringLiteral("made.delta"), "earlier output");
        if (t == QLatin1String("set"))
            return files.write(QStringLiteral("season.vandrel.zip"), "PK");
        if (t == QLatin1String("folder"))
            return files.makeFolder(QStringLiteral("a folder"));
        if (t == QLatin1String("missing"))
            return files.file(QStringLiteral("no such.iso"));
        // Any token not listed above also yields this path.
        return files.file(QStringLiteral("made.delta"));  // "out"
    }

    TempFolder program;
    TempFolder files;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};

TEST_P(CommandTable, EverySituationShowsItsMessages)
{
    const bool make = GetParam();
    const PageTexts& texts = make ? kMake : kApply;
    // The three fields are listed in the order the rows' tokens and placeholders use.
    QLineEdit* fields[3] = {make ? window->makeOriginalField : window->applyOriginalField, make ? window->makeTargetField : window->applyPatchField,
                            make ? window->makePatchField : window->applyOutputField};
    // The cast gives both arms of the conditional the same type.
    QPushButton* button = make ? static_cast<QPushButton*>(window->makePatchButton) : window->applyPatchButton;
    window->pageTabs->setCurrentIndex(make ? 0 : 1);
    // With a watched button, each recorded message also keeps that button's enabled state and
    // caption at the moment it was shown.
    dialogs.watchedButton = button;

    for (const Row& row : Rows(texts)) {
        SCOPED_TRACE(row.name);
        // This removes any made.delta left by an earlier row's job or by "existing", so "out"
        // names a missing file again.
        QFile::remove(files.file(QStringLiteral("made.delta")));
        QString values[3];
        for (int i = 0; i < 3; ++i) {
            values[i] = token(row.fields[i]);
            fields[i]->setText(values[i]);
        }
        dialogs.messages.clear();
        // The check after the click requires every queued answer to be used, so a question that
        // never came fails the row.
        dialogs.answers.assign(row.answers.begin(), row.answers.end());
        // An empty value stands for "write nothing"; the status is set for every row, including
        // rows where the job never starts.
        ScopedEnv stderrText("FAKE_ENCODER_STDERR", row.encoderStderr ? row.encoderStderr : "");
        ScopedEnv status("FAKE_ENCODER_STATUS", QByteArray::number(row.encoderStatus));

        // The click does not return until any job has finished, so the messages are complete when
        // the checks below run.
        button->click();

        std::vector<Message> expected;
        for (const Expected& e : row.messages) {
            QString text = QString::fromStdString(e.text);
            for (int f = 0; f < 3; ++f)
                text.replace(QStringLiteral("{%1}").arg(f), values[f]);
            expected.push_back({text, QString::fromUtf8(e.caption), e.flags});
        }
        EXPECT_EQ(dialogs.messages, expected);
        EXPECT_TRUE(dialogs.answers.empty());

        // Checks and the question come while the button is idle; the outcome
        // while it is busy.
        for (std::size_t i = 0; i < dialogs.messages.size(); ++i) {
            // Only the last message of a row whose job runs is the outcome. In "overwrite path,
            // success", message 0 (the question) expects an idle button and message 1 expects the
            // busy caption.
            const bool outcome = row.jobRuns && i + 1 == dialogs.messages.size();
            EXPECT_EQ(dialogs.messages[i].buttonEnabled, !outcome) << i;
            EXPECT_EQ(dialogs.messages[i].buttonText,
                      outcome ? QStringLiteral("请稍候......") : QString::fromUtf8(texts.idle))
                << i;
        }
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), QString::fromUtf8(texts.idle));
        // After any job, failed ones included, all three fields are emptied; a refusal keeps them.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fields[i]->text(), row.jobRuns ? QString() : values[i]) << i;
        EXPECT_TRUE(dialogs.errors.isEmpty());
        // This shows that the window has left its running state after the row.
        EXPECT_FALSE(window->commandRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(BothPages, CommandTable, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MakePatch" : "ApplyPatch"; });

// The refusals before a job: same file in and out, a line break in a path,
// another copy's job. Nothing changes but the message.
class Refusals : public CommandTable {};

TEST_P(Refusals, RefusedWithAMessageAndNothingTouched)
{
    const bool make = GetParam();
    QLineEdit* fields[3] = {make ? window->makeOriginalField : window->applyOriginalField, make ? window->makeTargetField : window->applyPatchField,
                            make ? window->makePatchField : window->applyOutputField};
    QPushButton* button = make ? static_cast<QPushButton*>(window->makePatchButton) : window->applyPatchButton;
    const QString in1 = token("in1");
    const QString in2 = token("in2");
    const QString link = files.file(QStringLiteral("link to old.iso"));
    // The link gives a path that differs in text but reaches the same file, so the same-file check
    // must compare the files, not the strings.
    ASSERT_TRUE(QFile::link(in1, link));
    const QString sameFile = make ? QStringLiteral("补丁文件不能与原始文件或目标文件相同")
                                  : QStringLiteral("生成文件不能与原始文件或补丁文件相同");

    struct Case {
        const char* name;
        QString values[3];
        bool holdLock;
        QString message;
    };
    const Case cases[] = {
        {"output is the original", {in1, in2, in1}, false, sameFile},
        {"output is the second input", {in1, in2, in2}, false, sameFile},
        {"output reaches the original through a link", {in1, in2, link}, false, sameFile},
        {"line break in the output path", {in1, in2, files.file(QStringLiteral("made\n.delta"))}, false,
         QStringLiteral("文件路径中不能含有换行符")},
        {"another copy is running a job", {in1, in2, token("out")}, true,
         QStringLiteral("另一个补丁任务正在进行，请稍后再试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declaring the lock inside the loop gives each case its own.
        JobLock other;
        if (c.holdLock) {
            // The lock is taken on the same work folder the window's job uses, which makes the
            // window see another job in progress.
            ASSERT_TRUE(other.TryTake(GetWorkFolder()));
        }
        for (int i = 0; i < 3; ++i)
            fields[i]->setText(c.values[i]);
        // This confirms that the field holds the path exactly as given, line break included, so
        // the refusal comes from the path itself.
        ASSERT_EQ(fields[2]->text(), c.values[2]);
        dialogs.messages.clear();

        button->click();

        EXPECT_EQ(dialogs.messages, (std::vector<Message>{{c.message, QStringLiteral("  提示"), kInfo}}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fields[i]->text(), c.values[i]);
        EXPECT_TRUE(button->isEnabled());
        // The original's size is still that of "old contents" (12 bytes), so no case wrote to it,
        // directly or through the link.
        EXPECT_EQ(QFile(in1).size(), qint64(std::strlen("old contents")));
    }
}

INSTANTIATE_TEST_SUITE_P(BothPages, Refusals, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MakePatch" : "ApplyPatch"; });

// A platform error inside a job: the error box, then the button is idle again
// and the fields keep their texts, so the user can try again.
TEST(PlatformErrorInAJob, ErrorBoxThenIdleButtonAndFieldsKept)
{
    TempFolder program;  // no external encoder: the built-in one is written out
    TempFolder files;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    // A folder at the path where the built-in encoder would be written makes writing it fail
    // inside the job.
    const QString blocker = WorkFolder() + QStringLiteral("Xdelta.exe");
    ASSERT_TRUE(QDir().mkpath(blocker));  // the encoder cannot be written over a folder

    const QString values[3] = {files.write(QStringLiteral("old.iso"), "old"), files.write(QStringLiteral("new.iso"), "new"),
                               files.file(QStringLiteral("fix.delta"))};
    window->makeOriginalField->setText(values[0]);
    window->makeTargetField->setText(values[1]);
    window->makePatchField->setText(values[2]);
    bool busyAtError = false;
    // The handler records the button's state when the error box appears, which shows that the box
    // comes before the button is reset.
    dialogs.onError = [&](const QString&) {
        busyAtError = !window->makePatchButton->isEnabled() && window->makePatchButton->text() == QStringLiteral("请稍候......");
    };
    window->makePatchButton->click();
    // The blocker is removed before any assertion can end the test, so the work folder is left
    // usable and the second press can write the encoder.
    QDir(blocker).removeRecursively();
    EXPECT_TRUE(busyAtError) << "the error box comes first, then the button is idle";

    ASSERT_EQ(dialogs.errors.size(), 1);
    // The error box shows the file error's text with the blocked path filled in.
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Cannot create file \"%1\". Is a directory.").arg(blocker));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(window->makePatchButton->isEnabled());
    EXPECT_EQ(window->makePatchButton->text(), QStringLiteral("制作补丁"));
    EXPECT_EQ(window->makeOriginalField->text(), values[0]);
    EXPECT_EQ(window->makeTargetField->text(), values[1]);
    EXPECT_EQ(window->makePatchField->text(), values[2]);

    // The next press works.
    window->makePatchButton->click();
    // The second press succeeds with the same field texts, because the failed job kept them.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, values[2] + QStringLiteral(" 补丁制作成功"));
    EXPECT_TRUE(QFile::exists(values[2]));
}

} // namespace
} // namespace vandrel::test
