/*
 * Tests the directory fetcher and the directory view against a local reference HTTP service that
 * serves generated yp.xml documents. The host environment variable points every fetcher and view
 * at that service. Tests that switch to another server set the variable back before their checks.
 * Each test first calls serve, which clears forced replies and the request log, so request counts
 * only see that test's downloads. Fetcher tests call openDatabase to download and parse, then
 * getStreamList to build records. View tests call load once, then query, search and sort the
 * shared records.
 */
#include "catalogue/IcecastFetcher.h"
#include "catalogue/IcecastView.h"
#include "catalogue/LangMsg.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <thread>

namespace {
// Wraps entries in an XML declaration and a directory root. The entries go in byte for byte, so
// callers can pass raw markup, character references or CDATA as they should appear on the wire.
QByteArray directory(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<directory>\n" + entries + "</directory>\n";
}

// Builds one entry with the four children records are read from. Arguments are pasted in without
// escaping, so surrounding blanks, references and CDATA reach the document exactly as given.
QByteArray entryXml(const QByteArray &name, const QByteArray &genre, const QByteArray &bitrate, const QByteArray &url)
{
    return "<entry><server_name>" + name + "</server_name><genre>" + genre + "</genre><bitrate>" + bitrate
           + "</bitrate><listen_url>" + url + "</listen_url><server_type>audio/mpeg</server_type></entry>\n";
}

// Collects names in list order, so one QCOMPARE checks a whole list and a failure prints every
// name.
QStringList names(const std::vector<StreamInfoPtr> &rows)
{
    QStringList out;
    for (const auto &s : rows)
        out.append(s->getName());
    return out;
}

} // namespace

class TestIcecast : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReferenceService> m_service;

    // Clearing switches drops any forced status or reply an earlier test left behind. Clearing
    // requests makes requestCount count only downloads made after this call.
    void serve(const QByteArray &xml)
    {
        m_service->clearSwitches();
        m_service->clearRequests();
        m_service->setDirectory(xml);
    }

private slots:
    // The variable is set after start so it carries the service's real host and port; every
    // fetcher and view created later in the run reads it.
    void initTestCase()
    {
        m_service = quietService();
        QVERIFY(m_service->start());
        qputenv("QUORVANTEL_ICECAST_HOST", m_service->hostPort().toUtf8());
    }
    void cleanupTestCase() { m_service.reset(); }

    // The directory address is derived from the environment variable, so passing here shows that
    // later tests reach the local service.
    void address() { QCOMPARE(IcecastFetcher::directoryUrl(), "http://" + m_service->hostPort() + "/yp.xml"); }

    // These rows state the bitrate rule. Blanks around the text are trimmed and one sign is
    // allowed; the rest must be digits, fit a 32-bit int and be at most 1000, or the result is 0.
    // For example "1001" is all digits but above 1000, so it gives 0, while "-5" and INT_MIN stay
    // because no row sets a lower limit.
    void bitrate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("1000 stays") << QByteArray("1000") << 1000;
        QTest::newRow("1001 gives 0") << QByteArray("1001") << 0;
        QTest::newRow("letter gives 0") << QByteArray("12a") << 0;
        QTest::newRow("words give 0") << QByteArray("Quality 6") << 0;
        QTest::newRow("negative stays") << QByteArray("-5") << -5;
        QTest::newRow("plus sign") << QByteArray("+128") << 128;
        QTest::newRow("blanks trimmed") << QByteArray("  128\n") << 128;
        QTest::newRow("decimal point gives 0") << QByteArray("128.5") << 0;
        QTest::newRow("empty gives 0") << QByteArray("") << 0;
        QTest::newRow("sign only gives 0") << QByteArray("-") << 0;
        QTest::newRow("smallest 32-bit stays") << QByteArray("-2147483648") << INT_MIN;
        QTest::newRow("below 32 bits gives 0") << QByteArray("-2147483649") << 0;
        // 4294967424 is 2^32 + 128, so narrowing it to 32 bits would give 128; expecting 0 shows
        // the range is checked before narrowing.
        QTest::newRow("beyond 32 bits gives 0") << QByteArray("4294967424") << 0;
        QTest::newRow("huge gives 0") << QByteArray("99999999999999999999999999") << 0;
    }
    // Each row is served as the bitrate of a single entry. openDatabase must succeed for
    // getStreamList to hold a value, and exactly one record must come back.
    void bitrate()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        serve(directory(entryXml("Radio", "Pop", text, "http://127.0.0.1/a")));
        IcecastFetcher fetcher;
        fetcher.openDatabase();
        const auto list = fetcher.getStreamList();
        QVERIFY(list.has_value());
        QCOMPARE(list->size(), std::size_t(1));
        QCOMPARE(list->front()->getBitrate(), expected);
    }

    void records()
    {
        // The first entry mixes hexadecimal references, an entity, a tab and blanks around the
        // name, a CDATA genre and blanks around the address. The second has empty name, genre and
        // bitrate but an address, so it still counts as a record.
        serve(directory(entryXml("  Caf&#xE9; &amp; Jazz &#x1F3B5;\t", "<![CDATA[Jazz & Blues]]>", "128",
                                 " http://127.0.0.1/jazz.mp3 ")
                        + entryXml("", "", "", "http://127.0.0.1/empty")));
        // Compressing the body checks that the fetcher decompresses it; the Accept-Encoding check
        // at the end shows what the fetcher asks for.
        m_service->setDirectoryEncoding(RefService::Encoding::Gzip);
        IcecastFetcher fetcher;
        // Nothing has been downloaded yet, so getStreamList gives no value at all rather than an
        // empty list.
        QVERIFY(!fetcher.getStreamList().has_value());
        fetcher.openDatabase();
        const auto list = fetcher.getStreamList();
        QVERIFY(list.has_value());
        QCOMPARE(list->size(), std::size_t(2));
        const StreamInfo &s = *list->front();
        // The name is trimmed and its references decoded, including a code point above U+FFFF that
        // needs a surrogate pair in QString.
        QCOMPARE(s.getName(), QString::fromUtf8("Café & Jazz \xF0\x9F\x8E\xB5"));
        QCOMPARE(s.getCategory(), "Jazz & Blues");
        QCOMPARE(s.getBitrate(), 128);
        QCOMPARE(s.getUrl(), "http://127.0.0.1/jazz.mp3");
        // Directory records get a fixed format and default id, type, language, country and flags,
        // since the directory carries none of them.
        QCOMPARE(s.getFormat(), "Icecast");
        QCOMPARE(s.getId(), 0);
        QVERIFY(s.getType().isNull() && s.getLanguage().isNull() && s.getCountry().isNull());
        QVERIFY(!s.getLive() && !s.getAdult() && !s.getTopStream());
        // An entry with an address but empty children is kept, with an empty name.
        QCOMPARE(list->at(1)->getName(), "");
        // Each call builds new records.
        QVERIFY(fetcher.getStreamList()->front().get() != list->front().get());
        QCOMPARE(m_service->requests("/yp.xml").front().headers.value("accept-encoding"), "gzip, deflate");
    }

    // Every coding the directory may come in is decoded.
    void codings_data() { addCodingRows(); }
    // The failure key is captured instead of letting an exception escape. The gzip default is
    // restored before any QCOMPARE, because a failing QCOMPARE returns at once and would leave
    // later tests served in this row's encoding.
    void codings()
    {
        QFETCH(RefService::Encoding, encoding);
        serve(directory(entryXml("One", "Pop", "64", "http://127.0.0.1/1")
                        + entryXml("Two", "Rock", "128", "http://127.0.0.1/2")));
        m_service->setDirectoryEncoding(encoding);
        IcecastFetcher fetcher;
        const QString failure = failureKey([&] { fetcher.openDatabase(); });
        m_service->setDirectoryEncoding(RefService::Encoding::Gzip);
        QCOMPARE(failure, QStringLiteral("(no error)"));
        const auto list = fetcher.getStreamList();
        QVERIFY(list.has_value());
        QCOMPARE(names(*list), (QStringList{"One", "Two"}));
    }

    void missingChildren()
    {
        // The entries lack, in turn, a name, a genre and bitrate, an address, and everything; an
        // element that is not an entry is also included. Only entries with a listen_url become
        // records, so three names are expected: an empty one, "No genre" and "Last".
        serve(directory("<entry><genre>Rock</genre><bitrate>64</bitrate><listen_url>http://127.0.0.1/1</listen_url></entry>"
                        "<entry><server_name>No genre</server_name><listen_url>http://127.0.0.1/2</listen_url></entry>"
                        "<entry><server_name>No address</server_name><genre>Pop</genre></entry>"
                        "<entry/><other><server_name>Not an entry</server_name></other>"
                        + entryXml("Last", "Pop", "32", "http://127.0.0.1/3")));
        IcecastFetcher fetcher;
        fetcher.openDatabase();
        const auto list = fetcher.getStreamList();
        // A missing name or genre reads as an empty string and a missing bitrate as 0, not as a
        // null value.
        QCOMPARE(names(*list), (QStringList{"", "No genre", "Last"}));
        QCOMPARE(list->at(0)->getCategory(), "Rock");
        QCOMPARE(list->at(1)->getCategory(), "");
        QCOMPARE(list->at(1)->getBitrate(), 0);
    }

    // Bodies that are not one well-formed XML root map to ParseError. These include the first 60
    // bytes of a valid directory, an HTML page and binary bytes. HTTP error statuses map to
    // ConnectError before any parsing.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::newRow("not well-formed") << QByteArray("<directory><entry></directory>") << 0 << "ParseError";
        QTest::newRow("cut short") << directory(entryXml("a", "b", "1", "u")).left(60) << 0 << "ParseError";
        QTest::newRow("empty body") << QByteArray("") << 0 << "ParseError";
        QTest::newRow("html page") << QByteArray("<html><body><p>Not found<br></body></html>") << 0 << "ParseError";
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << 0 << "ParseError";
        // The length 13 is passed explicitly because the literal holds a zero byte, at which a
        // plain char* conversion would stop.
        QTest::newRow("binary") << QByteArray("\x1f\x8b\x08\x00garbage\xff\xfe", 13) << 0 << "ParseError";
        QTest::newRow("server error") << QByteArray() << 500 << "ConnectError";
        QTest::newRow("not found") << QByteArray() << 404 << "ConnectError";
    }
    // Reads a good directory first, then forces this row's failure on the same fetcher, to show
    // that a failed download keeps the earlier list.
    void failures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, key);
        // A good directory first: a failure keeps it.
        serve(directory(entryXml("Kept", "Pop", "1", "http://127.0.0.1/k")));
        IcecastFetcher fetcher;
        fetcher.openDatabase();
        // Status 0 marks a row that gives a broken body instead of an error status.
        if (status)
            m_service->setStatus("/yp.xml", status);
        else
            m_service->setReply("/yp.xml", body);
        try {
            fetcher.openDatabase();
            QFAIL("no failure");
        } catch (const TulException &e) {
            // The short message is the bundle text for the row's key; getMessage carries the
            // underlying detail, which must not be empty.
            QCOMPARE(e.getMsg(), LangMsg::getMsg(key));
            QVERIFY(!e.getMessage().isEmpty());
        }
        QCOMPARE(names(*fetcher.getStreamList()), QStringList{"Kept"});

        // The view prints the failure and stays empty for the rest of the run.
        IcecastView view;
        // ignoreMessage must be registered before load, which logs the warning; it also lets the
        // test check the logged text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Icecast directory not loaded: " + LangMsg::getMsg(key)));
        QVERIFY(!view.load());
        QVERIFY(view.getActiveStreams().empty());
        // Even with the good directory back, the failed view does not download again. The three
        // requests are the fetcher's two openDatabase calls plus the view's one load.
        m_service->clearSwitches();
        QVERIFY(!view.load());
        QVERIFY(view.getActiveStreams().empty());
        QVERIFY(!view.getAllStreams(false));
        QCOMPARE(m_service->requestCount("/yp.xml"), 3);
    }

    void unreachable()
    {
        // Loopback port 1, where the test expects no listener, so connecting fails.
        qputenv("QUORVANTEL_ICECAST_HOST", "127.0.0.1:1");
        IcecastFetcher fetcher;
        try {
            fetcher.openDatabase();
            QFAIL("no failure");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ConnectError"));
        }
        // Restored before the next check so later tests reach the reference service again.
        qputenv("QUORVANTEL_ICECAST_HOST", m_service->hostPort().toUtf8());
        // A fetcher whose only download failed has no list, so getStreamList still gives no value.
        QVERIFY(!fetcher.getStreamList().has_value());
    }

    // openUrl with text that is no URL, or with an ftp scheme, must not throw and must leave the
    // directory already read in place.
    void invalidAddressIgnored()
    {
        serve(directory(entryXml("Kept", "Pop", "1", "http://127.0.0.1/k")));
        IcecastFetcher fetcher;
        fetcher.openDatabase();
        fetcher.openUrl("not a url at all");
        fetcher.openUrl("ftp://127.0.0.1/yp.xml");
        QCOMPARE(names(*fetcher.getStreamList()), QStringList{"Kept"});
    }

    // The document declares an external entity naming a temporary file and an internal entity that
    // expands eight references wide. Record names must contain neither the file's text nor the
    // expanded internal text.
    void noExternalEntities()
    {
        QTemporaryDir dir;
        QFile secret(dir.filePath("secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("TOPSECRET");
        secret.close();
        const QByteArray url = QUrl::fromLocalFile(secret.fileName()).toEncoded();
        serve("<?xml version=\"1.0\"?>\n<!DOCTYPE directory [\n<!ENTITY ext SYSTEM \"" + url
              + "\">\n<!ENTITY big \"AAAAAAAAAA\">\n<!ENTITY bigger \"&big;&big;&big;&big;&big;&big;&big;&big;\">\n]>\n"
                "<directory><entry><server_name>x&ext;&bigger;y</server_name><genre>g</genre><bitrate>1</bitrate>"
                "<listen_url>http://127.0.0.1/e</listen_url></entry></directory>");
        IcecastFetcher fetcher;
        try {
            fetcher.openDatabase();
        } catch (const TulException &) {
            // Refusing the document is as good as not expanding it.
            return;
        }
        // If parsing succeeds, each name is checked for both expansions.
        const auto list = fetcher.getStreamList();
        QVERIFY(list.has_value());
        for (const auto &s : *list) {
            QVERIFY(!s->getName().contains("TOPSECRET"));
            QVERIFY(!s->getName().contains("AAAAAAAAAA"));
        }
    }

    void largeDirectory()
    {
        // 20,000 entries, several megabytes: some without genre or bit rate,
        // some without an address, character references in names.
        QByteArray entries;
        // Counts entries with an address, those where i is not a multiple of 11; only these should
        // become rows.
        int expected = 0;
        for (int i = 0; i < 20000; ++i) {
            // The character reference cycles through 200 code points from U+0400 in the Cyrillic
            // block, which gives the search below upper- and lower-case letters beyond ASCII.
            QByteArray e = "<entry><server_name>Station &#" + QByteArray::number(0x400 + i % 200) + "; " + QByteArray::number(i)
                           + " &lt;live&gt;</server_name>";
            if (i % 7 != 0)
                e += "<genre>Genre " + QByteArray::number(i % 50) + "</genre>";
            if (i % 5 != 0)
                e += "<bitrate>" + QByteArray::number(i % 1200) + "</bitrate>";
            if (i % 11 != 0) {
                e += "<listen_url>http://127.0.0.1:8000/stream" + QByteArray::number(i) + "</listen_url>";
                ++expected;
            }
            // A 120-character current_song child in every entry pads the body and checks that
            // unknown children are ignored.
            e += "<server_type>audio/mpeg</server_type><current_song>" + QByteArray(120, 'x') + "</current_song></entry>\n";
            entries += e;
        }
        const QByteArray doc = directory(entries);
        // Shows the generated body is past 4 MiB, so the test really exercises a large download.
        QVERIFY(doc.size() > 4 * 1024 * 1024);
        serve(doc);
        IcecastView view;
        QVERIFY(view.load());
        const auto rows = view.getActiveStreams();
        QCOMPARE(rows.size(), std::size_t(expected));
        const auto all = view.getAllStreams(false);
        // Entry 0 has no address (0 % 11 == 0), so the first record is entry 1, whose reference is
        // U+0401.
        QCOMPARE(all->at(0)->getName(), "Station " + QString(QChar(0x401)) + " 1 <live>");
        int previous = 0;
        for (const auto &s : *all) {
            // The name is "Station X i <live>", so section 2 split on blanks is the entry number;
            // rising numbers prove document order.
            const int i = s->getName().section(' ', 2, 2).toInt();
            QVERIFY(i > previous && i % 11 != 0); // document order, entries without address left out
            previous = i;
            QCOMPARE(s->getName(), "Station " + QString(QChar(0x400 + i % 200)) + ' ' + QString::number(i) + " <live>");
            QCOMPARE(s->getCategory(), i % 7 ? "Genre " + QString::number(i % 50) : QString(""));
            // Bitrate is 0 where the child is missing (i a multiple of 5) or above 1000. For
            // example, i = 1003 has 1003 % 1200 = 1003, which is above 1000, so it gives 0.
            QCOMPARE(s->getBitrate(), i % 5 && i % 1200 <= 1000 ? i % 1200 : 0);
            QCOMPARE(s->getUrl(), "http://127.0.0.1:8000/stream" + QString::number(i));
        }
        const QString upperA(QChar(0x410)); // the upper case of U+0430
        // Expected matches are counted with toUpper, so a name holding U+0430 or U+0410 counts;
        // both occur, at i % 200 equal to 48 and 16.
        view.searchForString(upperA);
        const auto found = view.getActiveStreams();
        const auto matching = std::count_if(all->begin(), all->end(),
                                            [&](const StreamInfoPtr &s) { return s->getName().toUpper().contains(upperA); });
        QVERIFY(matching > 0);
        QCOMPARE(qsizetype(found.size()), qsizetype(matching));
        for (const auto &s : found)
            QVERIFY(s->getName().contains(QChar(0x430)) || s->getName().contains(QChar(0x410)));
        // Searching and both stream queries reuse the records of the single load.
        QCOMPARE(m_service->requestCount("/yp.xml"), 1);
    }

    void viewSearchAndSort()
    {
        serve(directory(entryXml("Rock FM", "News", "128", "http://127.0.0.1/1")
                        + entryXml("Classic", "Rock", "64", "http://127.0.0.1/2")
                        + entryXml("hard rock", "Metal", "32", "http://127.0.0.1/3")
                        + entryXml("Alpha", "Pop", "256", "http://127.0.0.1/4")));
        IcecastView view;
        QVERIFY(view.load());
        // Directory records carry no category, country or language, so the view offers no filters
        // of those kinds.
        QVERIFY(view.getCategories().empty() && view.getCountries().empty() && view.getLanguages().empty());
        // The default order is by name ignoring case. Case-sensitive order would put "Rock FM"
        // before "hard rock", because 'R' sorts before 'h'.
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"Alpha", "Classic", "hard rock", "Rock FM"}));
        view.searchForString("ROCK"); // names only: not the genre of Classic
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"hard rock", "Rock FM"}));
        // The descending name sort applies to the current search result.
        view.selectSorter(StreamsView::SORT_NAME, false);
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"Rock FM", "hard rock"}));
        // An empty search string clears the search, so later sorts see all four records.
        view.searchForString(QString());
        // Every record has id 0 and no language or country: those columns
        // keep the directory's order.
        view.selectSorter(StreamsView::SORT_LANGUAGE, true);
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"Rock FM", "Classic", "hard rock", "Alpha"}));
        view.selectSorter(StreamsView::SORT_COUNTRY, false);
        // With every key equal, descending gives the exact reverse of document order, so ties are
        // reversed rather than kept stable.
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"Alpha", "hard rock", "Classic", "Rock FM"}));
        view.selectSorter(StreamsView::SORT_BITRATE, true);
        // Ascending bitrate: 32, 64, 128, 256.
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"hard rock", "Classic", "Rock FM", "Alpha"}));
        view.selectSorter(StreamsView::SORT_CATEGORY, true);
        // Ascending genre: Metal, News, Pop, Rock.
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"hard rock", "Rock FM", "Alpha", "Classic"}));
        // The shared records, downloaded once.
        QCOMPARE(view.getActiveStreams().front().get(), view.getAllStreams(false)->at(2).get());
        QCOMPARE(m_service->requestCount("/yp.xml"), 1);
    }

    void requestDuringDownload()
    {
        // HeldServer holds its reply until release, so the worker's load stays in progress while
        // the main thread queries.
        HeldServer server("/yp.xml", directory(entryXml("Late", "Pop", "1", "http://127.0.0.1/l")));
        qputenv("QUORVANTEL_ICECAST_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        IcecastView view;
        std::shared_ptr<const StreamList> loaded;
        std::vector<StreamInfoPtr> workerRows;
        std::thread worker([&] {
            loaded = view.load();
            workerRows = view.getActiveStreams();
        });
        // Confirms the download has begun before the early query. All checks wait until after
        // join, because a returning QVERIFY would destroy a joinable std::thread, which terminates
        // the process.
        const bool arrived = server.waitForRequests(1);
        // The download runs: a request is not held up and finds none.
        const auto early = view.getActiveStreams();
        server.release();
        worker.join();
        // Restored so later tests reach the reference service again.
        qputenv("QUORVANTEL_ICECAST_HOST", m_service->hostPort().toUtf8());
        QVERIFY(arrived);
        QVERIFY(early.empty());
        QVERIFY(loaded);
        QCOMPARE(names(*loaded), QStringList{"Late"});
        QCOMPARE(names(workerRows), QStringList{"Late"});
        QCOMPARE(names(view.getActiveStreams()), QStringList{"Late"});
    }

    void requestsNeverDownload()
    {
        serve(directory(entryXml("Rock FM", "News", "128", "http://127.0.0.1/1")
                        + entryXml("Alpha", "Pop", "256", "http://127.0.0.1/2")));
        IcecastView view;
        // Nothing loaded yet: no rows, and no request reaches the directory.
        QVERIFY(view.getActiveStreams().empty());
        view.searchForString("Rock");
        QVERIFY(view.getActiveStreams().empty());
        // getAllStreams gives null for either flag before any load.
        QVERIFY(!view.getAllStreams(false));
        QVERIFY(!view.getAllStreams(true));
        QCOMPARE(m_service->requestCount("/yp.xml"), 0);

        // load makes the run's one download; requests give its records.
        const auto loaded = view.load();
        QVERIFY(loaded);
        QCOMPARE(names(*loaded), (QStringList{"Rock FM", "Alpha"}));
        QCOMPARE(m_service->requestCount("/yp.xml"), 1);
        // The "Rock" search set before the load still applies, so only "Rock FM" matches.
        QCOMPARE(names(view.getActiveStreams()), QStringList{"Rock FM"});
        view.searchForString(QString());
        const auto rows = view.getActiveStreams();
        QCOMPARE(names(rows), (QStringList{"Alpha", "Rock FM"}));
        // Rows share their objects with the loaded list; "Alpha" is at index 1 there.
        QCOMPARE(rows.front().get(), loaded->at(1).get());

        // Once per run: a second load gives the held list.
        serve(directory(entryXml("Other", "Pop", "1", "http://127.0.0.1/3")));
        QCOMPARE(view.load().get(), loaded.get());
        QCOMPARE(names(view.getActiveStreams()), (QStringList{"Alpha", "Rock FM"}));
        QCOMPARE(m_service->requestCount("/yp.xml"), 0);
    }

    void failedLoad_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::newRow("server error") << QByteArray() << 500 << "ConnectError";
        QTest::newRow("not well-formed") << QByteArray("<directory><entry>") << 0 << "ParseError";
    }
    // One failed load per row; the view must then stay empty and never ask the directory again.
    void failedLoad()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, key);
        serve(directory(entryXml("Kept", "Pop", "1", "http://127.0.0.1/k")));
        if (status)
            m_service->setStatus("/yp.xml", status);
        else
            m_service->setReply("/yp.xml", body);
        IcecastView view;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Icecast directory not loaded: " + LangMsg::getMsg(key)));
        QVERIFY(!view.load());
        QCOMPARE(m_service->requestCount("/yp.xml"), 1);
        // The view stays empty and no request tries again, neither a table's
        // nor a later load.
        for (const char *text : {"", "K", "Ke"}) {
            view.searchForString(text);
            QVERIFY(view.getActiveStreams().empty());
        }
        // With the good directory restored, the failed view still does not retry.
        m_service->clearSwitches();
        QVERIFY(!view.load());
        QVERIFY(view.getActiveStreams().empty());
        QCOMPARE(m_service->requestCount("/yp.xml"), 1);
    }

    void loadWaitsForRunningDownload()
    {
        // The held reply keeps the first load's download running while a second load starts.
        HeldServer server("/yp.xml", directory(entryXml("Late", "Pop", "1", "http://127.0.0.1/l")));
        qputenv("QUORVANTEL_ICECAST_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        IcecastView view;
        std::thread requester([&] { view.load(); });
        const bool arrived = server.waitForRequests(1);
        // The directory being downloaded by another load: load waits for
        // that download and gives its list, not the empty one held while it
        // runs.
        std::shared_ptr<const StreamList> loaded;
        // WatchedThread reports, through waitUntilBlocked, that the second load stopped to wait
        // rather than returning at once.
        WatchedThread loader([&] { loaded = view.load(); });
        const bool waited = loader.waitUntilBlocked();
        // Release only after the second load has blocked, then join both threads before any check,
        // so no joinable thread is destroyed.
        server.release();
        requester.join();
        loader.join();
        qputenv("QUORVANTEL_ICECAST_HOST", m_service->hostPort().toUtf8());
        QVERIFY(arrived);
        QVERIFY(waited);
        QVERIFY(loaded);
        QCOMPARE(names(*loaded), QStringList{"Late"});
        // The waiting load gets the very list the view holds, not a copy.
        QCOMPARE(view.getAllStreams(false).get(), loaded.get());
    }
    // A directory too large to hold (past the limit of its decoded size,
    // of its object model or of its streams) is refused
    // with its own message, once; the view stays empty and the fetcher
    // keeps the directory it read before.
    void tooLargeDirectoryIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray oneEntry = entryXml("One", "Pop", "128", "http://127.0.0.1/1");
        // A comment of MAX_DOCUMENT_BYTES characters pushes the body past the decoded-size limit
        // while keeping it well-formed.
        QTest::newRow("document past its size") << directory(oneEntry + "<!--"
                                                             + QByteArray(int(FeedText::MAX_DOCUMENT_BYTES), 'c')
                                                             + "-->");
        // About 600,000 empty elements in a body of 2.4 MB.
        QTest::newRow("too many elements") << directory(QByteArray("<a/>").repeated(600000));
        // One entry more than MAX_RECORDS, each with an address, so each would otherwise become a
        // stream.
        QTest::newRow("too many streams")
            << directory(QByteArray("<entry><listen_url>x</listen_url></entry>").repeated(int(FeedText::MAX_RECORDS) + 1));
    }
    void tooLargeDirectoryIsRefused()
    {
        QFETCH(QByteArray, body);
        serve(body);
        IcecastFetcher fetcher;
        // parse sets an earlier directory directly, with no download.
        fetcher.parse(directory(entryXml("Before", "Pop", "1", "http://127.0.0.1/b")));
        QCOMPARE(failureKey([&] { fetcher.openDatabase(); }), LangMsg::getMsg("ICECAST_TOO_LARGE"));
        QCOMPARE(names(*fetcher.getStreamList()), QStringList{"Before"});

        IcecastView view;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Icecast directory not loaded"));
        QVERIFY(!view.load());
        QVERIFY(view.getActiveStreams().empty());
        // takeRefusal hands over the refusal once; the second call gives none.
        const std::optional<TulException> refusal = view.takeRefusal();
        QVERIFY(refusal);
        QCOMPARE(refusal->getMsg(), LangMsg::getMsg("ICECAST_TOO_LARGE"));
        QVERIFY(!view.takeRefusal());
    }

    // A directory that is not too large, or fails otherwise, leaves no
    // refusal to show.
    void otherFailuresAreNoRefusal()
    {
        // Neither a successful load nor a parse error leaves a refusal, only the too-large case
        // does.
        serve(directory(entryXml("One", "Pop", "128", "http://127.0.0.1/1")));
        IcecastView loaded;
        QVERIFY(loaded.load());
        QVERIFY(!loaded.takeRefusal());
        serve("<directory><entry>");
        IcecastView broken;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Icecast directory not loaded"));
        QVERIFY(!broken.load());
        QVERIFY(!broken.takeRefusal());
    }

    // A stop request ends the checks of a new directory and the building of
    // its records within a few thousand entries; the directory read before
    // stays.
    void stopEndsDirectoryWork()
    {
        QByteArray entries;
        for (int i = 0; i < 20000; ++i)
            entries += entryXml("S" + QByteArray::number(i), "Pop", "1", "http://127.0.0.1/" + QByteArray::number(i));
        IcecastFetcher fetcher;
        fetcher.parse(directory(entryXml("Before", "Pop", "1", "http://127.0.0.1/b")));
        // The stop is requested before the calls, so the token is already stopped when the work
        // starts; a stopped call reports ConnectError.
        std::stop_source stop;
        stop.request_stop();
        QCOMPARE(failureKey([&] { fetcher.parse(directory(entries), stop.get_token()); }),
                 LangMsg::getMsg("ConnectError"));
        QCOMPARE(names(*fetcher.getStreamList()), QStringList{"Before"});
        // Parsing without a token replaces the directory. The stopped getStreamList call must then
        // fail without losing it, since the next call still builds all 20,000 records.
        fetcher.parse(directory(entries));
        QCOMPARE(failureKey([&] { fetcher.getStreamList(stop.get_token()); }), LangMsg::getMsg("ConnectError"));
        QCOMPARE(fetcher.getStreamList()->size(), std::size_t(20000));
    }
};

QTEST_GUILESS_MAIN(TestIcecast)
#include "tst_icecast.moc"
