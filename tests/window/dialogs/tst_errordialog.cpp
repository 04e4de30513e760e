// The error dialog with its report and copy button, and the two error
// displays the main window chooses between.

#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/TulException.h"
#include "tests/window/WholeText.h"
#include "window/dialogs/DialogFrame.h"
#include "window/dialogs/ErrorDisplay.h"
#include "window/dialogs/TulErrorDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Every line of a report ends with this pair; the tests count it against lone LF and CR characters
// to show that no other line end is left.
const QString CRLF = QStringLiteral("\r\n");

// Runs check on the modal window that the code under test opens next, then
// closes that window (also when a check failed, so the test never hangs).
void onModal(std::function<void(QWidget *)> check)
{
    // A zero timer fires once the event loop runs again, which is inside the modal loop of the
    // call that follows onModal. So onModal has to be called just before openDialog or
    // ErrorDisplay, and by then the window is shown and is the active modal widget.
    QTimer::singleShot(0, qApp, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        // A failed QVERIFY or QCOMPARE inside check only returns from the lambda. The guard still
        // closes the window, which ends the modal loop so the test goes on. Each caller sets a
        // flag at the end of check and verifies it afterwards, because an early return leaves it
        // unset.
        const auto closer = qScopeGuard([modal] {
            // The modal is null when no modal window opened, so nothing is closed then.
            if (modal && modal->isVisible())
                modal->close();
        });
        check(modal);
    });
}

template<typename T>
T *child(QWidget *parent, const char *name)
{
    // The lookup is by object name and searches the whole tree under parent. It returns null when
    // no such child exists, which the tests use to show that the report box and copy button exist
    // only while details are shown.
    return parent->findChild<T *>(QString::fromLatin1(name));
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return child<QPushButton>(dialog, name);
}

// Fixed values make the end of the report the same on every machine; reportText_data builds its
// knownTail from these six values.
TulErrorDialog::SystemValues fixedSystem()
{
    TulErrorDialog::SystemValues system;
    system.operatingSystemName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    system.operatingSystemPatchLevel = QStringLiteral("6.1.0-18-amd64");
    system.timeZone = QStringLiteral("Europe/Oslo");
    system.fileEncoding = QStringLiteral("UTF-8");
    system.country = QStringLiteral("NO");
    system.language = QStringLiteral("nb");
    return system;
}

// This is local time, on a Tuesday in March, which is why reportDate looks for "tirsdag" and
// "mars". detailsToggleBuildsAFreshReport moves it by 75 seconds to get a second, different date.
const QDateTime FIXED_TIME(QDate(2024, 3, 5), QTime(14, 7, 9));

// A failure with a cause, as the catalogue makes them.
TulException connectFailure()
{
    // The catalogue key with a cause: convention expects the cause's text "Connection refused" as
    // the detail and a stack trace that is not empty.
    return TulException(QStringLiteral("ConnectError"), std::runtime_error("Connection refused"));
}

} // namespace

class TestErrorDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameAndTexts();
    void reportText_data();
    void reportText();
    void reportDate();
    void systemValues();
    void placementAndPacking();
    void placementOnTwoMonitors();
    void detailsToggleBuildsAFreshReport();
    void copyPutsTheReportWithCrLf_data();
    void copyPutsTheReportWithCrLf();
    void result_data();
    void result();
    void longMessageWraps();
    void messageReadsWhole_data();
    void messageReadsWhole();
    void convention_data();
    void convention();
    void detailedFormUsesTheWindowAndIgnoresTheTitle();
    void plainBoxWithoutShellStillHasAParent();

private:
    // Made afresh in init and deleted in cleanup; every dialog under test takes it, or one of its
    // children, as its parent.
    QMainWindow *m_window = nullptr;
};

void TestErrorDialog::init()
{
    // The window is shown and exposed before each test, so that each modal dialog has a visible
    // window to belong to; a failed check here fails that test.
    m_window = new QMainWindow;
    m_window->setCentralWidget(new QWidget);
    m_window->resize(640, 480);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestErrorDialog::cleanup()
{
    // Dialogs made on the stack in a test are destroyed when the test function returns, before
    // cleanup, so deleting the window deletes no object twice.
    delete m_window;
    m_window = nullptr;
}

void TestErrorDialog::frameAndTexts()
{
    TulErrorDialog dialog(m_window, QStringLiteral("Firewall blocking error"),
                          {QStringLiteral("at one()"), QStringLiteral("at two()")}, QStringLiteral("Connection refused"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Unknown error"));
    QCOMPARE(dialog.parentWidget(), m_window);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog.getMessage(), QStringLiteral("Firewall blocking error"));
    QCOMPARE(dialog.getDetail(), QStringLiteral("Connection refused"));
    QCOMPARE(dialog.getStackTraceText(), QStringLiteral("at one()\r\nat two()\r\n"));

    QLabel *label = child<QLabel>(&dialog, "messageLabel");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Firewall blocking error"));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->font().family(), QStringLiteral("Arial"));
    QCOMPARE(label->font().pointSize(), 9);
    QVERIFY(label->font().bold());
    // The message label sits inside a group box that has no title.
    QVERIFY(qobject_cast<QGroupBox *>(label->parentWidget()));
    QVERIFY(qobject_cast<QGroupBox *>(label->parentWidget())->title().isEmpty());

    QLabel *advice = child<QLabel>(&dialog, "adviceText");
    QVERIFY(advice);
    QCOMPARE(advice->text(),
             QStringLiteral("If this is an unexpected error, please paste it into an email and send it to us."));
    QVERIFY(advice->wordWrap());
    QVERIFY(!advice->isEnabled());

    QPushButton *details = button(&dialog, "detailsButton");
    QPushButton *ok = button(&dialog, "okButton");
    QVERIFY(details && ok);
    QCOMPARE(details->text(), QStringLiteral("Details >>"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    QCOMPARE(details->width(), 100);
    QCOMPARE(ok->width(), 100);

    // Before the first toggle the report box and the copy button do not exist at all; they are not
    // merely hidden.
    QVERIFY(!dialog.detailsShown());
    QVERIFY(!child<QPlainTextEdit>(&dialog, "reportText"));
    QVERIFY(!button(&dialog, "copyButton"));

    // No cause: the trace block is empty, and the detail is absent.
    TulErrorDialog bare(m_window, QStringLiteral("File not found."), {}, QString());
    QVERIFY(bare.getStackTraceText().isEmpty());
    QVERIFY(bare.getDetail().isNull());

    // setMessage changes both the getter's value and the label's text.
    bare.setMessage(QStringLiteral("Another"));
    QCOMPARE(bare.getMessage(), QStringLiteral("Another"));
    QCOMPARE(child<QLabel>(&bare, "messageLabel")->text(), QStringLiteral("Another"));
}

// Each row gives the dialog's inputs and the whole report. "Message:" holds the detail and
// "UserMessage:" holds the message; a blank line follows each block, two follow the trace, and the
// system values come last.
void TestErrorDialog::reportText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("systemKnown");
    QTest::addColumn<QString>("expected");

    // The rows take the date from the same reportDate the dialog uses, so they depend only on the
    // layout around it; reportDate has its own test.
    const QString date = TulErrorDialog::reportDate(FIXED_TIME);
    // The operating system line joins the name and the patch level with one blank.
    const QString knownTail = QStringLiteral("Operating System: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\r\n"
                                             "TimeZone: Europe/Oslo\r\n"
                                             "FileEncoding: UTF-8\r\n"
                                             "Country: NO\r\n"
                                             "Language: nb\r\n");

    QTest::newRow("with cause")
        << QStringLiteral("Firewall blocking error") << QStringList{QStringLiteral("at one()"), QStringLiteral("at two()")}
        << QStringLiteral("Connection refused") << true
        << QStringLiteral("Version: 10.0.0\r\n"
                          "\r\n"
                          "Date: ")
               + date
               + QStringLiteral("\r\n"
                                "\r\n"
                                "Message: \r\n"
                                "Connection refused\r\n"
                                "\r\n"
                                "UserMessage: \r\n"
                                "Firewall blocking error\r\n"
                                "\r\n"
                                "StackTrace:\r\n"
                                "at one()\r\n"
                                "at two()\r\n"
                                "\r\n"
                                "\r\n")
               + knownTail;

    // A null detail and a null message both print as the word "null", and an empty trace leaves
    // "StackTrace:" followed by just the two blank lines.
    QTest::newRow("without cause")
        << QStringLiteral("File not found.") << QStringList() << QString() << true
        << QStringLiteral("Version: 10.0.0\r\n\r\nDate: ") + date
               + QStringLiteral("\r\n\r\nMessage: \r\nnull\r\n\r\nUserMessage: \r\nFile not found.\r\n\r\n"
                                "StackTrace:\r\n\r\n\r\n")
               + knownTail;

    // An empty but non-null detail prints as an empty line, not as "null".
    QTest::newRow("cause without message")
        << QStringLiteral("data.dat: File not found.") << QStringList{QStringLiteral("at read()")} << QStringLiteral("")
        << true
        << QStringLiteral("Version: 10.0.0\r\n\r\nDate: ") + date
               + QStringLiteral("\r\n\r\nMessage: \r\n\r\n\r\nUserMessage: \r\ndata.dat: File not found.\r\n\r\n"
                                "StackTrace:\r\nat read()\r\n\r\n\r\n")
               + knownTail;

    // A default SystemValues prints "null" for each of its values, so the operating system line
    // reads "null null".
    QTest::newRow("absent values")
        << QString() << QStringList() << QString() << false
        << QStringLiteral("Version: 10.0.0\r\n\r\nDate: ") + date
               + QStringLiteral("\r\n\r\nMessage: \r\nnull\r\n\r\nUserMessage: \r\nnull\r\n\r\n"
                                "StackTrace:\r\n\r\n\r\n"
                                "Operating System: null null\r\n"
                                "TimeZone: null\r\n"
                                "FileEncoding: null\r\n"
                                "Country: null\r\n"
                                "Language: null\r\n");
}

void TestErrorDialog::reportText()
{
    QFETCH(QString, message);
    QFETCH(QStringList, trace);
    QFETCH(QString, detail);
    QFETCH(bool, systemKnown);
    QFETCH(QString, expected);

    TulErrorDialog dialog(m_window, message, trace, detail);
    // Passing the time and system values in makes the report independent of the clock and the
    // machine.
    const QString report = dialog.reportText(FIXED_TIME, systemKnown ? fixedSystem() : TulErrorDialog::SystemValues());
    QCOMPARE(report, expected);
    // Every line ends with CR LF, the last one included.
    QVERIFY(report.endsWith(CRLF));
    QCOMPARE(report.count(u'\n'), report.count(CRLF));
    QCOMPARE(report.count(u'\r'), report.count(CRLF));
    // The rows write 10.0.0 out, so this check ties them to Options::getVersion; the two must
    // agree.
    QVERIFY(report.startsWith(QStringLiteral("Version: ") + Options::getVersion() + CRLF));
}

void TestErrorDialog::reportDate()
{
    // The date is in the Norwegian long form, followed by " no_NO" whatever locale the system has.
    const QString date = TulErrorDialog::reportDate(FIXED_TIME);
    QVERIFY(date.endsWith(QStringLiteral(" no_NO")));
    // The fullest Norwegian form: weekday and month by name, the year and the
    // time of day with seconds.
    QVERIFY2(date.contains(QStringLiteral("tirsdag")), qPrintable(date));
    QVERIFY2(date.contains(QStringLiteral("mars")), qPrintable(date));
    QVERIFY2(date.contains(QStringLiteral("2024")), qPrintable(date));
    QVERIFY2(date.contains(QStringLiteral("14")) && date.contains(QStringLiteral("07"))
                 && date.contains(QStringLiteral("09")),
             qPrintable(date));
    // chopped(6) removes the six characters of " no_NO"; what remains has to equal the Bokmål long
    // format exactly.
    QCOMPARE(date.chopped(6),
             QLocale(QLocale::NorwegianBokmal, QLocale::Norway).toString(FIXED_TIME, QLocale::LongFormat));
}

void TestErrorDialog::systemValues()
{
    // current() reads the live system; the file encoding is expected to be UTF-8 on any machine.
    const TulErrorDialog::SystemValues system = TulErrorDialog::SystemValues::current();
    QCOMPARE(system.operatingSystemName, QSysInfo::prettyProductName());
    QCOMPARE(system.operatingSystemPatchLevel, QSysInfo::kernelVersion());
    QCOMPARE(system.timeZone, QString::fromLatin1(QTimeZone::systemTimeZoneId()));
    QCOMPARE(system.fileEncoding, QStringLiteral("UTF-8"));
    const QLocale locale = QLocale::system();
    // A system locale with no territory gives a null country, not a code.
    if (locale.territory() == QLocale::AnyTerritory)
        QVERIFY(system.country.isNull());
    else
        QCOMPARE(system.country, QLocale::territoryToCode(locale.territory()));
    QCOMPARE(system.language, QLocale::languageToCode(locale.language()));

    // The shown report ends with these values.
    TulErrorDialog dialog(m_window, QStringLiteral("x"), {}, QString());
    // toggleDetails builds the report with the current system values. The box shows LF where the
    // report has CR LF, so the expected tail is written with "\n".
    dialog.toggleDetails();
    const QString shown = child<QPlainTextEdit>(&dialog, "reportText")->toPlainText();
    const QString expectedTail = QStringLiteral("Operating System: %1 %2\nTimeZone: %3\nFileEncoding: UTF-8\n")
                                     .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                                          QString::fromLatin1(QTimeZone::systemTimeZoneId()));
    QVERIFY2(shown.contains(expectedTail), qPrintable(shown));
}

void TestErrorDialog::placementAndPacking()
{
    TulErrorDialog dialog(m_window, QStringLiteral("Firewall blocking error"), {QStringLiteral("at one()")},
                          QStringLiteral("Connection refused"));
    bool checked = false;
    // The position and packing are checked while openDialog runs the dialog's loop.
    onModal([&](QWidget *modal) {
        QCOMPARE(modal, &dialog);
        // 225 and 170 are half of the initial 450 by 340, the offset placementOnTwoMonitors
        // subtracts from the centre.
        QCOMPARE(dialog.pos(), dialogPosition(TulErrorDialog::PLACEMENT_A, TulErrorDialog::PLACEMENT_B));
        QCOMPARE(dialog.pos(), dialogPosition(225, 170));
        // Packed: the preferred size replaces 450 x 340, and the size is
        // fixed.
        const QSize packed = dialog.size();
        // Packing sets the preferred size in place of the initial one, and equal minimum and
        // maximum sizes keep the user from resizing it.
        QCOMPARE(packed, dialog.sizeHint());
        QVERIFY(packed != QSize(450, 340));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(packed.width() >= 430);

        const QPoint topLeft = dialog.pos();
        // Showing details adds the 150-pixel report below and keeps the top left corner. The
        // button's text stays "Details >>" whether the details are shown or hidden.
        QTest::mouseClick(button(&dialog, "detailsButton"), Qt::LeftButton);
        QVERIFY(dialog.detailsShown());
        QVERIFY(dialog.height() >= packed.height() + 150);
        QCOMPARE(dialog.pos(), topLeft);
        QPlainTextEdit *report = child<QPlainTextEdit>(&dialog, "reportText");
        QVERIFY(report);
        QCOMPARE(report->height(), 150);
        QVERIFY(report->width() >= 415);
        // The report can be typed into; detailsToggleBuildsAFreshReport and the copy test rely on
        // that.
        QVERIFY(!report->isReadOnly());
        QCOMPARE(button(&dialog, "copyButton")->width(), 100);
        QCOMPARE(button(&dialog, "detailsButton")->text(), QStringLiteral("Details >>"));

        QTest::mouseClick(button(&dialog, "detailsButton"), Qt::LeftButton);
        QVERIFY(!dialog.detailsShown());
        // Hiding details brings back exactly the packed size.
        QCOMPARE(dialog.size(), packed);
        QCOMPARE(dialog.pos(), topLeft);
        QCOMPARE(button(&dialog, "detailsButton")->text(), QStringLiteral("Details >>"));
        checked = true;
    });
    dialog.openDialog();
    // The flag is set only when every check in the lambda passed and none returned early.
    QVERIFY(checked);
}

void TestErrorDialog::placementOnTwoMonitors()
{
    // With two monitors the primary monitor's width and height place the
    // dialog, not the whole display's.
    const QRect display(0, 0, 3200, 1200);
    const QRect primary(0, 0, 1280, 1024);
    QCOMPARE(dialogPosition(display, primary, 2, TulErrorDialog::PLACEMENT_A, TulErrorDialog::PLACEMENT_B),
             QPoint(640 - 225, 512 - 170));
    QCOMPARE(dialogPosition(display, primary, 1, TulErrorDialog::PLACEMENT_A, TulErrorDialog::PLACEMENT_B),
             QPoint(1600 - 225, 600 - 170));
    QCOMPARE(TulErrorDialog::INITIAL_WIDTH, 450);
    QCOMPARE(TulErrorDialog::INITIAL_HEIGHT, 340);
}

void TestErrorDialog::detailsToggleBuildsAFreshReport()
{
    TulErrorDialog dialog(m_window, QStringLiteral("Firewall blocking error"), {QStringLiteral("at one()")},
                          QStringLiteral("Connection refused"));
    QDateTime now = FIXED_TIME;
    // The clock captures now by reference, so a later change to now shows in the next report the
    // dialog builds.
    dialog.setClock([&now] { return now; });

    dialog.toggleDetails();
    QPlainTextEdit *report = child<QPlainTextEdit>(&dialog, "reportText");
    QVERIFY(report);
    QCOMPARE(button(&dialog, "copyButton")->text(), QStringLiteral("Copy text"));
    // The dialog's own report uses the current system values and the clock's time.
    QString expected = dialog.reportText(FIXED_TIME, TulErrorDialog::SystemValues::current());
    expected.replace(CRLF, QStringLiteral("\n"));
    QCOMPARE(report->toPlainText(), expected);

    // The edit must not survive: hiding details destroys the box and the copy button, and showing
    // them again builds a new report.
    report->moveCursor(QTextCursor::End);
    report->insertPlainText(QStringLiteral("an edit"));
    QVERIFY(report->toPlainText().contains(QStringLiteral("an edit")));

    dialog.toggleDetails();
    QVERIFY(!dialog.detailsShown());
    QVERIFY(!child<QPlainTextEdit>(&dialog, "reportText"));
    QVERIFY(!button(&dialog, "copyButton"));

    // Seventy-five seconds later the date differs, so the new report must carry the new date and
    // none of the old one.
    now = FIXED_TIME.addSecs(75);
    dialog.toggleDetails();
    report = child<QPlainTextEdit>(&dialog, "reportText");
    QVERIFY(report);
    const QString again = report->toPlainText();
    QVERIFY(!again.contains(QStringLiteral("an edit")));
    QVERIFY(again.contains(QStringLiteral("Date: ") + TulErrorDialog::reportDate(now) + u'\n'));
    QVERIFY(!again.contains(TulErrorDialog::reportDate(FIXED_TIME)));
}

void TestErrorDialog::copyPutsTheReportWithCrLf_data()
{
    // Each row gives what is typed at the end of the report and what the clipboard must hold after
    // the report; a typed line break comes out as CR LF.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("expectedSuffix");
    QTest::newRow("unedited") << QString() << QString();
    QTest::newRow("one line added") << QStringLiteral("My note") << QStringLiteral("My note");
    QTest::newRow("lines added") << QStringLiteral("first\nsecond\n") << QStringLiteral("first\r\nsecond\r\n");
}

void TestErrorDialog::copyPutsTheReportWithCrLf()
{
    QFETCH(QString, edit);
    QFETCH(QString, expectedSuffix);

    QClipboard *clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard);
    // Filling the clipboard first shows that Copy replaced its text.
    clipboard->setText(QStringLiteral("what the clipboard held"));

    TulErrorDialog dialog(m_window, QStringLiteral("Firewall blocking error"),
                          {QStringLiteral("at one()"), QStringLiteral("at two()")}, QStringLiteral("Connection refused"));
    dialog.setClock([] { return FIXED_TIME; });
    bool checked = false;
    onModal([&](QWidget *) {
        QTest::mouseClick(button(&dialog, "detailsButton"), Qt::LeftButton);
        QPlainTextEdit *report = child<QPlainTextEdit>(&dialog, "reportText");
        QVERIFY(report);
        report->moveCursor(QTextCursor::End);
        if (!edit.isEmpty())
            QTest::keyClicks(report, QString(edit).replace(u'\n', u'\r'));
        QTest::mouseClick(button(&dialog, "copyButton"), Qt::LeftButton);
        checked = true;
    });
    dialog.openDialog();
    QVERIFY(checked);

    // The copy is the report itself, which already ends with CR LF, followed by the typed text.
    // The "one line added" row therefore has no line break in its suffix.
    const QString expected = dialog.reportText(FIXED_TIME, TulErrorDialog::SystemValues::current()) + expectedSuffix;
    const QString copied = clipboard->text();
    QCOMPARE(copied, expected);
    QCOMPARE(copied.count(u'\n'), copied.count(CRLF));
}

void TestErrorDialog::result_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hasValues");
    QTest::newRow("OK button") << "ok" << true;
    QTest::newRow("Return presses OK") << "return" << true;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TestErrorDialog::result()
{
    QFETCH(QString, how);
    QFETCH(bool, hasValues);

    TulErrorDialog dialog(m_window, QStringLiteral("Firewall blocking error"), {}, QString());
    onModal([&](QWidget *) {
        if (how == QLatin1String("ok"))
            QTest::mouseClick(button(&dialog, "okButton"), Qt::LeftButton);
        else if (how == QLatin1String("return"))
            QTest::keyClick(&dialog, Qt::Key_Return);
        else if (how == QLatin1String("close"))
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // On OK the list holds one invalid QVariant; on the close box or Escape there is no list. In
    // every case the dialog is hidden once openDialog returns.
    const std::optional<QVariantList> values = dialog.openDialog();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(values.has_value(), hasValues);
    if (hasValues) {
        QCOMPARE(values->size(), 1);
        QVERIFY(!values->first().isValid());
    }
}

void TestErrorDialog::longMessageWraps()
{
    // A message wider than its group wraps at the group's width: the dialog
    // keeps the width it has with a short message and grows by the lines.
    TulErrorDialog shortOne(m_window, QStringLiteral("Short"), {}, QString());
    // Twenty copies of a 39-character phrase, far wider than a line of the label.
    const QString longText = QStringLiteral("A very long message that does not fit ").repeated(20);
    TulErrorDialog longOne(m_window, longText, {}, QString());
    bool checked = false;
    onModal([&](QWidget *) {
        QLabel *label = child<QLabel>(&longOne, "messageLabel");
        QVERIFY(label->wordWrap());
        QCOMPARE(label->text(), longText);
        QVERIFY(label->width() < label->fontMetrics().horizontalAdvance(longText));
        QVERIFY(label->width() <= 430);
        // linesProblem needs every drawn line to fit the width, all lines to fit the height, and
        // the lines together to make the whole text.
        const QString problem = WholeText::linesProblem(label);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(WholeText::drawnLines(label).size() > 1);
        // The long message leaves the dialog's width at the short one's and adds only height.
        QCOMPARE(longOne.width(), shortOne.sizeHint().width());
        QVERIFY(longOne.height() > shortOne.sizeHint().height());
        checked = true;
    });
    longOne.openDialog();
    QVERIFY(checked);
}

void TestErrorDialog::messageReadsWhole_data()
{
    QTest::addColumn<QString>("message");
    // The bundle's messages for failures, as the window shows them.
    for (const char *key : {"Error", "ConnectError", "ParseError", "CATALOGUE_TOO_LARGE", "ICECAST_TOO_LARGE",
                            "PPV_TOO_LARGE", "FileNotFoundError", "FileReadError", "ERROR_SENDING", "ERROR_RPINVOKE",
                            "ERROR_QTINVOKE"})
        QTest::newRow(key) << LangMsg::getMsg(QString::fromLatin1(key));
    // A failure about a file puts its name first; a name may be a long
    // path without blanks.
    QTest::newRow("file name and message") << QStringLiteral("data.dat: ") + LangMsg::getMsg(QStringLiteral("FileReadError"));
    // Six copies of a 33-character folder name make a word with no blanks. Every drawn line has to
    // fit, so the label has to break such a path to pass.
    QTest::newRow("long path and message")
        << QStringLiteral("/home/someone/") + QStringLiteral("a-folder-with-a-rather-long-name/").repeated(6)
               + QStringLiteral("data.dat: ") + LangMsg::getMsg(QStringLiteral("FileNotFoundError"));
    // The explicit line break is removed before linesProblem compares the joined lines with the
    // text.
    QTest::newRow("lines") << LangMsg::getMsg(QStringLiteral("PPV_TOO_LARGE")) + QStringLiteral("\n")
                                  + LangMsg::getMsg(QStringLiteral("CATALOGUE_TOO_LARGE"));
}

void TestErrorDialog::messageReadsWhole()
{
    // Every line of the message is shown whole inside the dialog.
    QFETCH(QString, message);
    TulErrorDialog dialog(m_window, message, {}, QString());
    // The text starts as a failure, so the test also fails when the lambda never ran.
    QString problem = QStringLiteral("no dialog");
    onModal([&](QWidget *) {
        QLabel *label = child<QLabel>(&dialog, "messageLabel");
        problem = WholeText::linesProblem(label);
        const QRect inDialog(label->mapTo(&dialog, QPoint(0, 0)), label->size());
        // Fitting the label is not enough: the label also has to lie wholly within the dialog.
        if (problem.isEmpty() && !dialog.rect().contains(inDialog))
            problem = QStringLiteral("the message lies outside the dialog");
    });
    dialog.openDialog();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestErrorDialog::convention_data()
{
    // enableStackTrace chooses between the detailed dialog and a plain message box; withCause
    // between connectFailure and a key with no cause.
    QTest::addColumn<bool>("enableStackTrace");
    QTest::addColumn<bool>("withCause");
    QTest::newRow("detailed, with cause") << true << true;
    QTest::newRow("detailed, without cause") << true << false;
    QTest::newRow("plain box, with cause") << false << true;
    QTest::newRow("plain box, without cause") << false << false;
}

void TestErrorDialog::convention()
{
    QFETCH(bool, enableStackTrace);
    QFETCH(bool, withCause);

    // Without a cause the exception carries only its key.
    const TulException error = withCause ? connectFailure() : TulException(QStringLiteral("FileNotFoundError"));
    bool checked = false;
    onModal([&](QWidget *modal) {
        QVERIFY(modal);
        QCOMPARE(modal->parentWidget(), m_window);
        QCOMPARE(modal->windowTitle(), QStringLiteral("Unknown error"));
        QCOMPARE(modal->windowModality(), Qt::ApplicationModal);
        if (enableStackTrace) {
            auto *dialog = qobject_cast<TulErrorDialog *>(modal);
            QVERIFY(dialog);
            // The exception's getMsg becomes the shown message and its getMessage becomes the
            // detail.
            QCOMPARE(dialog->getMessage(), error.getMsg());
            QCOMPARE(child<QLabel>(dialog, "messageLabel")->text(), error.getMsg());
            QCOMPARE(dialog->getDetail(), error.getMessage());
            if (withCause) {
                QCOMPARE(dialog->getDetail(), QStringLiteral("Connection refused"));
                QVERIFY(!dialog->getStackTraceText().isEmpty());
                // The trace text is the exception's trace lines joined with CR LF, plus a final CR
                // LF.
                QCOMPARE(dialog->getStackTraceText(), error.getStackTrace().join(CRLF) + CRLF);
            } else {
                QVERIFY(dialog->getDetail().isNull());
                QVERIFY(dialog->getStackTraceText().isEmpty());
                // Without a cause the report shows "null" for the detail and an empty trace block,
                // which the box shows with LF line ends.
                dialog->toggleDetails();
                const QString shown = child<QPlainTextEdit>(dialog, "reportText")->toPlainText();
                QVERIFY(shown.contains(QStringLiteral("\nMessage: \nnull\n")));
                QVERIFY(shown.contains(QStringLiteral("\nStackTrace:\n\n\nOperating System: ")));
            }
        } else {
            // The plain form has the same parent, title and modality as the detailed one, with a
            // critical icon and only an OK button.
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            QVERIFY(!qobject_cast<TulErrorDialog *>(modal));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->text(), error.getMsg());
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->buttons().size(), 1);
        }
        checked = true;
    });
    ErrorDisplay::show(m_window, error, enableStackTrace);
    QVERIFY(checked);
    // show returns only after the dialog has closed, and no modal window is left open.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestErrorDialog::detailedFormUsesTheWindowAndIgnoresTheTitle()
{
    // Given a widget inside the window, the detailed dialog takes the window itself as its parent
    // and uses its own title, not the one passed in.
    QWidget *inner = m_window->centralWidget();
    bool checked = false;
    onModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TulErrorDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), m_window);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Unknown error"));
        QCOMPARE(dialog->getMessage(), QStringLiteral("Error, sending message failed"));
        checked = true;
    });
    ErrorDisplay::tulErrorDialog(QStringLiteral("Some other title"), QStringLiteral("Error, sending message failed"),
                                 inner, {QStringLiteral("at send()")}, QStringLiteral("HTTP 500"));
    QVERIFY(checked);

    // The plain box keeps the title it is given.
    checked = false;
    onModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), m_window);
        QCOMPARE(box->windowTitle(), QStringLiteral("Some other title"));
        QCOMPARE(box->text(), QStringLiteral("Error, sending message failed"));
        checked = true;
    });
    ErrorDisplay::tulErrorDialog(QStringLiteral("Some other title"), QStringLiteral("Error, sending message failed"),
                                 m_window);
    QVERIFY(checked);
}

void TestErrorDialog::plainBoxWithoutShellStillHasAParent()
{
    // The test makes m_window the active window and, when the parent given is null, expects it as
    // the box's parent.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    bool checked = false;
    onModal([&](QWidget *modal) {
        QVERIFY(modal);
        QCOMPARE(modal->parentWidget(), m_window);
        checked = true;
    });
    ErrorDisplay::tulErrorDialog(QStringLiteral("Unknown error"), QStringLiteral("File not found."), nullptr);
    QVERIFY(checked);
}

// QTEST_MAIN makes a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestErrorDialog)
#include "tst_errordialog.moc"
