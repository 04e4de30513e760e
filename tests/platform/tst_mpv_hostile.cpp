// The player against servers that answer what no stream address should:
// playlists and redirects that lead round in a loop, bodies whose encoding
// lies, peers that accept and then say nothing, a metafile whose intro would
// hold back its stream and EntryRefs that trickle. Real libmpv against
// servers on loopback (offscreen: the engine decodes without a picture).

#include "platform/MpvEngine.h"
#include "tests/platform/TestMedia.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// An HTTP server on loopback with the answers of hostile stream addresses;
// it counts the requests of every path. Requests for /held/ wait until the
// test releases them.
class HostileServer
{
public:
    HostileServer() = default;
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;
    ~HostileServer()
    {
        release();
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    bool start(const QString &dir, const QString &tone, const QString &clip)
    {
        QFile source(QDir(dir).filePath(tone));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        m_tone = source.readAll().toStdString();
        m_clip = clip;
        if (!m_server.set_mount_point("/media", QDir(dir).absolutePath().toStdString()))
            return false;
        // Counted as they arrive: some are never answered.
        m_server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
            std::lock_guard lock(m_mutex);
            ++m_requests[request.path];
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto list = [](httplib::Response &response, const std::string &body, const char *type) {
            response.set_content(body, type);
        };
        // Playlists that list themselves, each other, or themselves under
        // a new name every time.
        m_server.Get("/self.m3u", [this, list](const httplib::Request &, httplib::Response &response) {
            list(response, "#EXTM3U\n" + url("/self.m3u") + "\n", "audio/x-mpegurl");
        });
        m_server.Get("/self.pls", [this, list](const httplib::Request &, httplib::Response &response) {
            list(response, "[playlist]\nNumberOfEntries=1\nFile1=" + url("/self.pls") + "\nLength1=-1\nVersion=2\n",
                 "audio/x-scpls");
        });
        m_server.Get("/ping.m3u", [this, list](const httplib::Request &, httplib::Response &response) {
            list(response, url("/pong.m3u") + "\n", "audio/x-mpegurl");
        });
        m_server.Get("/pong.m3u", [this, list](const httplib::Request &, httplib::Response &response) {
            list(response, url("/ping.m3u") + "\n", "audio/x-mpegurl");
        });
        m_server.Get("/query.m3u", [this, list](const httplib::Request &request, httplib::Response &response) {
            const int n = request.has_param("n") ? std::atoi(request.get_param_value("n").c_str()) : 0;
            list(response, url("/query.m3u?n=" + std::to_string(n + 1)) + "\n", "audio/x-mpegurl");
        });
        // A redirect to itself under a new query every time, and a
        // redirect to a playlist that lists the redirect.
        m_server.Get("/loop", [this](const httplib::Request &request, httplib::Response &response) {
            const int n = request.has_param("n") ? std::atoi(request.get_param_value("n").c_str()) : 0;
            response.set_redirect(url("/loop?n=" + std::to_string(n + 1)), 302);
        });
        m_server.Get("/hop", [this](const httplib::Request &, httplib::Response &response) {
            response.set_redirect(url("/hop.m3u"), 302);
        });
        m_server.Get("/hop.m3u", [this, list](const httplib::Request &, httplib::Response &response) {
            list(response, url("/hop") + "\n", "audio/x-mpegurl");
        });
        // A playlist of two entries.
        m_server.Get("/two.m3u", [this, list](const httplib::Request &, httplib::Response &response) {
            const std::string clip = url("/media/" + m_clip.toStdString());
            list(response, clip + "?first\n" + clip + "?second\n", "audio/x-mpegurl");
        });
        // A playlist that leads to a local file.
        m_server.Get("/local.m3u", [list](const httplib::Request &, httplib::Response &response) {
            list(response, "file:///etc/passwd\n", "audio/x-mpegurl");
        });
        // Bodies whose Content-Encoding lies.
        m_server.Get("/gzip.mp3", [this](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(m_tone, "audio/mpeg");
        });
        m_server.Get("/deflate.mp3", [this](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Encoding", "deflate");
            response.set_content(m_tone, "audio/mpeg");
        });
        // A metafile sent as raw deflate, as some servers do.
        m_server.Get("/deflated.asx", [this](const httplib::Request &, httplib::Response &response) {
            const QByteArray text = QStringLiteral("<asx version=\"3.0\"><entry><ref href=\"%1\"/></entry></asx>")
                                        .arg(QString::fromStdString(url("/media/" + m_clip.toStdString())))
                                        .toUtf8();
            response.set_header("Content-Encoding", "deflate");
            response.set_content(rawDeflate(text).toStdString(), "video/x-ms-asf");
        });
        // A live stream: no length, no ranges, the connection ends with
        // the body.
        m_server.Get("/live", [this](const httplib::Request &, httplib::Response &response) {
            response.set_chunked_content_provider("audio/mpeg", [this](size_t offset, httplib::DataSink &sink) {
                if (offset >= m_tone.size()) {
                    sink.done();
                    return true;
                }
                const size_t size = std::min<size_t>(16384, m_tone.size() - offset);
                return sink.write(m_tone.data() + offset, size);
            });
        });
        // Metafiles a test sets.
        m_server.Get(R"(/asx/.*)", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            const auto found = m_metafiles.find(request.path);
            if (found == m_metafiles.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "video/x-ms-asf");
        });
        // Answers that never come until the test lets them.
        m_server.Get(R"(/held/.*)", [this](const httplib::Request &, httplib::Response &response) {
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
            response.status = 404;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }

    void setMetafile(const QString &path, const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_metafiles[path.toStdString()] = text.toStdString();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_metafiles.clear();
        m_open = false;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }
    // Requests of paths that begin with prefix.
    int requests(const QString &prefix)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto &[path, count] : m_requests) {
            if (QString::fromStdString(path).startsWith(prefix))
                n += count;
        }
        return n;
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    QString address(const QString &path) const { return QString::fromStdString(url(path.toStdString())); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_tone;
    QString m_clip;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, int> m_requests;
    std::map<std::string, std::string> m_metafiles;
    bool m_open = false;
};

// A peer on loopback that takes every connection and answers it as a test
// asks: never, or with an RTSP redirect to itself under a new name. It counts
// the connections and the requests.
class Peer : public QObject
{
public:
    enum class Answer {
        Nothing,
        RtspRedirect,
    };

    bool start(Answer answer)
    {
        m_answer = answer;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString address(const QString &scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/stream").arg(scheme).arg(m_server.serverPort());
    }
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (m_answer == Answer::Nothing)
            return;
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            const QByteArray request = buffer.left(end);
            buffer.remove(0, end + 4);
            ++m_requests;
            QByteArray cseq = "CSeq: 1";
            for (const QByteArray &line : request.split('\n')) {
                if (line.trimmed().toLower().startsWith("cseq:"))
                    cseq = line.trimmed();
            }
            socket->write("RTSP/1.0 302 Found\r\n" + cseq + "\r\nLocation: rtsp://127.0.0.1:"
                          + QByteArray::number(m_server.serverPort()) + "/next" + QByteArray::number(m_requests)
                          + "\r\n\r\n");
        }
    }

    QTcpServer m_server;
    Answer m_answer = Answer::Nothing;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
    int m_requests = 0;
};

// Loads given up after 1.5 s, so that a test of the time limit is short.
MpvEngine::Policy shortLoads()
{
    MpvEngine::Policy policy;
    policy.loadTimeLimitMs = 1500;
    return policy;
}

} // namespace

Q_DECLARE_METATYPE(Peer::Answer)

class TestMpvHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loopingAddressFails_data();
    void loopingAddressFails();
    void rtspRedirectLoopEnds();
    void playlistPlaysItsFirstEntry();
    void lyingEncodingFails_data();
    void lyingEncodingFails();
    void lyingEncodingWritesNothing();
    void deflatedMetafilePlays();
    void silentPeerFails_data();
    void silentPeerFails();
    void silentFirstRefGivesWay();
    void streamFollowsItsIntro();
    void listRepeatsAsAWhole();
    void entryRefsShareOneTimeLimit();

private:
    // Plays a file to its end: time enough for anything still pending to
    // have been heard of by the servers.
    void playToEnd();

    QTemporaryDir m_dir;
    QString m_tone;
    QString m_clip;
    HostileServer m_server;
    std::unique_ptr<MpvEngine> m_engine;
};

void TestMpvHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = TestMedia::makeTone(m_dir.path(), 1.0);
    QVERIFY2(!m_tone.isEmpty(), "ffmpeg could not make the test tone");
    m_clip = TestMedia::makeWindowsMedia(m_dir.path(), 1.0);
    QVERIFY2(!m_clip.isEmpty(), "ffmpeg could not make the Windows Media clip");
    QVERIFY(m_server.start(m_dir.path(), m_tone, m_clip));
    MpvEngine::setAudioOutput(QStringLiteral("null"));
}

void TestMpvHostile::init()
{
    m_server.reset();
    m_engine = std::make_unique<MpvEngine>(MpvEngine::VideoOutput::None);
    m_engine->setReadsMetafiles(true);
    QVERIFY2(m_engine->start(), qPrintable(m_engine->errorString()));
}

void TestMpvHostile::cleanup()
{
    m_engine.reset();
    m_server.release();
    MpvEngine::setDefaultPolicy(MpvEngine::Policy());
}

void TestMpvHostile::playToEnd()
{
    m_engine->setPlayCount(1);
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/media/") + m_tone)));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && ended.last().at(0).value<MpvEngine::EndReason>() == MpvEngine::EndReason::Eof,
                             20000);
}

void TestMpvHostile::loopingAddressFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("counted"); // the paths whose requests are counted
    QTest::addColumn<int>("playCount");
    QTest::newRow("m3u listing itself") << QStringLiteral("/self.m3u") << QStringLiteral("/self") << 1;
    QTest::newRow("pls listing itself") << QStringLiteral("/self.pls") << QStringLiteral("/self") << 1;
    QTest::newRow("two m3u listing each other") << QStringLiteral("/ping.m3u") << QStringLiteral("/p") << 1;
    QTest::newRow("m3u listing itself under a new query") << QStringLiteral("/query.m3u") << QStringLiteral("/query") << 1;
    QTest::newRow("redirect to itself") << QStringLiteral("/loop") << QStringLiteral("/loop") << 1;
    QTest::newRow("redirect to a playlist listing the redirect") << QStringLiteral("/hop") << QStringLiteral("/hop") << 1;
    // The media page asks for 9999 plays: still no end of requests.
    QTest::newRow("m3u listing itself, played 9999 times") << QStringLiteral("/self.m3u") << QStringLiteral("/self") << 9999;
}

void TestMpvHostile::loopingAddressFails()
{
    // A few steps are followed from the address, then the player fails as
    // for an address that does not load, and asks for nothing more.
    QFETCH(QString, path);
    QFETCH(QString, counted);
    QFETCH(int, playCount);
    m_engine->setPlayCount(playCount);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QVERIFY(m_engine->load(m_server.address(path)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QVERIFY2(failed.first().at(0).toString().startsWith(QLatin1String("Could not play the stream: ")),
             qPrintable(failed.first().at(0).toString()));
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    QCOMPARE(loaded.count(), 0);
    const int requests = m_server.requests(counted);
    // The address and its steps (ten playlists at most, each open with no
    // more redirects than the steps left), then the answer read as a
    // metafile within as many steps.
    QVERIFY2(requests >= 2 && requests <= 3 * m_engine->policy().maxSteps, qPrintable(QString::number(requests)));
    playToEnd();
    QCOMPARE(m_server.requests(counted), requests);
    QCOMPARE(failed.count(), 1);
}

void TestMpvHostile::rtspRedirectLoopEnds()
{
    // An RTSP peer that redirects to itself for good: the core follows
    // such redirects without end, so the time limit of the load ends them.
    Peer peer;
    QVERIFY(peer.start(Peer::Answer::RtspRedirect));
    m_engine->setPolicy(shortLoads());
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(peer.address(QStringLiteral("rtsp"))));
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests() >= 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Could not play the stream: loading failed"));
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    const int requests = peer.requests();
    playToEnd();
    QCOMPARE(peer.requests(), requests);
}

void TestMpvHostile::playlistPlaysItsFirstEntry()
{
    // A playlist's first entry plays in the address's place; when it ends
    // the player stops, and the core does not go on to the next entry by
    // itself while the player says it stopped.
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/two.m3u"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), MpvEngine::State::Stopped, 20000);
    QCOMPARE(ended.last().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    playToEnd();
    QCOMPARE(m_server.requests(QStringLiteral("/media/") + m_clip), 1);
    QCOMPARE(loaded.count(), 2); // the first entry and the file played to its end
}

void TestMpvHostile::lyingEncodingFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("gzip over mp3") << QStringLiteral("/gzip.mp3");
    QTest::newRow("deflate over mp3") << QStringLiteral("/deflate.mp3");
}

void TestMpvHostile::lyingEncodingFails()
{
    // The core would read such a body in a loop for good; the load fails
    // with the usual message at its time limit instead.
    QFETCH(QString, path);
    m_engine->setPolicy(shortLoads());
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_server.address(path)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Could not play the stream: loading failed"));
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    // Read once as a metafile after the failure, as any failed address.
    QTRY_COMPARE(m_server.requests(path), 2);
    playToEnd();
    QCOMPARE(m_server.requests(path), 2);
}

void TestMpvHostile::lyingEncodingWritesNothing()
{
    // The core that played first is gone while another loads a body that
    // does not decode: the media library's complaints about it (hundreds
    // of thousands a second) go nowhere, not to standard error.
    auto first = std::make_unique<MpvEngine>(MpvEngine::VideoOutput::None);
    QVERIFY(first->start());
    auto second = std::make_unique<MpvEngine>(MpvEngine::VideoOutput::None);
    QVERIFY(second->start());
    m_engine.reset();
    first.reset();
    MpvEngine::waitForShutdowns();

    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(captured.handle(), STDERR_FILENO) >= 0);
    second->setPolicy(shortLoads());
    QSignalSpy failed(second.get(), &MpvEngine::playbackFailed);
    second->load(m_server.address(QStringLiteral("/gzip.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    second.reset();
    MpvEngine::waitForShutdowns();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(captured.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY2(!text.contains("inflate"), qPrintable(QStringLiteral("%1 bytes written, %2 times \"inflate\"")
                                                       .arg(text.size())
                                                       .arg(text.count("inflate"))));
}

void TestMpvHostile::deflatedMetafilePlays()
{
    // A metafile sent as raw deflate: the core fails on it, the metafile
    // reader decodes it, and what it lists plays.
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/deflated.asx"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
    QCOMPARE(m_engine->currentAddress(), m_server.address(QStringLiteral("/media/") + m_clip));
    QCOMPARE(failed.count(), 0);
}

void TestMpvHostile::silentPeerFails_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("rtsp") << QStringLiteral("rtsp");
    QTest::newRow("rtmp") << QStringLiteral("rtmp");
    QTest::newRow("mms") << QStringLiteral("mms");
    QTest::newRow("http") << QStringLiteral("http");
}

void TestMpvHostile::silentPeerFails()
{
    // A peer that takes the connection and says nothing: the same time
    // limit for every scheme, then the usual failure.
    QFETCH(QString, scheme);
    Peer peer;
    QVERIFY(peer.start(Peer::Answer::Nothing));
    m_engine->setPolicy(shortLoads());
    m_engine->setReadsMetafiles(false);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(peer.address(scheme)));
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Could not play the stream: loading failed"));
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
}

void TestMpvHostile::silentFirstRefGivesWay()
{
    // An entry whose first Ref is a silent rtsp peer: after the time limit
    // the next Ref plays.
    Peer peer;
    QVERIFY(peer.start(Peer::Answer::Nothing));
    m_engine->setPolicy(shortLoads());
    const QString clip = m_server.address(QStringLiteral("/media/") + m_clip);
    m_server.setMetafile(QStringLiteral("/asx/silent"), QStringLiteral("<asx><entry><ref href=\"%1\"/><ref href=\"%2\"/></entry></asx>")
                                                            .arg(peer.address(QStringLiteral("rtsp")), clip));
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/asx/silent"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
    QCOMPARE(m_engine->currentAddress(), clip);
    QVERIFY(peer.connections() >= 1);
    QCOMPARE(failed.count(), 0);
}

void TestMpvHostile::streamFollowsItsIntro()
{
    // An intro of known length, then the live stream, played "for good":
    // the stream is asked for after the intro, not after 9999 intros.
    m_server.setMetafile(QStringLiteral("/asx/station"),
                         QStringLiteral("<asx version=\"3.0\"><entry><ref href=\"%1\"/></entry><entry><ref href=\"%2\"/></entry></asx>")
                             .arg(m_server.address(QStringLiteral("/media/") + m_tone), m_server.address(QStringLiteral("/live"))));
    m_engine->setPlayCount(9999);
    QStringList played;
    connect(m_engine.get(), &MpvEngine::fileLoaded, this, [&] { played.append(m_engine->currentAddress()); });
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/asx/station"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(QStringLiteral("/live")) >= 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(played.size() >= 2, 20000);
    QCOMPARE(played.at(0), m_server.address(QStringLiteral("/media/") + m_tone));
    QCOMPARE(played.at(1), m_server.address(QStringLiteral("/live")));
}

void TestMpvHostile::listRepeatsAsAWhole()
{
    // The play count repeats the list: every entry once, in order, then the
    // list again.
    const QString first = m_server.address(QStringLiteral("/media/") + m_tone + QStringLiteral("?first"));
    const QString second = m_server.address(QStringLiteral("/media/") + m_clip + QStringLiteral("?second"));
    m_server.setMetafile(QStringLiteral("/asx/two"),
                         QStringLiteral("<asx><entry><ref href=\"%1\"/></entry><entry><ref href=\"%2\"/></entry></asx>").arg(first, second));
    m_engine->setPlayCount(2);
    QStringList played;
    connect(m_engine.get(), &MpvEngine::fileLoaded, this, [&] { played.append(m_engine->currentAddress()); });
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/asx/two"))));
    QTRY_COMPARE_WITH_TIMEOUT(played.size(), 4, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), MpvEngine::State::Stopped, 20000);
    QCOMPARE(played, (QStringList{first, second, first, second}));
    QCOMPARE(failed.count(), 0);
}

void TestMpvHostile::entryRefsShareOneTimeLimit()
{
    // A metafile whose EntryRefs never answer: reading them all takes one
    // time limit together, then the entry plays.
    MpvEngine::Policy policy;
    policy.metafileTimeLimitMs = 1500;
    m_engine->setPolicy(policy);
    QString text = QStringLiteral("<asx><entry><ref href=\"%1\"/></entry>").arg(m_server.address(QStringLiteral("/media/") + m_clip));
    for (int i = 1; i <= 7; ++i)
        text += QStringLiteral("<entryref href=\"/held/%1.asx\"/>").arg(i);
    m_server.setMetafile(QStringLiteral("/asx/refs"), text + QStringLiteral("</asx>"));
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QVERIFY(m_engine->load(m_server.address(QStringLiteral("/asx/refs"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(m_engine->currentAddress(), m_server.address(QStringLiteral("/media/") + m_clip));
    // One EntryRef was asked for at most: its read took the time left.
    QVERIFY2(m_server.requests(QStringLiteral("/held/")) <= 1, qPrintable(QString::number(m_server.requests(QStringLiteral("/held/")))));
}

QTEST_MAIN(TestMpvHostile)
#include "tst_mpv_hostile.moc"
