/*
 * Exercises a local HTTP reference service from outside, the way a client program would see it.
 * For each test slot, init() makes a fresh temporary data directory and a started
 * ReferenceService, and cleanup() removes them again. Requests go either through a cpp-httplib
 * client with decompression turned off, or through rawGet. rawGet uses a bare loopback socket and
 * keeps the headers and body bytes exactly as the server sent them, so encodings, Content-Length
 * and split writes can be checked. Small XML helpers count or collect elements in the replies. The
 * service's own accessors (request log, rentals, counters) are read back to confirm side effects.
 * The last tests start the service program as a child process and talk to the port it prints.
 */
#include "service/ReferenceService.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace RefService;
// Registering Encoding and UpdateMode as metatypes lets QTest data columns hold them and QFETCH
// read them back.
Q_DECLARE_METATYPE(RefService::Encoding)
Q_DECLARE_METATYPE(RefService::UpdateMode)

namespace {

// The length is passed explicitly instead of relying on a terminator, so embedded zero bytes are
// copied too. Compressed bodies can contain such bytes.
QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A client that shows the bytes as sent: no decompression, no extra
// Accept-Encoding.
std::unique_ptr<httplib::Client> client(const ReferenceService &service)
{
    auto c = std::make_unique<httplib::Client>("127.0.0.1", service.port());
    c->set_decompress(false);
    // A 5 s connect timeout and a 10 s read timeout keep a stuck server from hanging a test. Tests
    // that need a longer wait raise the read timeout on their own client.
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    return c;
}

struct RawReply
{
    QByteArray head;      // status line and headers
    QByteArray body;      // what followed until the connection closed
    QByteArray firstBody; // the body as far as it had come when its first bytes arrived
    // Set only when the blank line ending the headers was found; otherwise head and body stay
    // empty, though firstBody may already hold bytes.
    bool ok = false;
};

// One GET over a plain socket, reading until the server closes.
RawReply rawGet(int port, const QByteArray &target, const QByteArray &extraHeaders = {})
{
    RawReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With a 10 s receive timeout, a silent server makes recv return a negative value instead of
    // blocking forever, and the loop below treats that as failure.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return reply;
    }
    // Connection: close makes the server end the connection after one reply. That close (recv
    // returning 0) is the only signal the loop uses to end the body, since Content-Length is never
    // parsed. extraHeaders must carry its own trailing CRLF.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "Connection: close\r\n\r\n";
    // A partial send is treated as failure rather than retried.
    if (::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
        ::close(fd);
        return reply;
    }
    QByteArray all;
    char buffer[65536];
    bool firstBodyDone = false;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            ::close(fd);
            return reply;
        }
        if (n == 0)
            break;
        all.append(buffer, qsizetype(n));
        // firstBody records what had arrived of the body at the first read that got past the
        // headers with at least one body byte. Example: the server writes headers plus "O",
        // pauses, then writes "K". firstBody is "O" while body ends as "OK". If a read brings only
        // headers, the next read is checked again.
        if (!firstBodyDone) {
            const qsizetype end = all.indexOf("\r\n\r\n");
            // The strict greater-than requires at least one byte after the four-byte CRLFCRLF.
            if (end >= 0 && all.size() > end + 4) {
                firstBodyDone = true;
                reply.firstBody = all.mid(end + 4);
            }
        }
    }
    ::close(fd);
    // The split is at the first blank line: head excludes the CRLFCRLF and body starts right after
    // it. A chunked body keeps its chunk framing here.
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    reply.head = all.left(end);
    reply.body = all.mid(end + 4);
    reply.ok = true;
    return reply;
}

// Header names are matched case-insensitively, line by line, and the first match wins. The \r left
// over from splitting on \n is removed by trimmed(). An absent header gives a null QByteArray,
// which compares equal to an empty expected value. The status line has no colon, so it never
// matches.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Start tags with that name are counted at any depth. If the document is not well formed the
// result is -1, so a QCOMPARE against a count also fails on broken XML.
int countElements(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader reader(xml);
    int n = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            ++n;
    }
    return reader.hasError() ? -1 : n;
}

// Text of every child element with this name, in document order.
QStringList elementTexts(const QByteArray &xml, const QString &name)
{
    // Parse errors are not reported: the list holds whatever was read before the error.
    QXmlStreamReader reader(xml);
    QStringList out;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            out << reader.readElementText();
    }
    return out;
}

// Turns off stderr logging so the service's log lines do not mix into the test output. Every other
// field keeps its Config default; tests that need a fixed port, HTTPS or an update URL change
// their own copy.
ReferenceService::Config quietConfig(const QString &dataDir)
{
    ReferenceService::Config config;
    config.dataDir = dataDir;
    config.logToStderr = false;
    return config;
}

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bindsAnyFreePort();
    void portInUseFailsToStart();
    void revisionBody();
    void catalogueEncodings_data();
    void catalogueEncodings();
    void acceptEncodingRefusal_data();
    void acceptEncodingRefusal();
    void demoCatalogueContent();
    void updateUrlInCatalogue();
    void customCatalogueServedAsSet();
    void generatedCatalogue();
    void ppvDocumentRentals();
    void orderFlowRecordsRental();
    void ppvShowRedirectsToMedia();
    void descriptionAndOrderPagesEscapeInput();
    void serviceRequestsAnswerOkAndAreLogged_data();
    void serviceRequestsAnswerOkAndAreLogged();
    void replySwitches_data();
    void replySwitches();
    void splitReplyArrivesInTwoReads();
    void statusAndHeaderSwitchesOnAnyPath();
    void delayIsEndedByStop();
    void heldReplyWaitsForRelease();
    void directory();
    void forumPage();
    void updateModes_data();
    void updateModes();
    void mediaByteRanges();
    void codecsRoundTrip();
    void parallelRequestsAreAllLogged();
    void https();
    void mediaGeneration();
    void programPrintsPortAndEndsOnSigterm();
    void programAnnouncesUpdate_data();
    void programAnnouncesUpdate();

private:
    // Both are recreated for each test by init(). cleanup() resets the service before the
    // directory it writes into.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ReferenceService> m_service;
};

void TestService::init()
{
    // A new temporary directory per test keeps files written into dataDir by one test from being
    // seen by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_service = std::make_unique<ReferenceService>(quietConfig(m_dir->path()));
    QVERIFY(m_service->start());
}

void TestService::cleanup()
{
    // Order matters: the service is destroyed first, then the directory holding its data is
    // removed.
    m_service.reset();
    m_dir.reset();
}

void TestService::bindsAnyFreePort()
{
    // A second service on the same data directory and the default config must also start, on a
    // different port. So with no port set, start() picks a free one.
    ReferenceService other(quietConfig(m_dir->path()));
    QVERIFY(other.start());
    QVERIFY(m_service->port() > 0);
    QVERIFY(other.port() > 0);
    QVERIFY(other.port() != m_service->port());
    QCOMPARE(m_service->hostPort(), QStringLiteral("127.0.0.1:%1").arg(m_service->port()));
    QCOMPARE(m_service->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_service->port()));
    auto res = client(other)->Get("/cacheversion.txt");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    // After stop(), port() reads 0 and isRunning() is false, yet the same object can call start()
    // again.
    other.stop();
    QVERIFY(!other.isRunning());
    QCOMPARE(other.port(), 0);
    // A stopped service can start again.
    QVERIFY(other.start());
    QVERIFY(client(other)->Get("/cacheversion.txt"));
}

void TestService::portInUseFailsToStart()
{
    ReferenceService::Config config = quietConfig(m_dir->path());
    // Asking for the port the first service already holds makes the bind fail. start() must return
    // false and leave isRunning() false.
    config.port = quint16(m_service->port());
    ReferenceService second(config);
    QVERIFY(!second.start());
    QVERIFY(!second.isRunning());
    // The running one is unharmed.
    QVERIFY(client(*m_service)->Get("/cacheversion.txt"));
}

void TestService::revisionBody()
{
    // The default body is "1\n". setRevision(13) gives "13\n", the number followed by a newline.
    // setRevisionBody sends its bytes verbatim, even without a newline, and an empty body still
    // answers 200 with nothing in it.
    auto c = client(*m_service);
    auto res = c->Get("/cacheversion.txt");
    QVERIFY(res);
    QCOMPARE(toBytes(res->body), QByteArray("1\n"));
    m_service->setRevision(13);
    QCOMPARE(toBytes(c->Get("/cacheversion.txt")->body), QByteArray("13\n"));
    m_service->setRevisionBody("12\n13");
    QCOMPARE(toBytes(c->Get("/cacheversion.txt")->body), QByteArray("12\n13"));
    m_service->setRevisionBody("");
    res = c->Get("/cacheversion.txt");
    QCOMPARE(res->status, 200);
    QVERIFY(res->body.empty());
}

void TestService::catalogueEncodings_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("expectedHeader");
    QTest::addColumn<int>("decoder"); // 0 none, 1 gzip, 2 raw deflate, 3 zlib

    // Each row gives the service-side encoding, the Accept-Encoding sent, the Content-Encoding
    // expected back (empty means none), and the decoder that must restore the catalogue. A coding
    // is used only if the client accepts it: x-gzip with only "deflate" accepted falls back to
    // plain, while "*" permits gzip. BogusGzip and Unknown label the body but send it plain, so
    // decoder 0 compares the raw bytes.
    const QByteArray both = "gzip, deflate";
    QTest::newRow("plain") << Encoding::Plain << QByteArray() << both << QByteArray() << 0;
    QTest::newRow("gzip") << Encoding::Gzip << QByteArray() << both << QByteArray("gzip") << 1;
    QTest::newRow("GZIP") << Encoding::GzipUpper << QByteArray() << both << QByteArray("GZIP") << 1;
    QTest::newRow("x-gzip") << Encoding::XGzip << QByteArray() << both << QByteArray("x-gzip") << 1;
    QTest::newRow("x-gzip, deflate only") << Encoding::XGzip << QByteArray() << QByteArray("deflate") << QByteArray()
                                          << 0;
    QTest::newRow("raw deflate") << Encoding::Deflate << QByteArray() << both << QByteArray("deflate") << 2;
    QTest::newRow("zlib deflate") << Encoding::ZlibDeflate << QByteArray() << both << QByteArray("deflate") << 3;
    QTest::newRow("bogus gzip") << Encoding::BogusGzip << QByteArray() << both << QByteArray("gzip") << 0;
    QTest::newRow("unknown coding") << Encoding::Unknown << QByteArray() << both << QByteArray("br") << 0;
    // QByteArray() in the accept column is null, so this request carries no Accept-Encoding header
    // at all.
    QTest::newRow("gzip, none accepted") << Encoding::Gzip << QByteArray() << QByteArray() << QByteArray() << 0;
    QTest::newRow("gzip, deflate only") << Encoding::Gzip << QByteArray() << QByteArray("deflate") << QByteArray() << 0;
    QTest::newRow("deflate, gzip only") << Encoding::Deflate << QByteArray() << QByteArray("gzip") << QByteArray() << 0;
    QTest::newRow("gzip, star") << Encoding::Gzip << QByteArray() << QByteArray("*") << QByteArray("gzip") << 1;
    // A text body is never compressed behind the service's back.
    QTest::newRow("plain, br accepted") << Encoding::Plain << QByteArray() << QByteArray("br, gzip") << QByteArray() << 0;
}

void TestService::catalogueEncodings()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, expectedHeader);
    QFETCH(int, decoder);

    m_service->setCatalogueEncoding(encoding);
    const QByteArray extra = accept.isNull() ? QByteArray() : "Accept-Encoding: " + accept + "\r\n";
    // The raw socket shows the body still encoded, and Content-Length can be compared with the
    // exact number of bytes received.
    const RawReply reply = rawGet(m_service->port(), "/getstreams.php?version=10.0.0&serial=&lang=", extra);
    QVERIFY(reply.ok);
    QVERIFY(reply.head.startsWith("HTTP/1.1 200"));
    QCOMPARE(headerValue(reply.head, "Content-Encoding"), expectedHeader);
    // Content-Length must equal the size of the encoded body as sent, not the size of the
    // catalogue.
    QCOMPARE(headerValue(reply.head, "Content-Length").toLongLong(), qint64(reply.body.size()));
    // Starts from the raw body, so decoder 0 compares bytes as received. A failed decode gives an
    // empty optional, and the QVERIFY below fails.
    std::optional<QByteArray> decoded = reply.body;
    if (decoder == 1)
        decoded = gzipDecompress(reply.body);
    else if (decoder == 2)
        decoded = rawInflate(reply.body);
    else if (decoder == 3)
        decoded = zlibInflate(reply.body);
    QVERIFY(decoded);
    QCOMPARE(*decoded, m_service->catalogue());
    // Raw deflate and zlib carry the same compressed stream, but zlib wraps it in a header and a
    // checksum. The zlib decoder rejecting this body shows that the headerless form was sent.
    if (decoder == 2)
        QVERIFY(!zlibInflate(reply.body)); // no zlib header
    // Asked a second time (from the kept encoded form): the same bytes.
    QCOMPARE(rawGet(m_service->port(), "/getstreams.php", extra).body, reply.body);
}

void TestService::acceptEncodingRefusal_data()
{
    // q=0, with or without blanks, refuses gzip, while any nonzero q accepts it. Token matching
    // ignores case, and neither identity nor x-gzip counts as gzip.
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("gzipped");
    QTest::newRow("q=0") << QByteArray("gzip;q=0, deflate") << false;
    QTest::newRow("q=0.0 with blanks") << QByteArray("deflate, gzip ; q=0.0") << false;
    QTest::newRow("q=0.5") << QByteArray("gzip;q=0.5") << true;
    QTest::newRow("upper case") << QByteArray("GZIP") << true;
    QTest::newRow("identity") << QByteArray("identity") << false;
    QTest::newRow("x-gzip is not gzip") << QByteArray("x-gzip") << false;
}

void TestService::acceptEncodingRefusal()
{
    QFETCH(QByteArray, accept);
    QFETCH(bool, gzipped);
    m_service->setCatalogueEncoding(Encoding::Gzip);
    const RawReply reply = rawGet(m_service->port(), "/getstreams.php", "Accept-Encoding: " + accept + "\r\n");
    QVERIFY(reply.ok);
    QCOMPARE(headerValue(reply.head, "Content-Encoding"), gzipped ? QByteArray("gzip") : QByteArray());
    // value_or("") turns a failed decompress into an empty array. The comparison then fails
    // instead of dereferencing an empty optional.
    QCOMPARE(gzipped ? gzipDecompress(reply.body).value_or("") : reply.body, m_service->catalogue());
}

void TestService::demoCatalogueContent()
{
    m_service->setCatalogueEncoding(Encoding::Plain);
    auto res = client(*m_service)->Get("/getstreams.php?version=10.0.0&serial=K&lang=en");
    QVERIFY(res);
    const QByteArray xml = toBytes(res->body);
    QVERIFY(xml.startsWith("<?xml"));
    QCOMPARE(res->get_header_value("Content-Type"), std::string("text/xml; charset=UTF-8"));

    // The expected entries are built for the same hostPort, since each stream URL embeds the
    // service's address.
    const std::vector<CatalogueEntry> entries = demoCatalogueEntries(m_service->hostPort());
    QVERIFY(entries.size() >= 30);
    QCOMPARE(countElements(xml, QStringLiteral("Stream")), int(entries.size()));
    QCOMPARE(countElements(xml, QStringLiteral("Streams")), 1);
    QCOMPARE(elementTexts(xml, QStringLiteral("MOTD")).size(), 1);
    QCOMPARE(countElements(xml, QStringLiteral("UpdateUrl")), 0);

    const QStringList types = elementTexts(xml, QStringLiteral("Type"));
    for (const char *type : {"TV", "Radio", "Videoclip", "Erotic", "Movie", "Webcam"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    const QStringList formats = elementTexts(xml, QStringLiteral("Format"));
    // More than half of the entries use "WMP", and a lower-case "wmp" must also appear. Both
    // spellings are expected in the demo data.
    QVERIFY(formats.count(QStringLiteral("WMP")) > int(entries.size()) / 2);
    QVERIFY(formats.contains(QStringLiteral("RM")));
    QVERIFY(formats.contains(QStringLiteral("QT")));
    QVERIFY(formats.contains(QStringLiteral("wmp")));
    QVERIFY(elementTexts(xml, QStringLiteral("Language")).contains(QStringLiteral("Norsk")));
    QStringList countries = elementTexts(xml, QStringLiteral("Country"));
    countries.removeDuplicates();
    QVERIFY(countries.size() >= 5);
    const QString names = elementTexts(xml, QStringLiteral("Name")).join(QLatin1Char('|'));
    // The three letters are compared as Unicode characters after parsing. This passes only if the
    // body's bytes agree with the UTF-8 charset it declares.
    QVERIFY(names.contains(QChar(0xe6)) && names.contains(QChar(0xf8)) && names.contains(QChar(0xe5))); // æ ø å
    QVERIFY(xml.contains("adult=\"true\""));
    QVERIFY(xml.contains("topstream=\"true\""));
    const QString media = QStringLiteral("http://%1/media/").arg(m_service->hostPort());
    // Each Url points under this service's own /media/ path, so following a stream comes back to
    // the service.
    for (const QString &url : elementTexts(xml, QStringLiteral("Url")))
        QVERIFY2(url.startsWith(media), qPrintable(url));
    // Every stream carries its three attributes and nine children.
    for (const char *child : {"Name", "Language", "Country", "Bitrate", "Format", "Type", "Live", "Category", "Url"})
        QCOMPARE(countElements(xml, QLatin1String(child)), int(entries.size()));
}

void TestService::updateUrlInCatalogue()
{
    m_service->setCatalogueEncoding(Encoding::Plain);
    // An update URL adds one UpdateUrl element, and a null string removes it again. The MOTD keeps
    // its surrounding blanks exactly as given.
    m_service->setUpdateUrl(m_service->updateFileUrl());
    m_service->setMotd(QStringLiteral("  Hello  "));
    auto c = client(*m_service);
    QByteArray xml = toBytes(c->Get("/getstreams.php")->body);
    QCOMPARE(elementTexts(xml, QStringLiteral("UpdateUrl")), QStringList{m_service->baseUrl() + QStringLiteral("/update/latest.bin")});
    QCOMPARE(elementTexts(xml, QStringLiteral("MOTD")), QStringList{QStringLiteral("  Hello  ")});
    m_service->setUpdateUrl(QString());
    xml = toBytes(c->Get("/getstreams.php")->body);
    QCOMPARE(countElements(xml, QStringLiteral("UpdateUrl")), 0);

    ReferenceService::Config config = quietConfig(m_dir->path());
    // Setting the URL through Config at construction has the same effect. The address is only
    // echoed into the catalogue and never fetched here.
    config.updateUrl = QStringLiteral("http://127.0.0.1:9/new.bin");
    ReferenceService configured(config);
    QVERIFY(configured.start());
    configured.setCatalogueEncoding(Encoding::Plain);
    xml = toBytes(client(configured)->Get("/getstreams.php")->body);
    QCOMPARE(elementTexts(xml, QStringLiteral("UpdateUrl")), QStringList{config.updateUrl});
}

void TestService::customCatalogueServedAsSet()
{
    const QByteArray doc = "<r><Streams flush=\"True\"/><Info><MOTD> x </MOTD></Info></r>";
    // A custom catalogue is served byte for byte. Its gzip form follows each new document, and a
    // null array brings back the demo catalogue.
    m_service->setCatalogue(doc);
    m_service->setCatalogueEncoding(Encoding::Plain);
    QCOMPARE(toBytes(client(*m_service)->Get("/getstreams.php")->body), doc);
    m_service->setCatalogueEncoding(Encoding::Gzip);
    // Gzip is used only when the request accepts it, hence the explicit Accept-Encoding header on
    // this raw request.
    QCOMPARE(gzipDecompress(rawGet(m_service->port(), "/getstreams.php", "Accept-Encoding: gzip\r\n").body).value_or(""), doc);
    // A second document replaces the first one, also in its encoded form.
    const QByteArray other = "<r><Streams/></r>";
    m_service->setCatalogue(other);
    QCOMPARE(gzipDecompress(rawGet(m_service->port(), "/getstreams.php", "Accept-Encoding: gzip\r\n").body).value_or(""), other);
    // Null: back to the demo catalogue.
    m_service->setCatalogue(QByteArray());
    QCOMPARE(m_service->catalogue(), demoCatalogue(m_service->hostPort()));

    // catalogueDocument is called directly. The flush text is written exactly as given ("TRUE"),
    // and withInfo false leaves out the Info element. The name with & and < is escaped, so it
    // parses back to the original text. The negative id is written unchanged.
    CatalogueInfo info;
    info.flush = QStringLiteral("TRUE");
    info.withInfo = false;
    CatalogueEntry e;
    e.id = -4;
    e.name = QStringLiteral("Rock & Roll <Live>");
    const QByteArray built = catalogueDocument({e}, info);
    QVERIFY(built.contains("flush=\"TRUE\""));
    QVERIFY(!built.contains("<Info"));
    QCOMPARE(elementTexts(built, QStringLiteral("Name")), QStringList{e.name});
    QVERIFY(built.contains("id=\"-4\""));
}

void TestService::generatedCatalogue()
{
    const QString hp = m_service->hostPort();
    // The same count and seed give identical bytes, while a different seed gives different ones.
    // Ids run from 1 to the count.
    const QByteArray a = generateCatalogue(1000, hp, 7);
    QCOMPARE(countElements(a, QStringLiteral("Stream")), 1000);
    QCOMPARE(a, generateCatalogue(1000, hp, 7));
    QVERIFY(a != generateCatalogue(1000, hp, 8));
    const std::vector<CatalogueEntry> entries = generateCatalogueEntries(1000, hp, 7);
    QCOMPARE(entries.front().id, 1);
    QCOMPARE(entries.back().id, 1000);
    int wmp = 0;
    int adult = 0;
    for (const CatalogueEntry &e : entries) {
        wmp += e.format == QLatin1String("WMP");
        adult += e.adult;
        QVERIFY(e.url.startsWith(QStringLiteral("http://%1/media/").arg(hp)));
    }
    // Most, but not all, entries are WMP: between 901 and 999 of 1000. A count of 0 still gives
    // well-formed XML, with 0 Stream elements rather than -1.
    QVERIFY(wmp > 900 && wmp < 1000);
    QVERIFY(adult > 0);
    QCOMPARE(countElements(generateCatalogue(0, hp), QStringLiteral("Stream")), 0);
}

void TestService::ppvDocumentRentals()
{
    m_service->setPpvEncoding(Encoding::Plain);
    m_service->clearRentals();
    // A global rental shows for every account key, a keyed one only for its own. Setting the same
    // key and video again replaces the time rather than adding a second entry. So KEY1 sees two
    // Purchased elements and OTHER sees only the global one.
    m_service->setGlobalRental(503, 600);
    m_service->setRental(QStringLiteral("KEY1"), 504, 7200);
    m_service->setRental(QStringLiteral("KEY1"), 504, 7300); // replaces
    auto c = client(*m_service);
    const QByteArray one = toBytes(c->Get("/getppv.php?serial=KEY1")->body);
    QCOMPARE(countElements(one, QStringLiteral("Entry")), int(demoPpvMovies().size()));
    QCOMPARE(countElements(one, QStringLiteral("Catalog")), 1);
    QVERIFY(one.contains("<Purchased videoid=\"503\" timeleft=\"600\"/>"));
    QVERIFY(one.contains("<Purchased videoid=\"504\" timeleft=\"7300\"/>"));
    QCOMPARE(countElements(one, QStringLiteral("Purchased")), 2);
    QVERIFY(one.contains("adult=\"true\""));
    const QByteArray two = toBytes(c->Get("/getppv.php?serial=OTHER")->body);
    QCOMPARE(countElements(two, QStringLiteral("Purchased")), 1);

    m_service->setPpvEncoding(Encoding::Gzip);
    // Gzip applies only because the request accepts it. The decompressed bytes must equal the
    // plain document fetched above.
    const RawReply gz = rawGet(m_service->port(), "/getppv.php?serial=KEY1", "Accept-Encoding: gzip, deflate\r\n");
    QCOMPARE(headerValue(gz.head, "Content-Encoding"), QByteArray("gzip"));
    QCOMPARE(gzipDecompress(gz.body).value_or(""), one);

    // A set document replaces the generated one for every account key.
    m_service->setPpvDocument("<x/>");
    m_service->setPpvEncoding(Encoding::Plain);
    QCOMPARE(toBytes(c->Get("/getppv.php?serial=KEY1")->body), QByteArray("<x/>"));

    // Equal input gives identical bytes: empty movie and rental lists still yield exactly one
    // Inventory element.
    QCOMPARE(ppvDocument({}, {}), ppvDocument({}, {}));
    QCOMPARE(countElements(ppvDocument({}, {}), QStringLiteral("Inventory")), 1);
}

void TestService::orderFlowRecordsRental()
{
    m_service->clearRentals();
    m_service->setPpvEncoding(Encoding::Plain);
    auto c = client(*m_service);
    // The flow is: order page, then its verify link, then a rental. The rental exists only after
    // the verify page has been fetched.
    auto order = c->Get("/ppv/ppvorder.php?serial=ABC&videoid=502");
    QVERIFY(order);
    QCOMPARE(order->status, 200);
    const QByteArray page = toBytes(order->body);
    QVERIFY(page.contains("Fjellets Hemmelighet"));
    const QRegularExpression link(QStringLiteral("href=\"([^\"]*ppvorder_verify[^\"]*)\""));
    const QRegularExpressionMatch m = link.match(QString::fromUtf8(page));
    QVERIFY(m.hasMatch());
    // The link sits inside HTML, so &amp; is turned back into & before it is requested.
    const QString target = m.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QCOMPARE(target, QStringLiteral("/ppv/ppvorder_verify.php?serial=ABC&videoid=502"));
    QVERIFY(page.contains("action=\"/ppv/ppvorder_verify.php\""));
    // Nothing rented before the order is confirmed.
    QVERIFY(!toBytes(c->Get("/getppv.php?serial=ABC")->body).contains("Purchased"));

    auto verify = c->Get(target.toStdString());
    QVERIFY(verify);
    QCOMPARE(verify->status, 200);
    QVERIFY(toBytes(verify->body).contains("confirmed"));
    // The confirmation page can close its own window, which ends the
    // program's order dialog on this address.
    QVERIFY(toBytes(verify->body).contains("onclick=\"window.close()\""));
    const QByteArray doc = toBytes(c->Get("/getppv.php?serial=ABC")->body);
    // The rental made by the order flow carries the default order length, 172800, as its timeleft.
    QVERIFY(doc.contains("<Purchased videoid=\"502\" timeleft=\"172800\"/>"));
    QVERIFY(!toBytes(c->Get("/getppv.php?serial=XYZ")->body).contains("Purchased"));
    QCOMPARE(m_service->rentals(QStringLiteral("ABC")).size(), size_t(1));

    // A second order of the same movie renews it instead of adding one.
    m_service->setOrderRentalSeconds(60);
    QCOMPARE(c->Get(target.toStdString())->status, 200);
    // After setOrderRentalSeconds(60), verifying again leaves one rental with timeLeft 60, so the
    // new length overwrites the old one.
    const std::vector<PpvRental> rentals = m_service->rentals(QStringLiteral("ABC"));
    QCOMPARE(rentals.size(), size_t(1));
    QCOMPARE(rentals.front().timeLeft, 60);

    // The order page also takes "id"; an unknown movie is a 404.
    QCOMPARE(c->Get("/ppv/ppvorder.php?serial=ABC&id=503")->status, 200);
    // An unknown video is a 404 on both the order page and the verify page, and it adds no rental.
    QCOMPARE(c->Get("/ppv/ppvorder.php?serial=ABC&videoid=9999")->status, 404);
    QCOMPARE(c->Get("/ppv/ppvorder_verify.php?serial=ABC&videoid=9999")->status, 404);
    QCOMPARE(m_service->rentals(QStringLiteral("ABC")).size(), size_t(1));
}

void TestService::ppvShowRedirectsToMedia()
{
    auto c = client(*m_service);
    // By default, any known video redirects (302) to its media file without a rental. Video 503
    // maps to test-blue.mp4, while videoid 0 or no videoid gives 404.
    auto res = c->Get("/ppvshow.php?serial=S&videoid=503");
    QVERIFY(res);
    QCOMPARE(res->status, 302);
    QCOMPARE(QString::fromStdString(res->get_header_value("Location")), m_service->mediaUrl(QStringLiteral("test-blue.mp4")));
    QCOMPARE(c->Get("/ppvshow.php?serial=S&videoid=0")->status, 404);
    QCOMPARE(c->Get("/ppvshow.php?serial=S")->status, 404);

    // Once a rental is required, the answer is 403 unless the account holds a rental for that
    // video. A timeLeft of 10 allows the redirect; a timeLeft of 0 counts as not rented.
    m_service->setPpvShowRequiresRental(true);
    m_service->clearRentals();
    QCOMPARE(c->Get("/ppvshow.php?serial=S&videoid=503")->status, 403);
    m_service->setRental(QStringLiteral("S"), 503, 10);
    QCOMPARE(c->Get("/ppvshow.php?serial=S&videoid=503")->status, 302);
    m_service->setRental(QStringLiteral("S"), 503, 0);
    QCOMPARE(c->Get("/ppvshow.php?serial=S&videoid=503")->status, 403);
}

void TestService::descriptionAndOrderPagesEscapeInput()
{
    auto c = client(*m_service);
    // A known id gives an HTML page with the title and a running time in hours:minutes:seconds. An
    // unknown id and a non-numeric id both give 404.
    auto res = c->Get("/getPPVDescription.php?serial=K&id=501");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QVERIFY(res->get_header_value("Content-Type").rfind("text/html", 0) == 0);
    const QByteArray page = toBytes(res->body);
    QVERIFY(page.contains("The Lighthouse Keeper"));
    QVERIFY(page.contains("01:33:00"));
    QCOMPARE(c->Get("/getPPVDescription.php?serial=K&id=77")->status, 404);
    QCOMPARE(c->Get("/getPPVDescription.php?serial=K&id=abc")->status, 404);

    // An account key with markup in it comes back escaped.
    const QByteArray order = toBytes(c->Get("/ppv/ppvorder.php?serial=%3Cscript%3E%22&videoid=501")->body);
    QVERIFY(!order.contains("<script>"));
    QVERIFY(order.contains("&lt;script&gt;&quot;"));
    QVERIFY(order.contains("serial=%3Cscript%3E%22&amp;videoid=501"));
}

void TestService::serviceRequestsAnswerOkAndAreLogged_data()
{
    QTest::addColumn<QByteArray>("target");
    // The queries hold encoded characters (%26, +) to show that the log keeps the query text as
    // sent, undecoded.
    QTest::newRow("broken stream") << QByteArray("/brokenstreamreport.php?id=-12");
    QTest::newRow("stream tips") << QByteArray("/tul/prog/streamtips.php?version=10.0.0&serial=&streamname=Rock+%26+Roll&streambitrate=-1");
    QTest::newRow("recruit person") << QByteArray("/tul/prog/recruitperson.php?version=10.0.0&serial=K&email=a+b@example.org");
}

void TestService::serviceRequestsAnswerOkAndAreLogged()
{
    QFETCH(QByteArray, target);
    // Clearing first makes this request the only logged entry.
    m_service->clearRequests();
    const RawReply reply = rawGet(m_service->port(), target);
    QVERIFY(reply.ok);
    QVERIFY(reply.head.startsWith("HTTP/1.1 200"));
    QCOMPARE(reply.body, QByteArray("OK"));
    const std::vector<LoggedRequest> log = m_service->requests();
    QCOMPARE(log.size(), size_t(1));
    // The logged path is the target up to '?', the query is the undecoded rest, and the target is
    // the whole string. Headers are looked up by the lower-case name "host".
    const qsizetype q = target.indexOf('?');
    QCOMPARE(log[0].path, QString::fromLatin1(target.left(q)));
    QCOMPARE(log[0].query, target.mid(q + 1));
    QCOMPARE(log[0].target, target);
    QCOMPARE(log[0].method, QStringLiteral("GET"));
    QCOMPARE(log[0].status, 200);
    QVERIFY(!log[0].https);
    QCOMPARE(log[0].headers.value(QStringLiteral("host")), QStringLiteral("127.0.0.1"));
    // requestCount counts per path: 1 here, and 0 for a path never requested.
    QCOMPARE(m_service->requestCount(log[0].path), 1);
    QCOMPARE(m_service->requestCount(QStringLiteral("/nothing")), 0);
}

void TestService::replySwitches_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    // A status of 0 means the row sets a reply body; a nonzero status replaces the answer's status
    // instead. The bodies include an empty one and one ending in CRLF.
    QTest::newRow("ok") << QStringLiteral("/tul/prog/streamtips.php") << QByteArray("ok") << 0;
    QTest::newRow("OK line end") << QStringLiteral("/tul/prog/recruitperson.php") << QByteArray("OK\r\n") << 0;
    QTest::newRow("empty") << QStringLiteral("/brokenstreamreport.php") << QByteArray("") << 0;
    QTest::newRow("Error") << QStringLiteral("/brokenstreamreport.php") << QByteArray("Error") << 0;
    QTest::newRow("500") << QStringLiteral("/tul/prog/streamtips.php") << QByteArray() << 500;
    QTest::newRow("404") << QStringLiteral("/tul/prog/recruitperson.php") << QByteArray() << 404;
}

void TestService::replySwitches()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    if (status)
        m_service->setStatus(path, status);
    else
        m_service->setReply(path, reply);
    const QByteArray target = path.toLatin1() + "?version=10.0.0";
    RawReply r = rawGet(m_service->port(), target);
    QVERIFY(r.ok);
    // Body switches still answer 200, while status switches answer with their own code.
    QVERIFY2(r.head.startsWith("HTTP/1.1 " + QByteArray::number(status ? status : 200)), r.head.constData());
    if (!status) {
        QCOMPARE(r.body, reply);
        // A set reply body is sent without any Content-Encoding.
        QVERIFY(headerValue(r.head, "Content-Encoding").isEmpty());
    }
    // The log records the status actually sent.
    QCOMPARE(m_service->requests(path).back().status, status ? status : 200);
    // clearSwitches removes every reply and status switch, so the path answers the default "OK"
    // again.
    m_service->clearSwitches();
    r = rawGet(m_service->port(), target);
    QCOMPARE(r.body, QByteArray("OK"));
}

void TestService::splitReplyArrivesInTwoReads()
{
    // Content-Length announces both bytes up front. rawGet's firstBody holding "O" alone shows
    // that the halves arrived in separate reads.
    m_service->setSplitReply(QStringLiteral("/brokenstreamreport.php"), "O", "K", 1000);
    const RawReply r = rawGet(m_service->port(), "/brokenstreamreport.php?id=3");
    QVERIFY(r.ok);
    QCOMPARE(headerValue(r.head, "Content-Length"), QByteArray("2"));
    QCOMPARE(r.firstBody, QByteArray("O"));
    QCOMPARE(r.body, QByteArray("OK"));
}

void TestService::statusAndHeaderSwitchesOnAnyPath()
{
    // The open succeeds only if the started service has a media directory under dataDir. A file
    // written there is then served at /media/.
    QFile file(m_service->dataDir() + QStringLiteral("/media/clip.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    auto c = client(*m_service);
    QCOMPARE(c->Get("/media/clip.bin")->status, 200);
    m_service->setStatus(QStringLiteral("/media/clip.bin"), 404);
    m_service->setStatus(QStringLiteral("/getstreams.php"), 500);
    m_service->setStatus(QStringLiteral("/cacheversion.txt"), 503);
    // setStatus overrides any path, whether a file or a generated document, while paths without a
    // switch, such as /yp.xml, are unaffected. A status of 0 removes the switch.
    QCOMPARE(c->Get("/media/clip.bin")->status, 404);
    QCOMPARE(c->Get("/getstreams.php?version=1")->status, 500);
    QCOMPARE(c->Get("/cacheversion.txt")->status, 503);
    QCOMPARE(c->Get("/yp.xml")->status, 200);
    m_service->setStatus(QStringLiteral("/getstreams.php"), 0);
    QCOMPARE(c->Get("/getstreams.php")->status, 200);

    // The added header appears only on the path it was set for.
    m_service->setHeader(QStringLiteral("/yp.xml"), "X-Test", "yes");
    auto res = c->Get("/yp.xml");
    QCOMPARE(res->get_header_value("X-Test"), std::string("yes"));
    QVERIFY(!c->Get("/cacheversion.txt")->has_header("X-Test"));
    QCOMPARE(c->Get("/no/such/path")->status, 404);
}

void TestService::delayIsEndedByStop()
{
    // A delay longer than the client waits: the client gives up.
    m_service->setDelay(QStringLiteral("/cacheversion.txt"), 3000);
    auto impatient = client(*m_service);
    // A read timeout of 200000 microseconds (0.2 s) is far shorter than the 3000 ms delay, so the
    // Get fails.
    impatient->set_read_timeout(0, 200000);
    QVERIFY(!impatient->Get("/cacheversion.txt"));

    // A long delay ends at stop(): neither the client nor stop() hangs. The
    // client's answer comes long before the delay (60 s) would end; the
    // test's own wait is bounded well below that.
    m_service->setDelay(QStringLiteral("/yp.xml"), 60000);
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        auto c = client(*m_service);
        c->set_read_timeout(90);
        auto res = c->Get("/yp.xml");
        // A failed connection or a 503 both count as the delay being ended by stop().
        done = !res || res->status == 503;
    });
    // The guard joins even when a QVERIFY returns early. Destroying a std::thread that can still
    // be joined would call std::terminate.
    const auto joinWaiting = qScopeGuard([&] { waiting.join(); });
    // This waits until the request is inside its delay, so stop() interrupts a waiting handler
    // rather than racing the request's arrival.
    QVERIFY(m_service->waitForDelayedRequest(QStringLiteral("/yp.xml")));
    std::atomic<bool> stopped{false};
    // stop() runs on another thread, so the main thread can wait on both flags with a bound. If
    // stop() hung, QTRY would time out instead of the test blocking.
    std::thread stopping([&] {
        m_service->stop();
        stopped = true;
    });
    const auto joinStopping = qScopeGuard([&] { stopping.join(); });
    QTRY_VERIFY_WITH_TIMEOUT(done && stopped, 30000);
}

void TestService::heldReplyWaitsForRelease()
{
    const QString path = QStringLiteral("/getppv.php");
    // Holding one path leaves other paths answered at once.
    m_service->holdReplies(path);
    // Another path is not held.
    QCOMPARE(client(*m_service)->Get("/cacheversion.txt")->status, 200);

    std::atomic<int> status{0};
    std::thread waiting([&] {
        auto c = client(*m_service);
        c->set_read_timeout(90);
        auto res = c->Get("/getppv.php?serial=");
        status = res ? res->status : -1;
    });
    // This returns once a request on the path is parked. At that point the client has no answer
    // yet, and the request is not in the log.
    QVERIFY(m_service->waitForHeldRequest(path));
    QCOMPARE(m_service->heldRequestCount(path), 1);
    // Nothing is answered, nor logged, until the release.
    QCOMPARE(status.load(), 0);
    QCOMPARE(m_service->requestCount(path), 0);
    // After release, the waiting client gets 200, the request is logged once, and no request is
    // left held. Holding stays switched on for the path.
    m_service->releaseReplies(path, true);
    waiting.join();
    QCOMPARE(status.load(), 200);
    QCOMPARE(m_service->requestCount(path), 1);
    QCOMPARE(m_service->heldRequestCount(path), 0);

    // Still holding: the next request waits again, and stop() ends it.
    std::atomic<bool> ended{false};
    std::thread second([&] {
        auto c = client(*m_service);
        c->set_read_timeout(90);
        auto res = c->Get("/getppv.php");
        ended = !res || res->status == 503;
    });
    QVERIFY(m_service->waitForHeldRequest(path));
    // stop() ends the second held request, and the client sees either a failed request or a 503.
    // After that, with a timeout of 10, waitForHeldRequest finds nothing held and returns false.
    m_service->stop();
    second.join();
    QVERIFY(ended);
    QVERIFY(!m_service->waitForHeldRequest(path, 10));
}

void TestService::directory()
{
    auto c = client(*m_service);
    // The directory is gzipped when the client accepts gzip. Decompressed, it equals demoDirectory
    // for this address, with 30 entries that each have the four children.
    const RawReply gz = rawGet(m_service->port(), "/yp.xml", "Accept-Encoding: gzip, deflate\r\n");
    QCOMPARE(headerValue(gz.head, "Content-Encoding"), QByteArray("gzip"));
    const QByteArray xml = gzipDecompress(gz.body).value_or("");
    QCOMPARE(xml, demoDirectory(m_service->hostPort()));
    QCOMPARE(countElements(xml, QStringLiteral("entry")), 30);
    for (const char *child : {"server_name", "genre", "bitrate", "listen_url"})
        QCOMPARE(countElements(xml, QLatin1String(child)), 30);
    const QStringList bitrates = elementTexts(xml, QStringLiteral("bitrate"));
    // The bitrates must include both 1000 and 1001, and the first listen_url must start with this
    // service's media URL.
    QVERIFY(bitrates.contains(QStringLiteral("1000")) && bitrates.contains(QStringLiteral("1001")));
    QVERIFY(elementTexts(xml, QStringLiteral("listen_url")).first().startsWith(m_service->mediaUrl(QString())));

    // Without Accept-Encoding: plain.
    auto res = c->Get("/yp.xml");
    QVERIFY(!res->has_header("Content-Encoding"));
    QCOMPARE(toBytes(res->body), xml);

    // A directory count generates that many entries, and a Deflate setting sends raw deflate. A
    // set document is served verbatim, and a count of -1 returns to the demo directory, equal to
    // the first one fetched.
    m_service->setDirectoryCount(500);
    QCOMPARE(countElements(toBytes(c->Get("/yp.xml")->body), QStringLiteral("entry")), 500);
    m_service->setDirectoryEncoding(Encoding::Deflate);
    const RawReply deflated = rawGet(m_service->port(), "/yp.xml", "Accept-Encoding: gzip, deflate\r\n");
    QCOMPARE(headerValue(deflated.head, "Content-Encoding"), QByteArray("deflate"));
    QCOMPARE(countElements(rawInflate(deflated.body).value_or(""), QStringLiteral("entry")), 500);
    m_service->setDirectory("<directory/>");
    QCOMPARE(toBytes(c->Get("/yp.xml")->body), QByteArray("<directory/>"));
    m_service->setDirectoryCount(-1);
    QCOMPARE(toBytes(c->Get("/yp.xml")->body), xml);
}

void TestService::forumPage()
{
    auto res = client(*m_service)->Get("/viewforum.php?f=11");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QVERIFY(res->get_header_value("Content-Type").rfind("text/html", 0) == 0);
    QVERIFY(toBytes(res->body).contains("<html"));
}

void TestService::updateModes_data()
{
    // A partial value of -1 leaves the cut to the service, which the test expects at half the
    // body. A value of 1000 cuts after 1000 bytes.
    QTest::addColumn<UpdateMode>("mode");
    QTest::addColumn<qint64>("partial");
    QTest::newRow("normal") << UpdateMode::Normal << qint64(-1);
    QTest::newRow("chunked") << UpdateMode::Chunked << qint64(-1);
    QTest::newRow("no length") << UpdateMode::NoLength << qint64(-1);
    QTest::newRow("partial, half") << UpdateMode::Partial << qint64(-1);
    QTest::newRow("partial, 1000 bytes") << UpdateMode::Partial << qint64(1000);
}

void TestService::updateModes()
{
    QFETCH(UpdateMode, mode);
    QFETCH(qint64, partial);
    // The default update body is 1000000 bytes and begins with a small shell script that exits
    // with 0.
    const QByteArray body = defaultUpdateBody();
    QCOMPARE(body.size(), 1000000);
    QVERIFY(body.startsWith("#!/bin/sh\nexit 0\n"));
    m_service->setUpdateMode(mode, partial);
    QCOMPARE(m_service->updateFileUrl(), m_service->baseUrl() + QStringLiteral("/update/latest.bin"));
    // The raw socket shows the framing exactly as sent, for each mode.
    const RawReply r = rawGet(m_service->port(), "/update/latest.bin");
    QVERIFY(r.ok);
    QVERIFY(r.head.startsWith("HTTP/1.1 200"));
    const QByteArray length = headerValue(r.head, "Content-Length");
    const QByteArray transfer = headerValue(r.head, "Transfer-Encoding");
    switch (mode) {
    case UpdateMode::Normal:
        QCOMPARE(length, QByteArray("1000000"));
        QCOMPARE(r.body, body);
        break;
    case UpdateMode::Chunked: {
        // Chunked mode sends no Content-Length. The raw body still carries its chunk framing, so
        // the content is compared through the library client.
        QVERIFY(length.isEmpty());
        QCOMPARE(transfer, QByteArray("chunked"));
        // The library's client reassembles the chunks.
        auto res = client(*m_service)->Get("/update/latest.bin");
        QVERIFY(res);
        QCOMPARE(toBytes(res->body), body);
        break;
    }
    case UpdateMode::NoLength:
        // NoLength mode sends neither header, so the body ends only when the connection closes,
        // which rawGet waits for.
        QVERIFY(length.isEmpty());
        QVERIFY(transfer.isEmpty());
        QCOMPARE(r.body, body);
        break;
    case UpdateMode::Partial:
        // Partial mode announces the full 1000000 bytes but sends fewer. With -1,
        // body.left(500000) is expected; with 1000, body.left(1000).
        QCOMPARE(length, QByteArray("1000000"));
        QCOMPARE(r.body, body.left(partial < 0 ? body.size() / 2 : partial));
        break;
    }

    // Moved to another path, with another body.
    m_service->setUpdateMode(UpdateMode::Normal);
    m_service->setUpdatePath(QStringLiteral("/files/new.exe"));
    m_service->setUpdateBody("abc");
    QCOMPARE(rawGet(m_service->port(), "/files/new.exe").body, QByteArray("abc"));
    QVERIFY(rawGet(m_service->port(), "/update/latest.bin").head.startsWith("HTTP/1.1 404"));
}

void TestService::mediaByteRanges()
{
    QByteArray data;
    // Byte values vary with position, so a wrong offset in a range reply makes the comparison
    // fail.
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7));
    QFile file(m_service->dataDir() + QStringLiteral("/media/test.mp4"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    auto c = client(*m_service);
    auto whole = c->Get("/media/test.mp4");
    QVERIFY(whole);
    QCOMPARE(whole->status, 200);
    QCOMPARE(toBytes(whole->body), data);
    QCOMPARE(whole->get_header_value("Content-Type"), std::string("video/mp4"));

    // The range 1000-1999 is inclusive, so 1000 bytes. The answer is 206 with a Content-Range
    // giving the total of 100000.
    auto part = c->Get("/media/test.mp4", {{"Range", "bytes=1000-1999"}});
    QVERIFY(part);
    QCOMPARE(part->status, 206);
    QCOMPARE(toBytes(part->body), data.mid(1000, 1000));
    QCOMPARE(part->get_header_value("Content-Range"), std::string("bytes 1000-1999/100000"));

    // An open-ended range from 99990 returns the last 10 bytes.
    auto tail = c->Get("/media/test.mp4", {{"Range", "bytes=99990-"}});
    QCOMPARE(tail->status, 206);
    QCOMPARE(toBytes(tail->body), data.right(10));

    QCOMPARE(c->Get("/media/missing.mp4")->status, 404);
    // A path with .. in it is answered 404, not with a file from outside media.
    QCOMPARE(c->Get("/media/../tls/key.pem")->status, 404);
}

void TestService::codecsRoundTrip()
{
    // Each codec must round-trip the demo catalogue. Empty input must decode to an empty array,
    // not fail, since value_or("x") would otherwise give "x".
    const QByteArray text = demoCatalogue(QStringLiteral("127.0.0.1:1"));
    QCOMPARE(gzipDecompress(gzipCompress(text)).value_or(""), text);
    QCOMPARE(rawInflate(rawDeflate(text)).value_or(""), text);
    QCOMPARE(zlibInflate(zlibDeflate(text)).value_or(""), text);
    QCOMPARE(gzipDecompress(gzipCompress(QByteArray())).value_or("x"), QByteArray());
    const QByteArray gz = gzipCompress(text);
    // Truncated gzip, plain text read as gzip, and text read as raw deflate all give an empty
    // optional.
    QVERIFY(!gzipDecompress(gz.left(gz.size() / 2)));
    QVERIFY(!gzipDecompress(text));
    QVERIFY(!rawInflate(QByteArray("not deflate at all")));
    // BogusGzip leaves the body unchanged, Plain has no header name, and GzipUpper uses "GZIP".
    // revisionBody keeps the sign: -1 gives "-1\n".
    QCOMPARE(encodeBody(text, Encoding::BogusGzip), text);
    QCOMPARE(encodingHeader(Encoding::Plain), QByteArray());
    QCOMPARE(encodingHeader(Encoding::GzipUpper), QByteArray("GZIP"));
    QCOMPARE(RefService::revisionBody(-1), QByteArray("-1\n"));
}

void TestService::parallelRequestsAreAllLogged()
{
    m_service->clearRequests();
    std::vector<std::thread> threads;
    std::atomic<int> okCount{0};
    // 8 threads send 10 requests each, each on its own client, while changing the revision under
    // the server. All 80 must answer OK, and all 80 must be logged.
    for (int t = 0; t < 8; ++t) {
        // t is captured by value so each thread keeps its own ids, t*100+i. Everything else is
        // captured by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                auto c = client(*m_service);
                auto res = c->Get(QStringLiteral("/brokenstreamreport.php?id=%1").arg(t * 100 + i).toStdString());
                if (res && res->body == "OK")
                    ++okCount;
                m_service->setRevision(i); // changes while serving
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(okCount.load(), 80);
    QCOMPARE(m_service->requestCount(QStringLiteral("/brokenstreamreport.php")), 80);
}

void TestService::https()
{
    // HTTPS needs cpp-httplib built with OpenSSL, which httpsSupported reports.
    if (!ReferenceService::httpsSupported())
        QSKIP("cpp-httplib without OpenSSL");
    ReferenceService::Config config = quietConfig(m_dir->path());
    config.https = true;
    ReferenceService secure(config);
    QVERIFY(secure.start());
    QVERIFY(secure.httpsRunning());
    QVERIFY(secure.httpsPort() > 0);
    QCOMPARE(secure.httpsBaseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(secure.httpsPort()));
    QVERIFY(QFileInfo(secure.certificatePath()).size() > 0);
    QVERIFY(QFileInfo(secure.certificateKeyPath()).size() > 0);

    httplib::SSLClient c("127.0.0.1", secure.httpsPort());
    // The client trusts the certificate file the service wrote and has verification switched on.
    // The handshake succeeds only if the served certificate verifies against that file.
    c.set_ca_cert_path(secure.certificatePath().toStdString().c_str());
    c.enable_server_certificate_verification(true);
    c.set_decompress(false);
    auto res = c.Get("/ppv/ppvorder.php?serial=Z&videoid=501");
    QVERIFY2(res, httplib::to_string(res.error()).c_str());
    QCOMPARE(res->status, 200);
    QVERIFY(toBytes(res->body).contains("ppvorder_verify"));
    QVERIFY(c.Get("/ppv/ppvorder_verify.php?serial=Z&videoid=501"));
    // The verify page fetched over HTTPS records a rental for Z, and the log marks the order
    // request as https.
    QCOMPARE(secure.rentals(QStringLiteral("Z")).back().videoId, 501);
    const std::vector<LoggedRequest> log = secure.requests(QStringLiteral("/ppv/ppvorder.php"));
    QCOMPARE(log.size(), size_t(1));
    QVERIFY(log[0].https);
    // The update file is served over HTTPS as well.
    auto update = c.Get("/update/latest.bin");
    QVERIFY(update);
    QCOMPARE(update->get_header_value("Content-Length"), std::string("1000000"));

    // The plain listener still answers, and a second start reuses the certificate.
    QVERIFY(client(secure)->Get("/cacheversion.txt"));
    // An unchanged modification time after stop() and start() shows that the existing certificate
    // is reused rather than made again.
    const QDateTime made = QFileInfo(secure.certificatePath()).lastModified();
    secure.stop();
    QVERIFY(secure.start());
    QCOMPARE(QFileInfo(secure.certificatePath()).lastModified(), made);
}

void TestService::mediaGeneration()
{
    // Media generation needs ffmpeg; without it the test is skipped.
    if (!ffmpegAvailable())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    // Five files are expected, each over 1000 bytes, and each named in MediaSet::fileNames().
    const MediaSet set = ensureMedia(dir.path(), 1);
    QVERIFY2(set.ok, qPrintable(set.error));
    const QStringList names = MediaSet::fileNames();
    QCOMPARE(names.size(), 5);
    for (const QString &path : {set.video, set.videoRed, set.videoBlue, set.audioMp3, set.audioOgg}) {
        QVERIFY(QFileInfo(path).size() > 1000);
        QVERIFY(names.contains(QFileInfo(path).fileName()));
    }
    QFile video(set.video);
    QVERIFY(video.open(QIODevice::ReadOnly));
    // An MP4 file starts with a box whose type, in bytes 4 to 7, is ftyp.
    QCOMPARE(video.read(12).mid(4, 4), QByteArray("ftyp")); // MP4
    QFile ogg(set.audioOgg);
    QVERIFY(ogg.open(QIODevice::ReadOnly));
    // An Ogg file starts with the four bytes OggS.
    QCOMPARE(ogg.read(4), QByteArray("OggS"));
    // No temporary files left behind; a second call makes nothing new.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
    const QDateTime made = QFileInfo(set.video).lastModified();
    const MediaSet again = ensureMedia(dir.path(), 1);
    QVERIFY(again.ok);
    // The second call leaves the video file untouched. existingMedia finds the files without
    // generating any, and reports not ok for a directory that does not exist.
    QCOMPARE(QFileInfo(again.video).lastModified(), made);
    QCOMPARE(existingMedia(dir.path()).audioMp3, set.audioMp3);
    QVERIFY(!existingMedia(dir.path() + QStringLiteral("/none")).ok);
}

void TestService::programPrintsPortAndEndsOnSigterm()
{
    QProcess program;
    // QV_SERVICE_PROGRAM is a string macro that names the service executable to run.
    program.setProgram(QStringLiteral(QV_SERVICE_PROGRAM));
    program.setArguments({QStringLiteral("--no-media"), QStringLiteral("--data-dir"), m_dir->path(),
                          QStringLiteral("--revision"), QStringLiteral("42")});
    program.start();
    QVERIFY(program.waitForStarted(10000));
    QByteArray out;
    // Standard output is read until a full line has come, or until 10 s pass with no new output.
    while (!out.contains('\n') && program.waitForReadyRead(10000))
        out += program.readAllStandardOutput();
    // The first output line must be the listening banner, which gives the port to connect to.
    const QRegularExpression line(QStringLiteral("^quorvantel-service listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(out));
    QVERIFY2(m.hasMatch(), out.constData());
    const int port = m.captured(1).toInt();
    QVERIFY(port > 0);

    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/cacheversion.txt");
    QVERIFY(res);
    // The --revision argument reaches the revision body as "42\n".
    QCOMPARE(toBytes(res->body), QByteArray("42\n"));

    // On Unix, QProcess::terminate sends SIGTERM. The program must then end normally with code 0,
    // and its stderr log must list the request it served.
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray log = program.readAllStandardError();
    QVERIFY2(log.contains("GET /cacheversion.txt -> 200"), log.constData());
}

void TestService::programAnnouncesUpdate_data()
{
    QTest::addColumn<QStringList>("arguments");
    // $http and $https are placeholders, replaced once the program has printed its ports.
    QTest::addColumn<QString>("expected"); // $http / $https: the service's base addresses
    QTest::newRow("plain service") << QStringList{QStringLiteral("--update")} << "$http/update/latest.bin";
    QTest::newRow("with https") << QStringList{QStringLiteral("--update"), QStringLiteral("--https")}
                                << "$https/update/latest.bin";
    QTest::newRow("address given") << QStringList{QStringLiteral("--https"), QStringLiteral("--update-url"),
                                                  QStringLiteral("https://127.0.0.1:9/new.bin")}
                                   << "https://127.0.0.1:9/new.bin";
}

void TestService::programAnnouncesUpdate()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const bool https = arguments.contains(QStringLiteral("--https"));
    // Rows with --https are skipped when the build has no OpenSSL support.
    if (https && !ReferenceService::httpsSupported())
        QSKIP("cpp-httplib without OpenSSL");

    QProcess program;
    program.setProgram(QStringLiteral(QV_SERVICE_PROGRAM));
    // --encoding plain keeps the catalogue readable as XML, and --quiet keeps logging from filling
    // the output pipe.
    program.setArguments(QStringList{QStringLiteral("--no-media"), QStringLiteral("--quiet"), QStringLiteral("--data-dir"),
                                     m_dir->path(), QStringLiteral("--encoding"), QStringLiteral("plain")}
                         + arguments);
    program.start();
    QVERIFY(program.waitForStarted(10000));
    const QRegularExpression plainLine(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    const QRegularExpression httpsLine(QStringLiteral("https on 127\\.0\\.0\\.1:(\\d+) "));
    QByteArray out;
    // The output is complete once the plain listening line has come, and also the https line when
    // --https was given.
    auto complete = [&] {
        return plainLine.match(QString::fromUtf8(out)).hasMatch()
               && (!https || httpsLine.match(QString::fromUtf8(out)).hasMatch());
    };
    while (!complete() && program.waitForReadyRead(20000))
        out += program.readAllStandardOutput();
    QVERIFY2(complete(), out.constData());
    const QString port = plainLine.match(QString::fromUtf8(out)).captured(1);
    expected.replace(QLatin1String("$https"), QStringLiteral("https://127.0.0.1:") + httpsLine.match(QString::fromUtf8(out)).captured(1));
    expected.replace(QLatin1String("$http"), QStringLiteral("http://127.0.0.1:") + port);

    httplib::Client c("127.0.0.1", port.toInt());
    auto res = c.Get("/getstreams.php");
    QVERIFY(res);
    // --update points UpdateUrl at the service's own update file, over HTTPS when --https is
    // given. --update-url is taken verbatim.
    QCOMPARE(elementTexts(toBytes(res->body), QStringLiteral("UpdateUrl")), QStringList{expected});

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
