// The media engine with its OpenGL picture, playing a clip served over HTTP.

#include "platform/FullScreenHost.h"
#include "platform/MpvEngine.h"
#include "platform/MpvWidget.h"
#include "tests/platform/TestMedia.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <mpv/client.h>

#include <memory>

// Tests here drive a real media engine that draws through an OpenGL widget, playing a generated
// two-second clip served over HTTP from a temporary directory. initTestCase runs once: it makes
// the clip and a text file named like an mp4, starts the server and sets a null audio output.
// Before each test, init builds a fresh shown window with a started render widget, and cleanup
// destroys it by assigning an empty Player. Decoding runs asynchronously, so the tests poll engine
// state, time position, signal spies and grabbed frames with generous timeouts. A few tests build
// their own hidden player or a second engine as well.
class TestMpvGl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsAndDrawsFrames();
    void pauseHoldsAndPlayResumes();
    void stopReturnsToIdle();
    void endOfFileStops();
    void playAfterEndStartsAgain();
    void failuresAreReported_data();
    void failuresAreReported();
    void refusedAddressPlaysNothing_data();
    void refusedAddressPlaysNothing();
    void playCountRepeats();
    void hiddenWidgetGetsPictureWhenShown();
    void pictureFollowsToFullScreenAndBack();
    void disposeWhilePlaying();

private:
    // A shown window holding one engine widget.
    struct Player
    {
        // Owns the window; the layout and video widget are its Qt children, so resetting this
        // pointer destroys them too.
        std::unique_ptr<QWidget> window;
        // Not owning: the window deletes it, and engine() must not be called while it is null.
        MpvWidget *video = nullptr;
        MpvEngine *engine() const { return video->engine(); }
    };
    Player makePlayer(bool show = true);

    QTemporaryDir m_dir;
    QString m_clip;
    TestMedia::Server m_server;
    // Replaced in init and emptied in cleanup, so no engine state carries over between tests.
    Player m_player;
};

void TestMpvGl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The clip lasts 2.0 s; the wrap test and the speed-4 end-of-file tests depend on that length,
    // and an empty name means the clip could not be made.
    m_clip = TestMedia::makeClip(m_dir.path(), 2.0);
    QVERIFY2(!m_clip.isEmpty(), "ffmpeg could not make the test clip");
    // The body is the 37-byte line repeated 200 times (7400 bytes of text), served under /media/
    // for the "not media" row of failuresAreReported.
    QFile text(m_dir.filePath(QStringLiteral("notes.mp4")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("this is plain text, not a media file\n").repeated(200));
    text.close();
    QVERIFY(m_server.start(m_dir.path()));
    // Called once, before any test starts an engine, so that playback needs no sound device.
    MpvEngine::setAudioOutput(QStringLiteral("null"));
}

TestMpvGl::Player TestMpvGl::makePlayer(bool show)
{
    Player player;
    player.window = std::make_unique<QWidget>();
    player.window->resize(320, 240);
    auto *layout = new QVBoxLayout(player.window.get());
    // Zero margins let the video widget fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    // Render mode: init checks isRendering before it starts the widget.
    player.video = new MpvWidget(player.window.get(), MpvWidget::Mode::Render);
    layout->addWidget(player.video);
    // Without show the window is never exposed, so the widget gets no render context;
    // hiddenWidgetGetsPictureWhenShown relies on this.
    if (show) {
        player.window->show();
        // Only warns here; a test that needs the picture fails later on its own checks.
        if (!QTest::qWaitForWindowExposed(player.window.get()))
            qWarning("window not exposed");
    }
    return player;
}

void TestMpvGl::init()
{
    m_player = makePlayer();
    QVERIFY(m_player.video->isRendering());
    // The failure text comes from errorString, so a start failure says why.
    QVERIFY2(m_player.video->start(), qPrintable(m_player.video->errorString()));
}

void TestMpvGl::cleanup()
{
    // Destroys the previous window, and with it the widget and its engine.
    m_player = Player();
}

void TestMpvGl::playsAndDrawsFrames()
{
    MpvEngine *engine = m_player.engine();
    QSignalSpy loaded(engine, &MpvEngine::fileLoaded);
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 10000);
    // Exactly one fileLoaded for one load.
    QCOMPARE(loaded.count(), 1);
    QVERIFY(m_player.video->hasRenderContext());
    // A time position above 0.3 s shows that playback advances, not only that the file loaded.
    QTRY_VERIFY_WITH_TIMEOUT(engine->timePos() > 0.3, 10000);
    QCOMPARE(engine->videoSize(), QSize(320, 240));
    QTRY_VERIFY_WITH_TIMEOUT(TestMedia::hasPicture(m_player.video->grabFrame()), 5000);
    QVERIFY(!engine->isIdle());
    QVERIFY(engine->lastError().isEmpty());
}

void TestMpvGl::pauseHoldsAndPlayResumes()
{
    MpvEngine *engine = m_player.engine();
    // Five plays keep the clip from ending while the pause is checked.
    engine->setPlayCount(5);
    const QString clip = m_server.url(QStringLiteral("/media/") + m_clip);
    QVERIFY(engine->load(clip));
    QTRY_VERIFY_WITH_TIMEOUT(engine->timePos() > 0.2, 10000);
    engine->pause();
    // state() turns Paused at once, while isPaused follows the core a little later.
    QCOMPARE(engine->state(), MpvEngine::State::Paused);
    QTRY_VERIFY_WITH_TIMEOUT(engine->isPaused(), 5000);
    const double paused = engine->timePos();
    // A second core playing the same clip is the clock: while it plays half
    // a second, the paused one keeps its place. Only the time of the frame
    // or two on their way at the pause may still come in.
    MpvEngine clock(MpvEngine::VideoOutput::None);
    QVERIFY2(clock.start(), qPrintable(clock.errorString()));
    QVERIFY(clock.load(clip));
    QTRY_VERIFY_WITH_TIMEOUT(clock.timePos() > 0.5, 10000);
    const double held = engine->timePos();
    // Up to 0.1 s of drift is allowed for the frames already in flight at the pause.
    QVERIFY2(held >= paused && held < paused + 0.1, qPrintable(QStringLiteral("%1 -> %2").arg(paused).arg(held)));
    QCOMPARE(engine->state(), MpvEngine::State::Paused);
    engine->play();
    QCOMPARE(engine->state(), MpvEngine::State::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(!engine->isPaused(), 5000);
    // The clip repeats, so either the time moved past held by more than 0.1 s or it wrapped back
    // below held.
    QTRY_VERIFY_WITH_TIMEOUT(engine->timePos() > held + 0.1 || engine->timePos() < held, 10000);
}

void TestMpvGl::stopReturnsToIdle()
{
    MpvEngine *engine = m_player.engine();
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!engine->isIdle(), 5000);
    // Created after the load, so the spy records only what the stop causes.
    QSignalSpy ended(engine, &MpvEngine::endFile);
    engine->stop();
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    QTRY_VERIFY_WITH_TIMEOUT(engine->isIdle(), 5000);
    // The time reads -1.0 once nothing is loaded.
    QTRY_COMPARE_WITH_TIMEOUT(engine->timePos(), -1.0, 5000);
    // The stop's own end of file is not taken for the end of the stream.
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    QVERIFY(engine->lastError().isEmpty());
    QVERIFY(!TestMedia::hasPicture(m_player.video->grabFrame()));
    // The stop may report an end of file or not; if it does, the reason must not be Error.
    QVERIFY(ended.isEmpty() || ended.first().at(0).value<MpvEngine::EndReason>() != MpvEngine::EndReason::Error);
}

void TestMpvGl::endOfFileStops()
{
    MpvEngine *engine = m_player.engine();
    // At speed 4 the 2 s clip ends after about half a second.
    engine->setEngineProperty(QStringLiteral("speed"), QStringLiteral("4"));
    QSignalSpy ended(engine, &MpvEngine::endFile);
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    QTRY_VERIFY_WITH_TIMEOUT(engine->isIdle(), 5000);
    QVERIFY(engine->lastError().isEmpty());
}

void TestMpvGl::playAfterEndStartsAgain()
{
    MpvEngine *engine = m_player.engine();
    engine->setEngineProperty(QStringLiteral("speed"), QStringLiteral("4"));
    QSignalSpy ended(engine, &MpvEngine::endFile);
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    engine->play();
    // Play after the end reloads the last address, so the state is Loading at once.
    QCOMPARE(engine->state(), MpvEngine::State::Loading);
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 10000);
}

void TestMpvGl::failuresAreReported_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not found") << QStringLiteral("/nothing/here.mp4") << QStringLiteral("loading failed");
    // An empty reason means only the common message prefix is checked.
    QTest::newRow("not media") << QStringLiteral("/media/notes.mp4") << QString();
    QTest::newRow("unreachable") << QStringLiteral("http://127.0.0.1:1/stream") << QStringLiteral("loading failed");
}

void TestMpvGl::failuresAreReported()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    // A leading slash marks a path on the test server; anything else is used as given.
    const QString url = address.startsWith(u'/') ? m_server.url(address) : address;
    MpvEngine *engine = m_player.engine();
    QSignalSpy failed(engine, &MpvEngine::playbackFailed);
    QSignalSpy ended(engine, &MpvEngine::endFile);
    QVERIFY(engine->load(url));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    const QString message = failed.first().at(0).toString();
    QVERIFY2(message.startsWith(QLatin1String("Could not play the stream: ")), qPrintable(message));
    if (!reason.isEmpty())
        QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    QCOMPARE(engine->lastError(), message);
    // A failure also ends the file, exactly once and with the reason Error.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Error);
    // The text stands on the black area until something new plays.
    QCOMPARE(m_player.video->message(), message);
    // The message drawn on the black area counts as a picture.
    QVERIFY(TestMedia::hasPicture(m_player.video->grabFrame()));
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    // A new load clears the message at once, before anything plays.
    QVERIFY(m_player.video->message().isEmpty());
}

void TestMpvGl::refusedAddressPlaysNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("local path") << QStringLiteral("/etc/passwd");
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/clip.mp4");
    QTest::newRow("engine protocol") << QStringLiteral("av://lavfi:testsrc");
    QTest::newRow("nested") << QStringLiteral("lavf://http://127.0.0.1/clip.mp4");
    QTest::newRow("empty") << QString();
}

void TestMpvGl::refusedAddressPlaysNothing()
{
    QFETCH(QString, address);
    MpvEngine *engine = m_player.engine();
    QSignalSpy failed(engine, &MpvEngine::playbackFailed);
    QSignalSpy loaded(engine, &MpvEngine::fileLoaded);
    // The refusal happens inside load: it returns false, and the failure signal has already fired
    // once by the next line.
    QVERIFY(!engine->load(address));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    QVERIFY(!engine->lastError().isEmpty());
    QCOMPARE(m_player.video->message(), engine->lastError());
    engine->play();
    // Play after a refused address has nothing to resume and stays Stopped.
    QCOMPARE(engine->state(), MpvEngine::State::Stopped);
    // The core runs the requests of all its clients in the order they come:
    // once it has answered a later request of another client, it has run
    // whatever the engine sent, and its playlist is still empty.
    mpv_handle *probe = mpv_create_client(engine->handle(), "probe");
    QVERIFY(probe);
    const auto destroyProbe = qScopeGuard([probe] { mpv_destroy(probe); });
    // Userdata 1 tags this request's reply; the 0 result only means the request was queued.
    QCOMPARE(mpv_get_property_async(probe, 1, "playlist-count", MPV_FORMAT_INT64), 0);
    qint64 entries = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // A timeout of 0 drains the queued events without blocking, and the loop stops at
            // MPV_EVENT_NONE.
            for (const mpv_event *event = mpv_wait_event(probe, 0); event->event_id != MPV_EVENT_NONE;
                 event = mpv_wait_event(probe, 0)) {
                if (event->event_id != MPV_EVENT_GET_PROPERTY_REPLY || event->reply_userdata != 1)
                    continue;
                const auto *property = static_cast<const mpv_event_property *>(event->data);
                // On an error reply entries stays -1, so the check below fails; waiting still
                // ends, because the reply came.
                if (event->error >= 0 && property->format == MPV_FORMAT_INT64)
                    entries = *static_cast<const int64_t *>(property->data);
                return true;
            }
            return false;
        },
        10000));
    QCOMPARE(entries, qint64(0));
    QTRY_VERIFY(engine->isIdle());
    // Nothing was ever loaded for the refused address.
    QCOMPARE(loaded.count(), 0);
}

void TestMpvGl::playCountRepeats()
{
    MpvEngine *engine = m_player.engine();
    // Two plays at speed 4: one Eof end only after both have run.
    engine->setPlayCount(2);
    engine->setEngineProperty(QStringLiteral("speed"), QStringLiteral("4"));
    QSignalSpy ended(engine, &MpvEngine::endFile);
    QList<double> times;
    // Collects every reported time across both plays so the loop below can count the returns to
    // the start.
    connect(engine, &MpvEngine::timePosChanged, this, [&times](double t) { times.append(t); });
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    // The time ran up near the end, went back to the start and ran up again.
    int wraps = 0;
    for (int i = 1; i < times.size(); ++i) {
        // A wrap is a time above 1.2 s followed by one in [0, 0.6): for example, 1.8 then 0.1
        // counts, while the -1 of an idle engine does not.
        if (times[i - 1] > 1.2 && times[i] >= 0 && times[i] < 0.6)
            ++wraps;
    }
    // Prints the times only when the count is off, to show what happened.
    if (wraps != 1)
        qWarning() << "times" << times;
    QCOMPARE(wraps, 1);
}

void TestMpvGl::hiddenWidgetGetsPictureWhenShown()
{
    Player hidden = makePlayer(false);
    QVERIFY(hidden.video->start());
    MpvEngine *engine = hidden.engine();
    // Ten plays keep the clip running while the window is shown later.
    engine->setPlayCount(10);
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    // Without a renderer it plays on without a picture...
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(engine->timePos() > 0.2, 10000);
    // The hidden widget plays on without a render context until it is shown.
    QVERIFY(!hidden.video->hasRenderContext());
    // ...and the picture comes with the renderer.
    hidden.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(hidden.window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(hidden.video->hasRenderContext(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(TestMedia::hasPicture(hidden.video->grabFrame()), 10000);
    QCOMPARE(engine->state(), MpvEngine::State::Playing);
}

void TestMpvGl::pictureFollowsToFullScreenAndBack()
{
    MpvEngine *engine = m_player.engine();
    engine->setPlayCount(20);
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_VERIFY_WITH_TIMEOUT(TestMedia::hasPicture(m_player.video->grabFrame()), 10000);

    // The host takes the widget out of its window while it is in full screen.
    FullScreenHost host(m_player.video);
    QSignalSpy changed(&host, &FullScreenHost::fullScreenChanged);
    host.enter();
    QVERIFY(host.isFullScreen());
    QCOMPARE(changed.count(), 1);
    // The widget now sits in the host's window.
    QVERIFY(m_player.video->window() == host.window());
    QVERIFY(host.window()->isFullScreen());
    QVERIFY(QTest::qWaitForWindowExposed(host.window()));
    // It grows wider than its 320-pixel window once the full-screen layout applies.
    QTRY_VERIFY_WITH_TIMEOUT(m_player.video->width() > 320, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_player.video->hasRenderContext(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(TestMedia::hasPicture(m_player.video->grabFrame()), 10000);
    QCOMPARE(engine->state(), MpvEngine::State::Playing);

    // Escape leaves full screen.
    QTest::keyClick(host.window(), Qt::Key_Escape);
    QVERIFY(!host.isFullScreen());
    QCOMPARE(changed.count(), 2);
    QVERIFY(m_player.video->window() == m_player.window.get());
    // On the way back it returns to index 0 of its own layout.
    QCOMPARE(m_player.window->layout()->indexOf(m_player.video), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_player.video->hasRenderContext(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(TestMedia::hasPicture(m_player.video->grabFrame()), 10000);
    QCOMPARE(engine->state(), MpvEngine::State::Playing);
}

void TestMpvGl::disposeWhilePlaying()
{
    MpvEngine *engine = m_player.engine();
    QVERIFY(engine->load(m_server.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 10000);
    {
        // Destroyed at the end of the scope while still in full screen.
        FullScreenHost host(m_player.video);
        host.enter();
        QVERIFY(host.isFullScreen());
    }
    // The host went: the picture is home again.
    QVERIFY(m_player.video->window() == m_player.window.get());
    // Deleting the widget while it plays takes its engine with it; waitForShutdowns must return
    // before the window is reset.
    delete m_player.video;
    m_player.video = nullptr;
    MpvEngine::waitForShutdowns();
    m_player.window.reset();
}

QTEST_MAIN(TestMpvGl)
#include "tst_mpv_gl.moc"
