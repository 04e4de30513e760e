/*
 * Exercises the Options settings store, which keeps its values in static state and saves them as
 * options.xml in the current directory. Before each test, init calls resetToDefaults and makes a
 * fresh temporary directory current, so a file written by one test is never seen by the next.
 * Data-driven tests either write hand-made XML, call readFromDisk and compare the getters, or call
 * setters and writeToDisk and compare the bytes written. The password tests check the stored form
 * (an argon2id string, or "0") and the upgrade of values in the older XOR format. Further tests
 * cover failed saves, limited mode, stream managers and use from a second thread.
 */
#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The XML declaration with its trailing newline is 39 bytes. Every expected file starts with it.
const QByteArray HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A settings file as the program writes it, with the given "Options" children.
QByteArray settings(const QByteArray &options, const QByteArray &favorites = "<Favorites/>")
{
    // Options always precede Favorites, which defaults to an empty element. The result is the
    // byte-for-byte shape that the golden test expects writeToDisk to produce.
    return HEAD + "<Settings><Options>" + options + "</Options>" + favorites + "</Settings>\n";
}

// Returns the text of the first Password element, or an empty string when there is none. An
// element written as <Password/> has no closing tag, so it also gives an empty string.
QString passwordElement(const QByteArray &file)
{
    // Static so that the pattern is compiled once for all calls. [^<]* stops at the next tag, so
    // the capture never spans elements.
    static const QRegularExpression re("<Password>([^<]*)</Password>");
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(file));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The hash that the first program versions stored, computed here
// independently: XOR of (signed byte + 1).
QString oldHash(const QByteArray &bytes)
{
    // Worked example for "abc": the bytes 97, 98 and 99 become 98, 99 and 100, and 98^99^100 =
    // 101. XOR ignores order, so "cba" also gives 101, and "aa" gives 98^98 = 0.
    int h = 0;
    for (char c : bytes)
        h ^= int(static_cast<signed char>(c)) + 1;
    return QString::number(h);
}

// Builds a favourite with only the fields the tests compare. Bitrate and URL are left at their
// defaults unless the caller sets them.
StreamInfoPtr record(int id, const QString &name, const QString &format, bool adult = false)
{
    auto s = std::make_shared<StreamInfo>();
    s->setId(id);
    s->setName(name);
    s->setFormat(format);
    s->setAdult(adult);
    return s;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory from before the tests start. cleanup restores it before the temporary
    // directory is deleted.
    QString m_oldCurrent;

    // init makes the temporary directory current, so this path names the same options.xml that
    // Options reads and writes by its bare name.
    QString file() const { return m_dir->filePath("options.xml"); }

private slots:
    void initTestCase() { m_oldCurrent = QDir::currentPath(); }

    void init()
    {
        // Options holds static state. Resetting it here, and again in cleanup, keeps values set by
        // one test out of the next.
        Options::resetToDefaults();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Must follow the creation of the directory. Options resolves options.xml against the
        // current directory.
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void cleanup()
    {
        // Switch back first, so the process is not left inside a directory that reset() then
        // removes.
        QDir::setCurrent(m_oldCurrent);
        m_dir.reset();
        Options::resetToDefaults();
    }

    void initialValues()
    {
        // Without a file, every getter reports its built-in default.
        QCOMPARE(Options::getSerial(), QString(""));
        QVERIFY(Options::getUpdateEnabled());
        QVERIFY(!Options::getMode().has_value());
        QVERIFY(!Options::getModeNotPersistent().has_value());
        QVERIFY(Options::getUserWizardEnabled());
        QCOMPARE(Options::getCacheRevision(), 0);
        QCOMPARE(Options::getLanguage(), QString("en"));
        QCOMPARE(Options::getLastStreamId(), 0);
        // With no password ever set, any entry passes. In the password test, an explicitly set
        // empty password accepts only blank entries.
        QVERIFY(Options::evalPasswd(""));
        QVERIFY(Options::evalPasswd("anything"));
        QCOMPARE(Options::getVersion(), QString("10.0.0"));
        QVERIFY(!Options::loadFavorites().has_value());
    }

    void reading_data()
    {
        // An empty content means the test writes no file at all. Rows that need an empty file use
        // a single blank instead.
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("mode"); // -1 unset, 0 limited, 1 full
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("lastId");
        QTest::addColumn<bool>("passwordSet");

        // The fields shared by the Mode rows, so that each of those rows differs only in its Mode
        // element.
        const QByteArray rest = "<UserWizardEnabled>false</UserWizardEnabled><CacheRevision>12</CacheRevision>"
                                "<Password/><Language>no</Language>";
        auto withMode = [&](const QByteArray &mode) {
            return settings("<Serial>K1</Serial><UpdateEnabled>true</UpdateEnabled>" + mode + rest);
        };
        QTest::newRow("no file") << QByteArray() << "" << true << -1 << true << 0 << "en" << 0 << false;
        QTest::newRow("mode true") << withMode("<Mode>true</Mode>") << "K1" << true << 1 << false << 12 << "no" << 0
                                   << false;
        QTest::newRow("mode false") << withMode("<Mode>false</Mode>") << "K1" << true << 0 << false << 12 << "no"
                                    << 0 << false;
        // Mode becomes true only for the exact text "true". Any other non-blank text, including
        // "yes" and "True", gives false rather than unset.
        QTest::newRow("mode other text") << withMode("<Mode>yes</Mode>") << "K1" << true << 0 << false << 12 << "no"
                                         << 0 << false;
        QTest::newRow("mode True is exact") << withMode("<Mode>True</Mode>") << "K1" << true << 0 << false << 12
                                            << "no" << 0 << false;
        QTest::newRow("mode trimmed") << withMode("<Mode>\n true\t</Mode>") << "K1" << true << 1 << false << 12
                                      << "no" << 0 << false;
        // An empty or blank Mode leaves the mode unset, which is the same as the element being
        // absent.
        QTest::newRow("mode empty") << withMode("<Mode/>") << "K1" << true << -1 << false << 12 << "no" << 0
                                    << false;
        QTest::newRow("mode blank") << withMode("<Mode> </Mode>") << "K1" << true << -1 << false << 12 << "no" << 0
                                    << false;
        QTest::newRow("mode absent") << withMode("") << "K1" << true << -1 << false << 12 << "no" << 0 << false;
        // The same exact-match rule applies to the other booleans: "True" and "TRUE" both read as
        // false.
        QTest::newRow("update True is false")
            << settings("<Serial/><UpdateEnabled>True</UpdateEnabled><Mode/><UserWizardEnabled>TRUE"
                        "</UserWizardEnabled><CacheRevision>3</CacheRevision><Password/><Language>en</Language>")
            << "" << false << -1 << false << 3 << "en" << 0 << false;
        QTest::newRow("booleans trimmed")
            << settings("<UpdateEnabled> true\n</UpdateEnabled><UserWizardEnabled>\ttrue </UserWizardEnabled>"
                        "<CacheRevision>3</CacheRevision><Language>en</Language>")
            << "" << true << -1 << true << 3 << "en" << 0 << false;
        // Serial and CacheRevision are trimmed (" -5 " reads as -5), but Language keeps its
        // blanks. The reading test then checks that getFetchstreamsUrl encodes those blanks as
        // %20.
        QTest::newRow("language untrimmed")
            << settings("<Serial>  K2 </Serial><UpdateEnabled>false</UpdateEnabled><Mode>true</Mode>"
                        "<UserWizardEnabled>true</UserWizardEnabled><CacheRevision> -5 </CacheRevision>"
                        "<Password></Password><Language> en </Language>")
            << "K2" << false << 1 << true << -5 << " en " << 0 << false;
        // Language absent inside Options gives an empty language. When the whole Options element
        // is missing, the default "en" stays.
        QTest::newRow("language absent")
            << settings("<UpdateEnabled>true</UpdateEnabled><UserWizardEnabled>true</UserWizardEnabled>"
                        "<CacheRevision>1</CacheRevision>")
            << "" << true << -1 << true << 1 << "" << 0 << false;
        QTest::newRow("last stream id") << settings("<CacheRevision>4</CacheRevision><Language>en</Language>"
                                                    "<LastStreamId>1000</LastStreamId>")
                                        << "" << true << -1 << true << 4 << "en" << 1000 << false;
        // Text that does not parse as a number leaves the previous value, which here is the
        // default 0. UpdateEnabled still reads normally in the same file.
        QTest::newRow("bad numbers keep values")
            << settings("<UpdateEnabled>false</UpdateEnabled><CacheRevision>12a</CacheRevision>"
                        "<Language>en</Language><LastStreamId>x</LastStreamId>")
            << "" << false << -1 << true << 0 << "en" << 0 << false;
        // 99999999999 and -2147483649 both fall outside a 32-bit int, so each is rejected and 0 is
        // kept.
        QTest::newRow("numbers out of range")
            << settings("<CacheRevision>99999999999</CacheRevision><Language>en</Language>"
                        "<LastStreamId>-2147483649</LastStreamId>")
            << "" << true << -1 << true << 0 << "en" << 0 << false;
        QTest::newRow("empty numbers")
            << settings("<CacheRevision/><Language>en</Language><LastStreamId> </LastStreamId>")
            << "" << true << -1 << true << 0 << "en" << 0 << false;
        QTest::newRow("no options element") << QByteArray(HEAD + "<Settings><Favorites/></Settings>") << "" << true
                                            << -1 << true << 0 << "en" << 0 << false;
        // The root element's name is not checked. Options found under any root are read.
        QTest::newRow("other root name")
            << QByteArray("<Foo><Options><Serial>Z</Serial><Mode>true</Mode><Language>en</Language></Options></Foo>")
            << "Z" << true << 1 << true << 0 << "en" << 0 << false;
        // A truncated document is rejected as a whole, so even the Serial K9 that precedes the
        // break is not taken.
        QTest::newRow("not well-formed")
            << QByteArray(HEAD + "<Settings><Options><Serial>K9</Serial><Mode>true</Mode>") << "" << true << -1
            << true << 0 << "en" << 0 << false;
        QTest::newRow("empty file") << QByteArray(" ") << "" << true << -1 << true << 0 << "en" << 0 << false;
        // Entities and CDATA are decoded, giving the serial <&>&x.
        QTest::newRow("escaped and cdata")
            << settings("<Serial>&lt;&amp;&gt;<![CDATA[&x]]></Serial><Language>en</Language>") << "<&>&x" << true
            << -1 << true << 0 << "en" << 0 << false;
        // An entity declared in the DOCTYPE is not expanded. Its reference is kept as the literal
        // text &x;.
        QTest::newRow("entity not expanded")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE Settings [<!ENTITY x \"boom\">]>"
                          "<Settings><Options><Serial>&x;</Serial><Language>en</Language></Options></Settings>")
            << "&x;" << true << -1 << true << 0 << "en" << 0 << false;
        QTest::newRow("utf-8 text")
            << settings("<Serial>bl\xc3\xa5</Serial><Language>en</Language>") << QString::fromUtf8("bl\u00e5")
            << true << -1 << true << 0 << "en" << 0 << false;
        // " 101 " is the older XOR value of "abc" with blanks around it. It counts as a password.
        // A stored "0" means no password.
        QTest::newRow("password set") << settings("<Password> 101 </Password><Language>en</Language>") << "" << true
                                      << -1 << true << 0 << "en" << 0 << true;
        QTest::newRow("password zero") << settings("<Password>0</Password><Language>en</Language>") << "" << true
                                       << -1 << true << 0 << "en" << 0 << false;
    }
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, serial);
        QFETCH(bool, update);
        QFETCH(int, mode);
        QFETCH(bool, wizard);
        QFETCH(int, revision);
        QFETCH(QString, language);
        QFETCH(int, lastId);
        QFETCH(bool, passwordSet);
        if (!content.isEmpty())
            QVERIFY(writeAll(file(), content));
        // A start-up read with no stream manager. The last argument being true defers applying the
        // mode, as limitedModeLocks shows.
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::getSerial(), serial);
        QCOMPARE(Options::getUpdateEnabled(), update);
        QCOMPARE(Options::getMode().has_value(), mode != -1);
        if (mode != -1)
            QCOMPARE(*Options::getMode(), mode == 1);
        QCOMPARE(Options::getUserWizardEnabled(), wizard);
        QCOMPARE(Options::getCacheRevision(), revision);
        QCOMPARE(Options::getLanguage(), language);
        QCOMPARE(Options::getLastStreamId(), lastId);
        // Only the empty entry is tried. Refusing it is the sign that a password is in force.
        QCOMPARE(!Options::evalPasswd(""), passwordSet);
        if (language.startsWith(' '))
            QVERIFY(Options::getFetchstreamsUrl().endsWith("&lang=%20en%20"));
    }

    void golden_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QByteArray>("expected");
        // A fresh store writes an empty Serial, Mode and Password, with LastStreamId as the last
        // option.
        QTest::newRow("initial values")
            << true
            << QByteArray(HEAD + "<Settings><Options><Serial/><UpdateEnabled>true</UpdateEnabled><Mode/>"
                                 "<UserWizardEnabled>true</UserWizardEnabled><CacheRevision>0</CacheRevision>"
                                 "<Password/><Language>en</Language><LastStreamId>0</LastStreamId></Options>"
                                 "<Favorites/></Settings>\n");
        // Entries carry their list index. The format attribute is omitted when the format is
        // empty, and Bitrate and Url appear only on the entry that has them set. A password set to
        // blank is written as "0", not as an empty element.
        QTest::newRow("values and favourites")
            << false
            << QByteArray(HEAD + "<Settings><Options><Serial>K&lt;&amp;&gt;1</Serial>"
                                 "<UpdateEnabled>false</UpdateEnabled><Mode>false</Mode>"
                                 "<UserWizardEnabled>false</UserWizardEnabled><CacheRevision>-1</CacheRevision>"
                                 "<Password>0</Password><Language> en </Language>"
                                 "<LastStreamId>1234</LastStreamId></Options><Favorites>"
                                 "<Entry index=\"0\" format=\"WMP\"><StreamId>42</StreamId>"
                                 "<Name>News &amp; more</Name><Adult>false</Adult></Entry>"
                                 "<Entry index=\"1\" format=\"Icecast\"><StreamId>0</StreamId><Name>Jazz \xc3\xa5</Name>"
                                 "<Adult>true</Adult><Bitrate>128</Bitrate><Url>http://127.0.0.1:8000/j?a=1&amp;b=2</Url>"
                                 "</Entry><Entry index=\"2\"><StreamId>7</StreamId><Name/><Adult>false</Adult></Entry>"
                                 "<Entry index=\"1\" format=\"Icecast\"><StreamId>0</StreamId><Name>Jazz \xc3\xa5</Name>"
                                 "<Adult>true</Adult><Bitrate>128</Bitrate><Url>http://127.0.0.1:8000/j?a=1&amp;b=2</Url>"
                                 "</Entry></Favorites></Settings>\n");
    }
    void golden()
    {
        QFETCH(bool, fresh);
        QFETCH(QByteArray, expected);
        if (!fresh) {
            // Markup characters in the serial must come out escaped in the file.
            Options::setSerial("K<&>1");
            Options::setUpdateEnabled(false);
            Options::setMode(false);
            Options::setUserWizardEnabled(false);
            Options::setCacheRevision(-1);
            Options::setPasswd("");
            Options::setLanguage(" en ");
            Options::setLastStreamId(1234);
            Options::addFavorite(record(42, "News & more", "WMP"));
            auto jazz = record(0, QString::fromUtf8("Jazz \u00e5"), "Icecast", true);
            jazz->setBitrate(128);
            jazz->setUrl("http://127.0.0.1:8000/j?a=1&b=2");
            Options::addFavorite(jazz);
            Options::addFavorite(record(7, QString(), QString())); // no format, no name
            // Adding the same pointer twice keeps both entries. Indexes 1 and 3 therefore carry
            // identical content.
            Options::addFavorite(jazz);                            // a directory stream may be listed twice
        }
        QVERIFY(Options::writeToDisk());
        QCOMPARE(readAll(file()), expected);
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no mode") << -1;
        QTest::newRow("limited") << 0;
        QTest::newRow("full") << 1;
    }
    void roundTrip()
    {
        QFETCH(int, mode);
        // Mixes markup characters, both quote kinds and non-Latin text, so that escaping and UTF-8
        // must both survive a write and a read.
        const QString serial = QString::fromUtf8("a<b>&c\"d' \u00e5\u4e2d");
        if (mode != -1)
            Options::setMode(mode == 1);
        Options::setSerial(serial);
        Options::setUpdateEnabled(false);
        Options::setUserWizardEnabled(false);
        Options::setCacheRevision(-7);
        Options::setLanguage(" no\t");
        Options::setLastStreamId(99);
        Options::setPasswd("secret word");
        QVERIFY(Options::writeToDisk());
        const QByteArray written = readAll(file());

        // Clearing the state first proves that the values checked below came from the file.
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::getSerial(), serial);
        QCOMPARE(Options::getUpdateEnabled(), false);
        QCOMPARE(Options::getMode().has_value(), mode != -1);
        if (mode != -1)
            QCOMPARE(*Options::getMode(), mode == 1);
        QCOMPARE(Options::getUserWizardEnabled(), false);
        QCOMPARE(Options::getCacheRevision(), -7);
        QCOMPARE(Options::getLanguage(), QString(" no\t"));
        QCOMPARE(Options::getLastStreamId(), 99);
        QVERIFY(!Options::evalPasswd(""));
        QVERIFY(Options::evalPasswd("secret word"));
        QVERIFY(!Options::evalPasswd("word secret"));
        // Reading and writing again gives the same file.
        QVERIFY(Options::writeToDisk());
        // A second write after the read must be byte-identical, except that a fresh salt would
        // change the Password. So the read must keep the stored hash rather than re-hash the
        // password.
        QCOMPARE(readAll(file()), written);
    }

    void controlCharactersKeepFileWellFormed()
    {
        // setSerial saves at once, so the write drops U+0001 and U+FFFF, which XML cannot hold.
        // The reset and read then see only "AB".
        Options::setSerial(QString("A") + QChar(1) + "B" + QChar(0xFFFF));
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::getSerial(), QString("AB"));
    }

    void lastStreamIdIsLastChild()
    {
        Options::setLastStreamId(5123);
        QVERIFY(Options::writeToDisk());
        // Checks order as well as value: LastStreamId follows Language and closes Options.
        QVERIFY(readAll(file()).contains("<Language>en</Language><LastStreamId>5123</LastStreamId></Options>"));
    }

    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only directory") << "readonly";
        QTest::newRow("file size limit") << "fsize";
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, fault);
        // setSerial writes the file immediately, giving a known older content to compare with
        // after the failed save.
        Options::setSerial("OLD");
        const QByteArray before = readAll(file());
        QVERIFY(before.contains("<Serial>OLD</Serial>"));
        {
            // A failed save must log a warning that begins with this text. ignoreMessage both
            // suppresses it and fails the test if it never appears.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write options.xml"));
            const QByteArray dir = QFile::encodeName(m_dir->path());
            rlimit oldLimit{};
            bool ok = false;
            if (fault == "readonly") {
                // Only the directory loses write permission, and options.xml itself stays
                // writable. The save still fails, which shows it goes through a new file in the
                // directory. The listing below checks that no such file is left behind.
                QCOMPARE(::chmod(dir.constData(), 0555), 0);
                // The super-user writes anywhere: act as an ordinary user.
                const bool root = ::geteuid() == 0;
                if (root)
                    QCOMPARE(::seteuid(65534), 0);
                Options::setUpdateEnabled(false);
                ok = Options::writeToDisk();
                if (root)
                    QCOMPARE(::seteuid(0), 0);
                QCOMPARE(::chmod(dir.constData(), 0700), 0);
            } else {
                // Exceeding the file size limit raises SIGXFSZ, which would end the process.
                // Ignoring it turns the overrun into a write error.
                std::signal(SIGXFSZ, SIG_IGN);
                QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
                rlimit small = oldLimit;
                // 40 bytes is less than the 39-byte declaration plus the opening <Settings> tag,
                // so no complete file fits.
                small.rlim_cur = 40;
                QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
                Options::setUpdateEnabled(false);
                ok = Options::writeToDisk();
                // Restored before any check that could return early, so later tests are not left
                // with the small limit.
                QCOMPARE(::setrlimit(RLIMIT_FSIZE, &oldLimit), 0);
            }
            QVERIFY(!ok);
        }
        // The failed save leaves the old bytes and no extra files in the directory.
        QCOMPARE(readAll(file()), before);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"options.xml"});
        // The value set before the failed save is still in memory, so the next successful save
        // writes it.
        QVERIFY(Options::writeToDisk());
        QVERIFY(readAll(file()).contains("<UpdateEnabled>false</UpdateEnabled>"));
    }

    void password_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty, empty") << ""
                                      << "" << true;
        QTest::newRow("empty, blanks") << ""
                                       << " \t" << true;
        QTest::newRow("empty, text") << ""
                                     << "x" << false;
        // "aa" hashes to 0 under the older scheme, which equals the stored "0". It must still be
        // refused when no password is set.
        QTest::newRow("empty, even letters") << ""
                                             << "aa" << false;
        QTest::newRow("same") << "abc"
                              << "abc" << true;
        QTest::newRow("anagram") << "abc"
                                 << "cba" << false;
        QTest::newRow("other case") << "abc"
                                    << "ABC" << false;
        QTest::newRow("empty entry") << "abc"
                                     << "" << false;
        // The reverse case: a set password of "aa" is not mistaken for no password.
        QTest::newRow("even letters set") << "aa"
                                          << "" << false;
        QTest::newRow("even letters") << "aa"
                                      << "aa" << true;
        // Leading and trailing blanks are trimmed on both setting and entry, but an inner blank is
        // part of the password.
        QTest::newRow("set with blanks") << " abc "
                                         << "abc" << true;
        QTest::newRow("entered with blanks") << "abc"
                                             << "\tabc\n"
                                             << true;
        QTest::newRow("inner blank counts") << "a bc"
                                            << "abc" << false;
        QTest::newRow("non-ascii") << QString::fromUtf8("bl\u00e5b\u00e6r") << QString::fromUtf8("bl\u00e5b\u00e6r")
                                   << true;
        // The built-in phrase is accepted only in limited mode, as limitedModeLocks shows. As an
        // ordinary password it is checked like any other text.
        QTest::newRow("built-in, empty") << "qelmorvintashk"
                                         << "" << false;
    }
    void password()
    {
        QFETCH(QString, password);
        QFETCH(QString, entry);
        QFETCH(bool, accepted);
        Options::setPasswd(password);
        QCOMPARE(Options::evalPasswd(entry), accepted);
        // The same after a save and a start.
        QVERIFY(Options::writeToDisk());
        const QString stored = passwordElement(readAll(file()));
        // A blank password is saved as "0". Any other is saved as an argon2id string.
        if (password.trimmed().isEmpty())
            QCOMPARE(stored, QString("0"));
        else
            QVERIFY2(stored.startsWith("$argon2id$"), qPrintable(stored));
        // Reading back into a reset store shows that the stored form alone gives the same verdict.
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::evalPasswd(entry), accepted);
    }

    void saltedHash()
    {
        Options::setPasswd("abc");
        QVERIFY(Options::writeToDisk());
        const QString first = passwordElement(readAll(file()));
        Options::setPasswd("abc");
        QVERIFY(Options::writeToDisk());
        const QString second = passwordElement(readAll(file()));
        // Setting the same password twice stores different strings, because each hash is salted.
        // Both strings still verify "abc".
        QVERIFY(first != second);
        QVERIFY(Options::evalPasswd("abc"));
    }

    void olderFilePassword_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("upgraded");
        // oldHash("abc") is "101". A correct entry is accepted and, on the next save, rewritten as
        // argon2id.
        QTest::newRow("legacy right") << oldHash("abc") << "abc" << true << true;
        QTest::newRow("legacy wrong") << oldHash("abc") << "abd" << false << false;
        QTest::newRow("legacy trimmed") << " " + oldHash("abc") + " "
                                        << " abc" << true << true;
        // A stored value computed over the single Latin-1 byte 0xE9, and one computed over the
        // UTF-8 bytes of "éx", are both accepted.
        QTest::newRow("legacy negative") << oldHash("\xe9") << QString::fromLatin1("\xe9") << true << true;
        QTest::newRow("legacy utf-8") << oldHash("\xc3\xa9x") << QString::fromUtf8("\u00e9x") << true << true;
        // "0" stays "0" on save, so no upgrade happens. Only an empty entry passes, and "aa",
        // whose XOR is also 0, is refused.
        QTest::newRow("legacy zero, empty") << "0"
                                            << "" << true << false;
        QTest::newRow("legacy zero, even") << "0"
                                           << "aa" << false << false;
        // Text that is neither a number nor an argon2id string matches no entry, not even itself,
        // and is not rewritten.
        QTest::newRow("garbage, empty") << "xyz"
                                        << "" << false << false;
        QTest::newRow("garbage, same text") << "xyz"
                                            << "xyz" << false << false;
    }
    void olderFilePassword()
    {
        QFETCH(QString, stored);
        QFETCH(QString, entry);
        QFETCH(bool, accepted);
        QFETCH(bool, upgraded);
        QVERIFY(writeAll(file(), settings("<Password>" + stored.toUtf8() + "</Password><Language>en</Language>")));
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::evalPasswd(entry), accepted);
        QVERIFY(Options::writeToDisk());
        const QString now = passwordElement(readAll(file()));
        // Only a stored value that an accepted entry has matched gets upgraded. Refused or "0"
        // values are saved unchanged.
        QCOMPARE(now.startsWith("$argon2id$"), upgraded);
        if (upgraded) {
            // From now on only the text entered passes, not its anagrams.
            QVERIFY(Options::evalPasswd(entry));
            QVERIFY(!Options::evalPasswd(""));
            if (entry.trimmed() == "abc")
                QVERIFY(!Options::evalPasswd("cba"));
        }
    }

    void limitedModeLocks_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("locked");
        QTest::newRow("limited") << QByteArray("<Mode>false</Mode>") << true;
        QTest::newRow("full") << QByteArray("<Mode>true</Mode>") << false;
        QTest::newRow("no mode") << QByteArray("<Mode/>") << false;
    }
    void limitedModeLocks()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, locked);
        QVERIFY(writeAll(file(), settings(mode + "<Password>0</Password><Language>en</Language>")));
        Options::readFromDisk(nullptr, nullptr, false, true);
        // The start-up read does not apply the mode yet.
        QVERIFY(Options::evalPasswd(""));
        // The second read, with the last argument false, applies the mode read from the file. In
        // limited mode a blank password no longer opens the lock.
        Options::readFromDisk(nullptr, nullptr, false, false);
        QCOMPARE(Options::evalPasswd(""), !locked);
        if (locked) {
            // In limited mode the built-in phrase opens the lock, and surrounding blanks are
            // trimmed. A rotated form, or the text "0", is refused.
            QVERIFY(Options::evalPasswd("qelmorvintashk"));
            QVERIFY(Options::evalPasswd(" qelmorvintashk\t"));
            QVERIFY(!Options::evalPasswd("kqelmorvintash"));
            QVERIFY(!Options::evalPasswd("0"));
        }
    }

    // A manager that is destroyed is forgotten: the next one brought is the
    // one that limited mode hides adult content in and that the favourites
    // bind to.
    void destroyedManagerIsForgotten()
    {
        // Limited mode with no password, so the mode alone decides whether adult streams are
        // visible.
        QVERIFY(writeAll(file(), settings("<Mode>false</Mode><Password>0</Password><Language>en</Language>")));
        Options::readFromDisk(nullptr, nullptr, false, true);
        {
            StreamsManager first;
            first.setAdultVisible(true);
            // With a manager passed and limited mode in force, the read turns that manager's adult
            // visibility off.
            Options::readFromDisk(&first, nullptr, true, false);
            QVERIFY(!first.getAdultVisible());
        }
        // On the heap, so that it does not take the first one's place.
        const auto second = std::make_unique<StreamsManager>();
        second->setAdultVisible(true);
        Options::readFromDisk(second.get(), nullptr, true, false);
        QVERIFY(!second->getAdultVisible());
        // The first load of the favourites applies limited mode again, to
        // the same manager; every later one binds to its catalogue.
        second->setAdultVisible(true);
        // The first loadFavorites turns adult visibility off again on the same manager. The second
        // call must also succeed once the favourites are bound to its catalogue.
        QVERIFY(Options::loadFavorites().has_value());
        QVERIFY(!second->getAdultVisible());
        QVERIFY(Options::loadFavorites().has_value());
    }

    void setModeAndSerialWriteAtOnce()
    {
        QVERIFY(!QFile::exists(file()));
        Options::setUpdateEnabled(false);
        Options::setCacheRevision(5);
        // setUpdateEnabled and setCacheRevision change memory only. Neither creates the file.
        QVERIFY(!QFile::exists(file()));

        // setMode saves the whole store, so the CacheRevision set earlier appears too.
        Options::setMode(false);
        QByteArray now = readAll(file());
        QVERIFY(now.contains("<Mode>false</Mode>"));
        QVERIFY(now.contains("<CacheRevision>5</CacheRevision>"));

        Options::setPasswd("lock");
        // Switching to full mode also resets the password, which is saved as "0", and the empty
        // entry passes again.
        Options::setMode(true); // full mode clears the password
        now = readAll(file());
        QVERIFY(now.contains("<Mode>true</Mode>"));
        QVERIFY(now.contains("<Password>0</Password>"));
        QVERIFY(Options::evalPasswd(""));

        Options::setSerial("S1");
        QVERIFY(readAll(file()).contains("<Serial>S1</Serial>"));
        Options::setLanguage("no");
        // setSerial saves at once but setLanguage does not, so the file still shows the old
        // language.
        QVERIFY(readAll(file()).contains("<Language>en</Language>"));
    }

    void modeNotPersistent()
    {
        // The non-persistent mode is kept apart from the saved mode. Setting it leaves getMode
        // unset and the file's Mode empty.
        Options::setModeNotPersistent(true);
        QCOMPARE(Options::getModeNotPersistent(), std::optional<bool>(true));
        Options::setModeNotPersistent(false);
        QCOMPARE(Options::getModeNotPersistent(), std::optional<bool>(false));
        QVERIFY(!Options::getMode().has_value());
        QVERIFY(Options::writeToDisk());
        QVERIFY(readAll(file()).contains("<Mode/>"));
    }

    void resetRestoresInitialValues()
    {
        Options::setSerial("X");
        Options::setMode(false);
        Options::setModeNotPersistent(true);
        Options::setLanguage("no");
        Options::setLastStreamId(3);
        Options::setCacheRevision(3);
        Options::setPasswd("p");
        Options::addFavorite(record(1, "One", "WMP"));
        Options::resetToDefaults();
        // Reuses the initial-values checks to show that the reset clears every field, the
        // favourites and the non-persistent mode too.
        initialValues();
    }

    // The catalogue worker reads and writes while the UI thread saves.
    void concurrentUse()
    {
        // Tells the worker loop to stop. It is atomic because it is written on this thread and
        // read on the worker.
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            int i = 0;
            while (!stop.load()) {
                Options::setCacheRevision(i);
                // A read followed by a write from the worker while the main thread saves. Options
                // must serialise these calls against writeToDisk.
                Options::setLastStreamId(Options::getCacheRevision() + 1);
                (void)Options::getFetchstreamsUrl();
                ++i;
            }
        });
        for (int i = 0; i < 20; ++i) {
            // The last pass uses i = 19, which is odd, so "no" is the language left to check after
            // reading back.
            Options::setLanguage(i % 2 ? "no" : "en");
            QVERIFY(Options::writeToDisk());
        }
        stop = true;
        worker.join();
        // Set after the join, so the worker can no longer overwrite the values checked below.
        Options::setCacheRevision(77);
        Options::setLastStreamId(78);
        QVERIFY(Options::writeToDisk());
        Options::resetToDefaults();
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::getCacheRevision(), 77);
        QCOMPARE(Options::getLastStreamId(), 78);
        QCOMPARE(Options::getLanguage(), QString("no"));
    }
};

// Runs the tests without a GUI application object. The moc output for Q_OBJECT is included below.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
