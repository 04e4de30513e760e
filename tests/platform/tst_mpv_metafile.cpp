// ASX metafiles: how their text is read (the sloppy forms Windows Media
// Player accepts), and the player given an address that answers with one,
// with real libmpv against HTTP servers on loopback (offscreen: the engine
// decodes without a picture).

#include "platform/AsxMetafile.h"
#include "platform/EmbeddedBrowser.h"
#include "platform/MpvEngine.h"
#include "platform/MpvWidget.h"
#include "tests/platform/TestMedia.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using Answers = QMap<QString, QString>;

// An HTTP server on loopback that answers each path with the text a test
// sets (404 for others) under the content type the test sets; /media/
// serves a directory. It logs every request with its user agent: the media
// engine says "libmpv" (and "NSPlayer" over mmsh), the program's own HTTP
// layer nothing. Requests for the held path that the engine did not send
// wait until the test releases them.
class AnswerServer
{
public:
    // One logged request: its path and the value of its User-Agent header, which the logger
    // records as empty when the request sends none.
    struct Request
    {
        QString path;
        QString agent;
        // An empty agent is taken as the program's own reader, because the engine's requests carry
        // an agent; any other client that sends no User-Agent is counted as the reader too.
        bool fromReader() const { return agent.isEmpty(); }
    };

    // The handlers and the listening thread capture this, so copying or assigning would leave them
    // bound to another object; both are deleted.
    AnswerServer() = default;
    AnswerServer(const AnswerServer &) = delete;
    AnswerServer &operator=(const AnswerServer &) = delete;
    // Releases first, so that no handler is still parked in its hold when the listening thread is
    // stopped and joined.
    ~AnswerServer()
    {
        release();
        // The thread is joinable only if start() got as far as launching it; after a failed start
        // there is nothing to stop.
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    // Mounts mediaDir under /media, installs the logger and a catch-all GET handler, binds a free
    // loopback port and runs the listening loop on a thread of its own. It returns false if the
    // directory cannot be mounted or no port is bound. url() and port() mean something only after
    // it succeeds.
    bool start(const QString &mediaDir)
    {
        if (!m_server.set_mount_point("/media", QDir(mediaDir).absolutePath().toStdString()))
            return false;
        // Runs for each request the server answers, /media files included, and takes the same
        // mutex as the handler, so log() never sees a half-added entry.
        m_server.set_logger([this](const httplib::Request &request, const httplib::Response &) {
            std::lock_guard lock(m_mutex);
            m_log.append({QString::fromStdString(request.path),
                          QString::fromStdString(request.get_header_value("User-Agent"))});
        });
        // The pattern ".*" matches every path, so any path outside /media gets either a set answer
        // or a 404.
        m_server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            const QString path = QString::fromStdString(request.path);
            std::unique_lock lock(m_mutex);
            // Only requests without a User-Agent for the held path wait. The engine's own requests
            // for that path pass straight through.
            if (path == m_heldPath && request.get_header_value("User-Agent").empty()) {
                ++m_waiting;
                // The predicate ends the wait once release() opens the gate. Otherwise the request
                // goes on after 30 seconds and is answered as usual, so a test that never releases
                // still finishes. m_waiting counts the requests parked here.
                m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
                --m_waiting;
            }
            // The lookup comes after the wait, so a held request gets whatever answers are set
            // when it goes on, not those set when it arrived.
            const auto found = m_answers.constFind(path);
            if (found == m_answers.constEnd()) {
                response.status = 404;
                return;
            }
            // The body is the UTF-8 stored by setAnswers, sent under the content type of the
            // latest setAnswers call.
            response.set_content(found.value().toStdString(), m_contentType.toStdString());
        });
        // Lets the system pick the port; a result of zero or below is treated as failure.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        // listen_after_bind blocks until stop(), so it needs its own thread and leaves the test's
        // thread free for the Qt event loop.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }

    // Replaces every answer and clears the log, so counts afterwards only see requests made after
    // this call. For example, setAnswers({}) makes every path outside /media answer 404.
    void setAnswers(const Answers &answers, const QString &contentType = QStringLiteral("text/plain"))
    {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
        for (auto it = answers.begin(); it != answers.end(); ++it)
            m_answers.insert(it.key(), it.value().toUtf8());
        m_contentType = contentType;
        m_log.clear();
    }
    // Only one path is held at a time, and a later call replaces it. Closing the gate affects
    // requests that arrive from now on.
    void hold(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        m_heldPath = path;
        m_open = false;
    }
    // The flag is set under the lock before the notify, so a waiter cannot check the predicate and
    // then sleep through the wake-up. The notify comes after the lock is dropped, so the woken
    // waiters do not block on the mutex straight away.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }
    // The number of reader requests parked right now. Tests poll it to learn that the reader has
    // reached the server.
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // Returns a copy taken under the lock, so callers can iterate over it while the server threads
    // keep logging.
    QList<Request> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // Requests for path; by the program's reader only, or by anyone.
    int count(const QString &path, bool readerOnly = false)
    {
        int n = 0;
        for (const Request &request : log()) {
            if (request.path == path && (!readerOnly || request.fromReader()))
                ++n;
        }
        return n;
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int port() const { return m_port; }

private:
    // m_mutex guards every field below it except the condition variable: answers, content type,
    // log, held path, gate and waiting count. The handler threads and the test thread share them.
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
    QMap<QString, QByteArray> m_answers;
    QString m_contentType = QStringLiteral("text/plain");
    QList<Request> m_log;
    QString m_heldPath;
    // The gate starts open and m_heldPath starts empty, so nothing is held until hold() is called.
    bool m_open = true;
    int m_waiting = 0;
};

// The items of a metafile as short texts: "entry a b" or "entryref c".
QStringList shown(const QList<Asx::Item> &items)
{
    QStringList result;
    for (const Asx::Item &item : items)
        result.append(item.entryRef.isEmpty() ? QStringLiteral("entry ") + item.refs.join(u' ')
                                              : QStringLiteral("entryref ") + item.entryRef);
    return result;
}

} // namespace

// The slots from recognisedByContent to readingLimits call the Asx functions directly. The ones
// after them drive a real MpvEngine against the two servers.
class TestMpvMetafile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recognisedByContent_data();
    void recognisedByContent();
    void sloppyForms_data();
    void sloppyForms();
    void boundedLists();
    void hrefs_data();
    void hrefs();
    void readingLimits_data();
    void readingLimits();

    void sloppyMetafilePlays_data();
    void sloppyMetafilePlays();
    void entryRefIsFollowed();
    void entriesPlayInOrder();
    void unplayableMetafileFails_data();
    void unplayableMetafileFails();
    void mmsInsideGoesOverHttp();
    void playingAddressCostsNothingMore();
    void stopOrNewAddressEndsTheReading_data();
    void stopOrNewAddressEndsTheReading();
    void pagePlaysWhatItsMetafileLists();
    void otherPlayersLeaveMetafilesAlone();

private:
    // The failure an engine that reads no metafiles reports for an address
    // of the media server.
    QString plainFailure(const QString &path);

    // Both servers mount this directory under /media, so the generated clip can be fetched from
    // either of them.
    QTemporaryDir m_dir;
    QString m_clip;
    // Separate servers keep the requests for metafiles and those for media in separate logs, so
    // each test can count them apart.
    AnswerServer m_site;  // the directory's server: metafiles
    AnswerServer m_media; // another server: the media
    // Made fresh in init() and destroyed in cleanup(), so no playback or reading carries over from
    // one test to the next.
    std::unique_ptr<MpvEngine> m_engine;
};

void TestMpvMetafile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_clip = TestMedia::makeWindowsMedia(m_dir.path(), 1.0);
    QVERIFY2(!m_clip.isEmpty(), "ffmpeg could not make the Windows Media clip");
    QVERIFY(m_site.start(m_dir.path()));
    QVERIFY(m_media.start(m_dir.path()));
    // Set once, before any engine is created, so no test engine plays to a real audio device.
    MpvEngine::setAudioOutput(QStringLiteral("null"));
}

void TestMpvMetafile::init()
{
    // Clearing the answers also clears both logs, so each test counts only its own requests.
    m_site.setAnswers({});
    m_media.setAnswers({});
    m_engine = std::make_unique<MpvEngine>(MpvEngine::VideoOutput::None);
    // Must be set before start(). plainFailure and otherPlayersLeaveMetafilesAlone use engines
    // that skip it.
    m_engine->setReadsMetafiles(true);
    QVERIFY2(m_engine->start(), qPrintable(m_engine->errorString()));
}

void TestMpvMetafile::cleanup()
{
    m_engine.reset();
    // Reopens any gate a test left closed, so later requests for that path are not held.
    m_site.release();
}

// A fresh engine that reads no metafiles loads the address from the media server and returns the
// first failure message it reports. The result is empty if that engine cannot start or reports
// nothing within 20 s, and callers reject an empty result.
QString TestMpvMetafile::plainFailure(const QString &path)
{
    MpvEngine engine(MpvEngine::VideoOutput::None);
    if (!engine.start())
        return QString();
    QSignalSpy failed(&engine, &MpvEngine::playbackFailed);
    engine.load(m_media.url(path));
    // wait() returns false when no new signal comes before the timeout. The spy may already hold a
    // failure emitted before the wait began, hence the isEmpty check.
    if (!failed.wait(20000) && failed.isEmpty())
        return QString();
    return failed.first().at(0).toString();
}

void TestMpvMetafile::recognisedByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("metafile");
    // Expected true only when the first element, after blanks, an XML declaration, comments or a
    // byte-order mark, is named asx in any case.
    QTest::newRow("lower case") << QByteArray("<asx version=\"3.0\"><entry/></asx>") << true;
    QTest::newRow("upper case, blanks first") << QByteArray(" \r\n\t<ASX VERSION=3.0>") << true;
    QTest::newRow("mixed case, bare") << QByteArray("<Asx>") << true;
    QTest::newRow("declaration and comments")
        << QByteArray("<?xml version=\"1.0\"?>\n<!-- a list -->\n<!-- <x> -->\n<asx>") << true;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf<asx>") << true;
    // The explicit length of 12 is needed because the bytes hold zeros that would otherwise end
    // the string early.
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0s\0x\0>\0", 12) << true;
    QTest::newRow("another element first") << QByteArray("<html><asx>") << false;
    // The name must end after "asx"; a longer name that begins with it is not accepted.
    QTest::newRow("longer name") << QByteArray("<asxlist>") << false;
    QTest::newRow("reference file") << QByteArray("[Reference]\r\nRef1=http://h/s\r\n") << false;
    // Text before the tag makes it no metafile, even though "<asx>" appears later.
    QTest::newRow("text") << QByteArray("not a list <asx>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("binary") << QByteArray("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8) << false;
}

void TestMpvMetafile::recognisedByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, metafile);
    // decode() turns raw bytes into text, coping with the byte-order marks and UTF-16 rows above,
    // and isMetafile() judges only that text.
    QCOMPARE(Asx::isMetafile(Asx::decode(bytes)), metafile);
}

void TestMpvMetafile::sloppyForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("well formed") << QStringLiteral("<asx version=\"3.0\"><entry><ref href=\"http://a/1\"/></entry></asx>")
                                 << QStringList{QStringLiteral("entry http://a/1")};
    QTest::newRow("names in any case")
        << QStringLiteral("<ASX><Entry><REF HREF=\"http://a/1\" /></ENTRY><eNtRy><Ref Href=\"http://b/2\"></Ref></entry></Asx>")
        << QStringList{QStringLiteral("entry http://a/1"), QStringLiteral("entry http://b/2")};
    QTest::newRow("bare ampersands") << QStringLiteral("<asx><title>Rock & Roll</title><entry><ref href=\"http://a/s?x=1&y=2\"/></entry></asx>")
                                     << QStringList{QStringLiteral("entry http://a/s?x=1&y=2")};
    // Named and numeric references are decoded: "&amp;" and "&#38;" give "&", and "&#x33;" gives
    // "3". An unknown name such as "&bogus;" is kept as written.
    QTest::newRow("references") << QStringLiteral("<asx><entry><ref href=\"http://a/s?x=1&amp;y=2&#38;z=&#x33;&bogus;\"/></entry></asx>")
                                << QStringList{QStringLiteral("entry http://a/s?x=1&y=2&z=3&bogus;")};
    QTest::newRow("single quotes, bare values, blanks around =")
        << QStringLiteral("<asx><entry><ref href='http://a/1'><ref href=http://b/2><ref href = \"http://c/3\" ></entry></asx>")
        << QStringList{QStringLiteral("entry http://a/1 http://b/2 http://c/3")};
    QTest::newRow("entries left open")
        << QStringLiteral("<asx><entry><ref href=\"http://a/1\"><entry><ref href=\"http://b/2\">")
        << QStringList{QStringLiteral("entry http://a/1"), QStringLiteral("entry http://b/2")};
    QTest::newRow("quote left open")
        << QStringLiteral("<asx><entry><ref href=\"http://a/1 /><ref href=\"http://b/2\"/></entry></asx>")
        << QStringList{QStringLiteral("entry http://a/1 http://b/2")};
    // A "<" inside an unclosed tag starts the next tag, so both refs land in the same entry.
    QTest::newRow("tag left open") << QStringLiteral("<asx><entry><ref href=\"http://a/1\"<ref href=\"http://b/2\"></entry>")
                                   << QStringList{QStringLiteral("entry http://a/1 http://b/2")};
    QTest::newRow("comments, declaration")
        << QStringLiteral("<?xml version=\"1.0\"?><!-- <entry><ref href=\"http://x/\"/></entry> --><asx><entry><!-- c --><ref href=\"http://a/1\"/></entry></asx>")
        << QStringList{QStringLiteral("entry http://a/1")};
    // EntryRefs keep their place among the entries, and their hrefs are not resolved at this
    // stage, so "last.asx" stays relative.
    QTest::newRow("entry references in order")
        << QStringLiteral("<asx><EntryRef href=\"http://a/more.asx\"/><entry><ref href=\"http://b/2\"/></entry><ENTRYREF HREF=\"last.asx\"></asx>")
        << QStringList{QStringLiteral("entryref http://a/more.asx"), QStringLiteral("entry http://b/2"),
                       QStringLiteral("entryref last.asx")};
    // A ref placed directly under asx becomes an entry of its own.
    QTest::newRow("ref outside an entry") << QStringLiteral("<asx><ref href=\"http://a/1\"/></asx>")
                                          << QStringList{QStringLiteral("entry http://a/1")};
    QTest::newRow("other addresses are not streams")
        << QStringLiteral("<asx><banner href=\"http://ad/x.gif\"/><moreinfo href=\"http://i/\"/><entry><logo href=\"http://l/\"/>"
                          "<ref href=\"http://a/1\"/></entry></asx>")
        << QStringList{QStringLiteral("entry http://a/1")};
    // Reading stops at </asx>; the entry after it is dropped.
    QTest::newRow("nothing after the end")
        << QStringLiteral("<asx><entry><ref href=\"http://a/1\"/></entry></asx><entry><ref href=\"http://b/2\"/></entry>")
        << QStringList{QStringLiteral("entry http://a/1")};
    QTest::newRow("empty entries and hrefs dropped")
        << QStringLiteral("<asx><entry></entry><entry/><entry><ref href=\"\"><ref></entry><entry><ref href=\" http://a/1 \"></entry></asx>")
        << QStringList{QStringLiteral("entry  http://a/1 ")};
    QTest::newRow("stray angle brackets") << QStringLiteral("<asx><title>a < b > c</title><entry><ref href=\"http://a/1\"/></entry></asx>")
                                          << QStringList{QStringLiteral("entry http://a/1")};
    QTest::newRow("cut short") << QStringLiteral("<asx><entry><ref href=\"http://a/1\"/><ref href=\"http://b")
                               << QStringList{QStringLiteral("entry http://a/1 http://b")};
}

void TestMpvMetafile::sloppyForms()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    // Every row also has to be recognised as a metafile, even the broken ones.
    QVERIFY(Asx::isMetafile(text));
    QCOMPARE(shown(Asx::items(text)), items);
}

void TestMpvMetafile::boundedLists()
{
    QString many = QStringLiteral("<asx>");
    // Three times the limit is offered, so the comparison shows the extra entries are cut rather
    // than refused as a whole.
    for (int i = 0; i < 3 * Asx::MAX_ITEMS; ++i)
        many += QStringLiteral("<entry><ref href=\"http://a/%1\"/></entry>").arg(i);
    QCOMPARE(Asx::items(many).size(), Asx::MAX_ITEMS);

    QString refs = QStringLiteral("<asx><entry>");
    for (int i = 0; i < 3 * Asx::MAX_REFS; ++i)
        refs += QStringLiteral("<ref href=\"http://a/%1\"/>").arg(i);
    const QList<Asx::Item> items = Asx::items(refs);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().refs.size(), Asx::MAX_REFS);
    // The first ref survives, which shows the earliest refs are kept and the later ones dropped.
    QCOMPARE(items.first().refs.first(), QStringLiteral("http://a/0"));
}

void TestMpvMetafile::hrefs_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("address");
    QTest::newRow("absolute") << QStringLiteral("http://other/a.wmv") << QStringLiteral("http://other/a.wmv");
    QTest::newRow("blanks around") << QStringLiteral("  https://other/a  ") << QStringLiteral("https://other/a");
    QTest::newRow("relative") << QStringLiteral("clip.wmv") << QStringLiteral("http://site/dir/clip.wmv");
    QTest::newRow("from the root") << QStringLiteral("/live/clip.wmv") << QStringLiteral("http://site/live/clip.wmv");
    // "../" from /dir/ climbs to the root, and the base's query does not carry over.
    QTest::newRow("up") << QStringLiteral("../up.wmv") << QStringLiteral("http://site/up.wmv");
    // A scheme-relative href takes http from the base.
    QTest::newRow("no scheme") << QStringLiteral("//other/clip.wmv") << QStringLiteral("http://other/clip.wmv");
    QTest::newRow("mms") << QStringLiteral("mms://wm.example/ch") << QStringLiteral("mms://wm.example/ch");
    // The scheme keeps the case it was written in; the check for it ignores case.
    QTest::newRow("mmsh, any case") << QStringLiteral("MMSH://wm.example/ch") << QStringLiteral("MMSH://wm.example/ch");
    QTest::newRow("rtsp") << QStringLiteral("rtsp://wm.example/ch") << QStringLiteral("rtsp://wm.example/ch");
    // Only http, https, mms, mmsh and rtsp addresses come through in these rows. File, local,
    // script, ftp and engine-specific addresses all come back empty.
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("file, upper case") << QStringLiteral("FILE:///etc/passwd") << QString();
    QTest::newRow("drive letter") << QStringLiteral("c:\\media\\a.wmv") << QString();
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://other/a.wmv") << QString();
    QTest::newRow("engine protocol") << QStringLiteral("av://lavfi:testsrc") << QString();
    // A control character anywhere in the address refuses it.
    QTest::newRow("control character") << QStringLiteral("http://other/a\x01.wmv") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestMpvMetafile::hrefs()
{
    QFETCH(QString, href);
    QFETCH(QString, address);
    QCOMPARE(Asx::resolve(href, QStringLiteral("http://site/dir/list.asx?x=1")), address);
}

void TestMpvMetafile::readingLimits_data()
{
    // A metafile with one entry and seven EntryRefs whose answers take
    // entryRefMs each (on the reading's clock) and are no metafiles; its
    // own read followed firstRedirects redirects.
    QTest::addColumn<int>("entryRefMs");
    // "reads" is the number of calls to the fetch function, the list's own call included. "steps"
    // is what Asx::read reports through its counter.
    QTest::addColumn<int>("firstRedirects");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("timeLimits"); // given to each read

    // Each read may take what the whole reading has left.
    QTest::newRow("EntryRefs that trickle") << 10000 << 0 << 2 << 2 << QList<int>{10000, 10000};
    // The list is given 10000 ms and moves the clock to 0. The first EntryRef is given 10000 and
    // moves it to 4000, the second 6000 and moves it to 8000, the third 2000, where it is cut off
    // at 10000.
    QTest::newRow("slow EntryRefs share the time")
        << 4000 << 0 << 4 << 4 << QList<int>{10000, 10000, 6000, 2000};
    // Each EntryRef takes 100 ms, so the limit falls by 100 per read. The list and all seven
    // EntryRefs are read, and the clock ends at 700.
    QTest::newRow("quick EntryRefs are all read") << 100 << 0 << 8 << 8
                                                  << QList<int>{10000, 10000, 9900, 9800, 9700, 9600, 9500, 9400};
    // Redirects count as steps, with the reads.
    // No read is begun in the last moments of the time.
    QTest::newRow("a few milliseconds left") << 9950 << 0 << 2 << 2 << QList<int>{10000, 10000};
    // The list's own read and its nine redirects make 10 steps, the whole allowance, so no
    // EntryRef is read.
    QTest::newRow("redirects use up the steps") << 100 << 9 << 1 << 10 << QList<int>{10000};
    // Four reads and six redirects make the 10 steps. The limits fall by 100 only from the third
    // read, because the list's read costs no time.
    QTest::newRow("redirects leave a few steps") << 100 << 6 << 4 << 10 << QList<int>{10000, 10000, 9900, 9800};
}

void TestMpvMetafile::readingLimits()
{
    QFETCH(int, entryRefMs);
    QFETCH(int, firstRedirects);
    QFETCH(int, reads);
    QFETCH(int, steps);
    QFETCH(QList<int>, timeLimits);

    // One playable entry followed by seven relative EntryRefs, more1 to more7, each resolved
    // against the list's address.
    QString text = QStringLiteral("<asx><entry><ref href=\"http://media/clip.wmv\"/></entry>");
    for (int i = 1; i <= 7; ++i)
        text += QStringLiteral("<entryref href=\"more%1.asx\"/>").arg(i);
    text += QStringLiteral("</asx>");
    qint64 now = 0;
    QList<int> given;
    QList<int> redirectLimits;
    // A fake fetch that records the limits of each read. The list's address returns the text and
    // reports firstRedirects. Any other address advances the clock by the smaller of entryRefMs
    // and its limit and returns nothing.
    const Asx::Fetch fetch = [&](const QString &address, std::stop_token, const Asx::FetchLimits &limits,
                                 int *redirects) -> std::optional<QByteArray> {
        given.append(limits.timeLimitMs);
        redirectLimits.append(limits.maxRedirects);
        if (address.endsWith(QLatin1String("/list.asx"))) {
            *redirects = firstRedirects;
            return text.toUtf8();
        }
        // Takes its time, at most the limit it was given.
        now += qMin(entryRefMs, limits.timeLimitMs);
        *redirects = 0;
        return std::nullopt;
    };
    // Starts at -1, so a read that never sets it fails the comparison.
    int taken = -1;
    const std::optional<Asx::Entries> entries = Asx::read(QStringLiteral("http://site/list.asx"), {}, fetch,
                                                          Asx::ReadLimits{10, 10000}, &taken, [&now] { return now; });
    QVERIFY(entries.has_value());
    // EntryRefs that yield nothing add no entries and do not sink the reading; the one real entry
    // remains.
    QCOMPARE(*entries, (Asx::Entries{{QStringLiteral("http://media/clip.wmv")}}));
    QCOMPARE(given.size(), reads);
    QCOMPARE(given, timeLimits);
    QCOMPARE(taken, steps);
    QVERIFY(now <= 10000);
    // Each read may follow the redirects of the steps it leaves.
    QCOMPARE(redirectLimits.first(), 9);
}

void TestMpvMetafile::sloppyMetafilePlays_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("contentType");
    // Extension and content type vary, some of them claiming media or a page, so playing relies
    // only on the body being a metafile.
    QTest::newRow("no extension, a page's type") << QStringLiteral("/radio") << QStringLiteral("text/html");
    QTest::newRow("media extension and type") << QStringLiteral("/live.wmv") << QStringLiteral("video/x-ms-wmv");
    QTest::newRow(".asx") << QStringLiteral("/list.asx") << QStringLiteral("video/x-ms-asf");
    QTest::newRow(".wax, no particular type") << QStringLiteral("/list.wax") << QStringLiteral("application/octet-stream");
}

void TestMpvMetafile::sloppyMetafilePlays()
{
    // Tags in mixed case, a bare "&" in the title, a first Ref that is dead
    // and a second to a Windows Media clip on another server.
    QFETCH(QString, path);
    QFETCH(QString, contentType);
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    m_site.setAnswers({{path, QStringLiteral("<ASX Version=\"3.0\">\r\n<TITLE>Rock & Roll Radio</TITLE>\r\n"
                                             "<entry><Title>Live</Title>\r\n<Ref HREF=\"%1\" />\r\n<REF href='%2'>\r\n"
                                             "</Entry>\r\n</asx>\r\n")
                                  .arg(m_site.url(QStringLiteral("/gone.wmv")), clip)}},
                      contentType);
    // The spies are set before load(), so no signal emitted early is missed.
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_site.url(path)));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(m_engine->state(), MpvEngine::State::Playing);
    // currentAddress() is the ref being played, while address() stays the address that was asked
    // for.
    QCOMPARE(m_engine->currentAddress(), clip);
    QCOMPARE(m_engine->address(), m_site.url(path));
    QCOMPARE(failed.count(), 0);
    // The dead address was tried first, by the engine; the metafile was
    // read once by the program.
    QTRY_VERIFY(m_site.count(QStringLiteral("/gone.wmv")) >= 1);
    QCOMPARE(m_site.count(QStringLiteral("/gone.wmv"), true), 0);
    // The reader's request is polled, since its log entry can appear only after the file has
    // loaded.
    QTRY_COMPARE(m_site.count(path, true), 1);
    QTRY_VERIFY(m_media.count(QStringLiteral("/media/") + m_clip) >= 1);
}

void TestMpvMetafile::entryRefIsFollowed()
{
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    // The relative EntryRef "inner/list.asx", resolved against /outer.asx, names /inner/list.asx
    // on the same server.
    m_site.setAnswers({{QStringLiteral("/outer.asx"), QStringLiteral("<asx version=\"3.0\"><EntryRef href=\"inner/list.asx\"/></asx>")},
                       {QStringLiteral("/inner/list.asx"),
                        QStringLiteral("<ASX><ENTRY><REF HREF=\"%1\"/></ENTRY></ASX>").arg(clip)}});
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QVERIFY(m_engine->load(m_site.url(QStringLiteral("/outer.asx"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(m_engine->currentAddress(), clip);
    QTRY_COMPARE(m_site.count(QStringLiteral("/outer.asx"), true), 1);
    QTRY_COMPARE(m_site.count(QStringLiteral("/inner/list.asx"), true), 1);
}

void TestMpvMetafile::entriesPlayInOrder()
{
    // Each entry plays to its end, then the next; an entry whose addresses
    // all fail is passed over.
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    // "?first" and "?last" point at the same clip but make the two entries distinguishable in
    // currentAddress(). "/gone" resolves to the site server, which answers 404.
    m_site.setAnswers({{QStringLiteral("/list"),
                        QStringLiteral("<asx><entry><ref href=\"%1?first\"/></entry><entry><ref href=\"/gone\"/></entry>"
                                       "<entry><ref href=\"%1?last\"/></entry></asx>")
                            .arg(clip)}});
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QStringList played;
    // Records the playing address at each load, in the order the entries played.
    connect(m_engine.get(), &MpvEngine::fileLoaded, this, [&] { played.append(m_engine->currentAddress()); });
    QVERIFY(m_engine->load(m_site.url(QStringLiteral("/list"))));
    // Two loads are expected, because the middle entry never loads.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), MpvEngine::State::Stopped, 20000);
    QCOMPARE(played, (QStringList{clip + QStringLiteral("?first"), clip + QStringLiteral("?last")}));
    QTRY_VERIFY(m_site.count(QStringLiteral("/gone")) >= 1);
    // Skipping the dead entry raised no playback failure.
    QCOMPARE(failed.count(), 0);
}

void TestMpvMetafile::unplayableMetafileFails_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("unread"); // paths the program never reads
    const QString ref = QStringLiteral("<entry><ref href=\"MEDIA\"/></entry>");

    // The entry sits at the start, and a comment of MAX_BYTES x's pushes the text past the limit.
    // The expected failure shows the oversized answer is refused as a whole, not read up to the
    // limit.
    QString large = QStringLiteral("<asx>") + ref + QStringLiteral("<!--");
    large += QString(Asx::MAX_BYTES, u'x') + QStringLiteral("--></asx>");
    QTest::newRow("over 64 KiB") << Answers{{QStringLiteral("/large.asx"), large}} << QStringLiteral("/large.asx") << QStringList{};

    // chain1 to chainMAX_DEPTH each name the next one. Only the file one level deeper holds the
    // entry, and it must never be requested.
    Answers chain;
    for (int i = 1; i <= Asx::MAX_DEPTH; ++i)
        chain.insert(QStringLiteral("/chain%1.asx").arg(i),
                     QStringLiteral("<asx><entryref href=\"chain%1.asx\"/></asx>").arg(i + 1));
    chain.insert(QStringLiteral("/chain%1.asx").arg(Asx::MAX_DEPTH + 1), QStringLiteral("<asx>") + ref + QStringLiteral("</asx>"));
    QTest::newRow("nested too deep") << chain << QStringLiteral("/chain1.asx")
                                     << QStringList{QStringLiteral("/chain%1.asx").arg(Asx::MAX_DEPTH + 1)};

    // /a and /c answer 404, and the second ref points at port 1 on loopback, so no ref in either
    // entry plays.
    QTest::newRow("every ref dead") << Answers{{QStringLiteral("/dead.asx"),
                                                QStringLiteral("<asx><entry><ref href=\"/a\"/><ref href=\"http://127.0.0.1:1/b\"/></entry>"
                                                               "<entry><ref href=\"/c\"/></entry></asx>")}}
                                    << QStringLiteral("/dead.asx") << QStringList{};
    // After resolve() nothing is left to play, and the file EntryRef is not followed.
    QTest::newRow("refused schemes only")
        << Answers{{QStringLiteral("/local.asx"),
                    QStringLiteral("<asx><entry><ref href=\"file:///etc/passwd\"/><ref href=\"javascript:alert(1)\"/>"
                                   "<ref href=\"ftp://127.0.0.1/x\"/></entry><entryref href=\"file:///tmp/x.asx\"/></asx>")}}
        << QStringLiteral("/local.asx") << QStringList{};
    // The same address is written in two ways; the per-path count below checks it is read at most
    // once.
    QTest::newRow("names itself") << Answers{{QStringLiteral("/loop.asx"), QStringLiteral("<asx><entryref href=\"loop.asx\"/>"
                                                                                          "<ENTRYREF HREF=\"/loop.asx\"/></asx>")}}
                                  << QStringLiteral("/loop.asx") << QStringList{};
    // Two metafiles name each other, so following them goes round in a circle.
    QTest::newRow("two naming each other")
        << Answers{{QStringLiteral("/ping.asx"), QStringLiteral("<asx><entryref href=\"pong.asx\"/></asx>")},
                   {QStringLiteral("/pong.asx"), QStringLiteral("<asx><entryref href=\"ping.asx\"/></asx>")}}
        << QStringLiteral("/ping.asx") << QStringList{};
    QTest::newRow("empty") << Answers{{QStringLiteral("/empty.asx"), QStringLiteral("<ASX version=\"3.0\"></ASX>")}}
                           << QStringLiteral("/empty.asx") << QStringList{};
    QTest::newRow("no metafile") << Answers{{QStringLiteral("/page"), QStringLiteral("<html><body>Radio</body></html>")}}
                                 << QStringLiteral("/page") << QStringList{};
    // No answer is set, so the server returns 404.
    QTest::newRow("not found") << Answers{} << QStringLiteral("/missing.asx") << QStringList{};
}

void TestMpvMetafile::unplayableMetafileFails()
{
    // Fails as a stream that does not load, with the same message; the
    // media it names past the limits is never asked for.
    QFETCH(Answers, answers);
    QFETCH(QString, start);
    QFETCH(QStringList, unread);
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    for (auto it = answers.begin(); it != answers.end(); ++it)
        it.value().replace(QStringLiteral("MEDIA"), clip);
    m_site.setAnswers(answers);
    m_media.setAnswers({{QStringLiteral("/plain"), QStringLiteral("<html><body>Radio</body></html>")}});
    // The same answer from a server that is no metafile's.
    const QString expected = plainFailure(start == QLatin1String("/missing.asx") ? QStringLiteral("/missing")
                                                                                 : QStringLiteral("/plain"));
    // The expected message comes from a 404 for the missing row and from an HTML page otherwise,
    // matching what each row's server sends back.
    QVERIFY(!expected.isEmpty());

    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QVERIFY(m_engine->load(m_site.url(start)));
    // The timeout is longer than elsewhere, leaving room for readings that make several requests.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    const QString message = failed.first().at(0).toString();
    QCOMPARE(message, expected);
    QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    // lastError() keeps the same message the signal carried.
    QCOMPARE(m_engine->lastError(), message);
    QCOMPARE(loaded.count(), 0);
    // The clip named past the limits was never requested, by the engine or by the reader.
    QCOMPARE(m_media.count(QStringLiteral("/media/") + m_clip), 0);
    // Every metafile was read at most once.
    for (auto it = answers.begin(); it != answers.end(); ++it)
        QVERIFY2(m_site.count(it.key(), true) <= 1, qPrintable(it.key()));
    for (const QString &path : unread)
        QCOMPARE(m_site.count(path), 0);
}

void TestMpvMetafile::mmsInsideGoesOverHttp()
{
    // An mms:// address inside is opened as mmsh://, streaming over HTTP.
    const QString mms = QStringLiteral("mms://127.0.0.1:%1/media/%2").arg(m_media.port()).arg(m_clip);
    m_site.setAnswers({{QStringLiteral("/mms.asx"), QStringLiteral("<asx><entry><ref href=\"%1\"/></entry></asx>").arg(mms)}});
    QVERIFY(m_engine->load(m_site.url(QStringLiteral("/mms.asx"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_media.count(QStringLiteral("/media/") + m_clip) >= 1, 20000);
    bool overMmsh = false;
    for (const AnswerServer::Request &request : m_media.log())
        overMmsh = overMmsh || request.agent.startsWith(QLatin1String("NSPlayer"));
    QVERIFY(overMmsh);
    QCOMPARE(m_engine->currentAddress(), mms);
}

void TestMpvMetafile::playingAddressCostsNothingMore()
{
    // An address that plays is never read by the program itself.
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    QVERIFY(m_engine->load(m_media.url(QStringLiteral("/media/") + m_clip)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    // Polled until the log has entries, so the loop below checks real requests.
    QTRY_VERIFY(!m_media.log().isEmpty());
    for (const AnswerServer::Request &request : m_media.log())
        QVERIFY2(!request.fromReader(), qPrintable(request.path));
}

void TestMpvMetafile::stopOrNewAddressEndsTheReading_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop") << true;
    QTest::newRow("new address") << false;
}

void TestMpvMetafile::stopOrNewAddressEndsTheReading()
{
    QFETCH(bool, stop);
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    m_site.setAnswers({{QStringLiteral("/held.asx"),
                        QStringLiteral("<asx><entry><ref href=\"%1\"/></entry></asx>")
                            .arg(m_media.url(QStringLiteral("/media/listed.wmv")))}});
    // Held before load(), so the reader's first request for the list parks at the server.
    m_site.hold(QStringLiteral("/held.asx"));
    QSignalSpy failed(m_engine.get(), &MpvEngine::playbackFailed);
    QSignalSpy loaded(m_engine.get(), &MpvEngine::fileLoaded);
    QVERIFY(m_engine->load(m_site.url(QStringLiteral("/held.asx"))));
    // A single parked request shows the reader has reached the server. The engine stays Loading
    // while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(m_site.waiting(), 1, 20000);
    QCOMPARE(m_engine->state(), MpvEngine::State::Loading);
    if (stop) {
        m_engine->stop();
        QCOMPARE(m_engine->state(), MpvEngine::State::Stopped);
    }
    // Something else plays to its end meanwhile: time enough for a reading
    // that went on to be heard of.
    QSignalSpy ended(m_engine.get(), &MpvEngine::endFile);
    // In the "new address" row this load is what interrupts the reading; in both rows the clip
    // plays next.
    QVERIFY(m_engine->load(clip));
    // Released only after the new load, so the list's answer arrives late. The address it lists
    // must never be requested.
    m_site.release();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().at(0).value<MpvEngine::EndReason>(), MpvEngine::EndReason::Eof);
    // Only the clip loaded; the late answer started no playback and raised no failure.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(m_engine->currentAddress(), clip);
    QCOMPARE(m_media.count(QStringLiteral("/media/listed.wmv")), 0);
    QCOMPARE(failed.count(), 0);
}

void TestMpvMetafile::pagePlaysWhatItsMetafileLists()
{
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    // The answer has an unquoted Version and an unclosed Ref, served as video/x-ms-asf.
    m_site.setAnswers({{QStringLiteral("/channel"), QStringLiteral("<Asx Version=3><Entry><Ref href=\"%1\"></Entry></Asx>").arg(clip)}},
                      QStringLiteral("video/x-ms-asf"));
    EmbeddedBrowser browser;
    browser.resize(320, 240);
    QSignalSpy failed(&browser, &EmbeddedBrowser::playbackFailed);
    QVERIFY(browser.setText(QStringLiteral("<html><body><object id=\"Player\" classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">"
                                           "<param name=\"url\" value=\"%1\"></object></body></html>")
                                .arg(m_site.url(QStringLiteral("/channel")))));
    // A non-null player video means the object element became an embedded player.
    QVERIFY(browser.playerVideo());
    MpvEngine *engine = browser.playerVideo()->engine();
    // The engine reaches Playing on the clip, which it can only do by reading the metafile the
    // page names.
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), MpvEngine::State::Playing, 20000);
    QCOMPARE(engine->currentAddress(), clip);
    QCOMPARE(failed.count(), 0);
}

void TestMpvMetafile::otherPlayersLeaveMetafilesAlone()
{
    // An engine not asked to read metafiles fails on one as before, without
    // a request of its own.
    const QString clip = m_media.url(QStringLiteral("/media/") + m_clip);
    m_site.setAnswers({{QStringLiteral("/list.asx"), QStringLiteral("<asx><entry><ref href=\"%1\"/></entry></asx>").arg(clip)}});
    // This engine never calls setReadsMetafiles(true).
    MpvEngine engine(MpvEngine::VideoOutput::None);
    QVERIFY(engine.start());
    QSignalSpy failed(&engine, &MpvEngine::playbackFailed);
    QVERIFY(engine.load(m_site.url(QStringLiteral("/list.asx"))));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    // The program's reader made no request; the engine's own attempt is the only one in the log.
    QCOMPARE(m_site.count(QStringLiteral("/list.asx"), true), 0);
    QCOMPARE(m_media.count(QStringLiteral("/media/") + m_clip), 0);
}

QTEST_MAIN(TestMpvMetafile)
#include "tst_mpv_metafile.moc"
