/*
 * Checks that favourites survive runs of the program, read against a catalogue loaded from the
 * cache. Each test writes options.xml and a gzip catalogue data.dat into a temporary directory and
 * makes it the current directory. Options then reads the settings twice, first without a manager
 * and then with one, and StreamsManager loads the cache. Stored favourites bind to the catalogue's
 * own records when those records are loaded. Entries that cannot be bound stay in the file, in
 * their places, and are written back. Options holds process-wide state, so init and cleanup reset
 * it around every test.
 */
#include "catalogue/Favorites.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QtTest>

#include <memory>
#include <stop_token>
#include <zlib.h>

namespace {

// Written into CacheRevision; start() checks that it is unchanged after loading, which shows the
// catalogue came from data.dat and was not downloaded.
const int REVISION = 31;

struct Stream
{
    int id;
    QString name;
    // Adult streams get type Erotic and are missing from the loaded map while adult content is
    // hidden.
    bool adult = false;
};

// A catalogue document with the given streams, all in the player format the
// catalogue keeps.
QByteArray catalogue(const QList<Stream> &streams)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Catalogue><Streams>";
    for (const Stream &s : streams) {
        xml += "<Stream id=\"" + QByteArray::number(s.id) + "\" adult=\"" + (s.adult ? "true" : "false")
               + "\" topstream=\"false\"><Name>" + s.name.toUtf8()
               + "</Name><Language>English</Language><Country>Norway</Country><Bitrate>300</Bitrate>"
                 "<Format>WMP</Format><Type>"
               + (s.adult ? "Erotic" : "TV") + "</Type><Live>True</Live><Category>News</Category>"
               + "<Url>mms://127.0.0.1/" + QByteArray::number(s.id) + "</Url></Stream>";
    }
    return xml + "</Streams></Catalogue>";
}

bool writeGzip(const QString &path, const QByteArray &bytes)
{
    // Writes through zlib's gz API, so the file is gzip-format, the same as the cache.
    gzFile out = gzopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    // Succeeds only if every byte was written. gzclose runs even after a short write, so the file
    // is always closed.
    const bool ok = gzwrite(out, bytes.constData(), unsigned(bytes.size())) == int(bytes.size());
    return gzclose(out) == Z_OK && ok;
}

// The "Favorites" section of a written settings file.
QByteArray favoritesSection(const QByteArray &file)
{
    // Takes the text from the opening Favorites tag up to the closing Settings tag, which relies
    // on Favorites being the last section of Settings. If either tag is missing, the result is
    // empty.
    const qsizetype begin = file.indexOf("<Favorites");
    const qsizetype end = file.indexOf("</Settings>");
    return begin < 0 || end < 0 ? QByteArray() : file.mid(begin, end - begin);
}

QByteArray settingsWith(const QByteArray &favorites, const QByteArray &mode = "<Mode>true</Mode>")
{
    // Mode defaults to true. Passing "<Mode>false</Mode>" gives the limited mode tested in
    // limitedModeAppliedToManager.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Options><Serial/>"
           "<UpdateEnabled>true</UpdateEnabled>"
           + mode + "<UserWizardEnabled>true</UserWizardEnabled><CacheRevision>" + QByteArray::number(REVISION)
           + "</CacheRevision><Password/><Language>en</Language></Options><Favorites>" + favorites
           + "</Favorites></Settings>\n";
}

QByteArray catalogueEntry(int index, int id, const QByteArray &name = "x", bool adult = false)
{
    // A catalogue favourite names its stream by StreamId. Name and Adult are stored copies, which
    // are written back unchanged while the stream is not bound.
    return "<Entry index=\"" + QByteArray::number(index) + "\" format=\"WMP\"><StreamId>" + QByteArray::number(id)
           + "</StreamId><Name>" + name + "</Name><Adult>" + (adult ? "true" : "false") + "</Adult></Entry>";
}

QByteArray icecastEntry(int index, const QByteArray &name, int bitrate = 128)
{
    // A directory favourite has StreamId 0 and carries its own bitrate and URL, because no
    // catalogue record stands behind it.
    return "<Entry index=\"" + QByteArray::number(index) + "\" format=\"Icecast\"><StreamId>0</StreamId><Name>"
           + name + "</Name><Adult>false</Adult><Bitrate>" + QByteArray::number(bitrate)
           + "</Bitrate><Url>http://127.0.0.1:8000/" + name + "</Url></Entry>";
}

QStringList names(const std::optional<std::vector<StreamInfoPtr>> &list)
{
    QStringList out;
    // A missing list and an empty list both give an empty QStringList. Tests that must tell them
    // apart check has_value themselves.
    if (list) {
        for (const StreamInfoPtr &s : *list)
            out << s->getName();
    }
    return out;
}

// A directory record made outside any catalogue; its id keeps whatever value StreamInfo gives by
// default.
StreamInfoPtr icecast(const QString &name)
{
    auto s = std::make_shared<StreamInfo>();
    s->setName(name);
    s->setFormat("Icecast");
    s->setBitrate(64);
    s->setUrl("http://127.0.0.1:8000/" + name);
    return s;
}

// A catalogue-format record that is not the catalogue's own, used to test matching by id against
// matching by identity.
StreamInfoPtr stream(int id, const QString &name)
{
    auto s = std::make_shared<StreamInfo>();
    s->setId(id);
    s->setName(name);
    s->setFormat("WMP");
    return s;
}

} // namespace

class TestFavorites : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The directory in use before the tests ran, restored in cleanup before the temporary
    // directory is deleted.
    QString m_oldCurrent;
    // Recreated by every start(); reset before Options so no favourite outlives its manager
    // between tests.
    std::unique_ptr<StreamsManager> m_manager;

    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    // Start-up as the window does it: read the file, make the manager, apply
    // the mode, load the catalogue from the cache file.
    void start(const QByteArray &settings, const QList<Stream> &streams, bool adultVisible = true)
    {
        QVERIFY(writeAll(path("options.xml"), settings));
        QVERIFY(writeGzip(path("data.dat"), catalogue(streams)));
        // The first read sees no manager, so it only loads the settings and the stored revision.
        Options::readFromDisk(nullptr, nullptr, false, true);
        QCOMPARE(Options::getCacheRevision(), REVISION);
        m_manager = std::make_unique<StreamsManager>();
        // Set before the second read, because a limited mode in the file overrides this choice
        // when the manager is passed in.
        m_manager->setAdultVisible(adultVisible);
        Options::readFromDisk(m_manager.get(), nullptr, false, false);
        load();
    }

    void load()
    {
        QVERIFY(m_manager->fetchStreams());
        QCOMPARE(Options::getCacheRevision(), REVISION); // read from the cache, not downloaded
    }

    // A new run over the file the last one wrote.
    void restart(const QList<Stream> &streams, bool adultVisible = true)
    {
        // Writes the current state, keeps the bytes, clears the global options and the manager,
        // and then starts again from exactly those bytes.
        QVERIFY(Options::writeToDisk());
        const QByteArray written = readAll(path("options.xml"));
        Options::resetToDefaults();
        m_manager.reset();
        start(written, streams, adultVisible);
    }

private slots:
    void initTestCase()
    {
        m_oldCurrent = QDir::currentPath();
        // Nothing listens there: the revision check falls back to the stored
        // revision and the catalogue comes from "data.dat".
        qputenv("QUORVANTEL_CATALOGUE_HOST", closedHost());
    }

    void init()
    {
        // Options is global, so each test begins from the defaults regardless of the test before
        // it.
        Options::resetToDefaults();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Every relative name, such as options.xml and data.dat, now resolves inside the temporary
        // directory.
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void cleanup()
    {
        Options::resetToDefaults();
        m_manager.reset();
        QDir::setCurrent(m_oldCurrent);
        m_dir.reset();
    }

    void roundTripKeepsMissingFavourites()
    {
        const QByteArray stored = catalogueEntry(0, 10, "Ten") + icecastEntry(1, "Jazz")
                                  + catalogueEntry(2, 99, "Gone for now") + catalogueEntry(3, 20, "Twenty");
        const QList<Stream> streams = {{10, "Ten"}, {20, "Twenty", true}, {30, "Thirty"}};
        // Stream 20 is adult, so while adult content is hidden it is absent from the map. Its
        // favourite stays unbound and is not listed; neither is 99, which the catalogue lacks.
        start(settingsWith(stored), streams, false); // adult content hidden: 20 is not loaded
        const auto first = Options::loadFavorites();
        QCOMPARE(names(first), QStringList({"Ten", "Jazz"}));
        // Catalogue favourites are the catalogue's own records.
        QCOMPARE(first->at(0).get(), m_manager->getStreamMap()->at(10).get());
        QCOMPARE(first->at(1)->getFormat(), QString("Icecast"));
        QCOMPARE(first->at(1)->getBitrate(), 128);
        QCOMPARE(first->at(1)->getUrl(), QString("http://127.0.0.1:8000/Jazz"));
        QCOMPARE(first->at(1)->getId(), 0);

        QVERIFY(Options::writeToDisk());
        // Byte for byte the same as stored. The unbound entries 99 and 20 keep their stored names,
        // adult flags and indices 2 and 3.
        QCOMPARE(favoritesSection(readAll(path("options.xml"))), "<Favorites>" + stored + "</Favorites>");

        // Next run with adult content shown: the hidden one is back in its place.
        restart(streams, true);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten", "Jazz", "Twenty"}));
        QVERIFY(Options::writeToDisk());
        // Now written from the catalogue's record.
        QCOMPARE(favoritesSection(readAll(path("options.xml"))),
                 "<Favorites>" + catalogueEntry(0, 10, "Ten") + icecastEntry(1, "Jazz")
                     + catalogueEntry(2, 99, "Gone for now") + catalogueEntry(3, 20, "Twenty", true) + "</Favorites>");
    }

    void laterLoadBindsInPlace()
    {
        const QByteArray stored = catalogueEntry(0, 20, "Twenty") + icecastEntry(1, "Jazz");
        const QList<Stream> streams = {{10, "Ten"}, {20, "Twenty", true}};
        start(settingsWith(stored), streams, false);
        // Twenty is hidden, so only Jazz is listed. The Ten added next goes after it.
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Jazz"}));
        Options::addFavorite(m_manager->getStreamMap()->at(10));
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Jazz", "Ten"}));
        // The parental filter shows adult content and the catalogue is loaded again.
        m_manager->setAdultVisible(true);
        load();
        // After the reload Twenty binds, and it is listed at its stored position 0, ahead of the
        // favourites already listed.
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Twenty", "Jazz", "Ten"}));
    }

    void failedLoadKeepsStored()
    {
        const QByteArray stored = catalogueEntry(0, 10, "Ten") + icecastEntry(1, "Jazz");
        QVERIFY(writeAll(path("options.xml"), settingsWith(stored)));
        Options::readFromDisk(nullptr, nullptr, false, true);
        // Without fetchStreams there are no catalogue records, so only the directory favourite can
        // be listed. The file still keeps both entries.
        StreamsManager manager; // never loaded
        Options::readFromDisk(&manager, nullptr, false, false);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Jazz"}));
        QVERIFY(Options::writeToDisk());
        QCOMPARE(favoritesSection(readAll(path("options.xml"))), "<Favorites>" + stored + "</Favorites>");
    }

    void addsBeforeLoad_data()
    {
        QTest::addColumn<bool>("addBeforeFileRead");
        QTest::newRow("added after the file was read") << false;
        QTest::newRow("added before the file was read") << true;
    }
    void addsBeforeLoad()
    {
        QFETCH(bool, addBeforeFileRead);
        const QByteArray stored = catalogueEntry(0, 10, "Ten") + icecastEntry(1, "Jazz") + catalogueEntry(2, 30, "Thirty");
        QVERIFY(writeAll(path("options.xml"), settingsWith(stored)));
        QVERIFY(writeGzip(path("data.dat"), catalogue({{10, "Ten"}, {30, "Thirty"}, {40, "Forty"}})));
        const StreamInfoPtr rock = icecast("Rock");
        const StreamInfoPtr thirty = stream(30, "Thirty (earlier record)");
        auto addSome = [&] {
            Options::addFavorite(rock);
            // Stream 30 matches the stored entry's id, so the earlier record takes that entry's
            // place and no fifth entry is added.
            Options::addFavorite(thirty); // the stored favourite 30: not added twice
        };
        if (addBeforeFileRead)
            addSome();
        Options::readFromDisk(nullptr, nullptr, false, true);
        if (!addBeforeFileRead)
            addSome();
        m_manager = std::make_unique<StreamsManager>();
        Options::readFromDisk(m_manager.get(), nullptr, false, false);

        // A save before the catalogue is loaded keeps every stored favourite.
        QVERIFY(Options::writeToDisk());
        const QByteArray early = favoritesSection(readAll(path("options.xml")));
        // Rock, the only new favourite, comes after the three stored positions, at index 3, and
        // the file holds exactly four entries.
        QVERIFY(early.startsWith("<Favorites>" + catalogueEntry(0, 10, "Ten") + icecastEntry(1, "Jazz")
                                 + "<Entry index=\"2\" format=\"WMP\"><StreamId>30</StreamId>"));
        QVERIFY(early.contains("<Entry index=\"3\" format=\"Icecast\"><StreamId>0</StreamId><Name>Rock</Name>"));
        QCOMPARE(early.count("<Entry"), 4);

        QVERIFY(m_manager->fetchStreams());
        const auto list = Options::loadFavorites();
        QCOMPARE(names(list), QStringList({"Ten", "Jazz", "Thirty (earlier record)", "Rock"}));
        QCOMPARE(list->at(0).get(), m_manager->getStreamMap()->at(10).get());
        // At position 2 the added record wins over the catalogue's own record for id 30, and this
        // holds whether it was added before or after the file was read.
        QCOMPARE(list->at(2).get(), thirty.get());
        QCOMPARE(list->at(3).get(), rock.get());
    }

    void duplicates()
    {
        QVERIFY(writeGzip(path("data.dat"), catalogue({{10, "Ten"}})));
        // No settings file is written, so the revision is set directly for load() to compare.
        Options::setCacheRevision(REVISION);
        m_manager = std::make_unique<StreamsManager>();
        Options::readFromDisk(m_manager.get(), nullptr, false, false);
        load();
        // No file was read and nothing was added, so there is no list at all, not an empty one.
        QVERIFY(!Options::loadFavorites().has_value()); // no file read, nothing added
        const StreamInfoPtr ten = m_manager->getStreamMap()->at(10);
        const StreamInfoPtr jazz = icecast("Jazz");
        Options::addFavorite(ten);
        // Adding the same record again is ignored, and so is another record with id 10. Duplicates
        // are kept only for id 0.
        Options::addFavorite(ten);
        Options::addFavorite(stream(10, "Ten again")); // same id, other record
        Options::addFavorite(jazz);
        Options::addFavorite(jazz); // directory streams (id 0) may be listed twice
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten", "Jazz", "Jazz"}));
        QVERIFY(Options::writeToDisk());
        const QByteArray section = favoritesSection(readAll(path("options.xml")));
        QCOMPARE(section.count("<Entry index=\"1\" format=\"Icecast\">"), 2);

        // Both entries hold the first one's position, which the later one
        // takes: after the next start it is listed once.
        restart({{10, "Ten"}});
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten", "Jazz"}));
    }

    void duplicateStoredEntries()
    {
        // Two stored entries name stream 10. It is listed once, at its first position, and 11
        // follows.
        start(settingsWith(catalogueEntry(0, 10) + catalogueEntry(1, 10) + catalogueEntry(2, 11)),
              {{10, "Ten"}, {11, "Eleven"}});
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten", "Eleven"}));
    }

    void refused()
    {
        // A null record, and every PPVStreamInfo whatever its id, are refused. Nothing is added,
        // so the list stays absent until the Icecast favourite is accepted.
        Options::addFavorite(nullptr);
        auto movie = std::make_shared<PPVStreamInfo>();
        movie->setId(5);
        movie->setName("Movie");
        movie->setType("PPV");
        Options::addFavorite(movie);
        auto movieZero = std::make_shared<PPVStreamInfo>();
        Options::addFavorite(movieZero);
        QVERIFY(!Options::loadFavorites().has_value());
        Options::addFavorite(icecast("Jazz"));
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Jazz"}));
    }

    void removeByIdentity()
    {
        const StreamInfoPtr a = icecast("A");
        const StreamInfoPtr b = icecast("B");
        Options::addFavorite(a);
        Options::addFavorite(b);
        Options::addFavorite(a);
        Options::removeFavorite(icecast("A")); // an equal record is not the favourite
        Options::removeFavorite(nullptr);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"A", "B", "A"}));
        // Only the first occurrence of a is removed, so A, B, A becomes B, A.
        Options::removeFavorite(a);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"B", "A"}));
        Options::removeFavorite(b);
        // Once b is gone, removing it again changes nothing.
        Options::removeFavorite(b);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"A"}));
    }

    void moreThanFifty()
    {
        QByteArray stored;
        QList<Stream> streams;
        QStringList expected;
        // Sixty stored favourites, every third one an Icecast entry, are all listed, in order,
        // both on the first start and after a restart.
        for (int i = 0; i < 60; ++i) {
            const QByteArray name = "S" + QByteArray::number(i);
            if (i % 3 == 0) {
                stored += icecastEntry(i, name);
            } else {
                stored += catalogueEntry(i, 1000 + i, name);
                streams.append({1000 + i, QString::fromLatin1(name)});
            }
            expected << QString::fromLatin1(name);
        }
        start(settingsWith(stored), streams);
        QCOMPARE(names(Options::loadFavorites()), expected);
        restart(streams);
        QCOMPARE(names(Options::loadFavorites()), expected);
    }

    // Stored favourites come back in ascending stored position, whatever
    // their order in the file; of two entries with one position the later
    // one in the file takes it; positions have no upper limit. The list is
    // the same after a save and a second start.
    void storedOrder_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("positions 2, 0, 1")
            << catalogueEntry(2, 12, "Twelve") + catalogueEntry(0, 10, "Ten") + catalogueEntry(1, 11, "Eleven")
            << QStringList({"Ten", "Eleven", "Twelve"});
        QTest::newRow("directory and catalogue streams mixed")
            << icecastEntry(3, "Jazz") + catalogueEntry(1, 11) + icecastEntry(0, "Rock") + catalogueEntry(2, 10)
            << QStringList({"Rock", "Eleven", "Ten", "Jazz"});
        QTest::newRow("two entries at position 0: the later wins")
            << catalogueEntry(0, 10) + catalogueEntry(0, 11) + catalogueEntry(1, 12)
            << QStringList({"Eleven", "Twelve"});
        QTest::newRow("two directory entries at position 0: the later wins")
            << icecastEntry(0, "Jazz") + icecastEntry(0, "Rock") << QStringList({"Rock"});
        QTest::newRow("a directory stream twice at one position: listed once")
            << catalogueEntry(0, 10) + icecastEntry(1, "Jazz") + icecastEntry(1, "Jazz") + catalogueEntry(3, 11)
            << QStringList({"Ten", "Jazz", "Eleven"});
        QTest::newRow("a directory stream at positions 0 and 1: two positions, listed twice")
            << icecastEntry(0, "Jazz") + icecastEntry(1, "Jazz") << QStringList({"Jazz", "Jazz"});
        QTest::newRow("one catalogue stream at two positions: listed at the first")
            << catalogueEntry(2, 10) + catalogueEntry(0, 10) + catalogueEntry(1, 11)
            << QStringList({"Ten", "Eleven"});
        QTest::newRow("streams repeated: each listed at its first position")
            << catalogueEntry(0, 10) + catalogueEntry(1, 11) + catalogueEntry(2, 10) + catalogueEntry(3, 12)
                   + catalogueEntry(4, 11) + catalogueEntry(5, 10)
            << QStringList({"Ten", "Eleven", "Twelve"});
        QTest::newRow("positions past 49 kept, in their order")
            << icecastEntry(70, "Seventy") + icecastEntry(5, "Five") + icecastEntry(49, "FortyNine")
                   + icecastEntry(50, "Fifty") + icecastEntry(1000000, "Million")
            << QStringList({"Five", "FortyNine", "Fifty", "Seventy", "Million"});
        QTest::newRow("a later entry wins past 49 too")
            << icecastEntry(60, "Jazz") + icecastEntry(60, "Rock") + icecastEntry(59, "Pop")
            << QStringList({"Pop", "Rock"});
        // Index 59 is written first and index 0 last; the list comes back S0 to S59.
        QByteArray reversed;
        QStringList sixty;
        for (int i = 59; i >= 0; --i)
            reversed += icecastEntry(i, "S" + QByteArray::number(i));
        for (int i = 0; i < 60; ++i)
            sixty << "S" + QString::number(i);
        QTest::newRow("sixty entries stored backwards") << reversed << sixty;
        // Here One has index 1 and Zero has index 0, so Zero is listed first. The entry with no
        // index and the one at -1 follow, in file order.
        QTest::newRow("no usable position: after the others, in file order")
            << icecastEntry(1, "One")
                   + "<Entry format=\"Icecast\"><StreamId>0</StreamId><Name>NoIndex</Name><Adult>false</Adult>"
                     "<Bitrate>64</Bitrate><Url>http://127.0.0.1:8000/n</Url></Entry>"
                   + icecastEntry(-1, "Minus") + icecastEntry(0, "Zero")
            << QStringList({"Zero", "One", "NoIndex", "Minus"});
    }
    void storedOrder()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, expected);
        // Stream 12 is missing from some rows, but every stored id it needs is in this catalogue.
        const QList<Stream> streams = {{10, "Ten"}, {11, "Eleven"}, {12, "Twelve"}};
        start(settingsWith(stored), streams);
        QCOMPARE(names(Options::loadFavorites()), expected);
        restart(streams);
        QCOMPARE(names(Options::loadFavorites()), expected);
        // The second start wrote nothing new: the same file once more.
        restart(streams);
        QCOMPARE(names(Options::loadFavorites()), expected);
    }

    void unusableEntriesAreKept()
    {
        // None of these three can be bound or listed: one has no format, one has a StreamId that
        // is not a number, and one has a bitrate that is not a number. They are written back
        // anyway.
        const QByteArray noFormat = "<Entry index=\"0\"><StreamId>10</StreamId><Name>Ten</Name><Adult>false</Adult></Entry>";
        const QByteArray badId = "<Entry index=\"1\" format=\"WMP\"><StreamId>ten</StreamId><Name>T</Name></Entry>";
        const QByteArray badBitrate = "<Entry index=\"x\" format=\"Icecast\"><StreamId>0</StreamId><Name>J</Name>"
                                      "<Adult>false</Adult><Bitrate>fast</Bitrate><Url>http://127.0.0.1/</Url></Entry>";
        start(settingsWith(noFormat + badId + icecastEntry(7, "Jazz") + badBitrate), {{10, "Ten"}});
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Jazz"}));
        QVERIFY(Options::writeToDisk());
        QByteArray expectedBad = badBitrate;
        // On writing, indices are renumbered by place in the written list. noFormat and badId keep
        // 0 and 1, Jazz goes from 7 to 2, and the entry whose index was "x" gets 3.
        expectedBad.replace("index=\"x\"", "index=\"3\"");
        QCOMPARE(favoritesSection(readAll(path("options.xml"))),
                 "<Favorites>" + noFormat + badId + icecastEntry(2, "Jazz") + expectedBad + "</Favorites>");
    }

    void emptyFavouritesSection()
    {
        start(settingsWith(""), {{10, "Ten"}});
        const auto list = Options::loadFavorites();
        // A file whose Favorites section is empty gives an empty list, not the absent list seen
        // when no file was read.
        QVERIFY(list.has_value());
        QVERIFY(list->empty());
    }

    void limitedModeAppliedToManager()
    {
        // A Mode of false is limited mode. start() asks for adult content to be shown, and the
        // mode overrides that.
        start(settingsWith(catalogueEntry(0, 10), "<Mode>false</Mode>"), {{10, "Ten"}, {20, "Twenty", true}}, true);
        // readFromDisk(manager) hid adult content and locked it.
        QVERIFY(!m_manager->getAdultVisible());
        QVERIFY(!Options::evalPasswd(""));
        QVERIFY(Options::evalPasswd("qelmorvintashk"));
        // Stream 20 is adult, so it was left out of the map when the catalogue loaded.
        QVERIFY(!m_manager->getStreamMap()->count(20));
        // The first favourites load applies limited mode once more.
        m_manager->setAdultVisible(true);
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten"}));
        QVERIFY(!m_manager->getAdultVisible());
        // Later calls only give the list.
        m_manager->setAdultVisible(true);
        Options::setPasswd("parent");
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten"}));
        // Calls after the first load leave visibility as the caller set it, and a new password
        // replaces the earlier one.
        QVERIFY(m_manager->getAdultVisible());
        QVERIFY(Options::evalPasswd("parent"));
    }
    // A stop request ends the binding of many stored favourites within a few
    // thousand; the rest stay waiting, in their places, and the next binding
    // binds them.
    void stopEndsBinding()
    {
        // The stop is requested before binding begins, so with 20000 entries the check ends the
        // binding early.
        constexpr int count = 20000;
        QByteArray entries;
        StreamList records;
        for (int i = 0; i < count; ++i) {
            entries += catalogueEntry(i, i + 1, "S" + QByteArray::number(i));
            auto record = std::make_shared<StreamInfo>();
            record->setId(i + 1);
            records.push_back(record);
        }
        // Builds the section directly in pugixml and passes the document to Favorites, which keeps
        // it to hold the stored entries.
        auto file = std::make_shared<pugi::xml_document>();
        const QByteArray section = "<Favorites>" + entries + "</Favorites>";
        QVERIFY(file->load_buffer(section.constData(), std::size_t(section.size())));
        Favorites favorites = Favorites::fromSection(file, file->child("Favorites"));
        // The records carry only ids, so binding stored entry i to record i+1 relies on matching
        // by id alone.
        const auto map = std::make_shared<const StreamMap>(records);
        std::stop_source stop;
        stop.request_stop();
        favorites.bindStored(map, stop.get_token());
        QVERIFY(favorites.records().size() < std::size_t(count));
        // With no stop token the second call binds the entries still waiting, and every entry ends
        // up in its stored order.
        favorites.bindStored(map);
        const std::vector<StreamInfoPtr> bound = favorites.records();
        QCOMPARE(bound.size(), std::size_t(count));
        for (int i = 0; i < count; ++i)
            QCOMPARE(bound[std::size_t(i)]->getId(), i + 1);
    }

    // The catalogue load binds the stored favourites on its own thread; the
    // window's later request finds them bound.
    void bindFavoritesBindsToManager()
    {
        start(settingsWith(catalogueEntry(0, 10, "Ten") + catalogueEntry(1, 20, "Twenty")),
              {{10, "Ten"}, {20, "Twenty"}});
        // bindFavorites itself is called here. loadFavorites then only has to return the bound
        // list.
        Options::bindFavorites();
        QCOMPARE(names(Options::loadFavorites()), QStringList({"Ten", "Twenty"}));
    }
};

QTEST_GUILESS_MAIN(TestFavorites)
#include "tst_favorites.moc"
