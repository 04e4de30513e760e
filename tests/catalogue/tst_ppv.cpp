/*
 * Tests the pay-per-view catalogue: PPVView and PPVFetcher are run against a local reference
 * service that serves a catalogue of Entry elements and an inventory of Purchased rentals. init
 * gives each test its own temporary directory, default options, a three-movie catalogue and a
 * service with no switches, recorded requests or rentals, so request counts start at zero. The
 * tests treat reload as the only call that downloads. getActiveStreams, getAllStreams and searches
 * only read the list held from the last good document, and failures, size refusals and stop
 * requests leave that list in place. Two tests use HeldServer and extra threads to check behaviour
 * while a download is still running.
 */
#include "catalogue/IcecastFetcher.h"
#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/PPVFetcher.h"
#include "catalogue/PPVView.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <stop_token>
#include <thread>

using RefService::PpvMovie;

namespace {
// Bitrate is 700 plus the id so each movie's bitrate is distinct, e.g. id 2 gives 702. The default
// length is 5400.
PpvMovie movie(int id, const QString &name, bool adult = false, int length = 5400)
{
    PpvMovie m;
    m.id = id;
    m.name = name;
    m.bitrate = 700 + id;
    m.category = QStringLiteral("Drama");
    m.length = length;
    m.adult = adult;
    return m;
}

// The catalog and inventory pieces are spliced in raw, so callers can pass odd or malformed
// fragments straight to the parser.
QByteArray ppvXml(const QByteArray &catalog, const QByteArray &inventory)
{
    return "<?xml version=\"1.0\"?>\n<PPVResponse><PPV><Catalog>" + catalog + "</Catalog><Inventory>" + inventory
           + "</Inventory></PPV></PPVResponse>\n";
}

// Every value is inserted unescaped, so texts like "TRUE", "yes", "fast" or " 5 " reach the parser
// exactly as written.
QByteArray entryXml(const QByteArray &id, const QByteArray &adult, const QByteArray &name, const QByteArray &bitrate = "500",
                    const QByteArray &length = "60")
{
    return "<Entry id=\"" + id + "\" adult=\"" + adult + "\"><Name>" + name + "</Name><Bitrate>" + bitrate
           + "</Bitrate><Category>Film</Category><Length>" + length + "</Length></Entry>";
}

QByteArray purchased(const QByteArray &videoId, const QByteArray &timeLeft)
{
    return "<Purchased videoid=\"" + videoId + "\" timeleft=\"" + timeLeft + "\"/>";
}

// Keeps the rows' order, so comparing the result against a list also checks the sorting.
QList<int> ids(const std::vector<StreamInfoPtr> &rows)
{
    QList<int> out;
    for (const auto &s : rows)
        out.append(s->getId());
    return out;
}

// Returns null when no row has the id, or when that row is not a PPVStreamInfo and the dynamic
// cast fails.
PPVStreamInfoPtr findMovie(const std::vector<StreamInfoPtr> &rows, int id)
{
    for (const auto &s : rows)
        if (s->getId() == id)
            return std::dynamic_pointer_cast<PPVStreamInfo>(s);
    return nullptr;
}

} // namespace

class TestPpv : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReferenceService> m_service;
    // Each test works in a directory of its own: the account key is written
    // to "options.xml" there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory before init, restored in cleanup.
    QString m_oldCurrent;

private slots:
    void initTestCase()
    {
        m_service = quietService();
        QVERIFY(m_service->start());
        // Points the catalogue host at the reference service, so the requests the tests count and
        // steer reach m_service.
        qputenv("QUORVANTEL_CATALOGUE_HOST", m_service->hostPort().toUtf8());
    }
    void cleanupTestCase() { m_service.reset(); }
    void init()
    {
        m_oldCurrent = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The current directory is switched before options are reset, so anything written to
        // "options.xml" lands in this test's directory.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        Options::resetToDefaults();
        m_service->clearSwitches();
        m_service->clearRequests();
        m_service->clearRentals();
        m_service->setPpvDocument(QByteArray());
        // Catalogue order is 3, 1, 2, while case-insensitive name order ("alpha", "Beta", "Gamma")
        // is 1, 2, 3. This lets tests tell the raw list from the sorted one.
        m_service->setPpvMovies({movie(3, "Gamma"), movie(1, "alpha"), movie(2, "Beta", false, 90000)});
    }
    void cleanup()
    {
        Options::resetToDefaults();
        QDir::setCurrent(m_oldCurrent);
        // The old directory is made current again before the temporary one is removed, so the
        // removed directory is not the current one.
        m_dir.reset();
    }

    void records()
    {
        Options::setSerial("KEY-1");
        // 93784 seconds is 1 day plus 2 h 3 min 4 s (86400 + 7200 + 180 + 4), which getTimeLeft is
        // expected to show as "Dager: 1--02:03:04".
        m_service->setGlobalRental(2, 93784);
        PPVView view;
        // Before any download, the PPV view is expected to give no categories, countries or
        // languages.
        QVERIFY(view.getCategories().empty() && view.getCountries().empty() && view.getLanguages().empty());
        QVERIFY(view.reload());
        const auto rows = view.getActiveStreams();
        QCOMPARE(ids(rows), (QList<int>{1, 2, 3})); // by name, ignoring case
        const auto beta = findMovie(rows, 2);
        QVERIFY(beta);
        QCOMPARE(beta->getName(), "Beta");
        QCOMPARE(beta->getBitrate(), 702);
        QCOMPARE(beta->getCategory(), "Drama");
        QCOMPARE(beta->getLengthInt(), 90000);
        // 90000 seconds is 25 hours, yet the expected text is "01:00:00": the length text is
        // expected to show only the time within the day.
        QCOMPARE(beta->getLength(), "01:00:00");
        QCOMPARE(beta->getTimeLeftInt(), 93784);
        QCOMPARE(beta->getTimeLeft(), "Dager: 1--02:03:04");
        QCOMPARE(beta->getUrl(), Options::getPpvMovieUrl(2));
        QVERIFY(beta->getUrl().endsWith("/ppvshow.php?serial=KEY-1&videoid=2"));
        QCOMPARE(beta->getFormat(), "WMP");
        QCOMPARE(beta->getType(), "PPV");
        QVERIFY(!beta->getAdult());
        // Movie 1 has no rental, so its time-left text must equal the zero text.
        QCOMPARE(findMovie(rows, 1)->getTimeLeft(), findMovie(rows, 1)->getZeroTimeLeft());
        // Typed rows are the same records.
        const auto typed = view.getActivePpvStreams();
        QCOMPARE(typed.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            QCOMPARE(static_cast<StreamInfo *>(typed[i].get()), rows[i].get());
        const auto request = m_service->requests("/getppv.php").front();
        QCOMPARE(request.query, QByteArray("serial=KEY-1"));
        // The request must carry the serial set through Options and accept a compressed reply.
        QCOMPARE(request.headers.value("accept-encoding"), "gzip, deflate");
    }

    // Every coding the catalogue may come in is decoded.
    void codings_data() { addCodingRows(); }
    void codings()
    {
        QFETCH(RefService::Encoding, encoding);
        m_service->setPpvEncoding(encoding);
        PPVView view;
        const bool loaded = view.reload() != nullptr;
        // The encoding is put back before QVERIFY, because a failing check returns early and init
        // does not reset the encoding.
        m_service->setPpvEncoding(RefService::Encoding::Gzip);
        QVERIFY(loaded);
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
    }

    void rentalTimes_data()
    {
        QTest::addColumn<QByteArray>("inventory");
        QTest::addColumn<int>("expected");
        // Several rentals of one videoid keep the later one, even when it is smaller. A negative
        // time counts as none. A non-numeric time or one past 32 bits is skipped, which leaves an
        // earlier value or zero.
        QTest::newRow("later wins") << purchased("5", "100") + purchased("5", "200") << 200;
        QTest::newRow("later wins, smaller") << purchased("5", "200") + purchased("5", "100") << 100;
        QTest::newRow("negative is no time left") << purchased("5", "-30") << 0;
        QTest::newRow("not a number ignored") << purchased("5", "300") + purchased("5", "12x") << 300;
        QTest::newRow("beyond 32 bits ignored") << purchased("5", "9999999999") << 0;
        QTest::newRow("other movie") << purchased("6", "300") << 0;
        QTest::newRow("videoid not a number") << purchased("five", "300") << 0;
        QTest::newRow("no rental") << QByteArray() << 0;
    }
    void rentalTimes()
    {
        QFETCH(QByteArray, inventory);
        QFETCH(int, expected);
        // Movie 6 exists so that the "other movie" row has something its rental can match instead
        // of movie 5.
        m_service->setPpvDocument(ppvXml(entryXml("5", "false", "Five") + entryXml("6", "false", "Six"), inventory));
        PPVView view;
        view.reload();
        const auto five = findMovie(view.getActiveStreams(), 5);
        QVERIFY(five);
        QCOMPARE(five->getTimeLeftInt(), expected);
    }

    void adultMovies()
    {
        // Only "TRUE" marks a movie adult here; "yes" does not. The rentals give the hidden adult
        // movie a time to check once it is shown.
        m_service->setPpvDocument(ppvXml(entryXml("1", "false", "Plain") + entryXml("2", "TRUE", "Adult")
                                             + entryXml("3", "yes", "Not adult"),
                                         purchased("2", "500") + purchased("1", "10")));
        PPVView view;
        view.reload();
        auto rows = view.getActiveStreams();
        // With adults hidden, the name order is "Not adult" (3) before "Plain" (1).
        QCOMPARE(ids(rows), (QList<int>{3, 1}));
        QVERIFY(!findMovie(rows, 2));
        view.setAdultVisible(true);
        // Takes effect at the next download, not before.
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{3, 1}));
        view.reload();
        rows = view.getActiveStreams();
        // Once adults are visible, "Adult" (2) sorts first.
        QCOMPARE(ids(rows), (QList<int>{2, 3, 1}));
        QVERIFY(findMovie(rows, 2)->getAdult());
        QCOMPARE(findMovie(rows, 2)->getTimeLeftInt(), 500);
        // One request per reload: setAdultVisible does not download by itself.
        QCOMPARE(m_service->requestCount("/getppv.php"), 2);
    }

    void rentedList()
    {
        PPVView view;
        auto a = std::make_shared<PPVStreamInfo>();
        a->setId(7);
        a->setTimeLeft(100);
        auto b = std::make_shared<PPVStreamInfo>();
        b->setId(7);
        auto c = std::make_shared<PPVStreamInfo>();
        c->setId(3);
        // a and b share id 7, and only the first one added is expected to stay. The nullptr is
        // expected to be ignored.
        view.addActive(a);
        view.addActive(b);
        view.addActive(c);
        view.addActive(nullptr);
        // A plain StreamInfo is not a movie and must not enter the PPV list. Adding a again
        // through addActiveStream must not give a second copy.
        view.addActiveStream(std::make_shared<StreamInfo>()); // not a movie
        view.addActiveStream(a);
        const auto active = view.getPpvActive();
        QCOMPARE(active.size(), std::size_t(2));
        QCOMPARE(active[0].get(), a.get());
        QCOMPARE(active[1].get(), c.get());
        view.clearPpvActive();
        QVERIFY(view.getPpvActive().empty());
        // Building the active list by hand never contacts the server.
        QCOMPARE(m_service->requestCount("/getppv.php"), 0);
    }

    void reloadDownloadsAgain()
    {
        PPVView view;
        view.reload();
        const auto first = view.getActiveStreams();
        QCOMPARE(first.size(), std::size_t(3));
        const auto again = view.getActiveStreams();
        // The second call must return the same record objects, not fresh copies or a new download.
        QCOMPARE(again.front().get(), first.front().get());
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);
        m_service->setPpvMovies({movie(9, "New")});
        view.reload();
        QCOMPARE(ids(view.getActiveStreams()), QList<int>{9});
        QCOMPARE(m_service->requestCount("/getppv.php"), 2);
        QCOMPARE(ids(view.getActiveStreams()), QList<int>{9});
        // Reading after the second reload still adds no request: only reload downloads.
        QCOMPARE(m_service->requestCount("/getppv.php"), 2);
    }

    void searchByName()
    {
        m_service->setPpvMovies({movie(1, "Rock Movie"), movie(2, "Drama Queen"), movie(3, "Jazz")});
        PPVView view;
        view.reload();
        view.searchForString("drama"); // every category is "Drama": names only
        QCOMPARE(ids(view.getActiveStreams()), QList<int>{2});
        view.searchForString("");
        // An empty search shows every movie again, sorted by name: "Drama Queen" (2), "Jazz" (3),
        // "Rock Movie" (1).
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{2, 3, 1}));
        view.selectSorter(StreamsView::SORT_NAME, false);
        // Passing false to selectSorter reverses the name order.
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 3, 2}));
    }

    void failureKeepsList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Rows with status 0 make the service send the body. The others make it answer with that
        // HTTP status.
        QTest::newRow("not well-formed") << QByteArray("<PPVResponse><PPV><Catalog></PPV>") << 0;
        QTest::newRow("no PPV element") << QByteArray("<error>database down</error>") << 0;
        QTest::newRow("html page") << QByteArray("<html><body>Server error<br></body></html>") << 0;
        QTest::newRow("empty body") << QByteArray("") << 0;
        QTest::newRow("server error") << QByteArray() << 500;
        QTest::newRow("not found") << QByteArray() << 404;
    }
    void failureKeepsList()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        PPVView view;
        view.reload();
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
        if (status)
            m_service->setStatus("/getppv.php", status);
        else
            m_service->setReply("/getppv.php", body);
        // Not reported: no output, no failure; the list of the last good
        // document stays.
        QTest::failOnWarning(QRegularExpression(".*"));
        // Even after a failure, reload returns the held list in catalogue order, while
        // getActiveStreams gives it sorted.
        QCOMPARE(ids(*view.reload()), (QList<int>{3, 1, 2}));
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
        // The failed attempt still counts as a request: the first good load plus the failed one
        // make 2.
        QCOMPARE(m_service->requestCount("/getppv.php"), 2);

        // Without any good document the view stays empty, and every reload
        // tries again.
        PPVView fresh;
        QVERIFY(!fresh.reload());
        QVERIFY(fresh.getActiveStreams().empty());
        QVERIFY(!fresh.reload());
        QVERIFY(fresh.getActiveStreams().empty());
        QVERIFY(!fresh.getAllStreams());
        // 4 requests: two from the first view, plus two failed ones from the fresh view.
        QCOMPARE(m_service->requestCount("/getppv.php"), 4);
        // Lifting the forced reply lets the fresh view's next reload succeed.
        m_service->clearSwitches();
        fresh.reload();
        QCOMPARE(ids(fresh.getActiveStreams()), (QList<int>{1, 2, 3}));
    }

    void fetcherFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        // Body problems are expected as ParseError and an HTTP error status as ConnectError.
        QTest::newRow("not well-formed") << QByteArray("<a><b></a>") << 0 << "ParseError";
        QTest::newRow("no PPV element") << QByteArray("<PPVResponse/>") << 0 << "ParseError";
        QTest::newRow("server error") << QByteArray() << 503 << "ConnectError";
    }
    void fetcherFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, key);
        PPVFetcher fetcher;
        // Before any fetch, the stream list is an empty optional.
        QVERIFY(!fetcher.getStreamList().has_value());
        // This fetch succeeds, so the failing one after it can show that the three-movie list
        // survives.
        fetcher.openURL(Options::getPpvUrlFetch());
        if (status)
            m_service->setStatus("/getppv.php", status);
        else
            m_service->setReply("/getppv.php", body);
        try {
            fetcher.openURL(Options::getPpvUrlFetch());
            QFAIL("no failure");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg(key));
        }
        QCOMPARE(fetcher.getStreamList()->size(), std::size_t(3));
        // An unusable address only logs a warning containing "not valid". The call sits outside
        // the try, so it must not throw, and the list stays.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not valid"));
        fetcher.openURL("no address");
        QCOMPARE(fetcher.getStreamList()->size(), std::size_t(3));
    }

    void incompleteDocument()
    {
        // Ids "x" and "" are expected to be dropped, " 5 " to be read as 5 and "-6" to be kept.
        // Non-numeric bitrate and length become 0, and a time left of -1 becomes 0.
        m_service->setPpvDocument(ppvXml(entryXml("x", "false", "Bad id") + entryXml("", "false", "No id")
                                             + entryXml("4", "false", "Odd numbers", "fast", "long")
                                             + "<Entry id=\" 5 \"><Category>Only</Category></Entry>"
                                             + entryXml("-6", "false", "Negative id"),
                                         purchased("4", "-1") + "<Purchased videoid=\"5\"/>" + purchased("-6", "77")));
        PPVView view;
        const auto rows = view.reload();
        // reload returns the very list that getAllStreams then holds.
        QCOMPARE(view.getAllStreams().get(), rows.get());
        QCOMPARE(ids(*rows), (QList<int>{4, 5, -6}));
        const auto odd = std::static_pointer_cast<PPVStreamInfo>(rows->at(0));
        QCOMPARE(odd->getBitrate(), 0);
        QCOMPARE(odd->getLengthInt(), 0);
        QCOMPARE(odd->getTimeLeftInt(), 0);
        const auto only = std::static_pointer_cast<PPVStreamInfo>(rows->at(1));
        QCOMPARE(only->getName(), "");
        QCOMPARE(only->getCategory(), "Only");
        QVERIFY(!only->getAdult());
        QCOMPARE(std::static_pointer_cast<PPVStreamInfo>(rows->at(2))->getTimeLeftInt(), 77);

        // A PPV element with no Catalog gives an empty but non-null list. The root element's name
        // ("r") does not matter.
        m_service->setPpvDocument("<r><PPV><Inventory>" + purchased("1", "5") + "</Inventory></PPV></r>");
        view.reload();
        QVERIFY(view.getActiveStreams().empty());
        QVERIFY(view.getAllStreams());
        m_service->setPpvDocument("<r><PPV><Catalog>" + entryXml("8", "false", "Eight") + "</Catalog></PPV></r>");
        view.reload();
        QCOMPARE(ids(view.getActiveStreams()), QList<int>{8});
    }

    void requestDuringDownload()
    {
        // The first reload is answered at once. The test then waits until a second request arrives
        // and holds it until release.
        HeldServer server("/getppv.php", ppvXml(entryXml("1", "false", "Only"), QByteArray()), 2);
        qputenv("QUORVANTEL_CATALOGUE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        PPVView view;
        view.reload(); // answered at once
        const auto first = view.getActiveStreams();
        std::vector<StreamInfoPtr> workerRows;
        std::thread worker([&] {
            view.reload();
            workerRows = view.getActiveStreams();
        });
        // Waits until the worker's request has reached the server, so the read below happens while
        // that download is still open.
        const bool arrived = server.waitForRequests(2);
        // The download runs: another thread is not held up and gets the list
        // held until then.
        const auto during = view.getActiveStreams();
        // The download is released and the thread joined before any check. A failing QVERIFY
        // returns early, and destroying a joinable std::thread calls std::terminate. The host
        // variable is restored for the tests that follow.
        server.release();
        worker.join();
        qputenv("QUORVANTEL_CATALOGUE_HOST", m_service->hostPort().toUtf8());
        QVERIFY(arrived);
        QCOMPARE(ids(first), QList<int>{1});
        QCOMPARE(ids(during), QList<int>{1});
        QCOMPARE(during.front().get(), first.front().get());
        QCOMPARE(ids(workerRows), QList<int>{1});
        // The worker's reload built new record objects from its own download.
        QVERIFY(workerRows.front().get() != first.front().get());
    }

    void requestsNeverDownload()
    {
        PPVView view;
        // Nothing loaded yet: no rows, and no request reaches the server.
        QVERIFY(view.getActiveStreams().empty());
        QVERIFY(!view.getAllStreams());
        view.searchForString("a");
        QVERIFY(view.getActiveStreams().empty());
        QCOMPARE(m_service->requestCount("/getppv.php"), 0);

        // reload downloads and publishes; requests give its records.
        view.searchForString(QString());
        const auto loaded = view.reload();
        QVERIFY(loaded);
        QCOMPARE(ids(*loaded), (QList<int>{3, 1, 2})); // catalogue order
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);
        auto rows = view.getActiveStreams();
        QCOMPARE(ids(rows), (QList<int>{1, 2, 3}));
        // loaded->at(1) is movie 1 ("alpha"), which sorts first, so the sorted rows hold the same
        // objects as the loaded list.
        QCOMPARE(rows.front().get(), loaded->at(1).get());

        // A changed catalogue on the server: the held list stays, the next
        // request does not download.
        m_service->setPpvMovies({movie(9, "New")});
        rows = view.getActiveStreams();
        QCOMPARE(ids(rows), (QList<int>{1, 2, 3}));
        QCOMPARE(rows.front().get(), loaded->at(1).get());
        QCOMPARE(view.getAllStreams().get(), loaded.get());
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);

        // Only reload brings the new catalogue, with the adult switch set
        // since.
        m_service->setPpvMovies({movie(9, "New"), movie(8, "Adult", true)});
        view.setAdultVisible(true);
        // The adult switch set earlier takes effect with this download. "Adult" (8) sorts before
        // "New" (9).
        QCOMPARE(ids(*view.reload()), (QList<int>{9, 8}));
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{8, 9}));
        QCOMPARE(m_service->requestCount("/getppv.php"), 2);
    }

    void failedReload_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << QByteArray() << 500;
        QTest::newRow("not well-formed") << QByteArray("<PPVResponse><PPV>") << 0;
    }
    void failedReload()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        auto fail = [&] {
            if (status)
                m_service->setStatus("/getppv.php", status);
            else
                m_service->setReply("/getppv.php", body);
        };
        fail();
        PPVView view;
        // Any logged warning fails the test: a failed reload must stay silent.
        QTest::failOnWarning(QRegularExpression(".*"));
        QVERIFY(!view.reload());
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);
        // No download ever succeeded: still the requests do not try again.
        for (const char *text : {"", "G", "Ga", "Gam"}) {
            view.searchForString(text);
            QVERIFY(view.getActiveStreams().empty());
        }
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);

        m_service->clearSwitches();
        view.searchForString(QString());
        QVERIFY(view.getActiveStreams().empty());
        // Lifting the failure alone does not fetch; the list only fills on the reload that
        // follows.
        QCOMPARE(m_service->requestCount("/getppv.php"), 1);
        QCOMPARE(ids(*view.reload()), (QList<int>{3, 1, 2}));
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));

        // A later failure keeps the list of the last good document.
        fail();
        QCOMPARE(ids(*view.reload()), (QList<int>{3, 1, 2}));
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
        // Three requests in all: the first failure, the success and the second failure.
        QCOMPARE(m_service->requestCount("/getppv.php"), 3);
    }

    void reloadAfterRunningDownload()
    {
        HeldServer server("/getppv.php", ppvXml(entryXml("1", "false", "Only"), QByteArray()), 2);
        qputenv("QUORVANTEL_CATALOGUE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        PPVView view;
        view.reload();
        // The requester's download is the second request, which the server holds.
        std::thread requester([&] { view.reload(); });
        const bool arrived = server.waitForRequests(2);
        // A reload while another reload's download runs does not take that
        // download's list for its own: it downloads once that one is done.
        std::shared_ptr<const StreamList> reloaded;
        // waitUntilBlocked checks that this second reload waits for the running download instead
        // of returning at once.
        WatchedThread reloader([&] { reloaded = view.reload(); });
        const bool waited = reloader.waitUntilBlocked();
        server.release();
        requester.join();
        reloader.join();
        qputenv("QUORVANTEL_CATALOGUE_HOST", m_service->hostPort().toUtf8());
        QVERIFY(arrived);
        QVERIFY(waited);
        // Three requests: the first reload, the requester's and the reloader's own download after
        // the held one ends.
        QCOMPARE(server.requests(), 3);
        QVERIFY(reloaded);
        QCOMPARE(ids(*reloaded), QList<int>{1});
        QCOMPARE(view.getAllStreams().get(), reloaded.get());
    }
    // A list too large to hold (past the limit of its decoded size, of its
    // object model or of its movies) is refused with its own
    // message, once; the list of the last good document stays.
    void tooLargeListIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray one = entryXml("7", "false", "Seven");
        QTest::newRow("document past its size")
            << ppvXml(one + "<!--" + QByteArray(int(FeedText::MAX_DOCUMENT_BYTES), 'c') + "-->", QByteArray());
        // About 600,000 empty elements in a body of 2.4 MB.
        QTest::newRow("too many elements") << "<Root><PPV>" + QByteArray("<a/>").repeated(600000) + "</PPV></Root>";
        // MAX_RECORDS + 1 entries, one past the limit. Repeating one id shows that duplicates
        // still count.
        QTest::newRow("too many movies")
            << ppvXml(QByteArray("<Entry id=\"1\"/>").repeated(int(FeedText::MAX_RECORDS) + 1), QByteArray());
        // Adult movies count too: they are listed once adult content is shown.
        QTest::newRow("too many adult movies")
            << ppvXml(QByteArray("<Entry id=\"1\" adult=\"true\"/>").repeated(int(FeedText::MAX_RECORDS) + 1),
                      QByteArray());
    }
    void tooLargeListIsRefused()
    {
        QFETCH(QByteArray, body);
        PPVView view;
        view.reload();
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
        // A good load leaves no refusal to take.
        QVERIFY(!view.takeRefusal());

        m_service->setPpvDocument(body);
        QCOMPARE(ids(*view.reload()), (QList<int>{3, 1, 2}));
        QCOMPARE(ids(view.getActiveStreams()), (QList<int>{1, 2, 3}));
        const std::optional<TulException> refusal = view.takeRefusal();
        QVERIFY(refusal);
        QCOMPARE(refusal->getMsg(), LangMsg::getMsg("PPV_TOO_LARGE"));
        // takeRefusal hands the refusal over only once; a second call finds none.
        QVERIFY(!view.takeRefusal());

        PPVFetcher fetcher;
        QCOMPARE(failureKey([&] { fetcher.openURL(Options::getPpvUrlFetch()); }), LangMsg::getMsg("PPV_TOO_LARGE"));
        // A fresh fetcher that refuses the document keeps no list at all.
        QVERIFY(!fetcher.getStreamList());
    }

    // Every movie gets the time of the last rental naming its identifier,
    // two movies of one identifier alike, in a list of many movies and
    // rentals.
    void manyRentalsMatched()
    {
        QByteArray catalog;
        QByteArray inventory;
        std::map<int, int> expected;
        // Catalogue ids are i % 20000, so ids 0 to 9999 appear twice. Every third i adds a rental
        // for i % 25000. For example, i = 25002 rents id 2 with time 25002, and both movies with
        // id 2 must get it. Id 1 has no rental and gets 0. Rentals for ids 20000 and up match no
        // movie.
        for (int i = 0; i < 30000; ++i) {
            catalog += "<Entry id=\"" + QByteArray::number(i % 20000) + "\"><Name>M</Name></Entry>";
            if (i % 3 == 0) {
                inventory += purchased(QByteArray::number(i % 25000), QByteArray::number(i));
                expected[i % 25000] = i;
            }
        }
        // 30000 rentals for id -1 match no movie and must change no time.
        inventory += QByteArray("<Purchased videoid=\"-1\" timeleft=\"1\"/>").repeated(30000);
        PPVFetcher fetcher;
        fetcher.parse(ppvXml(catalog, inventory));
        const auto movies = fetcher.getStreamList();
        QVERIFY(movies);
        QCOMPARE(movies->size(), std::size_t(30000));
        for (const PPVStreamInfoPtr &movie : *movies) {
            const auto found = expected.find(movie->getId());
            QCOMPARE(movie->getTimeLeftInt(), found == expected.end() ? 0 : found->second);
        }
    }

    // A stop request ends the checks of a new list and the building of its
    // records (movies, rentals) within a few thousand items; the list read
    // before stays.
    void stopEndsListWork_data()
    {
        QTest::addColumn<QByteArray>("body");
        QByteArray catalog;
        // 20000 entries, well past the few thousand items within which a stop must take effect.
        for (int i = 0; i < 20000; ++i)
            catalog += "<Entry id=\"" + QByteArray::number(i) + "\"/>";
        const QByteArray rentals = QByteArray("<Purchased videoid=\"-1\" timeleft=\"1\"/>").repeated(20000);
        QTest::newRow("movies") << ppvXml(catalog, QByteArray());
        QTest::newRow("rentals") << ppvXml(entryXml("1", "false", "One"), rentals);
        QTest::newRow("movies and rentals") << ppvXml(catalog, rentals);
    }
    void stopEndsListWork()
    {
        QFETCH(QByteArray, body);
        PPVFetcher fetcher;
        fetcher.parse(ppvXml(entryXml("9", "false", "Before"), QByteArray()));
        std::stop_source stop;
        stop.request_stop();
        // The "rentals" row has only one Entry, so only its record building is checked with the
        // stopped token.
        if (body.count("<Entry") > 1) {
            QCOMPARE(failureKey([&] { fetcher.parse(body, stop.get_token()); }), LangMsg::getMsg("ConnectError"));
            QCOMPARE(fetcher.getStreamList()->front()->getName(), "Before");
        }
        fetcher.parse(body);
        // Records are built when getStreamList is called, so a stopped token there must fail too.
        // The plain call after it still gives the list.
        QCOMPARE(failureKey([&] { fetcher.getStreamList(stop.get_token()); }), LangMsg::getMsg("ConnectError"));
        QVERIFY(fetcher.getStreamList());

        // The view keeps the list it held.
        PPVView view;
        view.reload();
        const std::shared_ptr<const StreamList> held = view.getAllStreams();
        m_service->setPpvDocument(body);
        // A reload with a stopped token returns the held list unchanged.
        QCOMPARE(view.reload(stop.get_token()).get(), held.get());
        QCOMPARE(view.getAllStreams().get(), held.get());
    }
};

QTEST_GUILESS_MAIN(TestPpv)
#include "tst_ppv.moc"
