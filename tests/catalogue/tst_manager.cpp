/*
 * Qt Test suite that drives StreamsManager against a local reference service and checks what it
 * loads, caches, publishes and sends. initTestCase starts the service once. init then gives each
 * test a fresh temporary directory, points the manager's host variable at the service, and serves
 * a gzip catalogue of "One" and "Two" at revision 8. The catalogue tests load through
 * fetchStreams, which compares the stored cache revision with the server's, then reads data.dat or
 * downloads. They check counters, indexes, published list and map pointers, and the stored
 * revision. The request tests check the three outgoing calls: broken-link report, stream tip and
 * recruit. They cover exact reply acceptance, failure texts, query encoding, and time limits or
 * stop requests through SlowServer.
 */
#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"
#include "tests/SlowServer.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QtTest>

#include <future>
#include <stop_token>

// Registers SlowServer::Mode with the meta-type system so it can be a QTest data column in
// stopEndsLoad_data and be read back with QFETCH.
Q_DECLARE_METATYPE(SlowServer::Mode)

namespace {

RefService::CatalogueEntry entry(int id, const QString &name, const QString &category = "News",
                                 const QString &language = "English", const QString &country = "Norway")
{
    RefService::CatalogueEntry e;
    e.id = id;
    e.name = name;
    e.category = category;
    e.language = language;
    e.country = country;
    e.url = QStringLiteral("mms://127.0.0.1/%1").arg(id);
    return e;
}

} // namespace

// Each private slot is run by QTest as one test, with init before it and cleanup after it, so
// every test starts in its own directory with the baseline catalogue.
class TestManager : public QObject, ServiceInTempDir
{
    Q_OBJECT

    const QString connectError = QStringLiteral("Firewall blocking error");
    const QString errorSending = QStringLiteral("Error, sending message failed");

    // Counts catalogue downloads logged by the service. init clears the log before each test, so
    // the count covers only the current test unless a test clears it again.
    int downloads() const { return service->requestCount("/getstreams.php"); }

private slots:
    // The service runs once for the whole class; init only resets its contents.
    void initTestCase() { startService(); }
    void cleanupTestCase() { service.reset(); }

    // Baseline for every test: catalogue {1 "One", 2 "Two"}, gzip-encoded, served at revision 8,
    // with an empty request log.
    void init()
    {
        enterTempDir();
        // A failed enterTempDir marks the test failed. Returning here keeps the setup below from
        // acting outside the temporary directory, and QTest skips the body of a test whose init
        // failed.
        if (QTest::currentTestFailed())
            return;
        // Re-set per test because failedRequests and trickledReplyEnds point this variable
        // elsewhere.
        qputenv("QUORVANTEL_MAKER_HOST", service->hostPort().toLatin1());
        service->clearRequests();
        service->setCatalogueEncoding(RefService::Encoding::Gzip);
        // Most tests rely on these two names and on revision 8 being newer than whatever revision
        // is stored at the start.
        service->setCatalogue(RefService::catalogueDocument({entry(1, "One"), entry(2, "Two")}));
        service->setRevision(8);
    }
    void cleanup()
    {
        leaveTempDir();
    }

    // --------------------------------------------------------------- indexes

    void indexNumbering()
    {
        // Numbers are handed out from 1 in order of first appearance, and a repeated text returns
        // its existing number.
        StreamsManager manager;
        QCOMPARE(manager.addCategory("News"), 1);
        QCOMPARE(manager.addCategory("Sport"), 2);
        QCOMPARE(manager.addCategory("News"), 1);
        // "news" differs from "News" only in letter case, so it gets the next free number, 3.
        QCOMPARE(manager.addCategory("news"), 3); // letter case counts
        QCOMPARE(manager.addLanguage("English"), 1);
        QCOMPARE(manager.addCountry("Norway"), 1);
        QCOMPARE(manager.addCountry("Sweden"), 2);
        QCOMPARE(manager.addCountry("Norway"), 1);
        // "All categories" is the "all" entry, never a category's number.
        QCOMPARE(manager.addCategory("All categories"), 4);
        const auto categories = manager.getCategories();
        // Five entries: the "all" entry at index 0 with id 0, then News, Sport, news and the
        // literal text "All categories".
        QCOMPARE(int(categories.size()), 5);
        QCOMPARE(categories[0]->getId(), 0);
        QCOMPARE(categories[0]->getText(), "All categories");
        // Languages also start with an "all" entry.
        QCOMPARE(manager.getLanguages()[0]->getText(), "All languages");
        // Countries have no "all" entry: two entries, and the first is Norway with id 1.
        QCOMPARE(int(manager.getCountries().size()), 2);
        QCOMPARE(manager.getCountries()[0]->getId(), 1);
    }

    void newManager()
    {
        StreamsManager manager;
        QVERIFY(manager.getAllStreams()->empty());
        QVERIFY(manager.getStreamMap()->empty());
        QVERIFY(!manager.getAdultVisible());
        // Before any load, getLatest is already true, and MOTD and update URL are null rather than
        // empty.
        QVERIFY(manager.getLatest());
        QVERIFY(manager.getMOTD().isNull());
        QVERIFY(manager.getUpdateUrl().isNull());
    }

    void numbersLastAcrossLoads()
    {
        StreamsManager manager;
        // A load without flush keeps earlier numbers. After this load, News is 1 and Sport is 2.
        service->setCatalogue(RefService::catalogueDocument({entry(1, "A", "News"), entry(2, "B", "Sport")}));
        QVERIFY(manager.fetchStreams());
        // The revision must rise, or the second fetch would read the cache and never see the new
        // catalogue.
        service->setRevision(9);
        service->setCatalogue(RefService::catalogueDocument({entry(3, "C", "Film"), entry(4, "D", "Sport")}));
        QVERIFY(manager.fetchStreams());
        const auto list = manager.getAllStreams();
        // Film is new on the second load and takes the next number, 3. Sport keeps 2 from the
        // first load.
        QCOMPARE(list->at(0)->getCategoryId(), 3);
        QCOMPARE(list->at(1)->getCategoryId(), 2);
    }

    // -------------------------------------------------------- revision paths

    void revisionPaths_data()
    {
        // Per row: the stored revision, the server's revision (-99 for none), the cache state, and
        // the expected download count, first stream name and stored revision afterwards.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("server");
        QTest::addColumn<QString>("cache"); // good, missing, broken
        QTest::addColumn<int>("expectedDownloads");
        QTest::addColumn<QString>("expectedFirst");
        QTest::addColumn<int>("expectedRevision");
        // Equal revisions and a readable cache: the cached "Cached" list is used and nothing is
        // downloaded.
        QTest::newRow("same revision, good cache") << 7 << 7 << "good" << 0 << "Cached" << 7;
        QTest::newRow("newer revision") << 7 << 8 << "good" << 1 << "One" << 8;
        // With no cache or an unreadable one, an equal revision is not enough, so the catalogue is
        // downloaded. The stored revision stays 7.
        QTest::newRow("same revision, no cache") << 7 << 7 << "missing" << 1 << "One" << 7;
        QTest::newRow("same revision, broken cache") << 7 << 7 << "broken" << 1 << "One" << 7;
        // The revision file answers 500, so no server revision is known and the load falls back to
        // the cache without downloading.
        QTest::newRow("server without revision") << 7 << -99 << "good" << 0 << "Cached" << 7;
    }
    void revisionPaths()
    {
        QFETCH(int, stored);
        QFETCH(int, server);
        QFETCH(QString, cache);
        QFETCH(int, expectedDownloads);
        QFETCH(QString, expectedFirst);
        QFETCH(int, expectedRevision);
        Options::setCacheRevision(stored);
        // -99 selects the row in which the revision request fails with HTTP 500 instead of naming
        // a revision.
        if (server == -99)
            service->setStatus("/cacheversion.txt", 500);
        else
            service->setRevision(server);
        const QByteArray cached = RefService::catalogueDocument({entry(5, "Cached")});
        // "missing" writes nothing, so data.dat does not exist at all.
        if (cache == "good")
            writeFile("data.dat", RefService::gzipCompress(cached));
        else if (cache == "broken")
            writeFile("data.dat", RefService::gzipCompress(cached).left(30));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(downloads(), expectedDownloads);
        QCOMPARE(manager.getAllStreams()->at(0)->getName(), expectedFirst);
        QCOMPARE(Options::getCacheRevision(), expectedRevision);
        // After a download, data.dat must hold exactly the served document, gzip-compressed.
        // value_or("?") turns a failed decompression into a mismatch rather than a crash.
        if (expectedDownloads > 0) {
            QFile f("data.dat");
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(RefService::gzipDecompress(f.readAll()).value_or("?"), service->catalogue());
        }
    }

    void cacheHoldsDownload()
    {
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QFile f("data.dat");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The cache holds the decompressed document, byte for byte as the service sent it.
        QCOMPARE(RefService::gzipDecompress(f.readAll()).value_or("?"), service->catalogue());
        // Unchanged revision: the next load reads the cache.
        QVERIFY(manager.fetchStreams());
        // Only the first load downloaded, because the revision stayed 8 and the second load read
        // data.dat.
        QCOMPARE(downloads(), 1);
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One", "Two"}));
    }

    void downloadQuery()
    {
        Options::setLanguage("no");
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        const auto logged = service->requests("/getstreams.php");
        QCOMPARE(int(logged.size()), 1);
        // The query carries the language set in Options. The serial is empty because none has been
        // stored in the fresh directory.
        QCOMPARE(logged[0].query, QByteArray("version=10.0.0&serial=&lang=no"));
        // Catalogue downloads ask for compressed bodies; reportQuery checks that the report
        // request does not.
        QCOMPARE(logged[0].headers.value("accept-encoding"), "gzip, deflate");
    }

    void failedParseIsDownloadedTwice()
    {
        // Truncated XML that cannot be parsed.
        service->setCatalogue("<Catalogue><Streams>");
        StreamsManager manager;
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), LangMsg::getMsg("ParseError"));
        // A parse failure is followed by one more download before the load gives up, so two
        // downloads in total. No revision is stored.
        QCOMPARE(downloads(), 2);
        QCOMPARE(Options::getCacheRevision(), 0);
    }

    void twoFailingDownloadsKeepEverything()
    {
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(Options::getCacheRevision(), 8);
        const auto list = manager.getAllStreams();
        const auto map = manager.getStreamMap();

        service->setRevision(9);
        // Revision 9 forces a download, and every download now fails with HTTP 500. Clearing the
        // log makes the count cover only this load.
        service->setStatus("/getstreams.php", 500);
        service->clearRequests();
        QString cause;
        // The failure text is connectError, and the failure also carries a non-empty cause.
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }, &cause), connectError);
        QVERIFY(!cause.isEmpty());
        // Two attempts are made before the load fails.
        QCOMPARE(downloads(), 2);
        QCOMPARE(Options::getCacheRevision(), 8);
        // The same shared list and map objects are still published: the failed load replaced
        // neither.
        QCOMPARE(manager.getAllStreams(), list);
        QCOMPARE(manager.getStreamMap(), map);
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One", "Two"}));
    }

    // The document parses as XML but its Stream lacks a Url, so the load fails after it has
    // started building new records.
    void brokenCatalogueKeepsPublished()
    {
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        const auto list = manager.getAllStreams();
        service->setRevision(9);
        // Well-formed, but a Stream without its Url: the load fails after the
        // new records were begun.
        service->setCatalogue("<C><Streams flush=\"True\"><Stream id=\"3\" adult=\"false\" topstream=\"false\">"
                              "<Name>X</Name><Language>L</Language><Country>C</Country><Bitrate>1</Bitrate>"
                              "<Format>WMP</Format><Type>TV</Type><Live>true</Live><Category>New</Category>"
                              "</Stream></Streams></C>");
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), LangMsg::getMsg("ParseError"));
        // The list published by the first load is still the one returned.
        QCOMPARE(manager.getAllStreams(), list);
        QCOMPARE(int(manager.getCategories().size()), 2); // "all" and News: no flush, nothing new
        // "New" was met only by the failed load. It was not kept, so it now takes the next free
        // number, 2, after News.
        QCOMPARE(manager.addCategory("New"), 2);
    }

    void unreachableServerUsesCache()
    {
        Options::setCacheRevision(7);
        writeFile("data.dat", RefService::gzipCompress(RefService::catalogueDocument({entry(5, "Cached")})));
        // The catalogue host points at a closed port. The load still succeeds from the cache
        // stored at revision 7, and that revision is kept.
        qputenv("QUORVANTEL_CATALOGUE_HOST", closedHost());
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(manager.getAllStreams()->at(0)->getName(), "Cached");
        QCOMPARE(Options::getCacheRevision(), 7);
    }

    void unwritableCacheForcesNextDownload()
    {
        // A directory named data.dat makes writing the cache file fail.
        QVERIFY(QDir().mkdir("data.dat"));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        // The downloaded list is still published even though it could not be cached.
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One", "Two"}));
        // The revision is not recorded for a cache that was not written.
        QCOMPARE(Options::getCacheRevision(), -1);
        QVERIFY(manager.fetchStreams());
        // Because no revision was recorded, the second load downloads again: two downloads.
        QCOMPARE(downloads(), 2);
    }

    void emptyCatalogue_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("adultVisible");
        // Three catalogues that leave nothing to show: no streams at all; only an adult stream
        // while adult streams are hidden; only an RM-format stream even with adult streams shown.
        QTest::newRow("no streams") << RefService::catalogueDocument({}) << false;
        auto adult = entry(1, "Adult");
        adult.adult = true;
        QTest::newRow("only adult, hidden") << RefService::catalogueDocument({adult}) << false;
        auto rm = entry(1, "Real");
        rm.format = "RM";
        QTest::newRow("only RM") << RefService::catalogueDocument({rm}) << true;
    }
    void emptyCatalogue()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, adultVisible);
        service->setCatalogue(document);
        StreamsManager manager;
        manager.setAdultVisible(adultVisible);
        // fetchStreams returns false when no stream remains, and no revision is stored. The next
        // load therefore downloads again.
        QVERIFY(!manager.fetchStreams());
        QCOMPARE(Options::getCacheRevision(), -1);
        QVERIFY(manager.getAllStreams()->empty());
        // The next load downloads again.
        QVERIFY(!manager.fetchStreams());
        QCOMPARE(downloads(), 2);
    }

    void adultSwitch()
    {
        // Two streams, one of them adult, each in a category, language and country of its own.
        auto adult = entry(2, "Adult", "Hot", "English", "Nowhere");
        adult.adult = true;
        service->setCatalogue(RefService::catalogueDocument({entry(1, "One"), adult}));
        StreamsManager manager;
        // The reader keeps adult records until the switch is first set.
        QVERIFY(!manager.getAdultVisible());
        QVERIFY(manager.fetchStreams());
        QCOMPARE(int(manager.getAllStreams()->size()), 2);
        manager.setAdultVisible(false);
        // Changing the switch does not filter records that are already loaded.
        QCOMPARE(int(manager.getAllStreams()->size()), 2); // loaded records stay
        // The revision is still 8, so this load reads the cache. The filter applies to cache reads
        // too, leaving only "One".
        QVERIFY(manager.fetchStreams());
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One"}));
        manager.setAdultVisible(true);
        QVERIFY(manager.getAdultVisible());
        QVERIFY(manager.fetchStreams());
        // Showing adult streams again brings the adult record back on the next load.
        QCOMPARE(int(manager.getAllStreams()->size()), 2);
    }

    void duplicateIds()
    {
        service->setCatalogue(RefService::catalogueDocument({entry(42, "First"), entry(7, "Seven"), entry(42, "Second")}));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        // The list keeps every record in catalogue order, duplicates included.
        QCOMPARE(names(manager.getAllStreams()), QStringList({"First", "Seven", "Second"}));
        const auto map = manager.getStreamMap();
        // The map holds one record per id, and the later record of id 42 replaces the earlier one.
        QCOMPARE(int(map->size()), 2);
        QCOMPARE(map->at(42)->getName(), "Second");
        // Map iteration runs in ascending id order, so 7 comes before 42.
        QCOMPARE(map->begin()->first, 7);
    }

    // The map by identifier keeps the last record of each identifier, for
    // any order of the catalogue.
    void streamMapKeepsLast_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("ascending") << QList<int>{1, 2, 3, 5, 8};
        // Includes a negative id; "empty" checks a map built from an empty list.
        QTest::newRow("descending") << QList<int>{9, 4, 2, -1};
        QTest::newRow("three of one") << QList<int>{6, 6, 6};
        QTest::newRow("duplicates apart") << QList<int>{3, 1, 3, 2, 1, 3};
        QTest::newRow("empty") << QList<int>{};
    }
    void streamMapKeepsLast()
    {
        QFETCH(QList<int>, ids);
        // The list is built directly, without any download, so StreamMap is tested on its own.
        StreamList list;
        QMap<int, int> last; // id -> position of its last record
        for (int i = 0; i < ids.size(); ++i) {
            auto s = std::make_shared<StreamInfo>();
            s->setId(ids[i]);
            list.push_back(s);
            // Later positions overwrite earlier ones. For {3, 1, 3, 2, 1, 3}, last becomes {1: 4,
            // 2: 3, 3: 5}.
            last[ids[i]] = i;
        }
        // A StreamMap is constructed straight from a StreamList.
        const StreamMap map(list);
        QCOMPARE(int(map.size()), int(last.size()));
        QCOMPARE(map.empty(), last.isEmpty());
        auto entry = map.begin();
        // QMap iterates in key order, so walking both together also checks that StreamMap iterates
        // by ascending id.
        for (auto it = last.cbegin(); it != last.cend(); ++it, ++entry) {
            QCOMPARE(entry->first, it.key());
            // Compares raw pointers: the map must hold the very record at that list position, not
            // a copy.
            QCOMPARE(map.at(it.key()).get(), list[std::size_t(it.value())].get());
            QCOMPARE(int(map.count(it.key())), 1);
        }
        // Lookups of an absent id: count gives 0, find gives end(), and at throws
        // std::out_of_range.
        QCOMPARE(int(map.count(100)), 0);
        QVERIFY(map.find(100) == map.end());
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, map.at(100));
    }

    void latestThreshold_data()
    {
        QTest::addColumn<int>("lastStreamId");
        QTest::addColumn<bool>("getLatest");
        QTest::addColumn<int>("threshold");
        // The threshold is the stored last id minus 25: 0 gives -25 with getLatest false, and 1000
        // gives 975 with getLatest true.
        QTest::newRow("0") << 0 << false << -25;
        QTest::newRow("1000") << 1000 << true << 975;
    }
    void latestThreshold()
    {
        QFETCH(int, lastStreamId);
        QFETCH(bool, getLatest);
        QFETCH(int, threshold);
        Options::setLastStreamId(lastStreamId);
        // The highest id, 1200, is not the last one, so the stored id is the maximum rather than
        // the last record's id.
        service->setCatalogue(RefService::catalogueDocument({entry(5, "A"), entry(1200, "B"), entry(3, "C")}));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(manager.getLatest(), getLatest);
        QCOMPARE(manager.getLatestStreamId(), threshold);
        // After the load, the stored id rises to the highest id in the catalogue, 1200, in both
        // rows.
        QCOMPARE(Options::getLastStreamId(), 1200);
        // The snapshot carries the same flag, threshold and list object as the individual getters.
        const auto snap = manager.snapshot();
        QCOMPARE(snap.getLatest, getLatest);
        QCOMPARE(snap.latestStreamId, threshold);
        QCOMPARE(snap.streams, manager.getAllStreams());
    }

    void highestIdStaysAcrossLoads()
    {
        // The running maximum starts from the threshold of the load before;
        // the stored id stays the highest one seen.
        Options::setLastStreamId(5000);
        StreamsManager manager;
        QVERIFY(manager.fetchStreams()); // ids 1, 2; threshold 4975
        QCOMPARE(manager.getLatestStreamId(), 5000 - 25);
        QCOMPARE(Options::getLastStreamId(), 5000);
        service->setRevision(9);
        // Revision 9 downloads the same catalogue of ids 1 and 2. The threshold stays 4975, and
        // the stored id keeps 5000 because no id is higher.
        QVERIFY(manager.fetchStreams());
        QCOMPARE(manager.getLatestStreamId(), 5000 - 25);
        QCOMPARE(Options::getLastStreamId(), 5000);
        service->setRevision(10);
        service->setCatalogue(RefService::catalogueDocument({entry(1, "One"), entry(5010, "New")}));
        // Id 5010 exceeds the stored 5000 and replaces it.
        QVERIFY(manager.fetchStreams());
        QCOMPARE(Options::getLastStreamId(), 5010);
    }

    void notices()
    {
        RefService::CatalogueInfo info;
        // Surrounding blanks are included to check that the message of the day is trimmed.
        info.motd = QStringLiteral("  Welcome  ");
        info.updateUrl = QStringLiteral("http://127.0.0.1/latest.exe");
        service->setCatalogue(RefService::catalogueDocument({entry(1, "One")}, info));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(manager.getMOTD(), "Welcome");
        // The update URL is passed through unchanged.
        QCOMPARE(manager.getUpdateUrl(), "http://127.0.0.1/latest.exe");
    }

    void flushOnSecondLoad()
    {
        service->setCatalogue(RefService::catalogueDocument({entry(1, "A", "News", "English", "Norway")}));
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        const auto first = manager.getAllStreams();
        QCOMPARE(first->at(0)->getCategoryId(), 1);

        RefService::CatalogueInfo info;
        info.flush = QStringLiteral("True");
        // A catalogue with flush set, in which Sweden is a new country and News comes second.
        service->setCatalogue(
            RefService::catalogueDocument({entry(2, "B", "Sport", "Norsk", "Sweden"), entry(3, "C", "News")}, info));
        service->setRevision(9);
        QVERIFY(manager.fetchStreams());
        const auto second = manager.getAllStreams();
        // The flushed load publishes a new list object instead of changing the old one.
        QVERIFY(second != first);
        QCOMPARE(names(second), QStringList({"B", "C"}));
        // The list handed out before is a snapshot: it keeps its records.
        QCOMPARE(names(first), QStringList({"A"}));
        // Categories and languages count again from 1; countries keep theirs.
        QCOMPARE(second->at(0)->getCategoryId(), 1);
        QCOMPARE(second->at(1)->getCategoryId(), 2);
        QCOMPARE(second->at(0)->getLanguageId(), 1);
        // Countries are not renumbered by a flush: Sweden is new and takes 2, and Norway keeps 1.
        QCOMPARE(second->at(0)->getCountryId(), 2);
        QCOMPARE(second->at(1)->getCountryId(), 1);
        // The "all" entry survives the flush at index 0.
        QCOMPARE(manager.getCategories()[0]->getText(), "All categories");
    }

    void flushCache()
    {
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        const auto map = manager.getStreamMap();
        // flushCache empties the published list. The map pointer stays the same.
        manager.flushCache();
        QVERIFY(manager.getAllStreams()->empty());
        QCOMPARE(manager.getStreamMap(), map);
        // One entry remains in each index: the "all" entries of categories and languages, and
        // Norway among countries.
        QCOMPARE(int(manager.getCategories().size()), 1);
        QCOMPARE(int(manager.getLanguages().size()), 1);
        QCOMPARE(int(manager.getCountries().size()), 1);
        // Categories and languages count again from 1.
        QCOMPARE(manager.addCategory("Fresh"), 1);
        QCOMPARE(manager.addLanguage("Fresh"), 1);
        // Norway keeps its number 1 from the load, so countries were not cleared.
        QCOMPARE(manager.addCountry("Norway"), 1);
    }

    // ------------------------------------------------------------- requests

    void replies_data()
    {
        // Per row: which request to send, the body the service replies with, whether the reply
        // arrives in two reads, and whether the manager must accept it.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("accepted");
        // The same rows run for each of the three requests. Only a body of exactly "OK" is
        // accepted; a line end, lower case, a leading blank or trailing bytes all count as
        // failure.
        for (const char *request : {"report", "tips", "recruit"}) {
            auto row = [request](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(request, name))); };
            row("OK") << request << QByteArray("OK") << false << true;
            row("OK in two reads") << request << QByteArray("OK") << true << true;
            row("OK CR LF") << request << QByteArray("OK\r\n") << false << false;
            row("OK LF") << request << QByteArray("OK\n") << false << false;
            row("ok") << request << QByteArray("ok") << false << false;
            row("Error") << request << QByteArray("Error") << false << false;
            row("empty") << request << QByteArray("") << false << false;
            row("blank OK") << request << QByteArray(" OK") << false << false;
            // "OK" followed by 400 'x' bytes, so the reply starts with OK but is longer.
            row("long") << request << QByteArray("OK").append(400, 'x') << false << false;
        }
    }
    void replies()
    {
        QFETCH(QString, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, split);
        QFETCH(bool, accepted);
        const QString path = request == "report" ? "/brokenstreamreport.php"
                             : request == "tips" ? "/tul/prog/streamtips.php"
                                                 : "/tul/prog/recruitperson.php";
        // The first byte is sent apart from the rest, so acceptance depends on reading the whole
        // reply, not only the first read.
        if (split)
            service->setSplitReply(path, reply.left(1), reply.mid(1), 200);
        else
            service->setReply(path, reply);
        StreamsManager manager;
        // A default StreamInfo is enough, since only the reply handling is under test.
        StreamInfo stream;
        auto call = [&] {
            if (request == "report")
                manager.reportBrokenLink("KEY", 42);
            else if (request == "tips")
                manager.streamTips(stream);
            else
                manager.recruitPerson(Options::getSerial(), "friend@example.org");
        };
        if (accepted)
            call();
        else
            QCOMPARE(failureKey(call), errorSending);
        // Exactly one request is sent, whether or not the reply is accepted; a refused reply is
        // not retried.
        QCOMPARE(service->requestCount(path), 1);
    }

    void failedRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        // Report and tips fail with errorSending, and recruit with connectError, both for a closed
        // port and for an HTTP error status.
        QTest::newRow("report, closed port") << "report"
                                             << "closed" << errorSending;
        QTest::newRow("tips, closed port") << "tips"
                                           << "closed" << errorSending;
        QTest::newRow("recruit, closed port") << "recruit"
                                              << "closed" << connectError;
        QTest::newRow("report, 404") << "report"
                                     << "404" << errorSending;
        QTest::newRow("tips, 500") << "tips"
                                   << "500" << errorSending;
        QTest::newRow("recruit, 404") << "recruit"
                                      << "404" << connectError;
    }
    void failedRequests()
    {
        QFETCH(QString, request);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        // "closed" points both host variables at a closed port. The other rows give every request
        // path the row's HTTP status.
        if (failure == "closed") {
            qputenv("QUORVANTEL_CATALOGUE_HOST", closedHost());
            qputenv("QUORVANTEL_MAKER_HOST", closedHost());
        } else {
            for (const char *path : {"/brokenstreamreport.php", "/tul/prog/streamtips.php", "/tul/prog/recruitperson.php"})
                service->setStatus(path, failure.toInt());
        }
        StreamsManager manager;
        StreamInfo stream;
        QString cause;
        const QString text = failureKey(
            [&] {
                if (request == "report")
                    manager.reportBrokenLink(QString(), 1);
                else if (request == "tips")
                    manager.streamTips(stream);
                else
                    manager.recruitPerson(QString(), "a@b.c");
            },
            &cause);
        QCOMPARE(text, expected);
        // Every failure must also carry a non-empty cause along with its text.
        QVERIFY2(!cause.isEmpty(), "the failure carries its cause");
    }

    // A reply that trickles in a byte at a time ends the request after
    // Http::SMALL_REQUEST_TIMEOUT_MS, with the request's connection failure.
    void trickledReplyEnds_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("expected");
        QTest::newRow("report") << "report" << errorSending;
        QTest::newRow("tips") << "tips" << errorSending;
        QTest::newRow("recruit") << "recruit" << connectError;
    }
    void trickledReplyEnds()
    {
        QFETCH(QString, request);
        QFETCH(QString, expected);
        // Declared before the server so that it is destroyed after it. The future's destructor
        // waits for the task, which then runs without the server already gone.
        std::future<QString> outcome; // ends after the server
        SlowServer server;
        QVERIFY(server.start());
        SlowServer::Route route;
        route.mode = SlowServer::Mode::Trickle;
        // "OK" plus 200 blanks, sent one byte every 250 ms, would take about 50 seconds in full.
        // The test expects the request to end well before that, with a failure.
        route.body = QByteArray("OK").append(200, ' ');
        route.trickleBytes = 1;
        route.trickleMs = 250;
        for (const char *path : {"/brokenstreamreport.php", "/tul/prog/streamtips.php", "/tul/prog/recruitperson.php"})
            server.setRoute(QString::fromLatin1(path), route);
        qputenv("QUORVANTEL_CATALOGUE_HOST", server.hostPort().toLatin1());
        qputenv("QUORVANTEL_MAKER_HOST", server.hostPort().toLatin1());
        // The request runs on its own thread with its own manager, so the main thread stays free
        // to poll the future below.
        outcome = std::async(std::launch::async, [request] {
            StreamsManager manager;
            StreamInfo stream;
            return failureKey([&] {
                if (request == "report")
                    manager.reportBrokenLink("KEY", 42);
                else if (request == "tips")
                    manager.streamTips(stream);
                else
                    manager.recruitPerson(QString(), "a@b.c");
            });
        });
        // Polls until the task has finished, waiting at most 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 30000);
        QCOMPARE(outcome.get(), expected);
    }

    // A stop request ends a load whose download the server holds: the load
    // fails at once with "ConnectError", the revision, the cache file and
    // the published catalogue stay as they were, and no further download
    // is tried.
    void stopEndsLoad_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<SlowServer::Mode>("mode");
        QTest::addColumn<bool>("brokenCache");
        using M = SlowServer::Mode;
        // Each row holds one path: a stalled or unanswered revision request, or a stalled or
        // trickling catalogue download. The last row reaches the download through an unreadable
        // cache.
        QTest::newRow("revision stalls") << "/cacheversion.txt" << M::Stall << false;
        QTest::newRow("revision unanswered") << "/cacheversion.txt" << M::Silent << false;
        QTest::newRow("catalogue stalls") << "/getstreams.php" << M::Stall << false;
        QTest::newRow("catalogue trickles") << "/getstreams.php" << M::Trickle << false;
        QTest::newRow("download after a broken cache stalls") << "/getstreams.php" << M::Stall << true;
    }
    void stopEndsLoad()
    {
        QFETCH(QString, held);
        QFETCH(SlowServer::Mode, mode);
        QFETCH(bool, brokenCache);
        const QByteArray document = RefService::catalogueDocument({entry(1, "One"), entry(2, "Two")});
        // The broken-cache row stores bytes that are not gzip, so even a matching revision 7 leads
        // to a download.
        const QByteArray cache = brokenCache ? QByteArray("not gzip")
                                             : RefService::gzipCompress(RefService::catalogueDocument({entry(5, "Cached")}));
        writeFile("data.dat", cache);
        Options::setCacheRevision(7);

        std::future<QString> outcome; // ends after the server
        SlowServer server;
        QVERIFY(server.start());
        // Blank lines first: a revision long enough to stall after its
        // first bytes; 7 reads the cache, 8 downloads.
        const QByteArray revision = QByteArray(100, '\n') + (brokenCache ? "7\n" : "8\n");
        // Routes not held answer in full. The held path is then overridden with the row's mode.
        server.setWhole(QStringLiteral("/cacheversion.txt"), revision);
        server.setWhole(QStringLiteral("/getstreams.php"), document);
        SlowServer::Route route;
        route.mode = mode;
        // The held route serves the same body its path would otherwise give, so only the timing
        // differs.
        route.body = held == QLatin1String("/cacheversion.txt") ? revision : document;
        route.trickleMs = 200;
        server.setRoute(held, route);
        qputenv("QUORVANTEL_CATALOGUE_HOST", server.hostPort().toLatin1());

        StreamsManager manager;
        std::stop_source stop;
        // The load runs on its own thread with the stop token, and failureKey turns its failure
        // into the returned text.
        outcome = std::async(std::launch::async, [&manager, token = stop.get_token()] {
            return failureKey([&] { manager.fetchStreams(token); });
        });
        // The stop is requested only once the held request has reached the server, so it arrives
        // while the load is blocked.
        QVERIFY(server.waitForRequests(held, 1));
        stop.request_stop();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        QCOMPARE(outcome.get(), connectError);
        QCOMPARE(Options::getCacheRevision(), 7);
        QCOMPARE(readAll("data.dat"), cache);
        QVERIFY(manager.getAllStreams()->empty());
        // /getstreams.php is requested only when it is the held path. A load stopped at the
        // revision step never goes on to download.
        QCOMPARE(server.requests(QStringLiteral("/getstreams.php")), held == QLatin1String("/getstreams.php") ? 1 : 0);
        // Only data.dat is left in the directory, so the stopped load leaves no other file behind.
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.dat")});
    }

    void reportQuery()
    {
        service->setReply("/brokenstreamreport.php", "OK");
        StreamsManager manager;
        // A negative id is passed through as is.
        manager.reportBrokenLink("SECRET", -42);
        const auto logged = service->requests("/brokenstreamreport.php");
        // Only the stream id is sent; the key passed as the first argument does not appear in the
        // query.
        QCOMPARE(logged.at(0).query, QByteArray("id=-42"));
        QVERIFY(!logged.at(0).headers.contains("accept-encoding"));
    }

    void suggestionQuery_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QByteArray>("encodedName");
        QTest::addColumn<QByteArray>("tail");
        // Form encoding: a blank becomes '+' and '&' becomes %26.
        QTest::newRow("ampersand and blanks") << "Rock & Roll" << QString() << QByteArray("Rock+%26+Roll") << QByteArray();
        // Latin-1 letters become one byte each, so å is %E5 and æ is %E6, while '~' and '+' are
        // escaped.
        QTest::newRow("latin-1 letters") << QString::fromUtf8("Blåbær ~+") << QString() << QByteArray("Bl%E5b%E6r+%7E%2B")
                                         << QByteArray();
        // Characters beyond Latin-1 are sent as '?', which is %3F. A pair of UTF-16 surrogates
        // counts as one character and gives a single %3F.
        QTest::newRow("outside latin-1") << QString::fromUtf8("€ 漢") << QString() << QByteArray("%3F+%3F") << QByteArray();
        QTest::newRow("outside the BMP") << QString::fromUtf8("a😀b") << QString() << QByteArray("a%3Fb") << QByteArray();
        QTest::newRow("kept characters") << "a.b-c*d_e" << QString() << QByteArray("a.b-c*d_e") << QByteArray();
        // A description is appended as streamdescription only when one is passed, even an empty
        // one; the newline becomes %0A.
        QTest::newRow("with description") << "X" << QString::fromUtf8("Good & loud\nnews") << QByteArray("X")
                                          << QByteArray("&streamdescription=Good+%26+loud%0Anews");
        QTest::newRow("empty description") << "X" << QStringLiteral("") << QByteArray("X")
                                           << QByteArray("&streamdescription=");
    }
    void suggestionQuery()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QByteArray, encodedName);
        QFETCH(QByteArray, tail);
        // The serial is stored with an ampersand to show it is escaped inside the query, as K%261.
        Options::setSerial("K&1");
        service->setReply("/tul/prog/streamtips.php", "OK");
        StreamInfo stream;
        stream.setName(name);
        stream.setUrl("http://radio.example/live?x=1&y=2");
        stream.setHomepageUrl("http://radio.example/");
        stream.setCategory("Pop/Rock");
        stream.setLanguage("Norsk");
        stream.setCountry("Norge");
        stream.setLive(true);
        stream.setBitrate(-1);
        stream.setFormat("WMP");
        stream.setType("Radio");
        StreamsManager manager;
        if (description.isNull())
            manager.streamTips(stream);
        else
            manager.streamTips(stream, description);
        // Parameters come in fixed order. The stream URL is escaped completely, live is "true" or
        // "false", and a bitrate of -1 is sent as it is.
        const QByteArray expected = "version=10.0.0&serial=K%261&streamname=" + encodedName
                                    + "&streamurl=http%3A%2F%2Fradio.example%2Flive%3Fx%3D1%26y%3D2"
                                      "&streamhomepage=http%3A%2F%2Fradio.example%2F"
                                      "&streamcategory=Pop%2FRock&streamlanguage=Norsk&streamcountry=Norge"
                                      "&streamlive=true&streambitrate=-1&streamformat=WMP&streamtype=Radio"
                                    + tail;
        const auto logged = service->requests("/tul/prog/streamtips.php");
        QCOMPARE(int(logged.size()), 1);
        QCOMPARE(logged[0].query, expected);
    }

    void suggestionWithUnsetFields()
    {
        service->setReply("/tul/prog/streamtips.php", "OK");
        StreamsManager manager;
        // Unset text fields go out empty; live becomes false and bitrate 0.
        StreamInfo stream; // nothing set: every value goes empty
        manager.streamTips(stream);
        QCOMPARE(service->requests("/tul/prog/streamtips.php").at(0).query,
                 QByteArray("version=10.0.0&serial=&streamname=&streamurl=&streamhomepage=&streamcategory="
                            "&streamlanguage=&streamcountry=&streamlive=false&streambitrate=0&streamformat="
                            "&streamtype="));
    }

    // The account key reaches the server as stored in every request that
    // carries it; a plain key stays as it is.
    void accountKeyInRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("sent");
        for (const char *request : {"tips", "recruit"}) {
            // The serial uses percent escapes: a blank is %20, not the '+' that formEncode gives.
            QTest::addRow("%s, plain", request) << request << "ABC123" << QByteArray("ABC123");
            // Without a stored serial, the parameter is present with an empty value.
            QTest::addRow("%s, unset", request) << request << QString() << QByteArray();
            QTest::addRow("%s, ampersand", request) << request << "K&1" << QByteArray("K%261");
            QTest::addRow("%s, plus", request) << request << "K+1" << QByteArray("K%2B1");
            QTest::addRow("%s, blank and hash", request) << request << "a b#c" << QByteArray("a%20b%23c");
        }
    }
    void accountKeyInRequests()
    {
        QFETCH(QString, request);
        QFETCH(QString, key);
        QFETCH(QByteArray, sent);
        // A null key leaves the serial unset, so the stored default is used.
        if (!key.isNull())
            Options::setSerial(key);
        const QString path = request == "tips" ? "/tul/prog/streamtips.php" : "/tul/prog/recruitperson.php";
        service->setReply(path, "OK");
        StreamsManager manager;
        StreamInfo stream;
        if (request == "tips")
            manager.streamTips(stream);
        else
            manager.recruitPerson(Options::getSerial(), "a@b.c");
        const auto logged = service->requests(path);
        QCOMPARE(int(logged.size()), 1);
        // Besides the exact bytes sent, the query must begin with version, then serial, then more
        // parameters.
        QVERIFY2(logged[0].query.startsWith("version=10.0.0&serial=" + sent + "&"), logged[0].query.constData());
        const QUrlQuery query(QString::fromLatin1(logged[0].query));
        // Decoding the query again gives back the stored key, or "" when none was set.
        QCOMPARE(query.queryItemValue("serial", QUrl::FullyDecoded), key.isNull() ? QString("") : key);
    }

    void tellAFriendQuery_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plus") << "a+b@example.org" << QByteArray("a%2Bb%40example.org");
        QTest::newRow("ampersand and hash") << "x&y#z@example.org" << QByteArray("x%26y%23z%40example.org");
        QTest::newRow("blank") << "my friend@example.org" << QByteArray("my%20friend%40example.org");
    }
    void tellAFriendQuery()
    {
        QFETCH(QString, email);
        QFETCH(QByteArray, encoded);
        Options::setSerial("K+1");
        service->setReply("/tul/prog/recruitperson.php", "OK");
        StreamsManager manager;
        // The serial sent comes from Options, K+1 sent as K%2B1, and the first argument does not
        // appear in the query.
        manager.recruitPerson("ignored", email);
        const auto logged = service->requests("/tul/prog/recruitperson.php");
        QCOMPARE(int(logged.size()), 1);
        // Email escapes: '+' is %2B, '@' is %40 and a blank is %20.
        QCOMPARE(logged[0].query, "version=10.0.0&serial=K%2B1&email=" + encoded);
        // What the server decodes is what was typed.
        const QUrlQuery query(QString::fromLatin1(logged[0].query));
        QCOMPARE(query.queryItemValue("email", QUrl::FullyDecoded), email);
    }

    void formEncode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // A null string encodes to an empty string.
        QTest::newRow("null") << QString() << QString("");
        // Letters, digits and ". - * _" are kept as they are.
        QTest::newRow("all kept") << "azAZ09.-*_"
                                  << "azAZ09.-*_";
        QTest::newRow("blank") << " "
                               << "+";
        // Control characters become upper-case hex escapes.
        QTest::newRow("controls") << "\t\r\n"
                                  << "%09%0D%0A";
        // U+00FF is the last Latin-1 character and becomes %FF. U+0100 and a lone surrogate become
        // '?', which is %3F.
        QTest::newRow("ÿ") << QString(QChar(0xff)) << "%FF";
        QTest::newRow("Ā") << QString(QChar(0x100)) << "%3F";
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << "%3F";
    }
    void formEncode()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(StreamsManager::formEncode(value), expected);
    }
};

// Provides a main with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestManager)
#include "tst_manager.moc"
