// The two status lines at the window's usual size and at its smallest: the
// player's failures, the stream that plays and the window's own messages
// read whole on the status line while the window is as wide as it opens, and
// a text too wide for the line is shown as its start with an ellipsis, the
// whole text (as plain text) in a tooltip when the mouse rests on the line.
#include "tests/window/GuiTestSupport.h"
#include "tests/window/WholeText.h"

#include "catalogue/LangMsg.h"
#include "window/dialogs/PlainText.h"
#include "window/players/PlayerArea.h"

#include <QLabel>

using namespace WholeText;

namespace {

const QRect ONE_SCREEN(0, 0, 1280, 800);

// The sizes the window is checked at: as it opens with one monitor and
// with several, and as small as it can be made.
QSize windowSize(const QString &name)
{
    if (name == QLatin1String("usual"))
        return Gui::initialBounds(ONE_SCREEN, ONE_SCREEN, 1).size();
    if (name == QLatin1String("several monitors"))
        return Gui::initialBounds(ONE_SCREEN, ONE_SCREEN, 2).size();
    return QSize(1, 1); // the window's minimum size
}

} // namespace

class TestGuiStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusLine_data();
    void statusLine();
    void secondLine_data();
    void secondLine();

private:
    // The window at the size of that name.
    void sizeWindow(const QString &name);
    // Checks label at the window's present size: whole, or cut with a mark
    // and the whole text on hover.
    void checkLine(QLabel *label, bool whole);

    std::unique_ptr<TestWorkspace> m_workspace;
    std::unique_ptr<ReferenceService> m_service;
    std::unique_ptr<Gui> m_gui;
    QString m_media;
};

void TestGuiStatusLine::initTestCase()
{
    qputenv("QUORVANTEL_MPV_AO", "null");
}

void TestGuiStatusLine::init()
{
    m_workspace = std::make_unique<TestWorkspace>();
    m_service = startService();
    QVERIFY(m_service);
    // The media answer late: a stream that is played stays "Playing" while
    // the test looks at it.
    m_media = heldMedia(*m_service);
    m_service->setCatalogue(smallCatalogue(m_media));
    m_gui = std::make_unique<Gui>();
    QVERIFY(openAndWaitForLoad(*m_gui));
}

void TestGuiStatusLine::cleanup()
{
    QToolTip::hideText();
    m_gui.reset();
    m_service.reset();
    m_workspace.reset();
}

void TestGuiStatusLine::sizeWindow(const QString &name)
{
    const QSize size = windowSize(name);
    m_gui->resize(size);
    const QSize expected = size.expandedTo(m_gui->minimumSize());
    QTRY_COMPARE(m_gui->size(), expected);
}

void TestGuiStatusLine::checkLine(QLabel *label, bool whole)
{
    // The layouts settle on the new size and text.
    QString problem;
    QTRY_VERIFY2((problem = oneLineProblem(label, whole)).isEmpty(), qPrintable(problem));
    if (drawnText(label) == label->text())
        return;
    QCOMPARE(hoverToolTip(label), shownText(label->text()));
    // A short text of one line keeps to one line in the tooltip.
    if (label->text().size() <= 80 && !label->text().contains(u'\n'))
        QCOMPARE(toolTipLines(), 1);
}

void TestGuiStatusLine::statusLine_data()
{
    QTest::addColumn<QString>("how"); // how the text comes to the status line
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("whole"); // it must read whole at that size

    const QString failure = QStringLiteral("Could not play the stream: loading failed");
    for (const char *size : {"usual", "several monitors", "smallest"}) {
        const bool roomy = QByteArray(size) != "smallest";
        const QByteArray at = QByteArray(", ") + size;
        QTest::newRow("player failure" + at) << "failure" << failure << size << roomy;
        // Too long for the usual width beside the second line's text.
        QTest::newRow("failure without address" + at)
            << "failure" << QStringLiteral("Could not play the stream: unsupported address scheme") << size
            << (QByteArray(size) == "several monitors");
        QTest::newRow("stream playing" + at) << "play" << QStringLiteral("Søndagsåpent TV") << size << roomy;
        QTest::newRow("stream not changed" + at)
            << "set" << LangMsg::getMsg(QStringLiteral("STATUSLINE_NOTLOADEDSTREAM")) << size << roomy;
        QTest::newRow("report sent" + at)
            << "set" << LangMsg::getMsg(QStringLiteral("MESSAGEBOX_BROKENLINK_SENDT_MESSAGE")) << size << roomy;
        // Texts from outside that are wider than any status line.
        QTest::newRow("long stream name" + at)
            << "play" << QStringLiteral("Zlong ") + QStringLiteral("Lengthy ").repeated(2000) + QStringLiteral("end")
            << size << false;
        QTest::newRow("stream name of two lines" + at)
            << "play" << QStringLiteral("First line\nSecond line") << size << false;
        QTest::newRow("stream name with markup" + at)
            << "play" << QStringLiteral("<b>Bold</b> <img src=\"/dev/zero\"> &amp; ").repeated(8) << size << false;
        QTest::newRow("failure with a long reason" + at)
            << "failure" << QStringLiteral("Could not play the stream: ") + QString(3000, u'x') << size << false;
    }
}

void TestGuiStatusLine::statusLine()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, size);
    QFETCH(bool, whole);
    Gui &gui = *m_gui;
    QLabel *status = probe(gui).statusLine();
    QString expected;
    if (how == QLatin1String("failure")) {
        // As a player reports it.
        MediaPlayerStatus::of(gui.playback()->compositeActivex())->post(text);
        expected = shownText(text);
    } else if (how == QLatin1String("play")) {
        auto stream = std::make_shared<StreamInfo>();
        stream->setName(text);
        stream->setFormat(QStringLiteral("WMP"));
        stream->setUrl(m_media);
        gui.playback()->setCurrentStream(stream);
        probe(gui).actionMediaplayerInvoke()->run();
        // Once the player has taken the address.
        expected = QStringLiteral("Playing ") + shownText(text);
    } else {
        status->setText(text);
        expected = text;
    }
    QTRY_COMPARE(status->text(), expected);
    sizeWindow(size);
    checkLine(status, whole);
}

void TestGuiStatusLine::secondLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("whole");
    for (const char *size : {"usual", "several monitors", "smallest"}) {
        const bool roomy = QByteArray(size) != "smallest";
        const QByteArray at = QByteArray(", ") + size;
        for (const char *key : {"STATUSLINE_CONNECTDATABASE", "STATUSLINE_CONNECTEDDATABASE",
                                "STATUSLINE_NOTCONNECTEDDATABASE", "STATUSBAR2_DOWNLOADING"})
            QTest::newRow(key + at) << LangMsg::getMsg(QString::fromLatin1(key)) << size << roomy;
    }
}

void TestGuiStatusLine::secondLine()
{
    // Beside a status line that needs all of its room.
    QFETCH(QString, text);
    QFETCH(QString, size);
    QFETCH(bool, whole);
    Gui &gui = *m_gui;
    MediaPlayerStatus::of(gui.playback()->compositeActivex())
        ->post(QStringLiteral("Could not play the stream: loading failed"));
    QTRY_VERIFY(probe(gui).statusLine()->text().startsWith(QLatin1String("Could not play")));
    QLabel *second = probe(gui).statusLine2();
    second->setText(text);
    sizeWindow(size);
    checkLine(second, whole);
    checkLine(probe(gui).statusLine(), whole);
}

QTEST_MAIN(TestGuiStatusLine)
#include "tst_gui_status_line.moc"
