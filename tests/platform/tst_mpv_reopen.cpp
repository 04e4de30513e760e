// Playing a stream again: a live stream that ends is opened anew, paced and
// bounded, while a file with an end repeats inside the engine (offscreen:
// the engine decodes without a picture).

#include "platform/EmbeddedBrowser.h"
#include "platform/MpvEngine.h"
#include "platform/MpvWidget.h"
#include "tests/platform/TestMedia.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum class Answer {
    Stream,
    NotFound,
};
using Plan = QList<Answer>;
constexpr Answer S = Answer::Stream;
constexpr Answer N = Answer::NotFound;

// Serves /live as a radio station does: the body without a length and
// without byte ranges, the connection ending with the body (the source
// stopped). The answers follow a plan, one entry per request, the last one
// standing for every later request; the requests are counted. /media/ serves
// the same directory as files.
class LiveServer
{
public:
    LiveServer() = default;
    LiveServer(const LiveServer &) = delete;
    LiveServer &operator=(const LiveServer &) = delete;
    ~LiveServer()
    {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    bool start(const QString &dir, const QString &file)
    {
        QFile source(QDir(dir).filePath(file));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        m_body = source.readAll().toStdString();
        if (!m_server.set_mount_point("/media", QDir(dir).absolutePath().toStdString()))
            return false;
        m_server.Get("/live", [this](const httplib::Request &, httplib::Response &response) {
            Answer answer;
            {
                QMutexLocker lock(&m_mutex);
                answer = m_plan.isEmpty() ? Answer::NotFound : m_plan.at(qMin<qsizetype>(m_requests, m_plan.size() - 1));
                ++m_requests;
            }
            if (answer == Answer::NotFound) {
                response.status = 404;
                return;
            }
            response.set_chunked_content_provider("audio/mpeg", [this](size_t offset, httplib::DataSink &sink) {
                if (offset >= m_body.size()) {
                    sink.done();
                    return true;
                }
                const size_t size = qMin<size_t>(16384, m_body.size() - offset);
                return sink.write(m_body.data() + offset, size);
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }

    void setPlan(const Plan &plan)
    {
        QMutexLocker lock(&m_mutex);
        m_plan = plan;
        m_requests = 0;
    }
    int requests()
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_body;
    QMutex m_mutex;
    Plan m_plan;
    int m_requests = 0;
};

MpvEngine::Policy policy(const QList<int> &pauses, int settleMs)
{
    MpvEngine::Policy result;
    result.pausesMs = pauses;
    result.settleMs = settleMs;
    return result;
}

QList<int> intsOf(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values.append(arguments.at(0).toInt());
    return values;
}

} // namespace

class TestMpvReopen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void liveStreamIsOpenedAnew_data();
    void liveStreamIsOpenedAnew();
    void fileWithAnEndRepeatsInPlace();
    void stopOrNewAddressEndsTheTries_data();
    void stopOrNewAddressEndsTheTries();
    void deadStreamOfAPageShowsTheFailure();

private:
    QTemporaryDir m_dir;
    QString m_tone;
    LiveServer m_server;
    std::unique_ptr<MpvEngine> m_engine;
};

void TestMpvReopen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = TestMedia::makeTone(m_dir.path(), 1.0);
    QVERIFY2(!m_tone.isEmpty(), "ffmpeg could not make the test tone");
    QVERIFY(m_server.start(m_dir.path(), m_tone));
    MpvEngine::setAudioOutput(QStringLiteral("null"));
}

void TestMpvReopen::init()
{
    m_engine = std::make_unique<MpvEngine>(MpvEngine::VideoOutput::None);
    QVERIFY2(m_engine->start(), qPrintable(m_engine->errorString()));
}

void TestMpvReopen::cleanup()
{
    m_engine.reset();
    MpvEngine::setDefaultPolicy(MpvEngine::Policy());
}

void TestMpvReopen::liveStreamIsOpenedAnew_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<int>("playCount");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("loads");
    QTest::addColumn<QList<int>>("pausesTaken");
    QTest::addColumn<QString>("failure"); // empty: ends without one

    // Every play the count asks for asks the server again.
    QTest::newRow("back at once") << Plan{S, S, S} << 3 << QList<int>{10, 10} << 0 << 3 << 3 << QList<int>{10, 10}
                                  << QString();
    // The source is away for two tries, then back.
    QTest::newRow("back later") << Plan{S, N, N, S} << 2 << QList<int>{10, 20, 40} << 0 << 4 << 2
                                << QList<int>{10, 20, 40} << QString();
    // The address no longer answers: one try per pause, then the failure.
    QTest::newRow("never back") << Plan{S, N} << 9999 << QList<int>{10, 20, 40} << 0 << 4 << 1
                                << QList<int>{10, 20, 40} << QStringLiteral("loading failed");
    // Tries that answer but break off before they settle count as failed.
    QTest::newRow("keeps breaking off") << Plan{S} << 9999 << QList<int>{10, 20} << 600000 << 3 << 3
                                        << QList<int>{10, 20} << QStringLiteral("the stream broke off");
    // A try that settles starts the count of tries anew.
    QTest::newRow("settled tries count anew") << Plan{S, N, S, N, S} << 3 << QList<int>{10, 20} << 0 << 5 << 3
                                              << QList<int>{10, 20, 10, 20} << QString();
    // One play asked for: a live stream that ends stops, as a file does.
    QTest::newRow("played once") << Plan{S} << 1 << QList<int>{10} << 0 << 1 << 1 << QList<int>{} << QString();
}

void TestMpvReopen::liveStreamIsOpenedAnew()
{
    QFETCH(Plan, plan);
    QFETCH(int, playCount);
    QFETCH(QList<int>, pauses);
    QFETCH(int, settleMs);
    QFETCH(int, requests);
    QFETCH(int, loads);
    QFETCH(QList<int>, pausesTaken);
    QFETCH(QString, failure);

    m_server.setPlan(plan);
    m_engine->setPolicy(policy(pauses, settleMs));
    m_engine->setPlayCount(playCount);
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QSignalSpy scheduled(m_engine.get(), &MpvEngine::reopenScheduled);
    QVERIFY(m_engine->load(m_server.url(QStringLiteral("/live"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), MpvEngine::State::Stopped, 30000);

    QCOMPARE(m_server.requests(), requests);
    QCOMPARE(loaded.count(), loads);
    QCOMPARE(intsOf(scheduled), pausesTaken);
    if (failure.isEmpty()) {
        QCOMPARE(failed.count(), 0);
        QVERIFY(m_engine->lastError().isEmpty());
    } else {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Could not play the stream: ") + failure);
        QCOMPARE(m_engine->lastError(), failed.first().at(0).toString());
    }
}

void TestMpvReopen::fileWithAnEndRepeatsInPlace()
{
    // A file served with its length and byte ranges: played twice by the
    // engine itself, opened once.
    m_engine->setPolicy(policy({10}, 0));
    m_engine->setPlayCount(2);
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    QSignalSpy scheduled(m_engine.get(), &MpvEngine::reopenScheduled);
    QList<double> times;
    connect(m_engine.get(), &MpvEngine::timePosChanged, this, [&times](double t) { times.append(t); });
    QVERIFY(m_engine->load(m_server.url(QStringLiteral("/media/") + m_tone)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(scheduled.count(), 0);
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    // The time ran up and went back to the start.
    int wraps = 0;
    for (int i = 1; i < times.size(); ++i) {
        if (times[i - 1] >= 0.3 && times[i] <= times[i - 1] - 0.25)
            ++wraps;
    }
    if (wraps < 1)
        qWarning() << "times" << times;
    QVERIFY(wraps >= 1);
}

void TestMpvReopen::stopOrNewAddressEndsTheTries_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop") << true;
    QTest::newRow("new address") << false;
}

void TestMpvReopen::stopOrNewAddressEndsTheTries()
{
    QFETCH(bool, stop);
    m_server.setPlan({S});
    m_engine->setPolicy(policy({300}, 0));
    m_engine->setPlayCount(9999);
    QSignalSpy scheduled(m_engine.get(), &MpvEngine::reopenScheduled);
    QVERIFY(m_engine->load(m_server.url(QStringLiteral("/live"))));
    QTRY_COMPARE_WITH_TIMEOUT(scheduled.count(), 1, 20000);
    QCOMPARE(m_engine->state(), MpvEngine::State::Loading);
    if (stop) {
        m_engine->stop();
        QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    }
    // A file played to its end takes longer than the pause: a try still
    // pending would have asked the server meanwhile.
    m_engine->setPlayCount(1);
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    QVERIFY(m_engine->load(m_server.url(QStringLiteral("/media/") + m_tone)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    QCOMPARE(m_server.requests(), 1);
    QCOMPARE(scheduled.count(), 1);
}

void TestMpvReopen::deadStreamOfAPageShowsTheFailure()
{
    // The media page asks for 9999 plays; when its live stream stays away
    // the page's player stops and shows the failure, as for a stream that
    // does not load.
    m_server.setPlan({S, N});
    MpvEngine::setDefaultPolicy(policy({10, 20}, 0));
    EmbeddedBrowser browser;
    browser.resize(320, 240);
    QSignalSpy failed(&browser, &EmbeddedBrowser::playbackFailed);
    const QString page = QStringLiteral("<html><body><object id=\"Player\" classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">"
                                        "<param name=\"PlayCount\" value=\"9999\"><param name=\"url\" value=\"%1\">"
                                        "</object></body></html>")
                             .arg(m_server.url(QStringLiteral("/live")));
    QVERIFY(browser.setText(page));
    QVERIFY(browser.playerVideo());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    const QString message = QStringLiteral("Could not play the stream: loading failed");
    QCOMPARE(failed.first().at(0).toString(), message);
    QCOMPARE(browser.lastError(), message);
    QCOMPARE(browser.playerVideo()->message(), message);
    QCOMPARE(browser.playerVideo()->engine()->state(), MpvEngine::State::Stopped);
    QCOMPARE(m_server.requests(), 3);
}

QTEST_MAIN(TestMpvReopen)
#include "tst_mpv_reopen.moc"
