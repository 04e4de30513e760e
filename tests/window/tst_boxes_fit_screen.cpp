// Boxes that show a text from outside (a server's message of the day, a
// failure's message, a stream name in a question, the catalogue's genres in
// the stream-suggestion form) fit on the screen they are on, whatever the
// text: their frame lies inside the screen's available area, every button
// can be seen and pressed, and the whole shown text can be read, in the box
// or by scrolling it. The text itself is the one the window shows (its
// start, as shownText cuts it).
#include "tests/window/GuiTestSupport.h"

#include "window/dialogs/ErrorDisplay.h"
#include "window/dialogs/ModalDialog.h"
#include "window/dialogs/PlainText.h"
#include "window/dialogs/StreamTipsDialog.h"
#include "window/dialogs/TulErrorDialog.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>

#include <functional>

namespace {

QString show(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Why the box does not fit its screen, or nothing when it does: its frame
// lies inside the screen's available area, and so does every button it
// shows.
QString frameProblem(QWidget *box)
{
    if (!box->isVisible())
        return QStringLiteral("the box is not shown");
    const QRect available = box->screen()->availableGeometry();
    const QRect frame = box->frameGeometry();
    if (!available.contains(frame))
        return QStringLiteral("frame %1 is not inside the screen's %2").arg(show(frame), show(available));
    const QRect inside(box->mapToGlobal(QPoint(0, 0)), box->size());
    int buttons = 0;
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!inside.contains(rect))
            return QStringLiteral("button \"%1\" at %2 is not inside the box at %3")
                .arg(button->text(), show(rect), show(inside));
    }
    if (buttons == 0)
        return QStringLiteral("no button is shown");
    return QString();
}

// Why the box does not fit its screen or cannot show all of its text, or
// nothing. label is the label that shows text.
QString fitProblem(QWidget *box, QLabel *label, const QString &text)
{
    if (const QString problem = frameProblem(box); !problem.isEmpty())
        return problem;
    if (!label)
        return QStringLiteral("no text label");
    if (label->text() != shownText(text))
        return QStringLiteral("the label shows another text");
    // The label lies inside the box, or inside a scroll area (inside the
    // box) that scrolls over all of it.
    const QRect labelRect(label->mapTo(box, QPoint(0, 0)), label->size());
    if (box->rect().contains(labelRect))
        return QString();
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = label->parentWidget(); w && w != box && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(w);
    if (!area)
        return QStringLiteral("the text (%1) is larger than the box and does not scroll").arg(show(labelRect));
    const QRect areaRect(area->mapTo(box, QPoint(0, 0)), area->size());
    if (!box->rect().contains(areaRect))
        return QStringLiteral("the text's scroll area %1 is not inside the box").arg(show(areaRect));
    const QWidget *viewport = area->viewport();
    if (area->verticalScrollBar()->maximum() < label->height() - viewport->height()
        || area->horizontalScrollBar()->maximum() < label->width() - viewport->width())
        return QStringLiteral("the text %1 does not scroll over all of it in %2")
            .arg(show(labelRect), show(QRect(QPoint(), viewport->size())));
    return QString();
}

QLabel *messageBoxLabel(QWidget *box)
{
    return box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
}

// Runs open, which shows one message box with text and returns once it is
// closed, and tells why the box did not fit, or nothing.
QString messageBoxProblem(const QString &text, const std::function<void()> &open)
{
    QString problem = QStringLiteral("no box was shown");
    ModalAnswers answers;
    answers.then([&](QWidget *w) {
        problem = fitProblem(w, messageBoxLabel(w), text);
        w->close();
    });
    open();
    if (answers.unexpected() > 0)
        problem += QStringLiteral("; more than one box was shown");
    return problem;
}

} // namespace

class TestBoxesFitScreen : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_workspace = std::make_unique<TestWorkspace>(); }
    void cleanup() { m_workspace.reset(); }

    void messageOfTheDay_data() { hostileTexts(); }
    void messageOfTheDay();
    void messageBox_data() { hostileTexts(); }
    void messageBox();
    void errorBox_data() { hostileTexts(); }
    void errorBox();
    void errorDialog_data() { hostileTexts(); }
    void errorDialog();
    void errorDialogMessageSetWhileShown_data() { hostileTexts(); }
    void errorDialogMessageSetWhileShown();
    void reportQuestion_data() { hostileTexts(); }
    void reportQuestion();
    void streamSuggestionForm_data() { hostileTexts(); }
    void streamSuggestionForm();

private:
    static void hostileTexts();

    std::unique_ptr<TestWorkspace> m_workspace;
};

void TestBoxesFitScreen::hostileTexts()
{
    // Each text ends in a letter, so that it stays whole when it comes
    // trimmed from a document.
    QTest::addColumn<QString>("text");
    QTest::newRow("a and 5,000 line breaks") << QStringLiteral("a") + QString(5000, u'\n') + u'z';
    QTest::newRow("one long line without blanks") << QString(5000, u'x');
    QTest::newRow("many long lines") << (QString(300, u'y') + u'\n').repeated(40) + u'z';
    QTest::newRow("many lines of words") << (QStringLiteral("word ").repeated(30) + u'\n').repeated(100) + u'z';
    QTest::newRow("line separators") << QStringLiteral("b") + QString(3000, QChar(0x2028)) + u'z';
    QTest::newRow("paragraph separators") << QStringLiteral("c") + QString(3000, QChar(0x2029)) + u'z';
    QTest::newRow("tabs and line breaks") << (QStringLiteral("t") + QString(60, u'\t') + u'\n').repeated(100) + u'z';
    // As many lines as leave the error dialog some 300 pixels of the
    // screen: it fits until its report is shown.
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    const int lineHeight = QFontMetrics(QFont(QStringLiteral("Arial"), 9, QFont::Bold)).lineSpacing();
    QTest::newRow("lines that fit until the report shows")
        << QStringLiteral("m\n").repeated(std::max(1, (screenHeight - 300) / lineHeight)) + u'z';
    QTest::newRow("a short text") << QStringLiteral("All streams are up to date.");
}

void TestBoxesFitScreen::messageOfTheDay()
{
    QFETCH(QString, text);
    auto service = startService();
    QVERIFY(service);
    service->setMotd(text);
    Gui gui;
    QSignalSpy loads(&gui, &Gui::loadFinished);
    bool loaded = false;
    const QString problem = messageBoxProblem(text, [&] {
        gui.open(false);
        loaded = waitForLoads(loads, 1);
    });
    QVERIFY(loaded);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBoxesFitScreen::messageBox()
{
    QFETCH(QString, text);
    QWidget owner;
    owner.show();
    const QString problem = messageBoxProblem(
        text, [&] { showMessageBox(&owner, QMessageBox::Information, QStringLiteral("Note"), text); });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBoxesFitScreen::errorBox()
{
    QFETCH(QString, text);
    QWidget owner;
    owner.show();
    const QString problem =
        messageBoxProblem(text, [&] { ErrorDisplay::tulErrorDialog(QStringLiteral("Unknown error"), text, &owner); });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBoxesFitScreen::errorDialog()
{
    // The user message, and the same text as the detail; checked with the
    // report hidden, shown, and hidden again.
    QFETCH(QString, text);
    QWidget owner;
    owner.show();
    QStringList problems;
    ModalAnswers answers;
    answers.then([&](QWidget *w) {
        const auto check = [&](const QString &step) {
            const QString problem = fitProblem(w, w->findChild<QLabel *>(QStringLiteral("messageLabel")), text);
            if (!problem.isEmpty())
                problems << step + QStringLiteral(": ") + problem;
        };
        check(QStringLiteral("report hidden"));
        auto *details = w->findChild<QAbstractButton *>(QStringLiteral("detailsButton"));
        if (!details) {
            problems << QStringLiteral("no details button");
            w->close();
            return;
        }
        details->click();
        check(QStringLiteral("report shown"));
        details->click();
        check(QStringLiteral("report hidden again"));
        w->close();
    });
    ErrorDisplay::tulErrorDialog(QStringLiteral("Unknown error"), text, &owner, {QStringLiteral("frame")}, text);
    QCOMPARE(answers.handled(), 1);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestBoxesFitScreen::errorDialogMessageSetWhileShown()
{
    QFETCH(QString, text);
    QWidget owner;
    owner.show();
    TulErrorDialog dialog(&owner, QStringLiteral("Short"), {}, QString());
    QString problem = QStringLiteral("no dialog");
    ModalAnswers answers;
    answers.then([&](QWidget *w) {
        dialog.setMessage(text);
        // The layouts take the new message (the group's, then the dialog's).
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        problem = fitProblem(w, w->findChild<QLabel *>(QStringLiteral("messageLabel")), text);
        w->close();
    });
    dialog.openDialog();
    QCOMPARE(answers.handled(), 1);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBoxesFitScreen::reportQuestion()
{
    QFETCH(QString, text);
    auto service = startService();
    QVERIFY(service);
    service->setCatalogue(RefService::catalogueDocument(
        {entry(11, text, QStringLiteral("TV"), QStringLiteral("News"), QStringLiteral("Norway"), 300)},
        RefService::CatalogueInfo{}));
    Gui gui;
    QVERIFY(openAndWaitForLoad(gui));
    QVERIFY(clickTvRow(gui, 0));
    const QString problem = messageBoxProblem(QStringLiteral("Report this link as dead: ") + text,
                                              [&] { probe(gui).actionReportBrokenLink()->run(); });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(service->requestCount(QStringLiteral("/brokenstreamreport.php")), 0);
}

void TestBoxesFitScreen::streamSuggestionForm()
{
    // The genre, language and country choices come from the catalogue.
    QFETCH(QString, text);
    StreamTipsDialog form(nullptr, QStringList{text, QStringLiteral("News")}, QStringList{text},
                          QStringList{QStringLiteral("Norway"), text});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString problem = frameProblem(&form);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<QComboBox *> combos = form.findChildren<QComboBox *>();
    int shown = 0;
    for (QComboBox *combo : combos) {
        QVERIFY(combo->isVisible());
        const QRect rect(combo->mapTo(&form, QPoint(0, 0)), combo->size());
        QVERIFY2(form.rect().contains(rect), qPrintable(show(rect)));
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemData(i).toString() == text) {
                QCOMPARE(combo->itemText(i), shownText(text));
                ++shown;
            }
        }
    }
    QCOMPARE(shown, 3);
}

QTEST_MAIN(TestBoxesFitScreen)
#include "tst_boxes_fit_screen.moc"
