/*
 * Tests the Http download layer against two loopback servers: the reference service, which serves
 * the catalogue with a chosen content encoding, status or delay and logs each request, and a small
 * httplib server for redirects, broken or multi-member gzip and chunked bodies. SlowServer
 * instances made per test cover silent, stalled and trickling answers. initTestCase registers
 * every local route before that server starts listening, and init resets the service to the plain
 * 20000-byte document before each test, so request counts and body comparisons always refer to
 * that one document. Failures are checked by the kind of HttpError thrown, through failureKind.
 */
#include "catalogue/Http.h"

#include "service/ReferenceService.h"
#include "tests/SlowServer.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <future>
#include <stop_token>
#include <thread>

// QTest columns and QFETCH can only carry types known to the meta-type system, so each enum used
// as row data is registered here.
Q_DECLARE_METATYPE(RefService::Encoding)
Q_DECLARE_METATYPE(Http::HttpError::Kind)
Q_DECLARE_METATYPE(SlowServer::Mode)

namespace {

// A small server for answers the reference service does not give
// (redirects, broken or chunked bodies).
class LocalServer
{
public:
    // Public so that initTestCase can add routes before start() begins listening.
    httplib::Server server;

    bool start()
    {
        // Binds a free port on loopback and returns it; a value of zero or less means binding
        // failed, and start returns before any thread is made.
        m_port = server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        // listen_after_bind blocks until stop(), so it runs on its own thread; the yield loop
        // keeps start from returning before the server accepts, so a test's first request cannot
        // race the listener.
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
        return true;
    }
    ~LocalServer()
    {
        // stop() makes listen_after_bind return so the thread can be joined; the joinable check
        // covers a start that failed before the thread existed.
        server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

private:
    int m_port = 0;
    std::thread m_thread;
};

// Returns exactly size bytes: numbered elements are appended until the text reaches at least size
// - 7, it is cut back to size - 7, and the 7-byte "</Root>" is added, so 20000 gives 20000 bytes.
// The cut may fall inside an element; the tests compare bytes only.
QByteArray sampleDocument(int size)
{
    QByteArray text = "<?xml version=\"1.0\"?><Root>";
    int i = 0;
    while (text.size() < size - 7)
        text += "<a n=\"" + QByteArray::number(i++) + "\"/>";
    text = text.left(size - 7);
    text += "</Root>";
    return text;
}

// A request asking Http::get to undo the content encoding, all other fields left at their
// defaults.
Http::Request decoding()
{
    Http::Request request;
    request.decode = true;
    return request;
}

// Returns the kind of the HttpError the GET throws, or Kind(-1) when it returns normally; tests
// compare against Kind(-1) to mean the transfer completed. Other exception types are not caught
// here.
Http::HttpError::Kind failureKind(const QString &url, const Http::Request &request)
{
    try {
        Http::get(url, request);
    } catch (const Http::HttpError &e) {
        return e.kind();
    }
    return Http::HttpError::Kind(-1);
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReferenceService> service;
    LocalServer local;
    // 20000 bytes, the same size that sizeLimit_data uses for its limits.
    QByteArray document = sampleDocument(20000);

private slots:
    void initTestCase()
    {
        service = quietService();
        // QVERIFY returns on failure, so no local route is registered and the local server is not
        // started if the service fails.
        QVERIFY(service->start());

        local.server.Get("/to-http", [this](const httplib::Request &, httplib::Response &res) {
            // The service URL is read when a request arrives, after service has been set above.
            res.set_redirect((service->baseUrl() + QStringLiteral("/getstreams.php")).toStdString());
        });
        // Redirects to non-HTTP schemes; the redirects test expects them refused.
        local.server.Get("/to-ftp", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("ftp://127.0.0.1/data.xml");
        });
        local.server.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/hostname");
        });
        // A relative redirect to itself, so only a cap on redirect hops ends it.
        local.server.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
        // The handlers run on the server thread; each captures its own copy of the document rather
        // than the test object.
        const QByteArray doc = document;
        local.server.Get("/truncated-gzip", [doc](const httplib::Request &, httplib::Response &res) {
            const QByteArray gz = RefService::gzipCompress(doc);
            res.set_header("Content-Encoding", "gzip");
            // Drops the last 12 bytes; a gzip stream ends with an 8-byte CRC and size trailer, so
            // compressed data is cut too and decoding must fail.
            res.set_content(std::string(gz.constData(), size_t(gz.size() - 12)), "application/octet-stream");
        });
        local.server.Get("/two-members", [doc](const httplib::Request &, httplib::Response &res) {
            // Two complete gzip members, split at byte 5000, placed back to back; the decoder must
            // go on past the end of the first.
            const QByteArray gz = RefService::gzipCompress(doc.left(5000)) + RefService::gzipCompress(doc.mid(5000));
            res.set_header("Content-Encoding", "gzip");
            res.set_content(std::string(gz.constData(), size_t(gz.size())), "application/octet-stream");
        });
        local.server.Get("/chunked", [doc](const httplib::Request &, httplib::Response &res) {
            // offset counts bytes already sent; each call writes up to 1000, so the 20000-byte
            // document goes out in 20 chunks and the 21st call ends the stream. No Content-Length
            // is sent.
            res.set_chunked_content_provider("application/octet-stream", [doc](size_t offset, httplib::DataSink &sink) {
                if (offset >= size_t(doc.size())) {
                    sink.done();
                    return true;
                }
                const size_t n = std::min<size_t>(1000, size_t(doc.size()) - offset);
                sink.write(doc.constData() + offset, n);
                return true;
            });
        });
        // x-gzip is the older name of gzip, in any letter case.
        local.server.Get("/x-gzip-capitals", [doc](const httplib::Request &, httplib::Response &res) {
            const QByteArray gz = RefService::gzipCompress(doc);
            res.set_header("Content-Encoding", "X-GZip");
            res.set_content(std::string(gz.constData(), size_t(gz.size())), "application/octet-stream");
        });
        local.server.Get("/empty-gzip", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Encoding", "gzip");
            // A gzip label on an empty body, which brokenCompressedBodies expects to be a decode
            // error.
            res.set_content("", "application/octet-stream");
        });
        // Started only after all routes are in place.
        QVERIFY(local.start());
    }

    void cleanupTestCase() { service.reset(); }

    void init()
    {
        // Clearing the log matters: tests count logged requests and expect only their own.
        service->clearSwitches();
        service->clearRequests();
        service->setCatalogue(document);
        service->setCatalogueEncoding(RefService::Encoding::Plain);
    }

    void decodingDownload_data()
    {
        QTest::addColumn<RefService::Encoding>("encoding");
        QTest::addColumn<QString>("announced");
        // Each row pairs what the service sends with the Content-Encoding value the response must
        // report; in the br row the body still equals the document, so an encoding the decoder
        // does not handle passes through without error.
        QTest::newRow("plain") << RefService::Encoding::Plain << QString();
        QTest::newRow("gzip") << RefService::Encoding::Gzip << QStringLiteral("gzip");
        QTest::newRow("GZIP in capitals") << RefService::Encoding::GzipUpper << QStringLiteral("GZIP");
        QTest::newRow("x-gzip") << RefService::Encoding::XGzip << QStringLiteral("x-gzip");
        QTest::newRow("raw deflate") << RefService::Encoding::Deflate << QStringLiteral("deflate");
        QTest::newRow("zlib deflate") << RefService::Encoding::ZlibDeflate << QStringLiteral("deflate");
        QTest::newRow("br left unchanged") << RefService::Encoding::Unknown << QStringLiteral("br");
    }
    void decodingDownload()
    {
        QFETCH(RefService::Encoding, encoding);
        QFETCH(QString, announced);
        service->setCatalogueEncoding(encoding);
        Http::Request request;
        request.decode = true;
        const Http::Response response = Http::get(service->baseUrl() + "/getstreams.php", request);
        QCOMPARE(response.status, 200L);
        QCOMPARE(response.contentEncoding, announced);
        QCOMPARE(response.body, document);
        // decodingDownload must give the same bytes, which makes the second logged request.
        QCOMPARE(Http::decodingDownload(service->baseUrl() + "/getstreams.php"), document);
        const auto logged = service->requests("/getstreams.php");
        QCOMPARE(int(logged.size()), 2);
        // The first, decoding request must advertise exactly "gzip, deflate".
        QCOMPARE(logged[0].headers.value("accept-encoding"), QStringLiteral("gzip, deflate"));
    }

    void plainGetSendsNoAcceptEncoding()
    {
        // The service is set to gzip, yet a getBody call that accepts nothing must still get the
        // plain document back.
        service->setCatalogueEncoding(RefService::Encoding::Gzip);
        // Nothing accepted: the service sends the document plain.
        QCOMPARE(Http::getBody(service->baseUrl() + "/getstreams.php"), document);
        const auto logged = service->requests("/getstreams.php");
        QCOMPARE(int(logged.size()), 1);
        QVERIFY(!logged[0].headers.contains("accept-encoding"));
    }

    void bogusGzipIsDecodeError()
    {
        // Since undecoded bytes equal the document, BogusGzip sends plain text under a gzip label;
        // decoding it must fail as Decode.
        service->setCatalogueEncoding(RefService::Encoding::BogusGzip);
        QCOMPARE(failureKind(service->baseUrl() + "/getstreams.php", decoding()),
                 Http::HttpError::Kind::Decode);
        // Without decoding the bytes come as they are.
        QCOMPARE(Http::getBody(service->baseUrl() + "/getstreams.php"), document);
    }

    void brokenCompressedBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("gzip cut short") << QStringLiteral("/truncated-gzip");
        QTest::newRow("empty gzip body") << QStringLiteral("/empty-gzip");
    }
    void brokenCompressedBodies()
    {
        QFETCH(QString, path);
        QCOMPARE(failureKind(local.url(path.toLatin1().constData()), decoding()),
                 Http::HttpError::Kind::Decode);
    }

    void xGzipInCapitalsIsGzip()
    {
        Http::Request request = decoding();
        // keepGzip keeps the compressed bytes as received; comparing them with a fresh compression
        // relies on gzipCompress giving the same output for the same input.
        request.keepGzip = true;
        const Http::Response response = Http::get(local.url("/x-gzip-capitals"), request);
        QCOMPARE(response.body, document);
        QCOMPARE(response.gzipped, RefService::gzipCompress(document));
    }

    void gzipMembersAreJoined()
    {
        // Joined members must rebuild the whole 20000-byte document.
        QCOMPARE(Http::decodingDownload(local.url("/two-members")), document);
    }

    void errorStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void errorStatus()
    {
        QFETCH(int, status);
        // The service answers this path with the given status; the error must be of kind Status
        // and carry that exact code. QFAIL is reached only if nothing is thrown.
        service->setStatus("/getstreams.php", status);
        try {
            Http::get(service->baseUrl() + "/getstreams.php");
            QFAIL("no error");
        } catch (const Http::HttpError &e) {
            QCOMPARE(e.kind(), Http::HttpError::Kind::Status);
            QCOMPARE(e.status(), long(status));
        }
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("followed");
        QTest::newRow("to http") << QStringLiteral("/to-http") << true;
        QTest::newRow("to ftp refused") << QStringLiteral("/to-ftp") << false;
        QTest::newRow("to file refused") << QStringLiteral("/to-file") << false;
        QTest::newRow("endless loop") << QStringLiteral("/loop") << false;
    }
    void redirects()
    {
        QFETCH(QString, path);
        QFETCH(bool, followed);
        const QString url = local.url(path.toLatin1().constData());
        // Only the HTTP redirect is followed; refused schemes and the endless loop are all
        // reported as Connect rather than a kind of their own.
        if (followed) {
            QCOMPARE(Http::getBody(url), document);
        } else {
            // {} is a default Request, so no decoding.
            QCOMPARE(failureKind(url, {}), Http::HttpError::Kind::Connect);
        }
    }

    void invalidUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("words") << QStringLiteral("not an address");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("no host") << QStringLiteral("http:///getstreams.php");
        QTest::newRow("scheme only") << QStringLiteral("http://");
        QTest::newRow("relative") << QStringLiteral("/getstreams.php");
        // A leading blank makes the address invalid, while blanks inside the query are accepted
        // (see validUrl_data).
        QTest::newRow("blank before") << QStringLiteral(" http://127.0.0.1/");
    }
    void invalidUrl()
    {
        QFETCH(QString, url);
        QVERIFY(!Http::isValidUrl(url));
        // The URL is rejected before any connection: the service log must stay empty.
        QCOMPARE(failureKind(url, {}), Http::HttpError::Kind::InvalidUrl);
        QCOMPARE(int(service->requests().size()), 0);
    }

    void validUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("http with port") << QStringLiteral("http://127.0.0.1:8080/a?b=c&d=e");
        QTest::newRow("https capitals") << QStringLiteral("HTTPS://example.org/");
        QTest::newRow("blank in query") << QStringLiteral("http://example.org/getstreams.php?lang= en ");
    }
    void validUrl()
    {
        QFETCH(QString, url);
        QVERIFY(Http::isValidUrl(url));
    }

    void blanksInQueryAreSent()
    {
        service->setReply("/echo", "OK");
        // Blanks in the query are sent percent-encoded, so " en " arrives as "%20en%20", while
        // "=", "&" and a key without a value pass as given.
        QCOMPARE(Http::getBody(service->baseUrl() + "/echo?lang= en &serial=a&b"), QByteArray("OK"));
        const auto logged = service->requests("/echo");
        QCOMPARE(int(logged.size()), 1);
        QCOMPARE(logged[0].query, QByteArray("lang=%20en%20&serial=a&b"));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<RefService::Encoding>("encoding");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        const qint64 size = 20000;
        // The limit applies to the decoded size: 20000 fits and 19999 fails. The gzip and deflate
        // rows fail on decoded bytes whatever their compressed size, and the chunked rows, sent
        // without a length, must be cut off while being read.
        QTest::newRow("plain at the limit") << "service" << RefService::Encoding::Plain << size << true;
        QTest::newRow("plain one over") << "service" << RefService::Encoding::Plain << size - 1 << false;
        QTest::newRow("gzip at the limit") << "service" << RefService::Encoding::Gzip << size << true;
        QTest::newRow("gzip decoded one over") << "service" << RefService::Encoding::Gzip << size - 1 << false;
        QTest::newRow("deflate decoded over") << "service" << RefService::Encoding::Deflate << size / 2 << false;
        QTest::newRow("chunked at the limit") << "chunked" << RefService::Encoding::Plain << size << true;
        QTest::newRow("chunked over, no length") << "chunked" << RefService::Encoding::Plain << size - 1 << false;
    }
    void sizeLimit()
    {
        QFETCH(QString, source);
        QFETCH(RefService::Encoding, encoding);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        service->setCatalogueEncoding(encoding);
        const QString url = source == "chunked" ? local.url("/chunked") : service->baseUrl() + "/getstreams.php";
        Http::Request request;
        request.decode = true;
        // maxBytes is compared against the decoded body, as the rows show.
        request.maxBytes = limit;
        if (fits)
            QCOMPARE(Http::get(url, request).body, document);
        else
            QCOMPARE(failureKind(url, request), Http::HttpError::Kind::TooLarge);
    }

    void stallEndsInError()
    {
        // The service holds the answer for 60 s; a 200 ms stall timeout must end the transfer,
        // reported as Connect.
        service->setDelay("/cacheversion.txt", 60000);
        Http::Request request;
        request.stallTimeoutMs = 200;
        QCOMPARE(failureKind(service->baseUrl() + "/cacheversion.txt", request), Http::HttpError::Kind::Connect);
    }

    // No slow server holds a transfer open: the rate bound ends a trickle
    // whatever its pace between single bytes, the overall limit ends one
    // that is never answered, and a whole answer within the bounds passes.
    void slowServersEnd_data()
    {
        QTest::addColumn<SlowServer::Mode>("mode");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("totalTimeoutMs");
        QTest::addColumn<bool>("succeeds");
        using M = SlowServer::Mode;
        QTest::newRow("whole answer") << M::Whole << 0 << 0 << true;
        // With a 400 ms window, one byte every 50 ms gives 8 bytes and one every 20 ms gives 20,
        // both far below the 200 required. Four thousand bytes at one per 100 ms would take 400 s,
        // so the 600 ms overall limit ends that row.
        QTest::newRow("trickle below the rate") << M::Trickle << 50 << 0 << false;
        QTest::newRow("trickle, a byte at a time") << M::Trickle << 20 << 0 << false;
        QTest::newRow("stall after the first bytes") << M::Stall << 0 << 0 << false;
        QTest::newRow("no answer, overall limit") << M::Silent << 0 << 600 << false;
        QTest::newRow("trickle, overall limit") << M::Trickle << 100 << 600 << false;
    }
    void slowServersEnd()
    {
        QFETCH(SlowServer::Mode, mode);
        QFETCH(int, trickleMs);
        QFETCH(int, totalTimeoutMs);
        QFETCH(bool, succeeds);
        // Declared before the server so it is destroyed after it: if QTRY gives up early, the
        // server goes first and releases the held transfer, so the future's destructor, which
        // waits for the async task, cannot block forever.
        std::future<Http::HttpError::Kind> outcome; // ends after the server
        SlowServer server;
        QVERIFY(server.start());
        SlowServer::Route route;
        route.mode = mode;
        route.body = document.left(4000);
        route.trickleBytes = 1;
        route.trickleMs = trickleMs;
        server.setRoute(QStringLiteral("/slow"), route);
        Http::Request request;
        // At least 200 bytes in every 400 ms; the tests trickle 1 byte every
        // 20 to 100 ms.
        request.minRateBytes = 200;
        request.rateWindowMs = 400;
        // Only Stall mode gets a short stall timeout; in the other modes 30 s keeps the stall
        // check out of the way so the rate or overall limit is what ends them.
        request.stallTimeoutMs = mode == SlowServer::Mode::Stall ? 500 : 30000;
        request.totalTimeoutMs = totalTimeoutMs;
        if (totalTimeoutMs > 0)
            request.rateWindowMs = 0; // the overall limit alone
        const QString url = server.url(QStringLiteral("/slow"));
        // The download runs on another thread so the test thread can poll with a 20 s bound
        // instead of hanging on a held transfer.
        outcome = std::async(std::launch::async, [url, request] { return failureKind(url, request); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
        // A whole answer must succeed; every ending forced by the bounds is reported as Connect.
        QCOMPARE(outcome.get(), succeeds ? Http::HttpError::Kind(-1) : Http::HttpError::Kind::Connect);
    }

    // A stop request ends a transfer that the server holds, and one whose
    // stop came before it makes no request at all.
    void stopEndsTransfer_data()
    {
        QTest::addColumn<SlowServer::Mode>("mode");
        QTest::newRow("no answer") << SlowServer::Mode::Silent;
        QTest::newRow("stalled") << SlowServer::Mode::Stall;
        QTest::newRow("trickling") << SlowServer::Mode::Trickle;
    }
    void stopEndsTransfer()
    {
        QFETCH(SlowServer::Mode, mode);
        std::future<Http::HttpError::Kind> outcome;
        SlowServer server;
        QVERIFY(server.start());
        SlowServer::Route route;
        route.mode = mode;
        route.body = document;
        // 300 ms between pieces keeps a trickling transfer open long enough for the stop to reach
        // it.
        route.trickleMs = 300;
        server.setRoute(QStringLiteral("/held"), route);
        const QString url = server.url(QStringLiteral("/held"));
        std::stop_source stop;
        Http::Request request;
        request.stop = stop.get_token();
        outcome = std::async(std::launch::async, [url, request] { return failureKind(url, request); });
        // Waiting until the server has the request makes the stop interrupt a transfer under way
        // rather than prevent one.
        QVERIFY(server.waitForRequests(QStringLiteral("/held"), 1));
        stop.request_stop();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        QCOMPARE(outcome.get(), Http::HttpError::Kind::Connect);

        // Stopped before it began: nothing is sent.
        QCOMPARE(failureKind(url, request), Http::HttpError::Kind::Connect);
        QCOMPARE(server.requests(QStringLiteral("/held")), 1);
    }

    void closedPortIsConnectError()
    {
        // A port obtained from closedPort(); the request must fail as Connect.
        const QString url = QStringLiteral("http://127.0.0.1:%1/cacheversion.txt").arg(closedPort());
        QCOMPARE(failureKind(url, {}), Http::HttpError::Kind::Connect);
    }

    void progressReportsAndCancels()
    {
        std::vector<std::pair<qint64, qint64>> calls;
        Http::Request request;
        // Capturing calls by reference is fine because Http::get returns before calls goes out of
        // scope.
        request.progress = [&calls](qint64 received, qint64 total) {
            calls.emplace_back(received, total);
            return true;
        };
        QCOMPARE(Http::get(service->baseUrl() + "/getstreams.php", request).body, document);
        QVERIFY(!calls.empty());
        // The last report must give the full document size both as bytes received and as total.
        QCOMPARE(calls.back().first, qint64(document.size()));
        QCOMPARE(calls.back().second, qint64(document.size()));

        // Returning false from the callback cancels the transfer, reported as Connect.
        request.progress = [](qint64, qint64) { return false; };
        QCOMPARE(failureKind(service->baseUrl() + "/getstreams.php", request), Http::HttpError::Kind::Connect);
    }

    void decodeBodyInPieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("coding");
        QTest::addColumn<QByteArray>("expected");
        // 70000 bytes, so the 4096-byte pieces below split the stream many times.
        const QByteArray doc = sampleDocument(70000);
        // A raw deflate stream whose first two bytes also pass as a zlib
        // header (a stored block of one byte, then an empty final one).
        const QByteArray lookalike("\x78\x01\x00\xfe\xff"
                                   "A"
                                   "\x01\x00\x00\xff\xff",
                                   11);
        QTest::newRow("gzip") << RefService::gzipCompress(doc) << "gzip" << doc;
        QTest::newRow("Gzip, two members") << RefService::gzipCompress(doc.left(100)) + RefService::gzipCompress(doc.mid(100))
                                           << "Gzip" << doc;
        QTest::newRow("raw deflate") << RefService::rawDeflate(doc) << "deflate" << doc;
        QTest::newRow("zlib deflate") << RefService::zlibDeflate(doc) << "DEFLATE" << doc;
        // The decoded result must be the single byte "A", so a zlib-looking header alone must not
        // decide how the stream is read.
        QTest::newRow("zlib-looking raw deflate") << lookalike << "deflate" << QByteArray("A");
        QTest::newRow("identity") << doc << "identity" << doc;
        // "identity" and an empty coding both leave the body unchanged; coding names match in any
        // letter case.
        QTest::newRow("none") << doc << QString() << doc;
        QTest::newRow("empty deflate") << RefService::rawDeflate(QByteArray()) << "deflate" << QByteArray();
    }
    void decodeBodyInPieces()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, coding);
        QFETCH(QByteArray, expected);
        // Every piece size, including 0 and single bytes, must give the same output, so the
        // decoder keeps its state across any split of the input; the 1 << 20 limit, 1048576 bytes,
        // is far above any expected size.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(4096)})
            QCOMPARE(Http::decodeBody(body, coding, 1 << 20, piece), expected);
    }

    void decodeBodyFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("coding");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<Http::HttpError::Kind>("kind");
        const QByteArray doc = sampleDocument(5000);
        const QByteArray gz = RefService::gzipCompress(doc);
        QTest::newRow("plain text as gzip") << doc << "gzip" << qint64(1 << 20) << Http::HttpError::Kind::Decode;
        QTest::newRow("gzip cut short") << gz.left(gz.size() - 3) << "gzip" << qint64(1 << 20)
                                        << Http::HttpError::Kind::Decode;
        QTest::newRow("deflate garbage") << QByteArray("\xff\xff\xff\xff") << "deflate" << qint64(1 << 20)
                                         << Http::HttpError::Kind::Decode;
        // A limit of 4999 bytes against the 5000-byte document must give TooLarge for gzip and for
        // an uncoded body alike.
        QTest::newRow("gzip over the limit") << gz << "gzip" << qint64(doc.size() - 1) << Http::HttpError::Kind::TooLarge;
        QTest::newRow("plain over the limit") << doc << "" << qint64(doc.size() - 1) << Http::HttpError::Kind::TooLarge;
    }
    void decodeBodyFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, coding);
        QFETCH(qint64, limit);
        QFETCH(Http::HttpError::Kind, kind);
        // Each failing input must throw the same kind at every piece size.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            try {
                Http::decodeBody(body, coding, limit, piece);
                QFAIL("no error");
            } catch (const Http::HttpError &e) {
                QCOMPARE(e.kind(), kind);
            }
        }
    }

    void usableFromManyThreads()
    {
        service->setCatalogueEncoding(RefService::Encoding::Gzip);
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        // Six threads each download five times, 30 in all; every download must return the whole
        // document for good to reach 30.
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i)
                    if (Http::decodingDownload(service->baseUrl() + "/getstreams.php") == document)
                        ++good;
            });
        // Joined before returning, since the thread lambdas capture locals by reference.
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(good.load(), 30);
    }
};

// Runs the tests with a non-GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
