// What a catalogue load keeps when it fails: the cache file "data.dat" and
// the stored revision, over a series of program starts in one working
// directory against the reference service; the cache file in place of a
// symbolic link; and "LastStreamId" across loads.
#include "catalogue/CatalogueCache.h"
#include "catalogue/CatalogueDocument.h"
#include "catalogue/CatalogueRecords.h"
#include "catalogue/JobFiles.h"
#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsFetcher.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "catalogue/TulException.h"
#include "catalogue/Zlib.h"
#include "service/ReferenceService.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <optional>
#include <stop_token>
#include <utility>

#include <zlib.h>

#include <sys/stat.h>

namespace {

RefService::CatalogueEntry entry(int id, const QString &name)
{
    RefService::CatalogueEntry e;
    e.id = id;
    e.name = name;
    e.category = QStringLiteral("News");
    e.language = QStringLiteral("English");
    e.country = QStringLiteral("Norway");
    e.url = QStringLiteral("mms://127.0.0.1/%1").arg(id);
    return e;
}

std::vector<RefService::CatalogueEntry> entries(int first, int last)
{
    std::vector<RefService::CatalogueEntry> result;
    for (int id = first; id <= last; ++id)
        result.push_back(entry(id, QStringLiteral("Stream %1").arg(id)));
    return result;
}

// A catalogue that parses but breaks the rules: its Stream has no Url.
const QByteArray streamWithoutUrl = "<?xml version=\"1.0\"?><Catalogue><Streams>"
                                    "<Stream id=\"30\" adult=\"false\" topstream=\"false\"><Name>Broken</Name>"
                                    "<Language>English</Language><Country>Norway</Country><Bitrate>1</Bitrate>"
                                    "<Format>WMP</Format><Type>TV</Type><Live>true</Live><Category>News</Category>"
                                    "</Stream></Streams></Catalogue>";

// The text of data, which must be exactly one gzip member as gzip -d reads
// it: the member's end is the end of the data, with nothing after it. No
// value for anything else.
std::optional<QByteArray> oneGzipMember(const QByteArray &data)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    int rc = Z_OK;
    char buffer[65536];
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        return std::nullopt;
    return out;
}

// The most one gzip member of size bytes can take as zlib compresses it:
// its bound for the deflate data, with gzip's 18 bytes of header and
// trailer in place of the 6 of zlib's own format.
qint64 gzipSizeBound(qint64 size)
{
    return qint64(compressBound(uLong(size))) - 6 + 18;
}

// A gzip member of text whose deflate data begins with count empty stored
// blocks: well-formed, and as large as the padding makes it.
QByteArray paddedGzipMember(const QByteArray &text, int count)
{
    const QByteArray plain = RefService::gzipCompress(text);
    QByteArray emptyBlocks;
    emptyBlocks.reserve(count * 5);
    for (int i = 0; i < count; ++i)
        emptyBlocks.append("\x00\x00\x00\xff\xff", 5); // not last, stored, length 0
    return plain.left(10) + emptyBlocks + RefService::rawDeflate(text) + plain.right(8);
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xff));
    return bytes;
}

} // namespace

class TestCatalogueCache : public QObject, ServiceInTempDir
{
    Q_OBJECT

    int downloads() const { return service->requestCount("/getstreams.php"); }

    // A program start: the settings as the last run saved them, a new
    // manager, one load; the settings are saved again as at program end.
    QString start(QStringList *loaded = nullptr)
    {
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        StreamsManager manager;
        const QString key = failureKey([&] { manager.fetchStreams(); });
        if (loaded)
            *loaded = names(manager.getAllStreams());
        Options::writeToDisk();
        return key;
    }
    static int storedRevision()
    {
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        return Options::getCacheRevision();
    }

private slots:
    void initTestCase() { startService(); }
    void cleanupTestCase() { service.reset(); }

    void init()
    {
        enterTempDir();
        if (QTest::currentTestFailed())
            return;
        service->clearRequests();
        service->setCatalogueEncoding(RefService::Encoding::Gzip);
    }
    void cleanup()
    {
        JobFiles::reopen();
        leaveTempDir();
    }

    // A failed load never costs the catalogue loaded before, and the next
    // start downloads again once the server has a good one.
    void failedLoadsKeepTheCatalogue()
    {
        const QString parseError = LangMsg::getMsg("ParseError");
        const QString noError = QStringLiteral("(no error)");
        QStringList loaded;

        // Revision 7, a good catalogue.
        const QByteArray good = RefService::catalogueDocument({entry(1, "One"), entry(2, "Two")});
        service->setRevision(7);
        service->setCatalogue(good);
        QCOMPARE(start(&loaded), noError);
        QCOMPARE(loaded, QStringList({"One", "Two"}));
        const QByteArray cache7 = readAll("data.dat");
        QCOMPARE(Zlib::gzipDecompress(cache7, StreamsFetcher::MAX_CATALOGUE_BYTES), good);
        QCOMPARE(storedRevision(), 7);

        // Revision 8, a body that is not XML: the load fails, the cache and
        // the revision stay.
        service->setRevision(8);
        service->setCatalogue("<html><body>Service unavailable");
        QCOMPARE(start(), parseError);
        QCOMPARE(readAll("data.dat"), cache7);
        QCOMPARE(storedRevision(), 7);

        // Offline: the cache serves.
        qputenv("QUORVANTEL_CATALOGUE_HOST", closedHost());
        QCOMPARE(start(&loaded), noError);
        QCOMPARE(loaded, QStringList({"One", "Two"}));
        qputenv("QUORVANTEL_CATALOGUE_HOST", service->hostPort().toLatin1());

        // Revision 9, well-formed but against the rules: the load fails, the
        // cache stays, and revision 9 is not taken for loaded.
        service->setRevision(9);
        service->setCatalogue(streamWithoutUrl);
        QCOMPARE(start(), parseError);
        QCOMPARE(readAll("data.dat"), cache7);
        QVERIFY(storedRevision() != 9);

        // The server corrects revision 9: the next start downloads it.
        service->clearRequests();
        const QByteArray corrected =
            RefService::catalogueDocument({entry(1, "One"), entry(2, "Two"), entry(30, "Thirty")});
        service->setCatalogue(corrected);
        QCOMPARE(start(&loaded), noError);
        QCOMPARE(loaded, QStringList({"One", "Two", "Thirty"}));
        QCOMPARE(downloads(), 1);
        QCOMPARE(Zlib::gzipDecompress(readAll("data.dat"), StreamsFetcher::MAX_CATALOGUE_BYTES), corrected);
        QCOMPARE(storedRevision(), 9);

        // And the start after that reads it from the cache.
        QCOMPARE(start(&loaded), noError);
        QCOMPARE(loaded, QStringList({"One", "Two", "Thirty"}));
        QCOMPARE(downloads(), 1);
    }

    // A cache that breaks the catalogue's rules under the server's revision
    // (as an earlier run could leave it) is broken like any other: the load
    // downloads in its place.
    void cacheAgainstTheRulesIsDownloadedAgain()
    {
        QVERIFY(writeAll("data.dat", Zlib::gzipCompress(streamWithoutUrl)));
        Options::setCacheRevision(9);
        service->setRevision(9);
        const QByteArray good = RefService::catalogueDocument({entry(1, "One")});
        service->setCatalogue(good);
        StreamsManager manager;
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), QStringLiteral("(no error)"));
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One"}));
        QCOMPARE(downloads(), 1);
        QCOMPARE(Zlib::gzipDecompress(readAll("data.dat"), StreamsFetcher::MAX_CATALOGUE_BYTES), good);
        QCOMPARE(Options::getCacheRevision(), 9);
    }

    // A download that breaks the rules is not stored, with the revision
    // unchanged or not.
    void brokenDownloadIsNotCached_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("newer revision, not XML") << 8 << QByteArray("not xml at all");
        QTest::newRow("newer revision, no Streams") << 8 << QByteArray("<Catalogue><Info/></Catalogue>");
        QTest::newRow("newer revision, Stream without Url") << 8 << streamWithoutUrl;
        QTest::newRow("same revision, Stream without Url") << 7 << streamWithoutUrl;
    }
    void brokenDownloadIsNotCached()
    {
        QFETCH(int, server);
        QFETCH(QByteArray, body);
        const QByteArray earlier = Zlib::gzipCompress(RefService::catalogueDocument({entry(1, "One")}));
        // The same revision reads the cache first: make it unreadable so that
        // the load downloads.
        QVERIFY(writeAll("data.dat", server == 7 ? QByteArray("not gzip") : earlier));
        const QByteArray before = readAll("data.dat");
        Options::setCacheRevision(7);
        service->setRevision(server);
        service->setCatalogue(body);
        StreamsManager manager;
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), LangMsg::getMsg("ParseError"));
        QCOMPARE(readAll("data.dat"), before);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        QCOMPARE(Options::getCacheRevision(), 7);
        // The next load downloads again.
        service->clearRequests();
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), LangMsg::getMsg("ParseError"));
        QVERIFY(downloads() >= 1);
    }

    // A body the server sent gzip-encoded is stored as it came; any other
    // is stored gzip-compressed.
    void downloadStoredAsItCame_data()
    {
        QTest::addColumn<RefService::Encoding>("encoding");
        QTest::addColumn<bool>("asItCame");
        QTest::newRow("gzip") << RefService::Encoding::Gzip << true;
        QTest::newRow("x-gzip") << RefService::Encoding::XGzip << true;
        QTest::newRow("plain") << RefService::Encoding::Plain << false;
        QTest::newRow("raw deflate") << RefService::Encoding::Deflate << false;
    }
    void downloadStoredAsItCame()
    {
        QFETCH(RefService::Encoding, encoding);
        QFETCH(bool, asItCame);
        service->setCatalogueEncoding(encoding);
        service->setRevision(8);
        const QByteArray document = RefService::catalogueDocument(entries(1, 50));
        service->setCatalogue(document);
        StreamsManager manager;
        bool loaded = false;
        QCOMPARE(failureKey([&] { loaded = manager.fetchStreams(); }), QStringLiteral("(no error)"));
        QVERIFY(loaded);
        const QByteArray cache = readAll("data.dat");
        QCOMPARE(Zlib::gzipDecompress(cache, StreamsFetcher::MAX_CATALOGUE_BYTES), document);
        if (asItCame)
            QCOMPARE(cache, RefService::encodeBody(document, encoding));
        QCOMPARE(Options::getCacheRevision(), 8);
        QVERIFY(manager.takeCacheProblem().isNull());
    }

    // Whatever a server sends around its catalogue, data.dat is one
    // well-formed gzip member of exactly the catalogue text, no larger than
    // compressing the text may make it. A normal gzip answer is stored as it
    // came; any other is compressed afresh.
    void cacheIsOneGzipMemberOfTheText_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("asSent");
        const QByteArray text = RefService::catalogueDocument(entries(1, 60));
        const QByteArray gz = RefService::gzipCompress(text);
        QByteArray emptyMembers;
        const QByteArray empty = RefService::gzipCompress(QByteArray());
        for (int i = 0; i < 100000; ++i)
            emptyMembers += empty;
        QTest::newRow("gzip") << QByteArray("gzip") << gz << true;
        QTest::newRow("trailing text") << QByteArray("gzip") << gz + "trailing text\n"
                                       << false;
        QTest::newRow("a lone 0x1f") << QByteArray("gzip") << gz + "\x1f" << false;
        QTest::newRow("junk and four size bytes")
            << QByteArray("gzip") << gz + "junk" + littleEndian32(quint32(text.size())) << false;
        QTest::newRow("a second member") << QByteArray("gzip") << gz + empty << false;
        QTest::newRow("many empty members before") << QByteArray("gzip") << emptyMembers + gz << false;
        QTest::newRow("one member padded with empty blocks")
            << QByteArray("gzip") << paddedGzipMember(text, 200000) << false;
        QTest::newRow("raw deflate") << QByteArray("deflate") << RefService::rawDeflate(text) << false;
        QTest::newRow("identity") << QByteArray() << text << false;
    }
    void cacheIsOneGzipMemberOfTheText()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, wire);
        QFETCH(bool, asSent);
        const QByteArray text = RefService::catalogueDocument(entries(1, 60));
        service->setReply(QStringLiteral("/getstreams.php"), wire);
        if (!coding.isEmpty())
            service->setHeader(QStringLiteral("/getstreams.php"), "Content-Encoding", coding);
        service->setRevision(8);
        StreamsManager manager;
        bool loaded = false;
        const QString failure = failureKey([&] { loaded = manager.fetchStreams(); });
        service->clearSwitches();
        QCOMPARE(failure, QStringLiteral("(no error)"));
        QVERIFY(loaded);
        QCOMPARE(int(manager.getAllStreams()->size()), 60);
        const QByteArray cache = readAll("data.dat");
        QCOMPARE(oneGzipMember(cache).value_or("(not one gzip member)"), text);
        QVERIFY2(cache.size() <= gzipSizeBound(text.size()),
                 qPrintable(QStringLiteral("%1 bytes for a text of %2").arg(cache.size()).arg(text.size())));
        if (asSent)
            QCOMPARE(cache, wire);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        // The next start reads it as the catalogue.
        StreamsManager next;
        QVERIFY(next.fetchStreams());
        QCOMPARE(service->requestCount(QStringLiteral("/getstreams.php")), 1);
        QCOMPARE(int(next.getAllStreams()->size()), 60);
    }

    // A stop request (the program closing) drops a cache write at whatever
    // step it is: the cache file stays as it was, no temporary file is
    // left, and no problem is reported.
    void stoppedWriteIsDropped_data()
    {
        QTest::addColumn<bool>("gzipped");
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("to compress, stopped before") << false << true;
        QTest::newRow("to compress, stopped while the document is parsed") << false << false;
        QTest::newRow("as it came, stopped before") << true << true;
        QTest::newRow("as it came, stopped while the document is parsed") << true << false;
    }
    void stoppedWriteIsDropped()
    {
        QFETCH(bool, gzipped);
        QFETCH(bool, beforeStart);
        const QByteArray earlier = Zlib::gzipCompress(RefService::catalogueDocument({entry(1, "One")}));
        QVERIFY(writeAll("data.dat", earlier));
        const QByteArray body = RefService::catalogueDocument(entries(1, 20));
        const QByteArray wire = gzipped ? Zlib::gzipCompress(body) : QByteArray();
        std::stop_source stop;
        if (beforeStart)
            stop.request_stop();
        std::promise<std::shared_ptr<const CatalogueDocument>> parsed;
        std::future<std::shared_ptr<const CatalogueDocument>> document = parsed.get_future();
        std::future<CatalogueCache::WriteOutcome> outcome =
            std::async(std::launch::async, [&body, &wire, &document, token = stop.get_token()] {
                return CatalogueCache::write(QStringLiteral("data.dat"), body, wire, &document, token);
            });
        if (!beforeStart) {
            // The temporary file is written; the writer waits for the
            // document, which the stop overtakes.
            QTRY_COMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);
            stop.request_stop();
        }
        parsed.set_value(CatalogueDocument::parse(body));
        const CatalogueCache::WriteOutcome result = outcome.get();
        QVERIFY(!result.written);
        QVERIFY(result.problem.isNull());
        QCOMPARE(readAll("data.dat"), earlier);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
    }

    // The program's end (JobFiles::close) drops a cache write that has not
    // replaced the cache file yet, whatever its writer does afterwards: its
    // temporary file goes at once, the cache file stays as it was and what
    // changes with it is not changed. A write that was done stays.
    void endingDropsWrite_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("ended before the write") << "before";
        QTest::newRow("ended while the document is parsed") << "parsing";
        QTest::newRow("ended after the write") << "after";
    }
    void endingDropsWrite()
    {
        QFETCH(QString, when);
        const QByteArray earlier = Zlib::gzipCompress(RefService::catalogueDocument({entry(1, "One")}));
        QVERIFY(writeAll("data.dat", earlier));
        const QByteArray body = RefService::catalogueDocument(entries(1, 20));
        const QByteArray wire = Zlib::gzipCompress(body);
        if (when == QLatin1String("before"))
            JobFiles::close();
        std::atomic<int> replaced{0};
        std::promise<std::shared_ptr<const CatalogueDocument>> parsed;
        std::future<std::shared_ptr<const CatalogueDocument>> document = parsed.get_future();
        std::future<CatalogueCache::WriteOutcome> outcome = std::async(std::launch::async, [&] {
            return CatalogueCache::write(QStringLiteral("data.dat"), QByteArray(), wire, &document, {},
                                         [&replaced] { ++replaced; });
        });
        // A check that fails does not leave the writer waiting.
        bool given = false;
        auto giveDocument = [&](std::shared_ptr<const CatalogueDocument> value) {
            if (!std::exchange(given, true))
                parsed.set_value(std::move(value));
        };
        const auto release = qScopeGuard([&] { giveDocument(nullptr); });
        if (when == QLatin1String("parsing")) {
            // The temporary file is written; the writer waits for the
            // document. The end removes the file at once.
            QTRY_COMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);
            JobFiles::close();
            QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        }
        giveDocument(CatalogueDocument::parse(body));
        const CatalogueCache::WriteOutcome result = outcome.get();
        if (when == QLatin1String("after")) {
            JobFiles::close();
            QVERIFY(result.written);
            QCOMPARE(replaced.load(), 1);
            QCOMPARE(readAll("data.dat"), wire);
        } else {
            QVERIFY(!result.written);
            QVERIFY(result.problem.isNull());
            QCOMPARE(replaced.load(), 0);
            QCOMPARE(readAll("data.dat"), earlier);
        }
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
    }

    // A catalogue too large to hold (an object model or record texts past
    // their limits) is refused with its own message; the catalogue loaded
    // before, the cache file and the revision stay.
    void tooLargeCatalogueIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray head = "<?xml version=\"1.0\"?><Catalogue><Streams>";
        const QByteArray tail = "</Streams></Catalogue>";
        // Over three million empty elements: an object model past its
        // limit in a body of 13 MB.
        QTest::newRow("too many elements") << head + QByteArray("<a/>").repeated(3200000) + tail;
        RefService::CatalogueEntry huge = entry(3, "Huge");
        huge.url = QStringLiteral("http://127.0.0.1/") + QString(int(MAX_RECORD_TEXT_BYTES), u'u');
        QTest::newRow("texts past their limit") << RefService::catalogueDocument({entry(2, "Two"), huge});
        // The category, language, country and type texts count for every
        // stream, each stream's own well within the limit.
        const int streams = int(MAX_SHARED_TEXT_BYTES >> 20) + 1;
        const QString megabyte(1 << 20, u's');
        for (const char *field : {"Category", "Language", "Country", "Type"}) {
            std::vector<RefService::CatalogueEntry> many;
            for (int id = 2; id < 2 + streams; ++id) {
                RefService::CatalogueEntry e = entry(id, "Stream");
                const QString text = QString::number(id) + megabyte;
                if (qstrcmp(field, "Category") == 0)
                    e.category = text;
                else if (qstrcmp(field, "Language") == 0)
                    e.language = text;
                else if (qstrcmp(field, "Country") == 0)
                    e.country = text;
                else
                    e.type = text;
                many.push_back(e);
            }
            QTest::newRow(qPrintable(QStringLiteral("%1 texts past their limit").arg(field)))
                << RefService::catalogueDocument(many);
        }
    }
    void tooLargeCatalogueIsRefused()
    {
        QFETCH(QByteArray, body);
        service->setRevision(7);
        service->setCatalogue(RefService::catalogueDocument({entry(1, "One")}));
        StreamsManager manager;
        bool loaded = false;
        QCOMPARE(failureKey([&] { loaded = manager.fetchStreams(); }), QStringLiteral("(no error)"));
        QVERIFY(loaded);
        const QByteArray cache = readAll("data.dat");

        service->setRevision(8);
        service->setCatalogue(body);
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), LangMsg::getMsg("CATALOGUE_TOO_LARGE"));
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One"}));
        QCOMPARE(readAll("data.dat"), cache);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        QCOMPARE(Options::getCacheRevision(), 7);
    }

    // The object model's limit holds for one parse: the same document
    // parses under a larger limit, and the next parse has its own.
    void modelLimitPerParse()
    {
        const QByteArray body = RefService::catalogueDocument(entries(1, 2000));
        QVERIFY_THROWS_EXCEPTION(CatalogueDocument::TooLarge, CatalogueDocument::parse(body, 64 * 1024));
        const auto document = CatalogueDocument::parse(body);
        QVERIFY(followsRules(*document));
        int count = 0;
        for (pugi::xml_node s = document->streams.child("Stream"); s; s = s.next_sibling("Stream"))
            ++count;
        QCOMPARE(count, 2000);
    }

    // Bytes that could start UTF-16 text are not checked for NUL bytes
    // before the parse; parsed in place, a NUL would end the text and a
    // document cut short by it would pass. It is refused, downloaded or read
    // from the cache file alike.
    void nulInTextThatMayBeWideIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The bytes of a literal with NUL bytes in it, without its end.
        auto bytes = [](const auto &literal) { return QByteArray(literal, qsizetype(sizeof literal) - 1); };
        QTest::newRow("two 0xFF first") << bytes("\xff\xff<r>a</r\0\0>");
        QTest::newRow("end tag cut by NUL") << bytes("\xff\xff<r><Live>True</Live\0\0\0></r>");
        // An end tag cut by NUL bytes, the element after them never read.
        QTest::newRow("root cut by NUL") << QByteArray("\xff\xff\xff\xff\xf7\xff\xff\xff\xff<Live>True</Live")
                                                + QByteArray(40, '\0') + QByteArray("><r<!DOC\xa8YPE>");
    }
    void nulInTextThatMayBeWideIsRefused()
    {
        QFETCH(QByteArray, body);
        StreamsFetcher fetcher;
        QCOMPARE(failureKey([&] { fetcher.parseDocument(body); }), LangMsg::getMsg("ParseError"));
        QVERIFY(writeAll("data.dat", Zlib::gzipCompress(body)));
        QCOMPARE(failureKey([&] { fetcher.openGZipFile("data.dat"); }),
                 QStringLiteral("data.dat: ") + LangMsg::getMsg("FileReadError"));
    }

    // A stop request ends the record build of a large catalogue.
    void stoppedBuildEnds()
    {
        StreamsFetcher fetcher;
        fetcher.parseDocument(RefService::catalogueDocument(entries(1, 20000)));
        std::stop_source stop;
        stop.request_stop();
        CatalogueIndexes indexes;
        int latest = 0;
        QCOMPARE(failureKey([&] { fetcher.getStreamList(indexes, latest, stop.get_token()); }),
                 LangMsg::getMsg("ConnectError"));
        // Without the stop, the same document builds.
        CatalogueIndexes fresh;
        QCOMPARE(int(fetcher.getStreamList(fresh, latest)->size()), 20000);
    }

    // data.dat is the program's own: a symbolic link in its place is
    // replaced, and what it points to is never written.
    void cacheReplacesSymbolicLink_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file") << true;
        QTest::newRow("dangling link") << false;
    }
    void cacheReplacesSymbolicLink()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath("precious.txt");
        if (targetExists)
            QVERIFY(writeAll(target, "the user's own file\n"));
        QVERIFY(QFile::link(target, "data.dat"));
        service->setRevision(8);
        const QByteArray document = RefService::catalogueDocument({entry(1, "One")});
        service->setCatalogue(document);
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        const QFileInfo cache("data.dat");
        QVERIFY(!cache.isSymLink());
        QVERIFY(cache.isFile());
        QCOMPARE(Zlib::gzipDecompress(readAll("data.dat"), StreamsFetcher::MAX_CATALOGUE_BYTES), document);
        if (targetExists)
            QCOMPARE(readAll(target), QByteArray("the user's own file\n"));
        else
            QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
        QCOMPARE(Options::getCacheRevision(), 8);
    }

    // The new cache file has the permissions of the one it replaces, as the
    // settings file has: the read and write bits, never a set-id or sticky
    // bit.
    void cacheKeepsPermissions_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("only its owner may read") << 0600 << 0600;
        QTest::newRow("set-user-ID and sticky bits") << 05640 << 0640;
    }
    void cacheKeepsPermissions()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QVERIFY(writeAll("data.dat", "an older cache"));
        QCOMPARE(::chmod("data.dat", mode_t(before)), 0);
        service->setRevision(8);
        const QByteArray document = RefService::catalogueDocument({entry(1, "One")});
        service->setCatalogue(document);
        StreamsManager manager;
        QVERIFY(manager.fetchStreams());
        QCOMPARE(Zlib::gzipDecompress(readAll("data.dat"), StreamsFetcher::MAX_CATALOGUE_BYTES), document);
        struct stat st
        {
        };
        QCOMPARE(::stat("data.dat", &st), 0);
        QCOMPARE(int(st.st_mode & 07777), after);
    }

    // Only a file is read as the cache: a device or a named pipe in its
    // place (or a link to one) would give endless data or block the read.
    // The load takes it for a broken cache and downloads.
    void cacheThatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to an endless device") << "device";
        QTest::newRow("named pipe") << "pipe";
    }
    void cacheThatIsNoFile()
    {
        QFETCH(QString, kind);
        if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", "data.dat"));
        else
            QCOMPARE(::mkfifo("data.dat", 0600), 0);
        {
            StreamsFetcher fetcher;
            QCOMPARE(failureKey([&] { fetcher.openGZipFile("data.dat"); }),
                     "data.dat: " + LangMsg::getMsg("FileNotFoundError"));
        }
        Options::setCacheRevision(7);
        service->setRevision(7);
        const QByteArray document = RefService::catalogueDocument({entry(1, "One")});
        service->setCatalogue(document);
        StreamsManager manager;
        QCOMPARE(failureKey([&] { manager.fetchStreams(); }), QStringLiteral("(no error)"));
        QCOMPARE(names(manager.getAllStreams()), QStringList({"One"}));
        QCOMPARE(downloads(), 1);
        QVERIFY(QFileInfo("data.dat").isFile());
        QVERIFY(!QFileInfo("data.dat").isSymLink());
        QCOMPARE(Zlib::gzipDecompress(readAll("data.dat"), StreamsFetcher::MAX_CATALOGUE_BYTES), document);
    }

    // "LastStreamId" is the highest identifier seen, or 0: loads without
    // records or with lower identifiers leave it.
    void lastStreamIdStaysHighest_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<int>>("lastIds"); // per load: highest id, 0 for an empty catalogue
        QTest::addColumn<int>("expected");
        QTest::newRow("none stored, empty loads") << 0 << QList<int>{0, 0, 0} << 0;
        QTest::newRow("42, empty loads") << 42 << QList<int>{0, 0} << 42;
        QTest::newRow("42, lower ids") << 42 << QList<int>{10, 0, 10} << 42;
        QTest::newRow("42, then higher ids") << 42 << QList<int>{0, 60, 0} << 60;
        QTest::newRow("none stored, then ids") << 0 << QList<int>{0, 30} << 30;
    }
    void lastStreamIdStaysHighest()
    {
        QFETCH(int, stored);
        QFETCH(QList<int>, lastIds);
        QFETCH(int, expected);
        Options::setLastStreamId(stored);
        StreamsManager manager;
        int revision = 10;
        for (const int last : lastIds) {
            service->setRevision(++revision);
            service->setCatalogue(RefService::catalogueDocument(last > 0 ? entries(1, last)
                                                                         : std::vector<RefService::CatalogueEntry>{}));
            QCOMPARE(manager.fetchStreams(), last > 0);
        }
        QCOMPARE(Options::getLastStreamId(), expected);
    }

    // After empty loads the "Last 25" tab still shows the 25 streams below
    // the highest identifier, not more.
    void latestViewKeepsItsThreshold()
    {
        Options::setLastStreamId(42);
        StreamsManager manager;
        for (int load = 0; load < 2; ++load) {
            service->setRevision(20 + load);
            service->setCatalogue(RefService::catalogueDocument({}));
            QVERIFY(!manager.fetchStreams());
        }
        service->setRevision(30);
        service->setCatalogue(RefService::catalogueDocument(entries(1, 42)));
        QVERIFY(manager.fetchStreams());
        StreamsView latest(&manager, StreamsView::FILTER_LATEST);
        const auto rows = latest.getActiveStreams();
        QCOMPARE(int(rows.size()), 25);
        for (const auto &row : rows)
            QVERIFY2(row->getId() > 17, qPrintable(QString::number(row->getId())));
        QCOMPARE(Options::getLastStreamId(), 42);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueCache)
#include "tst_catalogue_cache.moc"
