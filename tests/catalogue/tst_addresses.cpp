/*
 * Checks how Options builds each service address from the settings and the host environment
 * variables, and which host overrides ServerConfig accepts. Before each test, init resets the
 * settings and points the catalogue, order and forum variables at fixed loopback ports. builders
 * runs one entry of builderList, chosen by a data row's index, and compares the address it
 * returns. The override tests first unset a variable to learn the fallback host, then set a value
 * and expect either that value or the fallback plus a warning. Tests that set a serial switch into
 * a temporary directory first and switch back before comparing.
 */
#include "catalogue/Options.h"
#include "catalogue/ServerConfig.h"

#include <QRegularExpression>
#include <QtTest>
#include <functional>

using ServerConfig::Server;

namespace {

// The expected addresses in the data rows are built from these hosts, so they must match the
// values init puts in the variables.
const char *const CATALOGUE = "127.0.0.1:18080";
const char *const ORDER = "127.0.0.1:18443";
const char *const FORUM = "127.0.0.1:18081";

// Every server kind. unsetAll clears each one's variable and emptyVariableIsUnset loops over all
// of them.
const QList<Server> allServers = {Server::Catalogue, Server::Order, Server::Forum, Server::Maker, Server::Icecast};

// Clears each variable, so a value left by an earlier test or by the environment cannot change the
// fallback a test reads.
void unsetAll()
{
    for (Server s : allServers)
        qunsetenv(ServerConfig::environmentVariable(s));
}

// The "builder" column indexes this list, so its order must match the numbers in builders_data:
// for example, index 4 is getPpvMovieUrl(0) and index 9 is the order page. It is built once and
// shared by every row.
const std::vector<std::function<QString()>> &builderList()
{
    static const std::vector<std::function<QString()>> list = {
        [] { return Options::getCacheRevisionUrl(); },
        [] { return Options::getFetchstreamsUrl(); },
        [] { return Options::getPpvUrlFetch(); },
        [] { return Options::getPpvMovieUrl(4711); },
        [] { return Options::getPpvMovieUrl(0); },
        [] { return Options::getPpvMovieUrl(-3); },
        [] { return Options::getPpvDescriptionUrl(); },
        [] { return Options::getReportBrokenLinkUrl(42); },
        [] { return Options::getReportBrokenLinkUrl(-1); },
        [] { return Options::getPpvUrl(); },
        [] { return Options::getManualUrl(); },
    };
    return list;
}

} // namespace

class TestAddresses : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts from the defaults: no serial and language "en", as valuesAreReadAtEachCall
    // expects. The Maker and Icecast variables stay unset.
    void init()
    {
        Options::resetToDefaults();
        unsetAll();
        qputenv("QUORVANTEL_CATALOGUE_HOST", CATALOGUE);
        qputenv("QUORVANTEL_ORDER_HOST", ORDER);
        qputenv("QUORVANTEL_FORUM_HOST", FORUM);
    }
    // Leaves none of the variables set for whatever runs after this program.
    void cleanupTestCase() { unsetAll(); }

    // A null serial means setSerial is never called, and the address then carries "serial=" with
    // nothing after it. The language is always set, even when empty.
    void builders_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("builder");
        QTest::addColumn<QString>("expected");
        const QString cat = QStringLiteral("http://127.0.0.1:18080");
        QTest::newRow("revision") << "ABC123"
                                  << "en" << 0 << cat + "/cacheversion.txt";
        QTest::newRow("streams") << "ABC123"
                                 << "en" << 1
                                 << cat + "/getstreams.php?version=10.0.0&serial=ABC123&lang=en";
        QTest::newRow("streams no key") << QString() << "no" << 1
                                        << cat + "/getstreams.php?version=10.0.0&serial=&lang=no";
        QTest::newRow("streams no key no language")
            << QString() << QString() << 1 << cat + "/getstreams.php?version=10.0.0&serial=&lang=";
        QTest::newRow("ppv fetch") << "ABC123"
                                   << "en" << 2 << cat + "/getppv.php?serial=ABC123";
        QTest::newRow("ppv fetch no key") << QString() << "en" << 2 << cat + "/getppv.php?serial=";
        QTest::newRow("ppv movie") << "k9"
                                   << "en" << 3 << cat + "/ppvshow.php?serial=k9&videoid=4711";
        QTest::newRow("ppv movie 0") << "k9"
                                     << "en" << 4 << cat + "/ppvshow.php?serial=k9&videoid=0";
        QTest::newRow("ppv movie negative") << "k9"
                                            << "en" << 5 << cat + "/ppvshow.php?serial=k9&videoid=-3";
        QTest::newRow("ppv description") << "k9"
                                         << "en" << 6 << cat + "/getPPVDescription.php?serial=k9";
        QTest::newRow("broken link") << "k9"
                                     << "en" << 7 << cat + "/brokenstreamreport.php?id=42";
        QTest::newRow("broken link negative") << "k9"
                                              << "en" << 8 << cat + "/brokenstreamreport.php?id=-1";
        QTest::newRow("order page") << "k9"
                                    << "en" << 9 << "https://127.0.0.1:18443/ppv/ppvorder.php?serial=k9";
        QTest::newRow("manual") << "k9"
                                << "en" << 10 << "http://127.0.0.1:18081/viewforum.php?f=11";
    }
    void builders()
    {
        QFETCH(QString, serial);
        QFETCH(QString, language);
        QFETCH(int, builder);
        QFETCH(QString, expected);
        QTemporaryDir dir; // setSerial writes the settings file
        QVERIFY(dir.isValid());
        const QString old = QDir::currentPath();
        // The old directory is restored before the QCOMPARE, because a failing compare returns at
        // once and would leave the process inside a directory that is about to be removed.
        QDir::setCurrent(dir.path());
        if (!serial.isNull())
            Options::setSerial(serial);
        Options::setLanguage(language);
        // at() throws for an index outside the list instead of reading past its end.
        const QString url = builderList().at(size_t(builder))();
        QDir::setCurrent(old);
        QCOMPARE(url, expected);
    }

    // No setup between the calls: a changed language and a changed host variable both show in the
    // very next address, so neither value is held from an earlier call.
    void valuesAreReadAtEachCall()
    {
        QCOMPARE(Options::getFetchstreamsUrl(), "http://127.0.0.1:18080/getstreams.php?version=10.0.0&serial=&lang=en");
        Options::setLanguage("no");
        QVERIFY(Options::getFetchstreamsUrl().endsWith("&lang=no"));
        qputenv("QUORVANTEL_CATALOGUE_HOST", "127.0.0.1:9");
        QCOMPARE(Options::getCacheRevisionUrl(), "http://127.0.0.1:9/cacheversion.txt");
    }

    // Only letters, digits and "-._~" pass unchanged. Every other byte of the UTF-8 form becomes
    // "%" and two upper-case hex digits: for example "å" is U+00E5, which is the bytes C3 A5, so
    // it is written "%C3%A5". A blank becomes "%20", not "+".
    void encoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "Abc123"
                               << "Abc123";
        QTest::newRow("unreserved") << "a-b.c_d~e"
                                    << "a-b.c_d~e";
        QTest::newRow("ampersand") << "a&b"
                                   << "a%26b";
        QTest::newRow("plus") << "a+b"
                              << "a%2Bb";
        QTest::newRow("hash") << "a#b"
                              << "a%23b";
        QTest::newRow("blanks") << " en "
                                << "%20en%20";
        QTest::newRow("equals and percent") << "x=1%"
                                            << "x%3D1%25";
        QTest::newRow("slash and question") << "/?"
                                            << "%2F%3F";
        QTest::newRow("e-mail") << "ann+tv@example.org"
                                << "ann%2Btv%40example.org";
        QTest::newRow("non-ascii") << QString::fromUtf8("bl\u00e5") << "bl%C3%A5";
        QTest::newRow("empty") << ""
                               << "";
    }
    void encoding()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(Options::encodeQueryValue(value), encoded);
    }

    // The same encoded serial appears in both the catalogue and the order addresses, and the
    // language is encoded as well, blanks included.
    void encodedInAddresses()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        Options::setSerial("a&b+c#d e");
        QDir::setCurrent(old);
        Options::setLanguage(" en ");
        QCOMPARE(Options::getFetchstreamsUrl(),
                 "http://127.0.0.1:18080/getstreams.php?version=10.0.0&serial=a%26b%2Bc%23d%20e&lang=%20en%20");
        QCOMPARE(Options::getPpvMovieUrl(7), "http://127.0.0.1:18080/ppvshow.php?serial=a%26b%2Bc%23d%20e&videoid=7");
        QCOMPARE(Options::getPpvUrl(), "https://127.0.0.1:18443/ppv/ppvorder.php?serial=a%26b%2Bc%23d%20e");
    }

    // From the rows: a host name, dotted address or bracketed IPv6 address, with an optional port
    // from 1 to 65535, is accepted. Any path, query, fragment, user part, blank, scheme, empty or
    // extra port, or missing host is refused.
    void hostOverride_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        const int cat = int(Server::Catalogue);
        QTest::newRow("host") << cat << QByteArray("127.0.0.1") << true;
        QTest::newRow("host:port") << cat << QByteArray("127.0.0.1:8080") << true;
        QTest::newRow("name:port") << int(Server::Maker) << QByteArray("local-host.test:1") << true;
        QTest::newRow("ipv6") << int(Server::Icecast) << QByteArray("[::1]:65535") << true;
        QTest::newRow("order") << int(Server::Order) << QByteArray("127.0.0.1:443") << true;
        QTest::newRow("forum") << int(Server::Forum) << QByteArray("127.0.0.1") << true;
        QTest::newRow("path") << cat << QByteArray("127.0.0.1/evil") << false;
        QTest::newRow("query") << cat << QByteArray("127.0.0.1?x=1") << false;
        QTest::newRow("fragment") << cat << QByteArray("127.0.0.1#x") << false;
        QTest::newRow("user") << cat << QByteArray("user@127.0.0.1") << false;
        QTest::newRow("blank") << cat << QByteArray("127.0.0.1 :80") << false;
        QTest::newRow("scheme") << int(Server::Order) << QByteArray("http://127.0.0.1") << false;
        QTest::newRow("port zero") << cat << QByteArray("127.0.0.1:0") << false;
        QTest::newRow("port too big") << cat << QByteArray("127.0.0.1:65536") << false;
        QTest::newRow("empty port") << cat << QByteArray("127.0.0.1:") << false;
        QTest::newRow("two ports") << cat << QByteArray("127.0.0.1:80:81") << false;
        QTest::newRow("port only") << int(Server::Forum) << QByteArray(":80") << false;
    }
    void hostOverride()
    {
        QFETCH(int, server);
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        const Server s = Server(server);
        const char *variable = ServerConfig::environmentVariable(s);
        // With the variable unset, host() gives the built-in address, which the refused rows
        // expect to get back.
        qunsetenv(variable);
        const QString fallback = ServerConfig::host(s);
        QVERIFY(!fallback.isEmpty());
        qputenv(variable, value);
        // The warning must start with "Ignoring" followed by the variable's name. A warning
        // announced this way that is never printed fails the test.
        if (!accepted) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Ignoring " + QString::fromLatin1(variable) + "=.*"));
        }
        QCOMPARE(ServerConfig::host(s), accepted ? QString::fromLatin1(value) : fallback);
        // Said once per value, not at every address.
        QCOMPARE(ServerConfig::host(s), accepted ? QString::fromLatin1(value) : fallback);
    }

    // An empty value counts as no value: the fallback comes back, and no warning is announced for
    // it.
    void emptyVariableIsUnset()
    {
        for (Server s : allServers) {
            const char *variable = ServerConfig::environmentVariable(s);
            qunsetenv(variable);
            const QString fallback = ServerConfig::host(s);
            qputenv(variable, "");
            QCOMPARE(ServerConfig::host(s), fallback);
        }
    }

    // These names must be the same strings that init and the other tests pass to qputenv.
    void variableNames()
    {
        QCOMPARE(ServerConfig::environmentVariable(Server::Catalogue), "QUORVANTEL_CATALOGUE_HOST");
        QCOMPARE(ServerConfig::environmentVariable(Server::Order), "QUORVANTEL_ORDER_HOST");
        QCOMPARE(ServerConfig::environmentVariable(Server::Forum), "QUORVANTEL_FORUM_HOST");
        QCOMPARE(ServerConfig::environmentVariable(Server::Maker), "QUORVANTEL_MAKER_HOST");
        QCOMPARE(ServerConfig::environmentVariable(Server::Icecast), "QUORVANTEL_ICECAST_HOST");
    }

    // getManualUrl takes the forum host from ServerConfig, so a refused value gives the same
    // address as an unset variable. The address still starts with the scheme and keeps its fixed
    // path.
    void rejectedHostFallsBackInAddresses()
    {
        qunsetenv("QUORVANTEL_FORUM_HOST");
        const QString fallback = Options::getManualUrl();
        qputenv("QUORVANTEL_FORUM_HOST", "127.0.0.1/x?");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Ignoring QUORVANTEL_FORUM_HOST="));
        QCOMPARE(Options::getManualUrl(), fallback);
        QVERIFY(fallback.startsWith("http://"));
        QVERIFY(fallback.endsWith("/viewforum.php?f=11"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestAddresses)
#include "tst_addresses.moc"
