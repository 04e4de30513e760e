/*
 * Tests for the catalogue views, the manager that loads the catalogue, and the order index kept
 * for each list. Each load writes a gzip-compressed catalogue document to data.dat in a temporary
 * working directory, stores a cache revision and calls fetchStreams, and the catalogue host is set
 * to a closed local port. Views on the manager filter by type, category, country and search text
 * and sort by a column. Expected rows come from the records' own matchQueryCountry and a stable
 * sort with the view's comparator, and they are compared by object identity. Later tests drive the
 * order index directly: from several threads, under stop requests, and while a worker thread
 * reloads.
 */
#include "catalogue/Options.h"
#include "catalogue/StreamOrderIndex.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "service/ReferenceService.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <stop_token>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using RefService::CatalogueEntry;

namespace {
// Defaults are type TV, category News, country Norway, language Norwegian, not live and bitrate
// 300. The url ends in the id, so each entry's url is distinct.
CatalogueEntry entry(int id, const QString &name, const QString &type = QStringLiteral("TV"),
                     const QString &category = QStringLiteral("News"), const QString &country = QStringLiteral("Norway"),
                     bool live = false, int bitrate = 300)
{
    CatalogueEntry e;
    e.id = id;
    e.name = name;
    e.type = type;
    e.category = category;
    e.country = country;
    e.language = QStringLiteral("Norwegian");
    e.live = live;
    e.bitrate = bitrate;
    e.url = QStringLiteral("http://127.0.0.1/stream/%1").arg(id);
    return e;
}

// Row ids in order, so row lists compare as readable QLists.
QList<int> ids(const std::vector<StreamInfoPtr> &rows)
{
    QList<int> out;
    for (const auto &s : rows)
        out.append(s->getId());
    return out;
}

QStringList texts(const std::vector<StreamFilterPtr> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e->getText());
    return out;
}

// The rows as the literal rule gives them: the catalogue's matching records
// in catalogue order, stably sorted with the column's comparator, reversed
// when descending.
std::vector<StreamInfoPtr> reference(std::vector<StreamInfoPtr> rows, int sorter, bool ascending)
{
    // stable_sort keeps catalogue order among records the comparator finds equal. Reversing
    // afterwards makes the descending order an exact mirror, so ties also come out reversed.
    std::stable_sort(rows.begin(), rows.end(), StreamsView::StreamInfoSorter(sorter));
    if (!ascending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// The records of list at the index's positions.
std::vector<StreamInfoPtr> atPositions(const StreamList &list, const std::vector<std::uint32_t> &positions)
{
    std::vector<StreamInfoPtr> out;
    out.reserve(positions.size());
    for (std::uint32_t pos : positions)
        out.push_back(list[pos]);
    return out;
}

// Compares object identity rather than field values, so the views must hand back the manager's own
// records and not copies.
bool samePointers(const std::vector<StreamInfoPtr> &a, const std::vector<StreamInfoPtr> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].get() != b[i].get())
            return false;
    return true;
}
} // namespace

class TestViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The working directory before initTestCase, restored in cleanupTestCase.
    QString m_oldCurrent;

    // Loads entries into manager through the cache-file path: data.dat
    // holds the catalogue, the stored revision matches the one the
    // (unreachable) catalogue server cannot tell.
    void load(StreamsManager &manager, const std::vector<CatalogueEntry> &entries, int lastStreamId = 0)
    {
        // initTestCase makes this directory current, so this file is the one the later relative
        // name "data.dat" also refers to.
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("data.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        RefService::CatalogueInfo info;
        info.withInfo = false;
        file.write(RefService::gzipCompress(RefService::catalogueDocument(entries, info)));
        file.close();
        // The cache revision is fixed at 7 for every load. The last stream id feeds the latest
        // view's threshold.
        Options::setCacheRevision(7);
        Options::setLastStreamId(lastStreamId);
        // QVERIFY inside this helper returns only from the helper. The failure is recorded, but
        // the calling test carries on.
        QVERIFY(manager.fetchStreams());
    }

private slots:
    void initTestCase()
    {
        // The temporary directory must exist before it becomes the working directory.
        QVERIFY(m_dir.isValid());
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // Nothing listens on port 1: the revision check fails at once.
        qputenv("QUORVANTEL_CATALOGUE_HOST", "127.0.0.1:1");
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCurrent); }
    // Runs before every slot, so Options written by one test do not carry into the next.
    void init() { Options::resetToDefaults(); }

    void latestView_data()
    {
        QTest::addColumn<int>("lastStreamId");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("no flag") << 0 << QList<int>{};
        // threshold = 1000 - 25
        QTest::newRow("threshold 975") << 1000 << QList<int>{1010, 990, 976};
    }
    void latestView()
    {
        QFETCH(int, lastStreamId);
        QFETCH(QList<int>, expected);
        StreamsManager manager;
        load(manager, {entry(975, "a"), entry(976, "b", "Radio"), entry(990, "c", "Movie"), entry(1010, "d"), entry(5, "e")},
             lastStreamId);
        StreamsView latest(&manager, StreamsView::FILTER_LATEST);
        // Descending by id gives 1010, 990, 976.
        latest.selectSorter(StreamsView::SORT_ID, false);
        QCOMPARE(ids(latest.getActiveStreams()), expected);
    }

    void nameTies()
    {
        StreamsManager manager;
        load(manager, {entry(7, "Same"), entry(2, "beta"), entry(3, "SAME"), entry(1, "alpha")});
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        // Name order ignores case, and "Same"/"SAME" tie. The smaller id comes first (3 before 7),
        // so the comparator breaks ties on id and not on catalogue order.
        QCOMPARE(ids(tv.getActiveStreams()), (QList<int>{1, 2, 3, 7}));
        tv.selectSorter(StreamsView::SORT_NAME, false);
        // Descending is the exact reverse, including the tie.
        QCOMPARE(ids(tv.getActiveStreams()), (QList<int>{7, 3, 2, 1}));
    }

    void liveColumn()
    {
        StreamsManager manager;
        load(manager, {entry(4, "d", "TV", "N", "No", true), entry(2, "b", "TV", "N", "No", false),
                       entry(3, "c", "TV", "N", "No", true), entry(1, "a", "TV", "N", "No", false),
                       entry(5, "e", "TV", "N", "No", false)});
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        tv.selectSorter(StreamsView::SORT_LIVE, true);
        const auto rows = tv.getActiveStreams();
        // Ascending live puts non-live records first (1, 2, 5), then live ones (3, 4). Each group
        // is in id order because the names are ordered the same way.
        QCOMPARE(ids(rows), (QList<int>{1, 2, 5, 3, 4}));
        QVERIFY(!rows[2]->getLive() && rows[3]->getLive());
    }

    void typeFilter_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QList<int>>("expected");
        // Each filter keeps one type, compared ignoring case ("tv" counts as TV). No entry has the
        // videoclip type, and an unknown filter number keeps every row.
        QTest::newRow("all") << StreamsView::FILTER_ALL << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("tv ignores case") << StreamsView::FILTER_TV << QList<int>{1, 2};
        QTest::newRow("radio") << StreamsView::FILTER_RADIO << QList<int>{3};
        QTest::newRow("movies") << StreamsView::FILTER_MOVIES << QList<int>{4};
        QTest::newRow("erotic") << StreamsView::FILTER_EROTIC << QList<int>{5};
        QTest::newRow("webcam") << StreamsView::FILTER_WEBCAM << QList<int>{6};
        QTest::newRow("videoclip") << StreamsView::FILTER_VIDEOCLIP << QList<int>{};
        QTest::newRow("unknown number keeps all") << 42 << QList<int>{1, 2, 3, 4, 5, 6};
    }
    void typeFilter()
    {
        QFETCH(int, filter);
        QFETCH(QList<int>, expected);
        StreamsManager manager;
        // With adult records visible, the erotic filter shows entry 5.
        manager.setAdultVisible(true);
        load(manager, {entry(1, "a", "TV"), entry(2, "b", "tv"), entry(3, "c", "Radio"), entry(4, "d", "Movie"),
                       entry(5, "e", "Erotic"), entry(6, "f", "Webcam")});
        StreamsView view(&manager, filter);
        QCOMPARE(ids(view.getActiveStreams()), expected);
    }

    void sharedRecords()
    {
        StreamsManager manager;
        load(manager, {entry(2, "b"), entry(1, "a")});
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        const auto rows = tv.getActiveStreams();
        const auto all = manager.getAllStreams();
        QCOMPARE(rows.size(), std::size_t(2));
        // The catalogue holds [2, 1] and the name order is [1, 2]. Each row is the same object as
        // the manager's record at that position.
        QCOMPARE(rows[0].get(), (*all)[1].get());
        QCOMPARE(rows[1].get(), (*all)[0].get());
    }

    void countries_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // The list starts with "All Countries" at id 0. It then holds the countries of Radio
        // records that pass the category, country and search filters, sorted ignoring case, so
        // "norway" sits between Denmark and Sweden. Finland belongs only to a TV record and never
        // appears.
        QTest::newRow("all") << 0 << QString() << QString()
                             << QStringList{"All Countries", "Denmark", "norway", "Sweden"};
        QTest::newRow("country selected") << 0 << "Sweden" << QString() << QStringList{"All Countries", "Sweden"};
        // "rock" matches the names of entries 1 and 3 ignoring case, while "SWED" matches a
        // country text.
        QTest::newRow("search text") << 0 << QString() << "rock" << QStringList{"All Countries", "Denmark", "norway"};
        QTest::newRow("search matches a country") << 0 << QString() << "SWED" << QStringList{"All Countries", "Sweden"};
        QTest::newRow("category") << 2 << QString() << QString() << QStringList{"All Countries", "Sweden"};
    }
    void countries()
    {
        QFETCH(int, category);
        QFETCH(QString, country);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        StreamsManager manager;
        load(manager, {entry(1, "Rock One", "Radio", "Music", "norway"), entry(2, "Talk", "Radio", "Talk", "Sweden"),
                       entry(3, "rock two", "Radio", "Music", "Denmark"), entry(4, "Other", "TV", "Music", "Finland")});
        StreamsView radio(&manager, StreamsView::FILTER_RADIO);
        // The "category" row passes 2 as a raw id, so the test first checks that 2 is the id given
        // to "Talk".
        const auto categories = manager.getCategories();
        const auto talk = std::find_if(categories.begin(), categories.end(),
                                       [](const StreamFilterPtr &f) { return f->getText() == "Talk"; });
        QVERIFY(talk != categories.end());
        QCOMPARE((*talk)->getId(), 2);
        radio.selectCategory(category);
        // A country id is taken from a loaded record with that country text rather than assumed.
        if (!country.isNull()) {
            const auto all = manager.getAllStreams();
            const auto it = std::find_if(all->begin(), all->end(),
                                         [&](const StreamInfoPtr &s) { return s->getCountry() == country; });
            QVERIFY(it != all->end());
            radio.selectCountry((*it)->getCountryId());
        }
        radio.searchForString(search);
        const auto entries = radio.getCountries();
        QCOMPARE(texts(entries), expected);
        QCOMPARE(entries.front()->getId(), 0);
    }

    void languages()
    {
        StreamsManager manager;
        auto a = entry(1, "a", "Radio");
        a.language = "English";
        auto b = entry(2, "b", "Radio");
        b.language = "danish";
        load(manager, {a, b, entry(3, "c", "TV")});
        StreamsView radio(&manager, StreamsView::FILTER_RADIO);
        // The first entry is fixed, and the rest are Radio languages sorted ignoring case. The TV
        // record's Norwegian is left out.
        QCOMPARE(texts(radio.getLanguages()), (QStringList{QStringLiteral("Alle språk"), "danish", "English"}));
    }

    void categories()
    {
        StreamsManager manager;
        load(manager, {entry(1, "Rock One", "Radio", "Music", "Norway"), entry(2, "Talk", "Radio", "talk", "Sweden"),
                       entry(3, "Film", "TV", "Films", "Norway"), entry(4, "Fake", "Radio", "Alle kategorier", "Norway"),
                       entry(5, "again", "Radio", "Music", "Norway")});
        StreamsView radio(&manager, StreamsView::FILTER_RADIO);
        // Neither the chosen category, the country nor the search text apply.
        radio.selectCategory(12345);
        radio.selectCountry(999);
        radio.searchForString("nothing matches this");
        // The filters apply to the rows, which come out empty.
        QVERIFY(radio.getActiveStreams().empty());
        const auto entries = radio.getCategories();
        // Music appears once for two records, and Films belongs only to a TV record. The record
        // whose category text equals the first entry's text does not add a second entry.
        QCOMPARE(texts(entries), (QStringList{"Alle kategorier", "Music", "talk"}));
        QCOMPARE(entries.front()->getId(), 0);
        StreamsView all(&manager, StreamsView::FILTER_ALL);
        // The unfiltered view also lists Films.
        QCOMPARE(texts(all.getCategories()), (QStringList{"Alle kategorier", "Films", "Music", "talk"}));
    }

    void flipWithoutRebuild()
    {
        StreamsManager manager;
        load(manager, {entry(3, "c"), entry(1, "a"), entry(2, "b")});
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        tv.selectSorter(StreamsView::SORT_NAME, true);
        const auto first = tv.getActiveStreams();
        QCOMPARE(ids(first), (QList<int>{1, 2, 3}));
        // A new catalogue is not noticed until the rows are marked for
        // rebuilding: the flips show the rows already built.
        load(manager, {entry(9, "z")});
        // Only the direction changes, so the same records come back in reverse order.
        tv.selectSorter(StreamsView::SORT_NAME, false);
        auto flipped = tv.getActiveStreams();
        QCOMPARE(ids(flipped), (QList<int>{3, 2, 1}));
        std::reverse(flipped.begin(), flipped.end());
        QVERIFY(samePointers(flipped, first));
        tv.selectSorter(StreamsView::SORT_NAME, true);
        QVERIFY(samePointers(tv.getActiveStreams(), first));
        // Selecting a category, even the unchanged 0, makes the view rebuild from the manager's
        // current list, which now holds only entry 9.
        tv.selectCategory(0);
        QCOMPARE(ids(tv.getActiveStreams()), (QList<int>{9}));
    }

    void everyColumn_data()
    {
        QTest::addColumn<int>("sorter");
        QTest::addColumn<bool>("ascending");
        // NUM_SORTERS + 2 passes. The last two map to 42 and -1, so out-of-range column numbers
        // are covered in both directions as well.
        for (int sorter = 0; sorter < StreamsView::NUM_SORTERS + 2; ++sorter) {
            const int number = sorter < StreamsView::NUM_SORTERS ? sorter : (sorter == StreamsView::NUM_SORTERS ? 42 : -1);
            QTest::addRow("column %d ascending", number) << number << true;
            QTest::addRow("column %d descending", number) << number << false;
        }
    }
    void everyColumn()
    {
        QFETCH(int, sorter);
        QFETCH(bool, ascending);
        // Mixed case, shared long prefixes, non-Latin letters, characters
        // outside the BMP, equal values and repeated identifiers.
        const QStringList fragments{"radio ", "Radio ", "RADIO", "Ärlig ", "ärlig", "Σίγμα", "σΊΓΜΑ", "ß", "SS", "ss",
                                    "\U0001F3B5 ", "\U00010400", "\U00010428", "x", "X", "", "Jazz FM Oslo Long Name "};
        // The seed depends on the column, so each row is reproducible but draws different data.
        QRandomGenerator random(sorter + 100);
        std::vector<CatalogueEntry> entries;
        for (int i = 0; i < 600; ++i) {
            QString name;
            // Zero to three fragments. A name that is empty or only spaces becomes "n".
            const int parts = random.bounded(4);
            for (int p = 0; p < parts; ++p)
                name += fragments[random.bounded(int(fragments.size()))];
            // Ids fall in -200..199, so 600 entries repeat ids. Bitrates are -3000..3000 in steps
            // of 1000, negatives included.
            const int id = random.bounded(400) - 200;
            auto e = entry(id, name.trimmed().isEmpty() ? QStringLiteral("n") : name, random.bounded(2) ? "TV" : "Radio",
                           fragments[random.bounded(int(fragments.size()))].trimmed() + "c",
                           fragments[random.bounded(int(fragments.size()))].trimmed() + "k", random.bounded(2) == 0,
                           int(random.bounded(7)) * 1000 - 3000);
            e.language = fragments[random.bounded(int(fragments.size()))].trimmed() + "l";
            entries.push_back(e);
        }
        StreamsManager manager;
        load(manager, entries);
        // The order index on its own: the whole list, ascending.
        {
            const auto list = manager.getAllStreams();
            StreamOrderIndex index(list);
            // The index's ascending order over the whole list must match the reference before any
            // view uses it.
            QVERIFY(samePointers(atPositions(*list, index.order(sorter)), reference(*list, sorter, true)));
        }
        StreamsView all(&manager, StreamsView::FILTER_ALL);
        StreamsView radio(&manager, StreamsView::FILTER_RADIO);
        for (StreamsView *view : {&all, &radio}) {
            view->selectSorter(sorter, ascending);
            // The view reports the column number as given, even 42 or -1.
            QCOMPARE(view->getSelectedSorter(), sorter);
            std::vector<StreamInfoPtr> matching;
            // The expected rows are the records the view's type keeps, with no category, country
            // or search applied.
            for (const auto &s : *manager.getAllStreams())
                if (s->matchQueryCountry(view->getSelectedType(), 0, 0, QString()))
                    matching.push_back(s);
            QVERIFY(samePointers(view->getActiveStreams(), reference(matching, sorter, ascending)));
            // The other direction, then back.
            view->selectSorter(sorter, !ascending);
            QVERIFY(samePointers(view->getActiveStreams(), reference(matching, sorter, !ascending)));
            view->selectSorter(sorter, ascending);
            QVERIFY(samePointers(view->getActiveStreams(), reference(matching, sorter, ascending)));
        }
    }

    void foldingOfEveryLetter()
    {
        // Names of every kind of letter the documents can carry, with their
        // case partners: the view's name order is the comparator's.
        std::vector<CatalogueEntry> entries;
        int id = 0;
        // Steps by 1 up to 0x600 and by 7 after that, up to 0x30000. Surrogate code points and the
        // Unicode noncharacters are skipped, and every other step adds the letter in its own,
        // upper and lower forms.
        for (char32_t c = 0x21; c < 0x30000; c += (c < 0x600 ? 1 : 7)) {
            if ((c >= 0xD800 && c < 0xE000) || c == 0xFFFE || c == 0xFFFF || (c >= 0xFDD0 && c <= 0xFDEF))
                continue;
            const QString letter = QString::fromUcs4(&c, 1);
            for (const QString &form : {letter, letter.toUpper(), letter.toLower()})
                entries.push_back(entry(++id, form + QStringLiteral("x"), "TV"));
        }
        StreamsManager manager;
        load(manager, entries);
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        const auto rows = tv.getActiveStreams();
        // No TV record is lost: each generated entry appears exactly once.
        QCOMPARE(rows.size(), entries.size());
        QVERIFY(samePointers(rows, reference(*manager.getAllStreams(), StreamsView::SORT_NAME, true)));
    }

    void searchSequence()
    {
        StreamsManager manager;
        // Entry 5 is Radio and must never appear. The rest are TV and include names that differ
        // only by ß and "ss".
        std::vector<CatalogueEntry> entries{entry(1, "Radio Rock"), entry(2, "radar", "TV", "Weather"),
                                            entry(3, "Straße FM", "TV", "Music", "Deutschland"),
                                            entry(4, "Strasse", "TV", "News", "Austria"), entry(5, "Rad", "Radio")};
        load(manager, entries);
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        // Searches narrow letter by letter, then widen ("ad", empty, null). The reused view must
        // always agree with a fresh one and with the reference.
        const QStringList searches{"r", "ra", "rad", "radi", "ad", "", "s", "ss", "ß", "STRASSE", "st", QString(), "ROCK"};
        for (const QString &q : searches) {
            tv.searchForString(q);
            StreamsView fresh(&manager, StreamsView::FILTER_TV);
            fresh.searchForString(q);
            std::vector<StreamInfoPtr> expected;
            for (const auto &s : *manager.getAllStreams())
                if (s->matchQueryCountry("TV", 0, 0, q))
                    expected.push_back(s);
            expected = reference(expected, StreamsView::SORT_NAME, true);
            QVERIFY2(samePointers(tv.getActiveStreams(), expected), qPrintable(q));
            QVERIFY2(samePointers(fresh.getActiveStreams(), expected), qPrintable(q));
        }
    }

    void searchBeyondLatin1()
    {
        // Names whose capitals lie beyond Latin-1 (ÿ and µ have theirs
        // there too), outside the BMP, or fold to more letters (ß), searched
        // with Latin-1 and other texts: the rows are those the records'
        // own test keeps.
        std::vector<CatalogueEntry> entries{
            entry(1, "Σίγμα Radio"), entry(2, "ÿes FM"), entry(3, "µ Jazz"), entry(4, "plain radio"),
            entry(5, "\U0001F3B5 Music"), entry(6, "中文 Radio"), entry(7, "Straße"), entry(8, "Ÿ µ mixed"),
            entry(9, "Ærlig Σ")};
        StreamsManager manager;
        load(manager, entries);
        const QStringList searches{"radio", "σίγμα", "ΣΊΓΜΑ", "ÿ", "Ÿ", "µ", "μ", "\U0001F3B5", "中", "SS",
                                   "ß", "e", "x", "ærlig σ", "m"};
        for (const QString &q : searches) {
            StreamsView tv(&manager, StreamsView::FILTER_TV);
            tv.searchForString(q);
            std::vector<StreamInfoPtr> expected;
            for (const auto &s : *manager.getAllStreams())
                if (s->matchQueryCountry("TV", 0, 0, q))
                    expected.push_back(s);
            // Every search except "x" must find at least one row.
            QVERIFY2(!expected.empty() || q == "x", qPrintable(q));
            QVERIFY2(samePointers(tv.getActiveStreams(), reference(expected, StreamsView::SORT_NAME, true)),
                     qPrintable(q));
        }
        const auto list = manager.getAllStreams();
        StreamOrderIndex index(list);
        const StreamOrderIndex::Texts &t = index.texts();
        for (std::size_t i = 0; i < list->size(); ++i)
            QCOMPARE(t.name(std::uint32_t(i)).toString(), (*list)[i]->getName().toUpper());
    }

    void prepared()
    {
        // Views built before the load: the load publishes the new list with
        // its order index, prepared, and every view of the list uses it.
        StreamsManager manager;
        StreamsView all(&manager, StreamsView::FILTER_ALL);
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        load(manager, {entry(3, "c", "Radio"), entry(1, "B"), entry(2, "a")});
        const StreamsManager::Snapshot snapshot = manager.snapshot();
        // The snapshot's order index belongs to the same list as its streams.
        QVERIFY(snapshot.order);
        QCOMPARE(snapshot.order->list.get(), snapshot.streams.get());
        // Name order ignores case: a (2), B (1), c (3). The TV view leaves out the Radio record.
        QCOMPARE(ids(all.getActiveStreams()), (QList<int>{2, 1, 3}));
        QCOMPARE(ids(tv.getActiveStreams()), (QList<int>{2, 1}));
        all.selectSorter(StreamsView::SORT_CATEGORY, false);
        all.searchForString("b");
        // Category descending with the search "b" leaves only record 1.
        QCOMPARE(ids(all.getActiveStreams()), (QList<int>{1}));
        // An emptied catalogue comes with an index of its own.
        manager.flushCache();
        const StreamsManager::Snapshot flushed = manager.snapshot();
        QVERIFY(flushed.order);
        QCOMPARE(flushed.order->list.get(), flushed.streams.get());
        // Selecting a category makes the view rebuild, and an empty catalogue gives no rows.
        all.selectCategory(0);
        QVERIFY(all.getActiveStreams().empty());
    }

    void orderIndexAlone()
    {
        // An index of a list that no manager published, asked from several
        // threads at once while its own thread prepares it: every column's
        // order is the comparator's, and the fields and search texts are the
        // records'.
        StreamList list;
        const QStringList names{"b", "A", "a", "\u00C4rlig", "\u00E4rlig", "", "zz", "Z"};
        for (int i = 0; i < 400; ++i) {
            auto s = std::make_shared<StreamInfo>();
            // Ids fall in -50..50 and repeat across the 400 records.
            s->setId((i * 37) % 101 - 50);
            s->setName(names[i % names.size()] + QString::number(i % 3));
            s->setCategory(names[(i / 3) % names.size()]);
            s->setCountry(names[(i / 5) % names.size()]);
            s->setLanguage(names[(i / 7) % names.size()]);
            s->setFormat(i % 2 ? QStringLiteral("WMP") : QStringLiteral("wmp"));
            s->setBitrate((i % 9) * 100);
            s->setLive(i % 4 == 0);
            // One record in six keeps an unset type.
            if (i % 6)
                s->setType(i % 2 ? QStringLiteral("TV") : QStringLiteral("Radio"));
            list.push_back(s);
        }
        // The index works over a const shared copy. The local list stays for the reference sorts.
        const auto shared = std::make_shared<const StreamList>(list);
        StreamOrderIndex index(shared);
        index.prepareInBackground();
        index.prepareInBackground(); // a second call starts nothing more
        std::atomic<int> wrong{0};
        std::vector<std::thread> askers;
        for (int t = 0; t < 3; ++t) {
            // The three threads start at different columns (thread t starts at 3t mod
            // NUM_SORTERS), so different orders are requested at the same moment.
            askers.emplace_back([&, t] {
                for (int k = 0; k < StreamsView::NUM_SORTERS; ++k) {
                    const int column = (k + 3 * t) % StreamsView::NUM_SORTERS;
                    if (!samePointers(atPositions(*shared, index.order(column)), reference(list, column, true)))
                        ++wrong;
                }
            });
        }
        for (auto &asker : askers)
            asker.join();
        QCOMPARE(wrong.load(), 0);
        // Column -1 yields the id order.
        QVERIFY(samePointers(atPositions(*shared, index.order(-1)), reference(list, StreamsView::SORT_ID, true)));
        const StreamOrderIndex::Fields &f = index.fields();
        const StreamOrderIndex::Texts &t = index.texts();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const StreamInfo &s = *list[i];
            QCOMPARE(f.id[i], s.getId());
            QCOMPARE(f.category[i], s.getCategoryId());
            QCOMPARE(f.country[i], s.getCountryId());
            // Types are stored as an index into a table of distinct texts. Category and country
            // search texts are stored the same way, but upper-cased.
            QCOMPARE(f.typeTexts[f.type[i]], s.getType());
            QCOMPARE(t.name(std::uint32_t(i)).toString(), s.getName().toUpper());
            QCOMPARE(t.categoryTexts[t.category[i]], s.getCategory().toUpper());
            QCOMPARE(t.countryTexts[t.country[i]], s.getCountry().toUpper());
        }
    }

    // A preparation whose stop is requested (the window closing) leaves
    // what it had not finished to whoever asks: the orders asked for then,
    // on other threads, are the comparator's all the same.
    void stoppedPreparation_data()
    {
        // The stop is either requested before the preparing thread is created or just after it.
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("stopped before it starts") << true;
        QTest::newRow("stopped while it runs") << false;
    }
    void stoppedPreparation()
    {
        QFETCH(bool, beforeStart);
        StreamList list;
        const QStringList names{"b", "A", "a", "\u00C4rlig", "\u00E4rlig", "", "zz", "Z"};
        for (int i = 0; i < 10000; ++i) {
            auto s = std::make_shared<StreamInfo>();
            // 10007 is prime and 7919 is not a multiple of it, so the ids are distinct for all
            // 10000 records.
            s->setId((i * 7919) % 10007);
            s->setName(names[i % names.size()] + QString::number(i % 1000));
            s->setCategory(names[(i / 3) % names.size()]);
            s->setCountry(names[(i / 5) % names.size()]);
            s->setBitrate((i % 9) * 100);
            list.push_back(s);
        }
        const auto shared = std::make_shared<const StreamList>(list);
        StreamOrderIndex index(shared);
        std::stop_source stop;
        if (beforeStart)
            stop.request_stop();
        // The token is copied into the thread, which runs prepareAll on its own.
        std::thread preparing([&index, token = stop.get_token()] { index.prepareAll(token); });
        if (!beforeStart)
            stop.request_stop();
        int wrong = 0;
        // These orders are asked for on this thread while preparation runs or after it has
        // stopped.
        for (int column : {StreamsView::SORT_NAME, StreamsView::SORT_COUNTRY, StreamsView::SORT_BITRATE})
            if (!samePointers(atPositions(*shared, index.order(column)), reference(list, column, true)))
                ++wrong;
        // The join comes before the checks, so the preparing thread has ended by then.
        preparing.join();
        QCOMPARE(wrong, 0);
        // Search texts are still available after a stopped preparation.
        QCOMPARE(index.texts().name(5).toString(), list[5]->getName().toUpper());
    }

    void loadWhileReading()
    {
        // A worker thread reloads two catalogues in turn while this thread
        // searches, sorts and switches like the window does: every answer is
        // the complete rows of one of the two catalogues.
        const std::vector<CatalogueEntry> first{entry(1, "Rock A"), entry(2, "Pop B", "Radio"), entry(3, "Rock C")};
        const std::vector<CatalogueEntry> second{entry(10, "Rock X"), entry(11, "Rock Y"), entry(12, "Jazz Z"),
                                                 entry(13, "Rock W")};
        // Writes a catalogue document to a named file in the working directory, in the same form
        // load uses.
        auto write = [&](const std::vector<CatalogueEntry> &entries, const QString &name) {
            QFile file(QDir(m_dir.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            RefService::CatalogueInfo info;
            info.withInfo = false;
            file.write(RefService::gzipCompress(RefService::catalogueDocument(entries, info)));
        };
        write(first, "first.dat");
        write(second, "second.dat");
        StreamsManager manager;
        // Removes any data.dat left by earlier tests, because QFile::copy does not overwrite.
        QFile::remove("data.dat");
        QVERIFY(QFile::copy("first.dat", "data.dat"));
        Options::setCacheRevision(7);
        QVERIFY(manager.fetchStreams());
        StreamsView tv(&manager, StreamsView::FILTER_TV);
        std::atomic<bool> done{false};
        std::atomic<int> failures{0};
        std::thread worker([&] {
            for (int i = 0; i < 30; ++i) {
                // The cache file is read at each load; switching it between
                // loads is safe, nothing reads it in between.
                QFile::remove("data.dat");
                QFile::copy(i % 2 ? "first.dat" : "second.dat", "data.dat");
                try {
                    manager.fetchStreams();
                } catch (...) {
                    // Any exception from a load counts as a failure; none is expected.
                    ++failures;
                }
            }
            done = true;
        });
        // With "rock", the first catalogue gives 1 and 3 (entry 2 is Radio), and the second gives
        // W, X, Y (13, 10, 11). Without a search, the second catalogue adds Jazz Z (12) first.
        const QList<QList<int>> rock{{1, 3}, {13, 10, 11}};
        const QList<QList<int>> everything{{1, 3}, {12, 13, 10, 11}};
        int rounds = 0;
        bool good = true;
        // The loop runs at least 50 rounds, even if the worker finishes first.
        while (!done || rounds < 50) {
            ++rounds;
            tv.selectCategory(0);
            tv.selectCountry(0);
            tv.searchForString(rounds % 2 ? QStringLiteral("rock") : QString());
            tv.selectSorter(StreamsView::SORT_NAME, true);
            const QList<int> rows = ids(tv.getActiveStreams());
            const auto &allowed = rounds % 2 ? rock : everything;
            // A mix of the two catalogues, or a partial list, fails the test.
            if (!allowed.contains(rows)) {
                qWarning() << "rows" << rows;
                good = false;
            }
            // These calls only need to return while loads run, so their results are not checked.
            tv.getCountries();
            tv.getCategories();
        }
        worker.join();
        QVERIFY(good);
        QCOMPARE(failures.load(), 0);
    }

    void comparator_data()
    {
        QTest::addColumn<int>("sorter");
        QTest::addColumn<QString>("textA");
        QTest::addColumn<QString>("textB");
        QTest::addColumn<int>("numberA");
        QTest::addColumn<int>("numberB");
        QTest::addColumn<int>("expected");
        // Columns: the column number, the texts for a and b (used for name, category, language,
        // country and format, left unset when null), their bitrates, and the expected sign of
        // compare(a, b).
        QTest::newRow("unset equals empty, id decides") << 2 << QString() << "" << 0 << 0 << -1;
        QTest::newRow("unset before text") << 3 << QString() << "a" << 0 << 0 << -1;
        QTest::newRow("prefix first") << 0 << "Rock"
                                      << "rock fm" << 0 << 0 << -1;
        QTest::newRow("case ignored, id decides") << 5 << "WMP"
                                                  << "wmp" << 0 << 0 << -1;
        // INT_MIN against INT_MAX must give -1 and the reverse must give 1, so the bitrates are
        // not compared by subtracting.
        QTest::newRow("extreme bit rates") << 4 << ""
                                           << "" << INT_MIN << INT_MAX << -1;
        QTest::newRow("extreme bit rates reversed") << 4 << ""
                                                    << "" << INT_MAX << INT_MIN << 1;
        // Bitrates 5 and 1 do not decide column 6, so the smaller id of a decides.
        QTest::newRow("rating always equal") << 6 << ""
                                             << "" << 5 << 1 << -1;
        // Column 9 ignores the names, so a comes first by id although "b" > "a".
        QTest::newRow("id only ignores name") << 9 << "b"
                                              << "a" << 0 << 0 << -1;
    }
    void comparator()
    {
        QFETCH(int, sorter);
        QFETCH(QString, textA);
        QFETCH(QString, textB);
        QFETCH(int, numberA);
        QFETCH(int, numberB);
        QFETCH(int, expected);
        // a has the smaller identifier.
        auto make = [&](int id, const QString &text, int number) {
            auto s = std::make_shared<StreamInfo>();
            s->setId(id);
            if (!text.isNull()) {
                s->setName(text);
                s->setCategory(text);
                s->setLanguage(text);
                s->setCountry(text);
                s->setFormat(text);
            }
            s->setBitrate(number);
            return s;
        };
        // a's id of -5 is below b's INT_MAX, so a tie on the column resolves to -1.
        const auto a = make(-5, textA, numberA);
        const auto b = make(INT_MAX, textB, numberB);
        // Named with an underscore so it does not clash with the fetched column number.
        const StreamsView::StreamInfoSorter sorter_(sorter);
        QCOMPARE(sorter_.compare(*a, *b), expected);
        // Swapping the arguments must flip the sign, and a record compared with itself gives 0.
        QCOMPARE(sorter_.compare(*b, *a), -expected);
        QCOMPARE(sorter_.compare(*a, *a), 0);
    }
};

// Generates main for this test class without a GUI application. The moc include is needed because
// the class is declared here.
QTEST_GUILESS_MAIN(TestViews)
#include "tst_views.moc"
