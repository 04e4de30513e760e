// The play path with the real players (media engine without video or sound
// output): the player chosen by format, reuse of a player of the same kind,
// stop, pause and full screen with the actions' enabled states, a player that
// cannot be made, and a pay-per-view movie without rental time.
#include "tests/window/GuiTestSupport.h"

#include "platform/MediaControls.h"
#include "platform/MpvEngine.h"
#include "platform/MpvWidget.h"
#include "platform/OleFrame.h"
#include "window/BottomList.h"
#include "window/RecordTable.h"
#include "window/TabFolder.h"
#include "window/dialogs/PPVDialog.h"
#include "window/dialogs/TulErrorDialog.h"
#include "window/players/MediaPlayerQT.h"
#include "window/players/MediaPlayerStaticImage.h"
#include "window/players/MediaPlayerWMP.h"

#include <QLabel>
#include <QToolButton>
#include <QWebEngineView>

namespace {

// Scans the tab's rows in order and returns the first whose element has exactly this name, or -1
// when none matches; playRow treats -1 as a failed check.
int rowNamed(BottomList *tab, const QString &name)
{
    for (int i = 0; i < tab->getTableViewer()->rowCount(); ++i) {
        if (tab->getTableViewer()->element(i)->getName() == name)
            return i;
    }
    return -1;
}

// Builds a stream that is not in the catalogue, named "Made " followed by the format, so a format
// of "QT" gives "Made QT" and a status of "Playing Made QT"; without an address it gets the
// unreachable one.
StreamInfoPtr madeStream(const QString &format, const QString &url = unreachableUrl(QStringLiteral("/media/made.mp4")))
{
    auto s = std::make_shared<StreamInfo>();
    s->setName(QStringLiteral("Made ") + format);
    s->setFormat(format);
    s->setUrl(url);
    return s;
}

// The engine of the player shown in the window's player area.
MpvEngine *shownEngine(Gui *gui)
{
    // Takes the first MpvWidget found anywhere under the player area; when none is there the
    // result is null rather than an engine.
    auto *video = gui->playback()->compositeActivex()->findChild<MpvWidget *>();
    return video ? video->engine() : nullptr;
}

// A real QuickTime control that counts the addresses it is handed.
class CountingQuickTime : public QuickTimeControl
{
public:
    // Keeps only a pointer to the caller's counter, so that int must outlive the control.
    CountingQuickTime(QWidget *site, int *setUrlCalls) : QuickTimeControl(site), m_calls(setUrlCalls) {}
    // Counts only the calls whose id is the SetURL dispatch id, then hands every call, counted or
    // not, to the real control so it still loads the address.
    std::optional<Variant> invoke(int id, const QList<Variant> &arguments) override
    {
        if (id == dispatchId(QStringLiteral("SetURL")))
            ++*m_calls;
        return QuickTimeControl::invoke(id, arguments);
    }

private:
    // Not owned; points at the test's local counter.
    int *m_calls;
};

} // namespace

// Every test gets a new workspace, reference service and window from init, and cleanup drops them
// again, so no player, kind or status carries over between tests.
class TestGuiPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playReusesPlayerOfSameKind();
    void formatWithoutPlayer();
    void formatWithoutPlayerBeforeAnyKind_data();
    void formatWithoutPlayerBeforeAnyKind();
    void stopThenSameKindMakesNewPlayer();
    void emptyAddressStops();
    void pauseAndFullscreen();
    void realPlayerAndQuickTime_data();
    void realPlayerAndQuickTime();
    void quickTimeGetsTheAddressTwice();
    void playerThatCannotBeMade_data();
    void playerThatCannotBeMade();
    void payPerViewWithoutTime();
    void payPerViewWithTimePlays();
    void streamThatFailsSaysSo_data();
    void streamThatFailsSaysSo();

private:
    void playRow(int slot, const QString &name);

    // Built in the order workspace, service, window; cleanup resets them in the reverse order.
    std::unique_ptr<TestWorkspace> m_workspace;
    std::unique_ptr<ReferenceService> m_service;
    std::unique_ptr<Gui> m_gui;
};

void TestGuiPlayback::initTestCase()
{
    // Set once for the whole run: the engine's audio output is "null", so playing makes no sound.
    qputenv("QUORVANTEL_MPV_AO", "null");
}

void TestGuiPlayback::init()
{
    // Cleared before every test because playerThatCannotBeMade sets it; a test that stopped early
    // would otherwise leave the engine switched off for the next one.
    qunsetenv("QUORVANTEL_MPV_DISABLE");
    m_workspace = std::make_unique<TestWorkspace>();
    m_service = startService();
    QVERIFY(m_service);
    // The media answer late: the players wait for them while a test runs,
    // so no playback failure comes in between.
    const QString media = heldMedia(*m_service);
    // Every catalogue stream plays from that held address, so a started player keeps waiting
    // instead of failing mid-test.
    m_service->setCatalogue(smallCatalogue(media));
    m_gui = std::make_unique<Gui>();
    // The tests rely on the first load having built the stream tabs, so a window that did not
    // finish loading ends the test here.
    QVERIFY(openAndWaitForLoad(*m_gui));
}

void TestGuiPlayback::cleanup()
{
    // The window goes first, while the service it talks to still exists; the workspace goes last.
    m_gui.reset();
    m_service.reset();
    m_workspace.reset();
    qunsetenv("QUORVANTEL_MPV_DISABLE");
    // Undoes registerControl from quickTimeGetsTheAddressTwice, so later tests get the real
    // QuickTime control again.
    OleControlRegistry::restoreDefaults();
}

// Plays a stream the way a user does: the bottom tab in this slot is made current, the row is
// selected by a click, then a double-click at the centre of its first cell starts it.
void TestGuiPlayback::playRow(int slot, const QString &name)
{
    BottomList *tab = m_gui->streamTabs()->bottomTab(slot);
    QVERIFY(tab);
    // The tab is made current before the clicks so they land on the table that is shown.
    probe(m_gui).cBottomTab()->setCurrentWidget(tab);
    const int row = rowNamed(tab, name);
    QVERIFY(row >= 0);
    clickRow(tab->getTable(), row);
    QTest::mouseDClick(tab->getTable()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tab->getTable()->visualRect(tab->getTable()->model()->index(row, 0)).center());
}

void TestGuiPlayback::playReusesPlayerOfSameKind()
{
    playRow(1, QStringLiteral("Bravo News"));
    // The catalogue's Windows Media format must lead to the Windows Media player; the pointer is
    // kept to compare with the player after the second play.
    auto *first = dynamic_cast<MediaPlayerWMP *>(m_gui->playback()->player());
    QVERIFY(first);
    QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::WMP);
    QCOMPARE(m_gui->playback()->currentStream()->getName(), QStringLiteral("Bravo News"));
    // Right after the choice, then once the player has taken the address.
    QCOMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing: Bravo News"));
    // Waits until the player has taken the address; the text loses the colon then.
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
    QVERIFY(probe(m_gui).actionStop()->isEnabled() && probe(m_gui).actionStopMenu()->isEnabled());
    QVERIFY(probe(m_gui).actionFullscreen()->isEnabled() && probe(m_gui).actionFullscreenMenu()->isEnabled());
    QVERIFY(probe(m_gui).actionPause()->isEnabled() && probe(m_gui).actionPauseMenu()->isEnabled());

    // A second stream of the same kind: the same player, a new address.
    playRow(2, QStringLiteral("Radio One"));
    // The same pointer proves that no new player was made for a stream of the same kind.
    QCOMPARE(m_gui->playback()->player(), first);
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Radio One"));
}

void TestGuiPlayback::formatWithoutPlayer()
{
    playRow(1, QStringLiteral("Bravo News"));
    MediaPlayer *before = m_gui->playback()->player();
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
    // Lower-case "wmp" and the empty format both map to no player kind, as the last check below
    // shows for "wmp".
    for (const QString &format : {QStringLiteral("wmp"), QString()}) {
        m_gui->playback()->setCurrentStream(madeStream(format));
        probe(m_gui).actionMediaplayerInvoke()->run();
        // Neither the player nor the kind chosen for Bravo News changes.
        QCOMPARE(m_gui->playback()->player(), before);
        QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::WMP);
        QVERIFY(waitForPostedTasks());
        // Checked only after the posted tasks ran, so a late status change would show up here.
        QCOMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
    }
    // The mapping is case sensitive: "Icecast" also maps to WMP, "RM" to RP and "QT" to QT, while
    // "wmp" maps to none.
    QCOMPARE(PlaybackControl::playerKind(QStringLiteral("WMP")), PlaybackControl::WMP);
    QCOMPARE(PlaybackControl::playerKind(QStringLiteral("Icecast")), PlaybackControl::WMP);
    QCOMPARE(PlaybackControl::playerKind(QStringLiteral("RM")), PlaybackControl::RP);
    QCOMPARE(PlaybackControl::playerKind(QStringLiteral("QT")), PlaybackControl::QT);
    QCOMPARE(PlaybackControl::playerKind(QStringLiteral("wmp")), PlaybackControl::NONE);
}

void TestGuiPlayback::formatWithoutPlayerBeforeAnyKind_data()
{
    // Three formats that have no player: a wrong case, none at all and an unknown name.
    QTest::addColumn<QString>("format");
    QTest::newRow("lower case") << "wmp";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown") << "Flash";
}

void TestGuiPlayback::formatWithoutPlayerBeforeAnyKind()
{
    // Before any kind was chosen, only a stop runs: a fresh idle picture,
    // no kind, no status text.
    QFETCH(QString, format);
    QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::NONE);
    MediaPlayer *idle = m_gui->playback()->player();
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(idle));
    const QString status = probe(m_gui).statusLine()->text();
    // The run count before the play, so exactly one extra stop can be counted.
    const int stops = probe(m_gui).actionStop()->runCount();
    m_gui->playback()->setCurrentStream(madeStream(format));
    probe(m_gui).actionMediaplayerInvoke()->run();
    QCOMPARE(probe(m_gui).actionStop()->runCount(), stops + 1);
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::NONE);
    QVERIFY(waitForPostedTasks());
    // The status line is left exactly as it was before the play.
    QCOMPARE(probe(m_gui).statusLine()->text(), status);
    QVERIFY(!probe(m_gui).actionStop()->isEnabled());
    QVERIFY(!probe(m_gui).actionFullscreen()->isEnabled());
}

void TestGuiPlayback::stopThenSameKindMakesNewPlayer()
{
    playRow(1, QStringLiteral("Bravo News"));
    // The stream's own Windows Media player is up before the stop.
    QVERIFY(dynamic_cast<MediaPlayerWMP *>(m_gui->playback()->player()));
    // The player tab's stop button.
    QTest::mouseClick(probe(m_gui).stopButton(), Qt::LeftButton);
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    // The stop shows the idle picture but keeps the kind that was chosen.
    QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::WMP);
    QVERIFY(probe(m_gui).actionPlay()->isEnabled());
    // All six stop, pause and full screen actions, toolbar and menu, must be off; QVERIFY2 names
    // the one that is not.
    for (GuiAction *a : {probe(m_gui).actionStop(), probe(m_gui).actionStopMenu(), probe(m_gui).actionPause(), probe(m_gui).actionPauseMenu(),
                         probe(m_gui).actionFullscreen(), probe(m_gui).actionFullscreenMenu()})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    playRow(1, QStringLiteral("Bravo News"));
    // The kind was kept, yet the player was dropped, so playing the same kind again has to make a
    // new Windows Media player.
    QVERIFY(dynamic_cast<MediaPlayerWMP *>(m_gui->playback()->player()));
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
}

void TestGuiPlayback::emptyAddressStops()
{
    playRow(1, QStringLiteral("Bravo News"));
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
    playRow(1, QStringLiteral("Delta Silent"));
    // The idle picture replaces the playing player even though the stream became current.
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    QCOMPARE(m_gui->playback()->currentStream()->getName(), QStringLiteral("Delta Silent"));
    QVERIFY(waitForPostedTasks());
    // After the posted tasks the status still names the stream played before.
    QCOMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Bravo News"));
}

void TestGuiPlayback::pauseAndFullscreen()
{
    playRow(1, QStringLiteral("Bravo News"));
    QVERIFY(probe(m_gui).actionPauseMenu()->isEnabled());
    MpvEngine *engine = shownEngine(m_gui.get());
    QVERIFY(engine);
    // Loading, not Playing, because the held media have not answered yet.
    QCOMPARE(engine->state(), MpvEngine::State::Loading);
    // Space pauses, the page's player too.
    probe(m_gui).actionPauseMenu()->trigger();
    QVERIFY(!probe(m_gui).actionPause()->isEnabled());
    QVERIFY(!probe(m_gui).actionPauseMenu()->isEnabled());
    // Pausing turns both pause actions off and reaches the engine itself.
    QCOMPARE(engine->state(), MpvEngine::State::Paused);
    // Full screen on, then off, as the player reports it.
    QVERIFY(!m_gui->playback()->player()->isFullscreen());
    QTest::mouseClick(probe(m_gui).fullscreenButton(), Qt::LeftButton);
    // The toolbar button turns full screen on and the menu action turns it off again; both are
    // read back from the player.
    QVERIFY(m_gui->playback()->player()->isFullscreen());
    probe(m_gui).actionFullscreenMenu()->trigger();
    QVERIFY(!m_gui->playback()->player()->isFullscreen());
    // Stops the engine before the window is torn down.
    probe(m_gui).actionStop()->run();
}

void TestGuiPlayback::realPlayerAndQuickTime_data()
{
    // The kind is stored as an int; full screen is expected on only for RealPlayer, the repeated
    // address only for QuickTime.
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("repeated");
    QTest::newRow("RealPlayer after Windows Media Player") << "RM" << int(PlaybackControl::RP) << true << false;
    QTest::newRow("QuickTime: the address once more") << "QT" << int(PlaybackControl::QT) << false << true;
}

void TestGuiPlayback::realPlayerAndQuickTime()
{
    QFETCH(QString, format);
    QFETCH(int, kind);
    QFETCH(bool, fullscreen);
    QFETCH(bool, repeated);
    playRow(1, QStringLiteral("Bravo News"));
    MediaPlayer *wmp = m_gui->playback()->player();
    QVERIFY(dynamic_cast<MediaPlayerWMP *>(wmp));
    // Points at the held media so the new player waits instead of failing.
    m_gui->playback()->setCurrentStream(madeStream(format, m_service->mediaUrl(QStringLiteral("held.mp4"))));
    // Taken from the stream just set, for example "Playing Made RM".
    const QString expectedStatus = QStringLiteral("Playing ") + m_gui->playback()->currentStream()->getName();
    probe(m_gui).actionMediaplayerInvoke()->run();
    MediaPlayer *player = m_gui->playback()->player();
    // A different, real player replaces the Windows Media one.
    QVERIFY(player && player != wmp);
    QVERIFY(!dynamic_cast<MediaPlayerStaticImage *>(player));
    QCOMPARE(m_gui->playback()->currentPlayer(), kind);
    QCOMPARE(probe(m_gui).actionFullscreen()->isEnabled(), fullscreen);
    QCOMPARE(probe(m_gui).actionFullscreenMenu()->isEnabled(), fullscreen);
    QVERIFY(probe(m_gui).actionStop()->isEnabled());
    // The switch is on right after the choice; after the posted tasks the QuickTime row has
    // cleared it (repeated true, so false), while the RealPlayer row keeps it on.
    QCOMPARE(m_gui->playback()->qtHack(), true);
    QVERIFY(waitForPostedTasks());
    // The QuickTime repeat reuses the player and clears the switch.
    QCOMPARE(m_gui->playback()->qtHack(), !repeated);
    QCOMPARE(m_gui->playback()->player(), player);
    QCOMPARE(probe(m_gui).statusLine()->text(), expectedStatus);
    // A further stream of that kind without a stop gets no repeat.
    probe(m_gui).actionMediaplayerInvoke()->run();
    QVERIFY(waitForPostedTasks());
    QCOMPARE(m_gui->playback()->player(), player);
    QCOMPARE(m_gui->playback()->qtHack(), !repeated);
}

void TestGuiPlayback::quickTimeGetsTheAddressTwice()
{
    int setUrlCalls = 0;
    // For this test only, the QuickTime control is made as the counting one; cleanup puts the real
    // one back.
    OleControlRegistry::registerControl(QStringLiteral("QuickTime.QuickTime"), [&setUrlCalls](QWidget *site) {
        return std::make_unique<CountingQuickTime>(site, &setUrlCalls);
    });
    m_gui->playback()->setCurrentStream(
        madeStream(QStringLiteral("QT"), m_service->mediaUrl(QStringLiteral("held.mp4"))));
    probe(m_gui).actionMediaplayerInvoke()->run();
    auto *player = dynamic_cast<MediaPlayerQT *>(m_gui->playback()->player());
    QVERIFY(player);
    // Once in the choice, once more after the pending events.
    QCOMPARE(setUrlCalls, 1);
    QTRY_COMPARE(setUrlCalls, 2);
    QCOMPARE(m_gui->playback()->qtHack(), false);
    QCOMPARE(m_gui->playback()->player(), player);
    // A further QuickTime stream without a stop: once.
    m_gui->playback()->setCurrentStream(
        madeStream(QStringLiteral("QT"), m_service->mediaUrl(QStringLiteral("held.mp4?2"))));
    probe(m_gui).actionMediaplayerInvoke()->run();
    QVERIFY(waitForPostedTasks());
    // Three in all: two for the first stream, one for the second.
    QCOMPARE(setUrlCalls, 3);
    // After a stop, the new player gets its repeat again.
    probe(m_gui).actionStop()->run();
    // The stop turns the switch back on.
    QCOMPARE(m_gui->playback()->qtHack(), true);
    probe(m_gui).actionMediaplayerInvoke()->run();
    // The new player gets its address twice again: 3 + 2 = 5.
    QTRY_COMPARE(setUrlCalls, 5);
    QVERIFY(waitForPostedTasks());
    // Waiting once more proves no sixth call follows.
    QCOMPARE(setUrlCalls, 5);
}

void TestGuiPlayback::playerThatCannotBeMade_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kind");
    QTest::newRow("RealPlayer") << "RM" << int(PlaybackControl::RP);
    QTest::newRow("QuickTime") << "QT" << int(PlaybackControl::QT);
}

void TestGuiPlayback::playerThatCannotBeMade()
{
    QFETCH(QString, format);
    QFETCH(int, kind);
    // With the engine switched off the RealPlayer or QuickTime player cannot be made.
    qputenv("QUORVANTEL_MPV_DISABLE", "1");
    QPointer<QWidget> error;
    QWidget *parent = nullptr;
    ModalAnswers answers;
    // Each modal widget that opens is recorded with its parent and closed, so the play does not
    // block.
    answers.recordAndClose(&error, &parent);
    m_gui->playback()->setCurrentStream(madeStream(format));
    probe(m_gui).actionMediaplayerInvoke()->run();
    // Exactly one error display opens, and its parent is the main window.
    QCOMPARE(answers.handled(), 1);
    QCOMPARE(parent, m_gui.get());
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    // The kind is recorded even though its player could not be made.
    QCOMPARE(m_gui->playback()->currentPlayer(), kind);
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Could not change stream, try again."));
    // Only the idle picture is there: nothing to stop or to show full
    // screen.
    for (GuiAction *a : {probe(m_gui).actionStop(), probe(m_gui).actionStopMenu(), probe(m_gui).actionFullscreen(), probe(m_gui).actionFullscreenMenu()})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(probe(m_gui).actionPlay()->isEnabled());
    // No repeat of the failed creation follows.
    QVERIFY(waitForPostedTasks());
    // No second modal widget opened after the posted tasks.
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(m_gui->playback()->currentPlayer(), kind);
    // Once the engine can start, the same kind makes its player.
    qunsetenv("QUORVANTEL_MPV_DISABLE");
    probe(m_gui).actionMediaplayerInvoke()->run();
    QVERIFY(!dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    QVERIFY(probe(m_gui).actionStop()->isEnabled());
    // Full screen is offered for RealPlayer only, as in realPlayerAndQuickTime.
    QCOMPARE(probe(m_gui).actionFullscreen()->isEnabled(), kind == PlaybackControl::RP);
    QCOMPARE(answers.unexpected(), 0);
}

void TestGuiPlayback::payPerViewWithoutTime()
{
    // A movie without rental time opens its description; an order that is
    // confirmed there reloads the catalogue.
    m_service->setPpvMovies({[] {
        RefService::PpvMovie m;
        // The id must match the videoid in the confirmation address below.
        m.id = 801;
        m.name = QStringLiteral("Not Rented");
        m.category = QStringLiteral("Drama");
        m.length = 3000;
        return m;
    }()});
    // No rentals, so the movie has no time left and playing it opens its description instead.
    m_service->clearRentals();
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    m_gui->updateDatabase();
    // Waits for the reload that brings in the movie before its tab is looked up.
    QVERIFY(waitForLoads(loads, 1));
    BottomList *ppv = m_gui->streamTabs()->bottomTab(9);
    QVERIFY(ppv);
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(ppv));

    QWidget *parent = nullptr;
    bool isPpvDialog = false;
    const QString verify = m_service->baseUrl() + QStringLiteral("/ppv/ppvorder_verify.php?serial=&videoid=801");
    ModalAnswers answers;
    // The first modal widget must be the pay-per-view description; any other is closed and leaves
    // isPpvDialog false, which fails the check below.
    answers.then([&](QWidget *w) {
        auto *dialog = qobject_cast<PpvDescriptionBrowserDialog *>(w);
        isPpvDialog = dialog != nullptr;
        parent = w->parentWidget();
        if (!dialog) {
            w->close();
            return;
        }
        QCOMPARE(dialog->getStreamId(), 801);
        // The order pages end at the confirmation address.
        dialog->browser()->load(QUrl(verify));
        // Up to ten seconds for the page to reach the confirmation address.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->browser()->url().toString().contains(QLatin1String("ppvorder_verify")),
                                 10000);
        // Rejected, yet the confirmed order still starts a second load.
        dialog->reject();
    });
    playRow(9, QStringLiteral("Not Rented"));
    // Waits up to fifteen seconds for the handler to have run.
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 15000);
    QVERIFY(isPpvDialog);
    QCOMPARE(parent, m_gui.get());
    // Nothing played: the idle picture stays.
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    // The confirmed order reloads: the movie is now rented.
    QVERIFY(waitForLoads(loads, 2));
    QVERIFY(probe(m_gui).ppvTab());
    QCOMPARE(probe(m_gui).ppvTableViewer()->rowCount(), 1);
}

void TestGuiPlayback::payPerViewWithTimePlays()
{
    // A rented movie with time left plays like any other stream.
    m_service->setPpvMovies({[] {
        RefService::PpvMovie m;
        m.id = 802;
        m.name = QStringLiteral("Rented Movie");
        m.category = QStringLiteral("Drama");
        m.length = 3000;
        // Its play address leads to the media that answer late.
        m.mediaFile = QStringLiteral("held.mp4");
        return m;
    }()});
    m_service->clearRentals();
    // 7200 of rental time for movie 802, so it plays instead of opening a description.
    m_service->setGlobalRental(802, 7200);
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    m_gui->updateDatabase();
    QVERIFY(waitForLoads(loads, 1));
    BottomList *ppv = m_gui->streamTabs()->bottomTab(9);
    QVERIFY(ppv);
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(ppv));
    // Any modal widget that opens during the play is counted as unexpected.
    ModalAnswers answers;
    playRow(9, QStringLiteral("Rented Movie"));
    QVERIFY(dynamic_cast<MediaPlayerWMP *>(m_gui->playback()->player()));
    QCOMPARE(m_gui->playback()->currentPlayer(), PlaybackControl::WMP);
    QTRY_COMPARE(probe(m_gui).statusLine()->text(), QStringLiteral("Playing Rented Movie"));
    QVERIFY(waitForPostedTasks());
    QCOMPARE(answers.unexpected(), 0);
}

void TestGuiPlayback::streamThatFailsSaysSo_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    // For the second row the reason is empty, so only the prefix of the status is checked; every
    // string contains the empty string.
    QTest::newRow("not found") << "WMP"
                               << "/media/missing.mp4"
                               << "loading failed";
    QTest::newRow("not media") << "Icecast"
                               << "/cacheversion.txt"
                               << "";
    QTest::newRow("refused scheme") << "WMP"
                                    << "file:///etc/passwd"
                                    << "unsupported address scheme";
    QTest::newRow("RealPlayer, not found") << "RM"
                                           << "/media/missing.mp4"
                                           << "loading failed";
    QTest::newRow("QuickTime, not found") << "QT"
                                          << "/media/missing.mp4"
                                          << "loading failed";
}

void TestGuiPlayback::streamThatFailsSaysSo()
{
    // The status line ends with what went wrong, not with "Playing".
    QFETCH(QString, format);
    QFETCH(QString, address);
    QFETCH(QString, reason);
    // Addresses that start with '/' are put after the service's base address; the file address is
    // used as it stands.
    const QString url = address.startsWith(u'/') ? m_service->baseUrl() + address : address;
    m_gui->playback()->setCurrentStream(madeStream(format, url));
    probe(m_gui).actionMediaplayerInvoke()->run();
    // A real player is made; the failure comes later, from the engine.
    QVERIFY(!dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    // Up to fifteen seconds for the failure text.
    QTRY_VERIFY_WITH_TIMEOUT(probe(m_gui).statusLine()->text().startsWith(QLatin1String("Could not play the stream")), 15000);
    QVERIFY2(probe(m_gui).statusLine()->text().contains(reason), qPrintable(probe(m_gui).statusLine()->text()));
    // The failure stays the last word.
    QVERIFY(waitForPostedTasks());
    // No later status change, such as a "Playing" line, replaced the failure.
    QVERIFY(probe(m_gui).statusLine()->text().startsWith(QLatin1String("Could not play the stream")));
}

int main(int argc, char **argv)
{
    // Runs before the QApplication is constructed.
    MpvWidget::prepareApplication();
    QApplication app(argc, argv);
    TestGuiPlayback test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui_playback.moc"
