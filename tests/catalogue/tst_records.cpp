/*
 * Unit tests for the catalogue record types: stream records, pay-per-view records, selector
 * entries and the catalogue exception. The helper in the anonymous namespace builds a shared
 * record and sets a text field only when its argument is non-null, so rows can tell an unset field
 * from an empty one. Each data-driven slot pairs a _data table with a body that fetches the
 * columns by name, and QtTest runs the body once per row. The tests cover matching by type,
 * category, country and search text, case folding beyond ASCII, exact round trips of texts, time
 * formatting, selector ordering and exception message lookup.
 */
#include "catalogue/LangMsg.h"
#include "catalogue/StreamInfo.h"
#include "catalogue/TulException.h"

#include <QtTest>
#include <algorithm>

namespace {
// Id and name are always set. A null type, category, country or language leaves that field at its
// default, while an empty but non-null string is stored.
StreamInfoPtr record(int id, const QString &name, const QString &type, const QString &category = QString(),
                     const QString &country = QString(), const QString &language = QString())
{
    auto s = std::make_shared<StreamInfo>();
    s->setId(id);
    s->setName(name);
    if (!type.isNull())
        s->setType(type);
    if (!category.isNull())
        s->setCategory(category);
    if (!country.isNull())
        s->setCountry(country);
    if (!language.isNull())
        s->setLanguage(language);
    return s;
}
} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    // A default record has id 0, null name and url, rating 0 and all three flags false. A default
    // pay-per-view record reports no time left, and its formatted time equals the zero text.
    void defaults()
    {
        StreamInfo s;
        QCOMPARE(s.getId(), 0);
        QVERIFY(s.getName().isNull());
        QVERIFY(s.getUrl().isNull());
        QCOMPARE(s.getRating(), 0);
        QVERIFY(!s.getLive() && !s.getAdult() && !s.getTopStream());
        PPVStreamInfo p;
        QCOMPARE(p.getTimeLeftInt(), 0);
        QCOMPARE(p.getTimeLeft(), p.getZeroTimeLeft());
    }

    void matchQueryCountry_data()
    {
        // Columns: the record's type, category id and country id, then the query's type, category
        // id, country id and search text, and the expected answer.
        QTest::addColumn<QString>("recType");
        QTest::addColumn<int>("recCategory");
        QTest::addColumn<int>("recCountry");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("categoryId");
        QTest::addColumn<int>("countryId");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("expected");
        // Only the upper-case "ALL" matches any type, even an unset one. Any other type is
        // compared ignoring case, so "all" is treated as a type name. A query category or country
        // of 0 matches any record, and a nonzero one must equal the record's id.
        QTest::newRow("ALL matches any") << "Radio" << 1 << 1 << "ALL" << 0 << 0 << QString() << true;
        QTest::newRow("type ignores case") << "TV" << 1 << 1 << "tv" << 0 << 0 << QString() << true;
        QTest::newRow("lower all is a type") << "Radio" << 1 << 1 << "all" << 0 << 0 << QString() << false;
        QTest::newRow("unset type only ALL") << QString() << 1 << 1 << "Radio" << 0 << 0 << QString() << false;
        QTest::newRow("unset type with ALL") << QString() << 1 << 1 << "ALL" << 0 << 0 << QString() << true;
        QTest::newRow("category 3 hit") << "Radio" << 3 << 1 << "Radio" << 3 << 0 << "" << true;
        QTest::newRow("category 3 miss") << "Radio" << 2 << 1 << "Radio" << 3 << 0 << "" << false;
        QTest::newRow("country miss") << "Radio" << 3 << 4 << "Radio" << 0 << 5 << "" << false;
        QTest::newRow("country hit") << "Radio" << 3 << 5 << "Radio" << 0 << 5 << "" << true;
    }
    void matchQueryCountry()
    {
        QFETCH(QString, recType);
        QFETCH(int, recCategory);
        QFETCH(int, recCountry);
        QFETCH(QString, type);
        QFETCH(int, categoryId);
        QFETCH(int, countryId);
        QFETCH(QString, query);
        QFETCH(bool, expected);
        auto s = record(1, QStringLiteral("Name"), recType);
        // The middle id is held at 1 in every row, so only the category and country ids vary.
        s->setIndexIds(recCategory, 1, recCountry);
        QCOMPARE(s->matchQueryCountry(type, categoryId, countryId, query), expected);
    }

    // The search "rock" under type ALL is found in the name (ignoring case), in the category and
    // in the country text. A match only in the language does not count.
    void searchFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("expected");
        QTest::newRow("name capitals") << "ROCK FM"
                                       << "Pop"
                                       << "Norway"
                                       << "Norwegian" << true;
        QTest::newRow("category initial") << "Station"
                                          << "Rock"
                                          << "Norway"
                                          << "Norwegian" << true;
        QTest::newRow("country text") << "Station"
                                      << "Pop"
                                      << "Rockland"
                                      << "Norwegian" << true;
        QTest::newRow("language only") << "Station"
                                       << "Pop"
                                       << "Norway"
                                       << "Rockish" << false;
    }
    void searchFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, country);
        QFETCH(QString, language);
        QFETCH(bool, expected);
        auto s = record(1, name, QStringLiteral("Radio"), category, country, language);
        QCOMPARE(s->matchQueryCountry(QStringLiteral("ALL"), 0, 0, QStringLiteral("rock")), expected);
    }

    void unicodeCase()
    {
        // A Norwegian catalogue: æ, ø, å match their capitals.
        auto s = record(1, QStringLiteral("Blåbær Radio"), QStringLiteral("Radio"), QStringLiteral("Økonomi"));
        // Upper-case Å and Æ in the query find the lower-case name, so case folding is not limited
        // to ASCII.
        QVERIFY(s->matchQuery(QStringLiteral("BLÅBÆR")));
        // The search text also reaches the category, here through the lower-case ø.
        QVERIFY(s->matchQueryCountry(QStringLiteral("ALL"), 0, 0, QStringLiteral("økono")));
        auto t = record(2, QStringLiteral("ÆRLIG"), QStringLiteral("Radio"));
        auto u = record(3, QStringLiteral("ærlig"), QStringLiteral("Radio"));
        // The ids differ (2 and 3), yet compareTo gives 0 for names that differ only in case, so
        // it does not break ties on id.
        QCOMPARE(t->compareTo(*u), 0);
    }

    void textsKeptExactly_data()
    {
        // The rows cover null, empty, ASCII, Latin-1, BMP text beyond Latin-1, a surrogate pair,
        // an unpaired high surrogate and an embedded NUL.
        QTest::addColumn<QString>("text");
        QTest::newRow("unset") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("ASCII") << QStringLiteral("http://media.example.net:8080/live/stream.asx");
        QTest::newRow("Latin-1") << QStringLiteral("http://blåbær.example.net/ÆØÅ\u00FF");
        QTest::newRow("beyond Latin-1") << QStringLiteral("http://example.net/\u0100\u4E2D");
        QTest::newRow("outside the BMP") << QStringLiteral("mms://example.net/\U0001F3B5");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x");
        QTest::newRow("NUL inside") << QString(QChar(0)) + QStringLiteral("y");
    }
    void textsKeptExactly()
    {
        // Whatever a text is, a record gives it back unchanged.
        QFETCH(QString, text);
        StreamInfo s;
        s.setUrl(text);
        s.setName(text);
        // QString equality treats null and empty as equal, so null-ness is compared on its own
        // next to each value check.
        QCOMPARE(s.getUrl().isNull(), text.isNull());
        QCOMPARE(s.getUrl(), text);
        QCOMPARE(s.getName().isNull(), text.isNull());
        QCOMPARE(s.getName(), text);
        // Name and Url set one after the other, in either order, or at once.
        const QString other = QStringLiteral("Ü\u4E2D other");
        // Replacing the name must leave the url untouched, and the same holds the other way.
        // setNameAndUrl must then give each field its own argument, also when both arguments are
        // the same text.
        s.setName(other);
        QCOMPARE(s.getUrl(), text);
        QCOMPARE(s.getUrl().isNull(), text.isNull());
        s.setUrl(other);
        s.setName(text);
        QCOMPARE(s.getName(), text);
        QCOMPARE(s.getName().isNull(), text.isNull());
        QCOMPARE(s.getUrl(), other);
        s.setNameAndUrl(other, text);
        QCOMPARE(s.getName(), other);
        QCOMPARE(s.getUrl(), text);
        QCOMPARE(s.getUrl().isNull(), text.isNull());
        s.setNameAndUrl(text, text);
        QCOMPARE(s.getName(), text);
        QCOMPARE(s.getUrl(), text);
        QCOMPARE(s.getName().isNull(), text.isNull());
        QCOMPARE(s.getUrl().isNull(), text.isNull());
        s.setFormat(text);
        s.setHomepageUrl(text);
        QCOMPARE(s.getFormat().isNull(), text.isNull());
        QCOMPARE(s.getFormat(), text);
        QCOMPARE(s.getHomepageUrl().isNull(), text.isNull());
        QCOMPARE(s.getHomepageUrl(), text);
    }

    void formatAndHomepage()
    {
        StreamInfo s;
        QVERIFY(s.getFormat().isNull() && s.getHomepageUrl().isNull());
        // Format runs through upper and lower case, null, empty and a repeated value. Each is
        // returned as set, and the homepage stays null throughout.
        for (const QString &format : {QStringLiteral("WMP"), QStringLiteral("wmp"), QStringLiteral("RM"), QString(),
                                      QStringLiteral(""), QStringLiteral("WMP")}) {
            s.setFormat(format);
            QCOMPARE(s.getFormat().isNull(), format.isNull());
            QCOMPARE(s.getFormat(), format);
            QVERIFY(s.getHomepageUrl().isNull());
        }
        // Later format changes keep the homepage, and setting a null homepage makes it null again.
        s.setHomepageUrl(QStringLiteral("http://example.net/"));
        s.setFormat(QStringLiteral("QT"));
        s.setFormat(QStringLiteral("WMP"));
        QCOMPARE(s.getFormat(), QStringLiteral("WMP"));
        QCOMPARE(s.getHomepageUrl(), QStringLiteral("http://example.net/"));
        s.setHomepageUrl(QString());
        QVERIFY(s.getHomepageUrl().isNull());
    }

    void matchQuery()
    {
        // A null or empty query matches. "jazz" finds the name ignoring case, but matchQuery does
        // not look at the category "Blues".
        auto s = record(1, QStringLiteral("Jazz Radio"), QStringLiteral("Radio"), QStringLiteral("Blues"));
        QVERIFY(s->matchQuery(QString()));
        QVERIFY(s->matchQuery(QStringLiteral("")));
        QVERIFY(s->matchQuery(QStringLiteral("jazz")));
        QVERIFY(!s->matchQuery(QStringLiteral("blues")));
    }

    void timeTexts_data()
    {
        // Time left shows whole days and then HH:MM:SS of the remainder, while length shows only
        // the remainder. For example, 93784 = 86400 + 7200 + 180 + 4 gives "1--02:03:04" and
        // "02:03:04", and 86400 gives a length of "00:00:00".
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<QString>("length");
        QTest::newRow("0") << 0 << "Dager: 0--00:00:00"
                           << "00:00:00";
        QTest::newRow("59") << 59 << "Dager: 0--00:00:59"
                            << "00:00:59";
        QTest::newRow("3599") << 3599 << "Dager: 0--00:59:59"
                              << "00:59:59";
        QTest::newRow("3600") << 3600 << "Dager: 0--01:00:00"
                              << "01:00:00";
        QTest::newRow("5400") << 5400 << "Dager: 0--01:30:00"
                              << "01:30:00";
        QTest::newRow("86400") << 86400 << "Dager: 1--00:00:00"
                               << "00:00:00";
        QTest::newRow("90000") << 90000 << "Dager: 1--01:00:00"
                               << "01:00:00";
        QTest::newRow("93784") << 93784 << "Dager: 1--02:03:04"
                               << "02:03:04";
    }
    void timeTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, timeLeft);
        QFETCH(QString, length);
        PPVStreamInfo p;
        p.setTimeLeft(seconds);
        p.setLength(seconds);
        QCOMPARE(p.getTimeLeft(), timeLeft);
        QCOMPARE(p.getLength(), length);
        // Only zero seconds yields the zero time-left text.
        QCOMPARE(p.getTimeLeft() == p.getZeroTimeLeft(), seconds == 0);
    }

    void negativeTimeLeftIsNone()
    {
        PPVStreamInfo p;
        // A negative time left is stored as 0.
        p.setTimeLeft(-5);
        QCOMPARE(p.getTimeLeftInt(), 0);
        QCOMPARE(p.getTimeLeft(), p.getZeroTimeLeft());
    }

    void selectorOrder()
    {
        std::vector<StreamFilterPtr> entries{std::make_shared<StreamFilter>(2, QStringLiteral("radio")),
                                             std::make_shared<StreamFilter>(0, QStringLiteral("All categories")),
                                             std::make_shared<StreamFilter>(1, QStringLiteral("News"))};
        // Id 0 comes first, and the other entries follow ordered by text.
        sortSelectorEntries(entries);
        QCOMPARE(entries[0]->getId(), 0);
        QCOMPARE(entries[1]->getId(), 1);
        QCOMPARE(entries[2]->getId(), 2);

        StreamFilter abc(5, QStringLiteral("abc")), abd(4, QStringLiteral("ABD"));
        // "abc" sorts before "ABD" even though its id is larger (5 against 4). The order follows
        // the text with case ignored, because a case-sensitive comparison would put 'A' first.
        // selectorLess agrees with compareTo here.
        QVERIFY(abc.compareTo(abd) < 0);
        QVERIFY(StreamFilter::selectorLess(abc, abd));

        // The literal comparison is not antisymmetric for two "all" entries;
        // the sort keeps such entries in their input order.
        StreamFilter a0(0, QStringLiteral("x")), b0(0, QStringLiteral("y"));
        QCOMPARE(a0.compareTo(b0), -1);
        QCOMPARE(b0.compareTo(a0), -1);
        std::vector<StreamFilterPtr> twoAll{std::make_shared<StreamFilter>(7, QStringLiteral("b")),
                                            std::make_shared<StreamFilter>(0, QStringLiteral("second")),
                                            std::make_shared<StreamFilter>(0, QStringLiteral("first")),
                                            std::make_shared<StreamFilter>(3, QStringLiteral("a"))};
        sortSelectorEntries(twoAll);
        // The two id-0 entries lead in their input order, and the rest follow by text, "a" before
        // "b".
        QCOMPARE(twoAll[0]->getText(), QStringLiteral("second"));
        QCOMPARE(twoAll[1]->getText(), QStringLiteral("first"));
        QCOMPARE(twoAll[2]->getText(), QStringLiteral("a"));
    }

    void strictWeakOrderOnManyEntries()
    {
        // Many "all" entries among others must not upset std::sort.
        std::vector<StreamFilter> v;
        // Every seventh entry (i % 7 == 0) gets id 0, and the texts repeat over 13 values. This
        // gives many ties both among the id-0 entries and among the others.
        for (int i = 0; i < 500; ++i)
            v.emplace_back(i % 7 == 0 ? 0 : i, QString::number(i % 13));
        // std::sort needs a strict weak ordering. Afterwards every id-0 entry leads and the whole
        // range counts as sorted under selectorLess.
        std::sort(v.begin(), v.end(), StreamFilter::selectorLess);
        const auto firstNonZero = std::find_if(v.begin(), v.end(), [](const StreamFilter &f) { return f.getId() != 0; });
        QVERIFY(std::all_of(v.begin(), firstNonZero, [](const StreamFilter &f) { return f.getId() == 0; }));
        QVERIFY(std::is_sorted(v.begin(), v.end(), StreamFilter::selectorLess));
    }

    void exceptionForms()
    {
        // The single-argument form looks up the key for both a message and a title. With no cause,
        // the message is null and the stack trace is empty.
        TulException plain(QStringLiteral("ConnectError"));
        QCOMPARE(plain.getMsg(), QStringLiteral("Firewall blocking error"));
        QCOMPARE(plain.getTitle(), QStringLiteral("Unknown error"));
        QVERIFY(plain.getMessage().isNull());
        QVERIFY(plain.getStackTrace().isEmpty());

        std::runtime_error cause("disk went away");
        // The three-argument form prefixes the first argument and ": " to the looked-up message,
        // takes the cause's text as its message and records a stack trace.
        TulException detailed(QStringLiteral("data.dat"), QStringLiteral("ConnectError"), cause);
        QCOMPARE(detailed.getMsg(), QStringLiteral("data.dat: Firewall blocking error"));
        QCOMPARE(detailed.getMessage(), QStringLiteral("disk went away"));
        QVERIFY(!detailed.getStackTrace().isEmpty());
        // One line per frame, demangled to C++ names.
        QVERIFY2(detailed.getStackTrace().join(u'\n').contains(QStringLiteral("QTest::qExec(QObject*")),
                 qPrintable(detailed.getStackTrace().join(u'\n')));

        // Key lookup is case-sensitive: an unknown key such as the lower-case form throws
        // MissingResourceException.
        QVERIFY_THROWS_EXCEPTION(MissingResourceException, TulException(QStringLiteral("connecterror")));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file. The macro
// supplies a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
