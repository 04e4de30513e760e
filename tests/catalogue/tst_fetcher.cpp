/*
 * Tests StreamsFetcher against a local reference catalogue service. The areas covered are reading
 * the revision number, downloading the catalogue with gzip or deflate, caching it as data.dat,
 * reading a local gzip file, and turning Stream records into StreamInfo lists numbered through
 * shared category, language and country indexes. Helpers at the top build catalogue entries and
 * hand-written Stream XML with one item left out, so a test can break a single rule. Each test
 * runs in a temporary directory entered in init, where the service's requests are cleared and its
 * encoding is reset to gzip. Most tests set a catalogue on the service, call openURL, and then
 * read records with getStreamList; a well-formed document that breaks record rules is accepted by
 * openURL and fails in getStreamList.
 */
#include "catalogue/Http.h"
#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsFetcher.h"
#include "catalogue/TulException.h"
#include "catalogue/Zlib.h"
#include "service/ReferenceService.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QtTest>

#include <zlib.h>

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
    e.bitrate = 300 + id;
    return e;
}

// Gives each call its own indexes, so numbering starts anew. The category and language indexes are
// seeded with the localized "all" entries, which the flush test expects to keep number 0. The
// country index starts empty, yet its first added name still gets number 1.
CatalogueIndexes freshIndexes()
{
    return CatalogueIndexes{NameIndex(LangMsg::getMsg("ALL_CATEGORIES")), NameIndex(LangMsg::getMsg("ALL_LANGUAGES")),
                            NameIndex()};
}

// A Stream element with every attribute and child, minus the one named.
QByteArray streamElement(const QByteArray &without, const QByteArray &id = "7", const QByteArray &bitrate = "300")
{
    // The id and bitrate are pasted in unchecked, so callers can pass values such as "7x" or
    // "fast" to break the number rules; an empty without keeps every item.
    QByteArray s = "<Stream";
    if (without != "id")
        s += " id=\"" + id + "\"";
    if (without != "adult")
        s += " adult=\"false\"";
    if (without != "topstream")
        s += " topstream=\"false\"";
    s += ">";
    // The child order is fixed, so a test that wants a child back, as liveValues and
    // latin1Document do, can insert it by text replacement at a known spot.
    const QList<QPair<QByteArray, QByteArray>> children = {
        {"Name", "A"},
        {"Language", "English"},
        {"Country", "Norway"},
        {"Bitrate", bitrate},
        {"Format", "WMP"},
        {"Type", "TV"},
        {"Live", "True"},
        {"Category", "News"},
        {"Url", "mms://x"},
    };
    for (const auto &c : children)
        if (c.first != without)
            s += "<" + c.first + ">" + c.second + "</" + c.first + ">";
    return s + "</Stream>";
}

QByteArray catalogueWith(const QByteArray &streams)
{
    // Wraps the given Stream elements in an XML declaration, a Catalogue root and one Streams
    // element.
    return "<?xml version=\"1.0\"?><Catalogue><Streams>" + streams + "</Streams></Catalogue>";
}

} // namespace

// The ServiceInTempDir base supplies the reference service and the temporary-directory and file
// helpers used below. Because init enters that directory, the relative name data.dat always refers
// to the current test's own directory.
class TestFetcher : public QObject, ServiceInTempDir
{
    Q_OBJECT

    QString catalogueUrl() const { return service->baseUrl() + QStringLiteral("/getstreams.php"); }

    // Runs the usual sequence of publish, fetch, wait for the cache and read records with fresh
    // indexes and latest 0. The cacheWritten result is ignored, so this helper also serves
    // unwritableCacheStillLoads, where no cache can be written.
    std::shared_ptr<StreamList> load(StreamsFetcher &fetcher, const QByteArray &document)
    {
        service->setCatalogue(document);
        fetcher.openURL(catalogueUrl());
        fetcher.cacheWritten(); // waits for the cache file
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        return fetcher.getStreamList(indexes, latest);
    }

private slots:
    void initTestCase() { startService(); }
    void cleanupTestCase()
    {
        // Drops the service once all tests have run.
        service.reset();
    }

    void init()
    {
        enterTempDir();
        // If entering the temporary directory already failed the test, the service is left
        // untouched.
        if (QTest::currentTestFailed())
            return;
        service->clearRequests();
        // Some tests switch the service to another encoding, so every test starts again from gzip.
        service->setCatalogueEncoding(RefService::Encoding::Gzip);
    }
    void cleanup()
    {
        leaveTempDir();
    }

    // ------------------------------------------------------------ revision

    void revision_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        // The stored revision is 5.
        QTest::newRow("two lines") << QByteArray("12\n13") << 13;
        QTest::newRow("two lines, end of line") << QByteArray("12\n13\n") << 13;
        QTest::newRow("CR LF") << QByteArray("12\r\n13\r\n") << 13;
        QTest::newRow("blanks around") << QByteArray(" 7 ") << 7;
        // An empty body yields 0 rather than the stored 5, unlike a last line that is present but
        // unusable.
        QTest::newRow("empty body") << QByteArray() << 0;
        QTest::newRow("negative") << QByteArray("-3\n") << -3;
        // One bad last line is enough to fall back to 5, even when an earlier line holds a valid
        // number.
        QTest::newRow("last line not a number") << QByteArray("12\nabc") << 5;
        QTest::newRow("blank last line") << QByteArray("12\n \n") << 5;
        // A number beyond the int range counts as no answer.
        QTest::newRow("too large") << QByteArray("99999999999") << 5;
        // A revision is a few bytes: a longer answer is not read to its end
        // and counts as no answer.
        QTest::newRow("answer at the small limit") << QByteArray(Http::SMALL_ANSWER_BYTES - 3, ' ') + "\n42" << 42;
        // The first row has SMALL_ANSWER_BYTES - 3 blanks plus the three bytes "\n42", which is
        // exactly the limit. This row has one more blank, so the body is one byte over the limit
        // and 42 is never seen.
        QTest::newRow("answer past the small limit") << QByteArray(Http::SMALL_ANSWER_BYTES - 2, ' ') + "\n42" << 5;
        QTest::newRow("megabyte answer") << QByteArray(1 << 20, '\n') + "42" << 5;
    }
    void revision()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        // The stored revision must be set before the fetcher asks for the revision, since it is
        // what a missing answer falls back to.
        Options::setCacheRevision(5);
        service->setRevisionBody(body);
        StreamsFetcher fetcher;
        // Exactly one request reaches /cacheversion.txt, and it carries no accept-encoding header,
        // so the revision is asked for uncompressed.
        QCOMPARE(fetcher.getCacheRevision(), expected);
        QCOMPARE(service->requestCount("/cacheversion.txt"), 1);
        QVERIFY(!service->requests("/cacheversion.txt")[0].headers.contains("accept-encoding"));
    }

    void revisionWithoutServer_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("closed port") << "closed";
        QTest::newRow("status 500") << "status";
    }
    void revisionWithoutServer()
    {
        QFETCH(QString, failure);
        Options::setCacheRevision(42);
        // A closed host, taken from the catalogue host environment variable, and a 500 status both
        // make the fetcher keep the stored revision 42.
        if (failure == "closed")
            qputenv("QUORVANTEL_CATALOGUE_HOST", closedHost());
        else
            service->setStatus("/cacheversion.txt", 500);
        StreamsFetcher fetcher;
        QCOMPARE(fetcher.getCacheRevision(), 42);
    }

    // -------------------------------------------------------- openURL / cache

    void downloadIsCachedAsGzip_data() { addCodingRows(); }
    // Whatever encoding the service sends, as set by the rows from addCodingRows, the cache holds
    // the decoded document compressed with gzip.
    void downloadIsCachedAsGzip()
    {
        QFETCH(RefService::Encoding, encoding);
        service->setCatalogueEncoding(encoding);
        const QByteArray document = RefService::catalogueDocument({entry(1, "One"), entry(2, "Two")});
        service->setCatalogue(document);
        StreamsFetcher fetcher;
        // failureKey gives "(no error)" when openURL throws nothing.
        QCOMPARE(failureKey([&] { fetcher.openURL(catalogueUrl()); }), QStringLiteral("(no error)"));
        QVERIFY(fetcher.cacheWritten());
        const QByteArray cache = readAll("data.dat");
        // The file must start with the two gzip magic bytes, not merely decompress.
        QCOMPARE(cache.left(2), QByteArray("\x1f\x8b"));
        QCOMPARE(RefService::gzipDecompress(cache).value_or("?"), document);
        // Only data.dat remains, so any temporary file used while writing has been renamed or
        // removed.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        // The catalogue request advertises both gzip and deflate.
        QCOMPARE(service->requests("/getstreams.php")[0].headers.value("accept-encoding"), "gzip, deflate");
    }

    void failedParseIsNotCached_data()
    {
        QTest::addColumn<bool>("earlierCache");
        QTest::newRow("no cache before") << false;
        QTest::newRow("a cache before") << true;
    }
    // The Stream element is never closed, so the XML itself is malformed and openURL throws
    // ParseError at once.
    void failedParseIsNotCached()
    {
        QFETCH(bool, earlierCache);
        const QByteArray earlier = RefService::gzipCompress(RefService::catalogueDocument({entry(1, "One")}));
        if (earlierCache)
            writeFile("data.dat", earlier);
        const QByteArray broken = "<?xml version=\"1.0\"?><Catalogue><Streams><Stream></Streams>";
        service->setCatalogue(broken);
        StreamsFetcher fetcher;
        try {
            fetcher.openURL(catalogueUrl());
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ParseError"));
            QVERIFY(!e.getMessage().isEmpty());
        }
        // A document that failed to parse is never cached, whether or not an older cache existed.
        QVERIFY(!fetcher.cacheWritten());
        // The cache file is as it was, and no temporary file is left.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), earlierCache ? QStringList{"data.dat"} : QStringList());
        if (earlierCache)
            QCOMPARE(readAll("data.dat"), earlier);
        // No document was read.
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        // Even with an older cache file on disk, getStreamList returns null. openURL does not read
        // that file, and the fetcher has no document of its own.
        QVERIFY(!fetcher.getStreamList(indexes, latest));
    }

    void documentAgainstTheRulesIsNotCached_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("no Streams") << QByteArray("<Catalogue><Info/></Catalogue>");
        QTest::newRow("no id") << catalogueWith(streamElement("id"));
        QTest::newRow("no Url") << catalogueWith(streamElement("Url"));
        QTest::newRow("id not a number") << catalogueWith(streamElement("", "7x"));
        QTest::newRow("Bitrate not a number") << catalogueWith(streamElement("", "7", "fast"));
        QTest::newRow("the last Stream broken")
            << catalogueWith(streamElement("") + streamElement("", "8") + streamElement("Name", "9"));
    }
    // Every row is well-formed XML, so openURL succeeds. The broken records surface only when
    // getStreamList builds them, and even a single broken last Stream after two good ones is
    // enough to keep the cache from being written.
    void documentAgainstTheRulesIsNotCached()
    {
        // The document parses and is kept, its records fail, and the cache
        // file stays as it was.
        QFETCH(QByteArray, document);
        const QByteArray earlier = RefService::gzipCompress(RefService::catalogueDocument({entry(1, "One")}));
        writeFile("data.dat", earlier);
        service->setCatalogue(document);
        StreamsFetcher fetcher;
        fetcher.openURL(catalogueUrl());
        QVERIFY(!fetcher.cacheWritten());
        QCOMPARE(readAll("data.dat"), earlier);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        try {
            fetcher.getStreamList(indexes, latest);
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ParseError"));
        }
    }

    // After the failed openURL, the fetcher still answers from the document loaded before it.
    void failedParseKeepsPreviousDocument()
    {
        StreamsFetcher fetcher;
        load(fetcher, RefService::catalogueDocument({entry(1, "One")}));
        service->setCatalogue("<a><b></a>");
        // Any malformed XML must fail, even when an earlier fetch succeeded.
        QVERIFY_THROWS_EXCEPTION(TulException, fetcher.openURL(catalogueUrl()));
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        const auto list = fetcher.getStreamList(indexes, latest);
        QVERIFY(list);
        QCOMPARE(int(list->size()), 1);
        QCOMPARE(list->at(0)->getName(), "One");
    }

    void notWellFormed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("unclosed") << QByteArray("<a><b>");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("text after the root") << QByteArray("<a/>junk");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("hello");
    }
    // Covers truncated input, extra roots, trailing text, empty input and plain text. All of them
    // raise ParseError from openURL.
    void notWellFormed()
    {
        QFETCH(QByteArray, body);
        service->setCatalogue(body.isEmpty() ? QByteArray("") : body);
        StreamsFetcher fetcher;
        try {
            fetcher.openURL(catalogueUrl());
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ParseError"));
        }
    }

    void failedDownloads_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("key");
        QTest::newRow("status 404") << "404"
                                    << "ConnectError";
        QTest::newRow("bogus gzip") << "bogus"
                                    << "ConnectError";
        QTest::newRow("closed port") << "closed"
                                     << "ConnectError";
        QTest::newRow("not a URL") << "invalid"
                                   << "ConnectError";
        // A catalogue larger than it may decode to is too large to hold.
        QTest::newRow("over the size limit") << "large"
                                             << "CATALOGUE_TOO_LARGE";
    }
    // Each failure happens after a good load, so the test can check that the cache bytes and the
    // one-entry document both survive.
    void failedDownloads()
    {
        QFETCH(QString, failure);
        QFETCH(QString, key);
        StreamsFetcher fetcher;
        const QByteArray first = RefService::catalogueDocument({entry(1, "One")});
        load(fetcher, first);
        const QByteArray cacheBefore = readAll("data.dat");
        QVERIFY(!cacheBefore.isEmpty());

        // The new catalogue has two entries, so a failure that somehow loaded it would show up as
        // size 2 below.
        service->setCatalogue(RefService::catalogueDocument({entry(2, "Two"), entry(3, "Three")}));
        QString url = catalogueUrl();
        if (failure == "404")
            service->setStatus("/getstreams.php", 404);
        else if (failure == "bogus")
            service->setCatalogueEncoding(RefService::Encoding::BogusGzip);
        else if (failure == "closed")
            url = QStringLiteral("http://127.0.0.1:%1/getstreams.php").arg(closedPort());
        else if (failure == "invalid")
            url = QStringLiteral("getstreams.php");
        else if (failure == "large")
            fetcher.setMaxCatalogueBytes(service->catalogue().size() - 1);
        try {
            fetcher.openURL(url);
            QFAIL("no error");
        } catch (const TulException &e) {
            // A 404, corrupt gzip, a closed port and a relative URL without a scheme are all
            // reported as ConnectError.
            QCOMPARE(e.getMsg(), LangMsg::getMsg(key));
            QVERIFY(!e.getMessage().isEmpty());
        }
        // Nothing stored, the previous document kept.
        QCOMPARE(readAll("data.dat"), cacheBefore);
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        // The list still holds the single entry from the first load.
        QCOMPARE(int(fetcher.getStreamList(indexes, latest)->size()), 1);
    }

    void cacheIsReplacedAtomically()
    {
        StreamsFetcher fetcher;
        const QByteArray first = RefService::catalogueDocument({entry(1, "One")});
        load(fetcher, first);
        // A reader that has the old cache open keeps reading the old file
        // whole: the new one is written beside it and renamed into place.
        QFile old("data.dat");
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray second = RefService::catalogueDocument({entry(2, "Two"), entry(3, "Three")});
        load(fetcher, second);
        // The handle opened before the second load still reads the whole first document, while the
        // path now gives the second one.
        QCOMPARE(RefService::gzipDecompress(old.readAll()).value_or("?"), first);
        QCOMPARE(RefService::gzipDecompress(readAll("data.dat")).value_or("?"), second);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
    }

    // The directory named data.dat also makes sure that no file may replace it by rename.
    void unwritableCacheStillLoads()
    {
        // A directory in the way: the cache cannot be written (also as root).
        QVERIFY(QDir().mkdir("data.dat"));
        StreamsFetcher fetcher;
        const auto list = load(fetcher, RefService::catalogueDocument({entry(1, "One"), entry(2, "Two")}));
        // The catalogue still loads from memory with both records, and the directory is left in
        // place.
        QVERIFY(!fetcher.cacheWritten());
        QVERIFY(list);
        QCOMPARE(int(list->size()), 2);
        QVERIFY(QFileInfo("data.dat").isDir());
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // ------------------------------------------------------------ gzip file

    void openGZipFile()
    {
        const QByteArray document = RefService::catalogueDocument({entry(4, "Four")});
        writeFile("data.dat", RefService::gzipCompress(document));
        StreamsFetcher fetcher;
        fetcher.openGZipFile("data.dat");
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        const auto list = fetcher.getStreamList(indexes, latest);
        QCOMPARE(int(list->size()), 1);
        QCOMPARE(list->at(0)->getId(), 4);
        QCOMPARE(service->requests().size(), size_t(0));
    }

    // Every failure to decompress (missing, not gzip, empty or truncated) is reported with the
    // file-not-found message. Gzip that decompresses to something other than well-formed XML is
    // reported as a read error instead.
    void openGZipFileErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        const QByteArray document = RefService::catalogueDocument({entry(4, "Four")});
        const QByteArray gz = RefService::gzipCompress(document);
        const QString notFound = "data.dat: File not found.";
        const QString readError = "data.dat: Error while reading from disk.";
        QTest::newRow("missing") << QByteArray() << false << notFound;
        QTest::newRow("plain XML") << document << true << notFound;
        QTest::newRow("empty file") << QByteArray() << true << notFound;
        // Cutting 9 bytes removes the 8-byte gzip trailer and one byte of the data before it.
        QTest::newRow("cut short") << gz.left(gz.size() - 9) << true << notFound;
        QTest::newRow("cut in the data") << gz.left(gz.size() / 2) << true << notFound;
        QTest::newRow("gzip of no XML") << RefService::gzipCompress("no xml here") << true << readError;
        QTest::newRow("gzip of broken XML") << RefService::gzipCompress("<a><b></a>") << true << readError;
    }
    void openGZipFileErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        if (exists)
            writeFile("data.dat", content);
        StreamsFetcher fetcher;
        try {
            fetcher.openGZipFile("data.dat");
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), message);
            // Both kinds of failure carry the "Unknown error" title.
            QCOMPARE(e.getTitle(), QStringLiteral("Unknown error"));
            QVERIFY(!e.getMessage().isEmpty());
        }
    }

    // Checks the catalogue's own gzip code against the reference decoder in both directions, and
    // checks the size limit.
    void gzipRoundTrip()
    {
        const QByteArray text = RefService::generateCatalogue(200, "127.0.0.1:1");
        const QByteArray gz = Zlib::gzipCompress(text);
        QCOMPARE(RefService::gzipDecompress(gz).value_or("?"), text);
        // The size limit is inclusive: decoding succeeds with a limit equal to the text size,
        // while a limit one byte smaller throws std::runtime_error.
        QCOMPARE(Zlib::gzipDecompress(gz, StreamsFetcher::MAX_CATALOGUE_BYTES), text);
        // Several members, as gzip itself reads them.
        QCOMPARE(Zlib::gzipDecompress(gz + Zlib::gzipCompress("tail"), StreamsFetcher::MAX_CATALOGUE_BYTES),
                 text + "tail");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Zlib::gzipDecompress(gz, text.size() - 1));
    }

    // Decompresses the output with plain zlib to show that it forms one gzip member, not several
    // joined ones.
    void largeGzipIsOneMember()
    {
        // Large enough to be compressed in runs on several threads.
        const QByteArray text = RefService::generateCatalogue(30000, "127.0.0.1:1");
        // The text must exceed 8 MiB for the parallel compression path to be exercised.
        QVERIFY(text.size() > 8 << 20);
        const QByteArray gz = Zlib::gzipCompress(text);
        z_stream z{};
        // Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper around the data.
        QCOMPARE(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
        // The 16 spare bytes let zlib finish even if the output came out too long, so the mismatch
        // is caught by the comparison below rather than by a buffer error.
        QByteArray out(text.size() + 16, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
        z.avail_in = uInt(gz.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // One call with Z_FINISH stops at the end of the first member, which leaves avail_in above
        // zero if anything follows it.
        const int rc = inflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        const uInt left = z.avail_in;
        inflateEnd(&z);
        QCOMPARE(rc, Z_STREAM_END); // CRC and size checked by zlib
        QCOMPARE(left, 0u);         // one member, nothing after it
        out.resize(qsizetype(produced));
        QCOMPARE(out, text);
        // The compressed size must be under a fifth of the text size.
        QVERIFY(gz.size() < text.size() / 5);
    }

    // -------------------------------------------------------------- records

    void largeCatalogueNumbersInDocumentOrder()
    {
        // Enough records to be built on several threads.
        auto entries = RefService::generateCatalogueEntries(9001, service->hostPort(), 7);
        // Every format is set to WMP so that no record is dropped and list positions match entry
        // positions.
        for (auto &e : entries)
            e.format = QStringLiteral("WMP");
        // A category seen only at index 8999, near the end, must get the highest category number.
        // That only holds if numbers follow document order no matter how the work is split.
        entries[8999].category = QStringLiteral("Only at the end");
        service->setCatalogue(RefService::catalogueDocument(entries));
        StreamsFetcher fetcher;
        fetcher.openURL(catalogueUrl());
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        const auto list = fetcher.getStreamList(indexes, latest);
        QCOMPARE(int(list->size()), int(entries.size()));
        // Mirrors the expected numbering: each name not seen before gets the next number from 1,
        // in order of first appearance.
        QHash<QString, int> categories, languages, countries;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto &e = entries[i];
            const StreamInfo &s = *list->at(i);
            QCOMPARE(s.getId(), e.id);
            QCOMPARE(s.getName(), e.name);
            QCOMPARE(s.getUrl(), e.url);
            QCOMPARE(s.getAdult(), e.adult);
            if (!categories.contains(e.category))
                categories.insert(e.category, int(categories.size()) + 1);
            if (!languages.contains(e.language))
                languages.insert(e.language, int(languages.size()) + 1);
            if (!countries.contains(e.country))
                countries.insert(e.country, int(countries.size()) + 1);
            QCOMPARE(s.getCategoryId(), categories.value(e.category));
            QCOMPARE(s.getLanguageId(), languages.value(e.language));
            QCOMPARE(s.getCountryId(), countries.value(e.country));
        }
        QCOMPARE(indexes.categories.number("Only at the end"), int(categories.size()));
        // The test expects latest to end at 9001 for these generated entries.
        QCOMPARE(latest, 9001);
    }

    void largeCatalogueReportsFirstBrokenRecord_data()
    {
        QTest::addColumn<QList<int>>("broken");
        QTest::addColumn<QString>("reported");
        QTest::newRow("late") << QList<int>{8500} << QStringLiteral("Stream 8501 ");
        QTest::newRow("early and late") << QList<int>{120, 8500} << QStringLiteral("Stream 121 ");
    }
    // Builds 9000 Streams with ids 1 to 9000 and removes the Url from the rows listed in broken.
    // The message must name the first broken record in document order, even when a later one might
    // be found first.
    void largeCatalogueReportsFirstBrokenRecord()
    {
        QFETCH(QList<int>, broken);
        QFETCH(QString, reported);
        QByteArray streams;
        for (int i = 0; i < 9000; ++i)
            streams += streamElement(broken.contains(i) ? "Url" : "", QByteArray::number(i + 1));
        service->setCatalogue(catalogueWith(streams));
        StreamsFetcher fetcher;
        fetcher.openURL(catalogueUrl());
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        try {
            fetcher.getStreamList(indexes, latest);
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ParseError"));
            QVERIFY2(e.getMessage().startsWith(reported), qPrintable(e.getMessage()));
        }
    }

    void recordFields()
    {
        StreamsFetcher fetcher;
        // Covers a negative id, booleans in mixed case, blanks and newlines around values, an
        // entity, a CDATA section joined to plain text, and an unknown attribute and child, both
        // of which are ignored.
        const QByteArray doc = catalogueWith(
            "<Stream id=\"-12\" adult=\"FALSE\" topstream=\"TRUE\" extra=\"x\">"
            "<Url> mms://a/b </Url><Name>\n  Rock &amp; Roll  </Name><Language>Norsk</Language>"
            "<Country>Norge</Country><Bitrate> 128 </Bitrate><Format>WMP</Format><Type>Radio</Type>"
            "<Live>tRuE</Live><Category>Mu<![CDATA[sic]]></Category><Other>ignored</Other></Stream>");
        const auto list = load(fetcher, doc);
        QCOMPARE(int(list->size()), 1);
        const StreamInfo &s = *list->at(0);
        QCOMPARE(s.getId(), -12);
        QCOMPARE(s.getName(), "Rock & Roll");
        QCOMPARE(s.getUrl(), "mms://a/b");
        QCOMPARE(s.getLanguage(), "Norsk");
        QCOMPARE(s.getCountry(), "Norge");
        QCOMPARE(s.getBitrate(), 128);
        QCOMPARE(s.getFormat(), "WMP");
        QCOMPARE(s.getType(), "Radio");
        QCOMPARE(s.getCategory(), "Music");
        QVERIFY(s.getLive());
        QVERIFY(!s.getAdult());
        QVERIFY(s.getTopStream());
        // As the only record, it takes number 1 in each index.
        QCOMPARE(s.getCategoryId(), 1);
        QCOMPARE(s.getLanguageId(), 1);
        QCOMPARE(s.getCountryId(), 1);
    }

    void latin1Document()
    {
        StreamsFetcher fetcher;
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><C><Streams>" + streamElement("Name")
                         + "</Streams></C>";
        // streamElement("Name") left out the Name child, so it is added back before Language. Its
        // Latin-1 bytes must be decoded as the XML declaration says.
        doc.replace("<Language>", "<Name>Bl\xe5 kan\xe6l</Name><Language>");
        const auto list = load(fetcher, doc);
        QCOMPARE(list->at(0)->getName(), QString::fromUtf8("Blå kanæl"));
    }

    void liveValues_data()
    {
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("True") << QByteArray("True") << true;
        QTest::newRow("TRUE with blanks") << QByteArray("  TRUE ") << true;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    // Only "true" in any letter case, after trimming, counts as live; "yes" and an empty value
    // both give false.
    void liveValues()
    {
        QFETCH(QByteArray, live);
        QFETCH(bool, expected);
        StreamsFetcher fetcher;
        QByteArray stream = streamElement("Live");
        // The Live child is removed and then added back last, holding the row's value.
        stream.replace("</Stream>", "<Live>" + live + "</Live></Stream>");
        QCOMPARE(load(fetcher, catalogueWith(stream))->at(0)->getLive(), expected);
    }

    void droppedRecords_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<bool>("adultVisible");
        QTest::addColumn<bool>("kept");
        QTest::newRow("WMP") << "WMP" << false << false << true;
        QTest::newRow("wmp") << "wmp" << false << true << false;
        QTest::newRow("RM") << "RM" << false << true << false;
        QTest::newRow("QT") << "QT" << false << true << false;
        QTest::newRow("adult hidden") << "WMP" << true << false << false;
        QTest::newRow("adult shown") << "WMP" << true << true << true;
    }
    // Format must match "WMP" exactly, so lower-case "wmp" is dropped, unlike the case-blind
    // booleans. An adult record is dropped unless adult streams are visible.
    void droppedRecords()
    {
        QFETCH(QString, format);
        QFETCH(bool, adult);
        QFETCH(bool, adultVisible);
        QFETCH(bool, kept);
        auto special = entry(2, "Special", "Odd", "Odd language", "Odd country");
        special.format = format;
        special.adult = adult;
        service->setCatalogue(RefService::catalogueDocument({entry(1, "Plain"), special, entry(3, "Other")}));
        StreamsFetcher fetcher;
        fetcher.setAdultVisible(adultVisible);
        fetcher.openURL(catalogueUrl());
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        const auto list = fetcher.getStreamList(indexes, latest);
        // The entries with ids 1 and 3 stay either way; only the special one in the middle can
        // drop out.
        QCOMPARE(int(list->size()), kept ? 3 : 2);
        // A dropped record registers nothing and does not raise the latest id.
        QCOMPARE(indexes.categories.number("Odd"), kept ? 2 : -1);
        QCOMPARE(indexes.languages.number("Odd language"), kept ? 2 : -1);
        QCOMPARE(indexes.countries.number("Odd country"), kept ? 2 : -1);
        QCOMPARE(latest, 3);
    }

    // A fetcher shows adult records until told otherwise.
    void adultDefaultsToVisible()
    {
        StreamsFetcher fetcher;
        QVERIFY(fetcher.getAdultVisible());
    }

    void indexesAndLatest_data()
    {
        QTest::addColumn<int>("startLatest");
        QTest::addColumn<int>("expectedLatest");
        QTest::newRow("below") << 0 << 9;
        QTest::newRow("above") << 20 << 20;
        QTest::newRow("negative") << -25 << 9;
    }
    // latest ends as the larger of its start value and the highest kept id. The ids are 5, 9 and
    // 3, so starts of 0 and -25 give 9, while a start of 20 stays 20.
    void indexesAndLatest()
    {
        QFETCH(int, startLatest);
        QFETCH(int, expectedLatest);
        StreamsFetcher fetcher;
        service->setCatalogue(RefService::catalogueDocument({
            entry(5, "A", "News", "English", "Norway"),
            entry(9, "B", "Sport", "Norsk", "Sweden"),
            entry(3, "C", "News", "English", "Norway"),
        }));
        fetcher.openURL(catalogueUrl());
        CatalogueIndexes indexes = freshIndexes();
        int latest = startLatest;
        const auto list = fetcher.getStreamList(indexes, latest);
        QCOMPARE(latest, expectedLatest);
        // News gets 1 and Sport 2; the third entry reuses News and Norway, so it shows 1 again.
        QCOMPARE(list->at(0)->getCategoryId(), 1);
        QCOMPARE(list->at(1)->getCategoryId(), 2);
        QCOMPARE(list->at(2)->getCategoryId(), 1);
        QCOMPARE(list->at(1)->getLanguageId(), 2);
        QCOMPARE(list->at(1)->getCountryId(), 2);
        QCOMPARE(list->at(2)->getCountryId(), 1);
        // Every call builds new records and registers them again.
        const auto again = fetcher.getStreamList(indexes, latest);
        QVERIFY(again->at(0) != list->at(0));
        QCOMPARE(again->at(1)->getCategoryId(), 2);
    }

    void flush_data()
    {
        QTest::addColumn<QString>("flush");
        QTest::addColumn<bool>("flushes");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("absent") << QString() << false;
    }
    // A Catalogue Info flush of "True" in any case clears the category and language indexes before
    // numbering; "yes" or a missing value does not. The country index is kept in every case.
    void flush()
    {
        QFETCH(QString, flush);
        QFETCH(bool, flushes);
        CatalogueIndexes indexes = freshIndexes();
        // Each old name takes number 1 in its index, after the "all" entry at 0.
        indexes.categories.add("Old");
        indexes.languages.add("Old language");
        indexes.countries.add("Old country");
        RefService::CatalogueInfo info;
        if (!flush.isNull())
            info.flush = flush;
        service->setCatalogue(RefService::catalogueDocument({entry(1, "A", "New")}, info));
        StreamsFetcher fetcher;
        fetcher.openURL(catalogueUrl());
        int latest = 0;
        const auto list = fetcher.getStreamList(indexes, latest);
        QCOMPARE(indexes.categories.number("Old"), flushes ? -1 : 1);
        QCOMPARE(indexes.languages.number("Old language"), flushes ? -1 : 1);
        QCOMPARE(indexes.countries.number("Old country"), 1);
        // The "all" entries stay: a real category never gets number 0.
        QCOMPARE(list->at(0)->getCategoryId(), flushes ? 1 : 2);
        QCOMPARE(indexes.categories.entries().front()->getId(), 0);
        QCOMPARE(indexes.categories.entries().front()->getText(), "All categories");
        QCOMPARE(indexes.languages.entries().front()->getText(), "All languages");
    }

    void brokenRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        // One row per attribute or child, each left out in turn; every single one is required.
        for (const char *item : {"id", "adult", "topstream", "Name", "Language", "Country", "Bitrate", "Format",
                                 "Type", "Live", "Category", "Url"})
            QTest::newRow(qPrintable(QStringLiteral("without %1").arg(item))) << catalogueWith(streamElement(item));
        QTest::newRow("id not a number") << catalogueWith(streamElement("", "abc"));
        // A blank before the id is rejected, although blanks around Bitrate are accepted in
        // recordFields.
        QTest::newRow("id with blank") << catalogueWith(streamElement("", " 5"));
        // One above the largest int.
        QTest::newRow("id out of range") << catalogueWith(streamElement("", "2147483648"));
        QTest::newRow("bitrate not a number") << catalogueWith(streamElement("", "5", "fast"));
        QTest::newRow("no Streams") << QByteArray("<Catalogue><Info/></Catalogue>");
        // A dropped record is checked all the same.
        QByteArray rm = streamElement("Bitrate");
        rm.replace("<Format>WMP</Format>", "<Format>RM</Format>");
        QTest::newRow("dropped record without Bitrate") << catalogueWith(rm);
    }
    // Each document passes openURL, and the rule is enforced in getStreamList.
    void brokenRules()
    {
        QFETCH(QByteArray, document);
        StreamsFetcher fetcher;
        service->setCatalogue(document);
        fetcher.openURL(catalogueUrl());
        CatalogueIndexes indexes = freshIndexes();
        int latest = 0;
        try {
            fetcher.getStreamList(indexes, latest);
            QFAIL("no error");
        } catch (const TulException &e) {
            QCOMPARE(e.getMsg(), LangMsg::getMsg("ParseError"));
        }
    }

    void extremeIds()
    {
        StreamsFetcher fetcher;
        // Both ends of the int range are accepted, and so is a leading plus sign.
        const auto list = load(fetcher, catalogueWith(streamElement("", "-2147483648") + streamElement("", "2147483647")
                                                      + streamElement("", "+3")));
        QCOMPARE(list->at(0)->getId(), std::numeric_limits<int>::min());
        QCOMPARE(list->at(1)->getId(), std::numeric_limits<int>::max());
        QCOMPARE(list->at(2)->getId(), 3);
    }

    void notices_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("motd");
        QTest::addColumn<QString>("updateUrl");
        // Without Info, or with an empty Info, both values stay null, not merely empty.
        QTest::newRow("no Info") << QByteArray() << QString() << QString();
        QTest::newRow("empty Info") << QByteArray("<Info/>") << QString() << QString();
        QTest::newRow("trimmed") << QByteArray("<Info><MOTD>  Hello  </MOTD><UpdateUrl>\nhttp://u/x.exe\n</UpdateUrl></Info>")
                                 << QStringLiteral("Hello") << QStringLiteral("http://u/x.exe");
        // An UpdateUrl element that is present but empty gives an empty, non-null string.
        QTest::newRow("empty UpdateUrl") << QByteArray("<Info><UpdateUrl></UpdateUrl></Info>") << QString()
                                         << QStringLiteral("");
        // Only the first Info element is read; the second MOTD is ignored.
        QTest::newRow("first Info counts") << QByteArray("<Info><MOTD>one</MOTD></Info><Info><MOTD>two</MOTD></Info>")
                                           << QStringLiteral("one") << QString();
    }
    void notices()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, motd);
        QFETCH(QString, updateUrl);
        StreamsFetcher fetcher;
        // Before any document is read, the MOTD is null.
        QVERIFY(fetcher.getMOTD().isNull());
        service->setCatalogue("<Catalogue><Streams/>" + info + "</Catalogue>");
        fetcher.openURL(catalogueUrl());
        QCOMPARE(fetcher.getMOTD(), motd);
        // The null checks tell "absent" apart from "empty", which QCOMPARE on the strings alone
        // would treat as equal.
        QCOMPARE(fetcher.getMOTD().isNull(), motd.isNull());
        QCOMPARE(fetcher.getUpdateUrl(), updateUrl);
        QCOMPARE(fetcher.getUpdateUrl().isNull(), updateUrl.isNull());
    }

    // Records come only from the first Streams element; the Stream inside the second one is
    // ignored.
    void onlyFirstStreamsCounts()
    {
        StreamsFetcher fetcher;
        const auto list = load(fetcher, "<C><Streams>" + streamElement("", "1") + "</Streams><Streams>"
                                            + streamElement("", "2") + "</Streams></C>");
        QCOMPARE(int(list->size()), 1);
        QCOMPARE(list->at(0)->getId(), 1);
    }
};

// Runs the tests without a GUI application. The moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFetcher)
#include "tst_fetcher.moc"
