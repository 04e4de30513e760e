// The stream tabs after a real load: sorting by header clicks, searching on
// every key release, the filter reset on focus, tab switching, the context
// menus by kind, and the table actions once their table is gone; the tab plan
// for catalogues that leave some lists empty, the rented list, a reload while
// a stream plays, a keyboard menu after a tab switch, the Pay Tv name header
// and a reload started before the previous load's rebuild ran.
#include "tests/window/GuiTestSupport.h"

#include "catalogue/PPVView.h"
#include "catalogue/StreamsView.h"
#include "window/BottomList.h"
#include "window/CatalogueLoad.h"
#include "window/RecordTable.h"
#include "window/TabFolder.h"
#include "window/players/MediaPlayerStaticImage.h"
#include "window/players/MediaPlayerWMP.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <chrono>
#include <future>

namespace {

// Reads the names row by row in model order, so comparing the list checks both the sort order and
// the filter the table shows; a model with no rows gives an empty list.
QStringList names(BottomList *tab)
{
    QStringList list;
    RecordTableModel *model = tab->getTableViewer();
    for (int i = 0; i < model->rowCount(); ++i)
        list << model->element(i)->getName();
    return list;
}

// Clicks the header at the middle of the section, through the view's real mouse handling: a
// section that starts at 120 in the viewport and is 80 wide is clicked at x = 160, halfway down
// the header.
void clickHeader(BottomList *tab, int column)
{
    QHeaderView *header = tab->getTable()->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

// Lets the tests pass a tab where the shared helper takes its table.
void clickRow(BottomList *tab, int row)
{
    clickRow(tab->getTable(), row);
}

// Three Icecast stations whose name, genre and bit rate orders all differ, so each sorted column
// gives its own order. The listen address comes from unreachableUrl with the lowercased name after
// a slash.
QByteArray directory()
{
    std::vector<RefService::DirectoryEntry> entries;
    const struct
    {
        const char *name, *genre, *bitrate;
    } rows[] = {{"Ice Beta", "Rock", "192"}, {"Ice Alpha", "Jazz", "64"}, {"Ice Gamma", "Ambient", "128"}};
    for (const auto &r : rows) {
        RefService::DirectoryEntry e;
        e.serverName = QString::fromLatin1(r.name);
        e.genre = QString::fromLatin1(r.genre);
        e.bitrate = QString::fromLatin1(r.bitrate);
        e.listenUrl = unreachableUrl(QLatin1Char('/') + QString::fromLatin1(r.name).toLower());
        entries.push_back(e);
    }
    return RefService::directoryDocument(entries);
}

// Three pay-per-view movies, ids 701 to 703, whose lengths 5400, 3600 and 4000 sort as Short
// Comedy, Average Thriller, Long Drama. Long Drama takes movie()'s default genre, which the genre
// sort data places between Comedy and Thriller.
std::vector<RefService::PpvMovie> movies()
{
    return {movie(701, QStringLiteral("Long Drama"), 5400),
            movie(702, QStringLiteral("Short Comedy"), 3600, QStringLiteral("Comedy")),
            movie(703, QStringLiteral("Average Thriller"), 4000, QStringLiteral("Thriller"))};
}

using Entries = std::vector<RefService::CatalogueEntry>;

// Builds a catalogue document with withInfo set from the given entries; the tab-plan rows use it
// to make catalogues that leave chosen lists empty.
QByteArray document(const Entries &entries)
{
    RefService::CatalogueInfo info;
    info.withInfo = true;
    return RefService::catalogueDocument(entries, info);
}

} // namespace

// init gives each test a fresh workspace, service and window. Tests that need another catalogue or
// service call cleanup themselves and build their own, and the framework's cleanup still runs
// after them.
class TestGuiTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sorting_data();
    void sorting();
    void sortToggles();
    void searchOnEveryKey();
    void focusResetsFilters();
    void tabSwitch();
    void payPerViewTabSwitch();
    void contextMenus();
    void rowTouchMakesTableCurrent();
    void actionsAfterTableRemoved();
    void actionsBeforeAnyTable();
    void tabPlanEdgeCases_data();
    void tabPlanEdgeCases();
    void rentedListHoldsMoviesWithTimeLeft();
    void reloadWhilePlaying();
    void keyboardMenuAfterTabSwitch();
    void payTvNameHeader();
    void reloadStartedBeforeRebuildAnimates();

private:
    // Starts a window of the test's own on catalogue and waits for its first
    // load; the test drops the fixture's window and service first.
    bool startWindow(const QByteArray &catalogue, bool adultVisible = true);

    // cleanup drops these in reverse order: window, then service, then workspace.
    std::unique_ptr<TestWorkspace> m_workspace;
    std::unique_ptr<ReferenceService> m_service;
    std::unique_ptr<Gui> m_gui;
};

// Runs once, before any test makes a window.
void TestGuiTables::initTestCase()
{
    // Streams play with no sound device.
    qputenv("QUORVANTEL_MPV_AO", "null");
}

// The fixture serves the small catalogue, the three-station directory and the three movies with no
// rentals, then waits for the first load. Slots used across the tests: 1 Tv, 2 Radio, 4 Adult
// content, 5 Movies, 8 Icecast, 9 Pay Tv.
void TestGuiTables::init()
{
    m_workspace = std::make_unique<TestWorkspace>();
    m_service = startService();
    QVERIFY(m_service);
    m_service->setCatalogue(smallCatalogue());
    m_service->setDirectory(directory());
    m_service->setPpvMovies(movies());
    // With no rentals the favourites folder has no rentals tab; payPerViewTabSwitch adds a rental
    // and reloads to get one.
    m_service->clearRentals();
    m_gui = std::make_unique<Gui>();
    QVERIFY(openAndWaitForLoad(*m_gui));
    // Every test that keeps the fixture's window may assume the Tv tab exists.
    QVERIFY(m_gui->streamTabs()->bottomTab(1));
}

// Tests that rebuild the fixture call this first to drop its window and service.
void TestGuiTables::cleanup()
{
    m_gui.reset();
    m_service.reset();
    m_workspace.reset();
}

// reloadStartedBeforeRebuildAnimates calls this after cleanup with no service started and then
// uses m_service, so the helper leaves a service in m_service in that case.
bool TestGuiTables::startWindow(const QByteArray &catalogue, bool adultVisible)
{
    return startOwnWindow(m_workspace, m_service, m_gui, catalogue, adultVisible);
}

// slot picks the bottom tab, column the header section clicked once, order the names expected
// afterwards and direction the sort indicator's order.
void TestGuiTables::sorting_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("direction");
    // The name column starts sorted ascending, so one click turns it descending. The comparison
    // ignores case: "alpha Sport" comes last in descending order, where a case-sensitive order
    // would put the lowercase "a" first.
    QTest::newRow("Tv Name: first click descending") << 1 << 0
                                                     << QStringList{"Delta Silent", "Charlie Kids", "Bravo News",
                                                                    "alpha Sport"}
                                                     << int(Qt::DescendingOrder);
    // Every other column starts ascending on its first click.
    QTest::newRow("Tv Genre by category") << 1 << 1
                                          << QStringList{"Delta Silent", "Charlie Kids", "Bravo News", "alpha Sport"}
                                          << int(Qt::AscendingOrder);
    QTest::newRow("Tv Country by country") << 1 << 2
                                           << QStringList{"Charlie Kids", "Delta Silent", "alpha Sport", "Bravo News"}
                                           << int(Qt::AscendingOrder);
    QTest::newRow("Tv Quality by bit rate") << 1 << 3
                                            << QStringList{"alpha Sport", "Charlie Kids", "Bravo News", "Delta Silent"}
                                            << int(Qt::AscendingOrder);
    QTest::newRow("Radio Quality by bit rate") << 2 << 3 << QStringList{"Radio Two", "Radio One"}
                                               << int(Qt::AscendingOrder);
    QTest::newRow("Radio Country by country") << 2 << 2 << QStringList{"Radio Two", "Radio One"}
                                              << int(Qt::AscendingOrder);
    QTest::newRow("Movies Country by country") << 5 << 2 << QStringList{"Movie Night", "Film Club"}
                                               << int(Qt::AscendingOrder);
    QTest::newRow("Movies Genre by category") << 5 << 1 << QStringList{"Film Club", "Movie Night"}
                                              << int(Qt::AscendingOrder);
    // Bit rates compare as numbers: 64, 128, 192 gives Alpha, Gamma, Beta. Compared as text, "128"
    // < "192" < "64" would put Ice Gamma first.
    QTest::newRow("Icecast Quality by bit rate") << 8 << 3 << QStringList{"Ice Alpha", "Ice Gamma", "Ice Beta"}
                                                 << int(Qt::AscendingOrder);
    QTest::newRow("Icecast genre column by genre") << 8 << 1 << QStringList{"Ice Gamma", "Ice Alpha", "Ice Beta"}
                                                   << int(Qt::AscendingOrder);
    // Short Comedy, Long Drama and Average Thriller in genre order, with Long Drama's default
    // genre in the middle.
    QTest::newRow("Pay Tv Genre by category") << 9 << 1
                                              << QStringList{"Short Comedy", "Long Drama", "Average Thriller"}
                                              << int(Qt::AscendingOrder);
    // 3600 < 4000 < 5400 seconds.
    QTest::newRow("Pay Tv Length by length") << 9 << 2
                                             << QStringList{"Short Comedy", "Average Thriller", "Long Drama"}
                                             << int(Qt::AscendingOrder);
}

// The tab is made current through the folder first, then one real header click is checked both by
// the row order and by the header's sort indicator.
void TestGuiTables::sorting()
{
    QFETCH(int, slot);
    QFETCH(int, column);
    QFETCH(QStringList, order);
    QFETCH(int, direction);
    BottomList *tab = m_gui->streamTabs()->bottomTab(slot);
    QVERIFY(tab);
    probe(m_gui).cBottomTab()->setCurrentWidget(tab);
    clickHeader(tab, column);
    QCOMPARE(names(tab), order);
    QHeaderView *header = tab->getTable()->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(int(header->sortIndicatorOrder()), direction);
}

// The Genre clicks toggle ascending and descending on the same column. The later search shows that
// filtering keeps the sort in place rather than going back to the model's order.
void TestGuiTables::sortToggles()
{
    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    // Genre: ascending, descending, ascending.
    clickHeader(tv, 1);
    QCOMPARE(names(tv).first(), QStringLiteral("Delta Silent"));
    clickHeader(tv, 1);
    QCOMPARE(names(tv).first(), QStringLiteral("alpha Sport"));
    QCOMPARE(tv->getTable()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(tv, 1);
    QCOMPARE(names(tv).first(), QStringLiteral("Delta Silent"));
    // Another column always starts ascending.
    clickHeader(tv, 3);
    QCOMPARE(names(tv).first(), QStringLiteral("alpha Sport"));
    QCOMPARE(tv->getTable()->horizontalHeader()->sortIndicatorSection(), 3);
    QCOMPARE(tv->getTable()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The sort stays through a search.
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("a"));
    QCOMPARE(names(tv).first(), QStringLiteral("alpha Sport"));
}

// Each key press filters at once, with no Enter, and filters every tab, not only the one in front:
// after "radio" the Tv and Icecast lists are empty.
void TestGuiTables::searchOnEveryKey()
{
    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    BottomList *radio = m_gui->streamTabs()->bottomTab(2);
    BottomList *ice = m_gui->streamTabs()->bottomTab(8);
    QTest::keyClick(probe(m_gui).searchText(), Qt::Key_R);
    // "r" is in many names, genres and countries.
    QVERIFY(!names(radio).isEmpty());
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("adio"));
    QCOMPARE(probe(m_gui).searchText()->text(), QStringLiteral("radio"));
    // Matching ignores case: "radio" finds "Radio One" and "Radio Two".
    QCOMPARE(names(radio), (QStringList{"Radio One", "Radio Two"}));
    QVERIFY(names(tv).isEmpty());
    QVERIFY(names(ice).isEmpty());
    // Genres match in stream tabs; the directory is searched by name only.
    probe(m_gui).searchText()->clear();
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("jazz"));
    // Ice Alpha's genre is Jazz in directory(), so its absence here shows the genre is not
    // searched there.
    QCOMPARE(names(radio), QStringList{"Radio Two"});
    QVERIFY(names(ice).isEmpty());
    probe(m_gui).searchText()->clear();
    // The text is matched as one piece, space included. Split into words, "a" would also match Ice
    // Beta and Ice Gamma.
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("ice a"));
    QCOMPARE(names(ice), QStringList{"Ice Alpha"});
    // Emptying the field shows everything again.
    probe(m_gui).searchText()->clear();
    // clear() alone is followed by a Backspace key, so a key event reaches the field and the lists
    // are refiltered from the empty text.
    QTest::keyClick(probe(m_gui).searchText(), Qt::Key_Backspace);
    QCOMPARE(names(tv).size(), 4);
    QCOMPARE(names(ice).size(), 3);
}

// Picks the last category so fewer than four Tv rows remain. A FocusIn event sent straight to the
// search field then resets category and country to 0 and shows all four rows again, with no window
// activation needed.
void TestGuiTables::focusResetsFilters()
{
    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    const auto categories = tv->getStreamsView()->getCategories();
    QVERIFY(categories.size() > 1);
    tv->selectCategory(categories.back()->getId());
    QVERIFY(names(tv).size() < 4);
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(probe(m_gui).searchText(), &focus);
    QCOMPARE(tv->getStreamsView()->getSelectedCategory(), 0);
    QCOMPARE(tv->getStreamsView()->getSelectedCountry(), 0);
    QCOMPARE(names(tv).size(), 4);
}

// Narrows Tv to one row with a search, touches that row, then switches to Radio through the tab
// bar and checks what follows the switch at once and what waits for a row in the new tab.
void TestGuiTables::tabSwitch()
{
    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    BottomList *radio = m_gui->streamTabs()->bottomTab(2);
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("news"));
    QCOMPARE(names(tv), QStringList{"Bravo News"});
    clickRow(tv, 0);
    QVERIFY(probe(m_gui).actionPlay()->isEnabled());
    QCOMPARE(probe(m_gui).currentTable().data(), tv->getTable());

    // The user picks the Radio tab.
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(radio));
    QVERIFY(probe(m_gui).cBottomTab()->isTabBold(radio));
    QVERIFY(!probe(m_gui).cBottomTab()->isTabBold(tv));
    QVERIFY(probe(m_gui).searchText()->text().isEmpty());
    // The search text cleared by the switch also refilters the tab that was left.
    QCOMPARE(names(tv).size(), 4);
    QCOMPARE(probe(m_gui).currentView(), radio->getStreamsView());
    QCOMPARE(probe(m_gui).currentTableViewer().data(), radio->getTableViewer());
    // Play waits for a touched row, even though the old table still shows a
    // selection; the current table follows on that touch.
    QVERIFY(!probe(m_gui).actionPlay()->isEnabled());
    QVERIFY(!probe(m_gui).actionPlayMenu()->isEnabled());
    QCOMPARE(probe(m_gui).currentTable().data(), tv->getTable());
    clickRow(radio, 1);
    QVERIFY(probe(m_gui).actionPlay()->isEnabled());
    QCOMPARE(probe(m_gui).currentTable().data(), radio->getTable());
    QVERIFY(probe(m_gui).searchText()->isEnabled());
    QCOMPARE(probe(m_gui).cTabFavLoc()->currentIndex(), 0);
}

// The fixture starts with no rentals, so the rental only shows after a reload has finished. With
// Pay Tv in front the search field is disabled and the favourites folder shows its rentals tab
// (index 1); going back to Tv undoes both.
void TestGuiTables::payPerViewTabSwitch()
{
    // Rentals make the favourites folder's second tab.
    m_service->setGlobalRental(701, 1000);
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    m_gui->updateDatabase();
    QVERIFY(waitForLoads(loads, 1));
    QVERIFY(probe(m_gui).ppvTab());
    BottomList *ppv = m_gui->streamTabs()->bottomTab(9);
    QVERIFY(ppv);
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(ppv));
    QVERIFY(!probe(m_gui).searchText()->isEnabled());
    QCOMPARE(probe(m_gui).cTabFavLoc()->currentIndex(), 1);
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(m_gui->streamTabs()->bottomTab(1)));
    QVERIFY(probe(m_gui).searchText()->isEnabled());
    QCOMPARE(probe(m_gui).cTabFavLoc()->currentIndex(), 0);
}

void TestGuiTables::contextMenus()
{
    // Collects the texts of the first QMenu found below the table, or an empty list when the table
    // has none.
    auto entries = [](BottomList *tab) {
        QStringList texts;
        if (QMenu *menu = tab->getTable()->findChild<QMenu *>()) {
            for (QAction *a : menu->actions())
                texts << a->text();
        }
        return texts;
    };
    const QStringList stream = {"Play", "Add to favorites", "Report this stream as not working"};
    // Tv, Radio, Adult content and Movies share one menu; Icecast lacks the report entry and Pay
    // Tv makes no menu and keeps Qt's default policy.
    for (int slot : {1, 2, 4, 5})
        QCOMPARE(entries(m_gui->streamTabs()->bottomTab(slot)), stream);
    QCOMPARE(entries(m_gui->streamTabs()->bottomTab(8)), (QStringList{"Play", "Add to favorites"}));
    QVERIFY(entries(m_gui->streamTabs()->bottomTab(9)).isEmpty());
    QCOMPARE(m_gui->streamTabs()->bottomTab(9)->getTable()->contextMenuPolicy(), Qt::DefaultContextMenu);
    // The favourites table's menu.
    QMenu *favorites = probe(m_gui).favoritesTable()->findChild<QMenu *>();
    QVERIFY(favorites);
    QStringList texts;
    for (QAction *a : favorites->actions())
        texts << a->text();
    QCOMPARE(texts, (QStringList{"Play", "Remove from favorites"}));
}

// Only a press is sent, and the current table and viewer are checked before the release.
void TestGuiTables::rowTouchMakesTableCurrent()
{
    BottomList *movies = m_gui->streamTabs()->bottomTab(5);
    probe(m_gui).cBottomTab()->setCurrentWidget(movies);
    // A press alone (as at the start of a drag or a right click).
    RecordTableView *table = movies->getTable();
    const QRect rect = table->visualRect(table->model()->index(0, 0));
    QTest::mousePress(table->viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
    QCOMPARE(probe(m_gui).currentTable().data(), table);
    QCOMPARE(probe(m_gui).currentTableViewer().data(), movies->getTableViewer());
    // Completes the press so the viewport does not keep a held button.
    QTest::mouseRelease(table->viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
}

// Makes the Adult content table current, closes its tab with the tab's own close button, then runs
// the table actions with no table.
void TestGuiTables::actionsAfterTableRemoved()
{
    BottomList *adult = m_gui->streamTabs()->bottomTab(4);
    QVERIFY(adult);
    probe(m_gui).cBottomTab()->setCurrentWidget(adult);
    clickRow(adult, 0);
    QCOMPARE(probe(m_gui).currentTable().data(), adult->getTable());
    // The user closes the tab.
    auto *close = qobject_cast<QAbstractButton *>(probe(m_gui).cBottomTab()->closeButton(adult));
    QVERIFY(close);
    close->click();
    QTRY_VERIFY(!m_gui->streamTabs()->bottomTab(4));
    QVERIFY(!probe(m_gui).currentTable());
    // The tab now in front was activated: its viewer, but no table yet.
    QCOMPARE(probe(m_gui).currentTableViewer().data(),
             qobject_cast<BottomList *>(probe(m_gui).cBottomTab()->currentWidget())->getTableViewer());

    const QString status = probe(m_gui).statusLine()->text();
    // Counts any modal dialog the actions would open that the test did not expect.
    ModalAnswers answers;
    probe(m_gui).actionReportBrokenLink()->run();
    probe(m_gui).actionCurrentTableFavorite()->run();
    probe(m_gui).actionPlayFromCurrentTable()->run();
    probe(m_gui).actionPlay()->run();
    // Lets anything the actions posted run before the results are read.
    QVERIFY(waitForPostedTasks());
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(probe(m_gui).statusLine()->text(), status);
    QVERIFY(!m_gui->playback()->currentStream());
    QCOMPARE(probe(m_gui).favoritesTableViewer()->rowCount(), 0);
    // Search and tab switches skip the closed slot.
    QTest::keyClicks(probe(m_gui).searchText(), QStringLiteral("x"));
    probe(m_gui).cBottomTab()->tabBar()->setCurrentIndex(0);
}

// Holding the catalogue revision reply keeps the first load running, so the actions run both
// before open and while that load has built no table.
void TestGuiTables::actionsBeforeAnyTable()
{
    // Drops the fixture's window and service so this test controls the first load.
    cleanup();
    m_workspace = std::make_unique<TestWorkspace>();
    m_service = startService();
    QVERIFY(m_service);
    m_service->setCatalogue(smallCatalogue());
    // The first load waits for the catalogue revision until released.
    m_service->holdReplies(QStringLiteral("/cacheversion.txt"));
    m_gui = std::make_unique<Gui>();
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    ModalAnswers answers;
    // Before the window exists and while the first load runs, there is no
    // table to act on.
    for (GuiAction *a : {probe(m_gui).actionReportBrokenLink(), probe(m_gui).actionCurrentTableFavorite(),
                         probe(m_gui).actionPlayFromCurrentTable(), probe(m_gui).actionRemoveFavorite(), probe(m_gui).actionFavoritesPlay1Menu()})
        a->run();
    m_gui->open(false);
    for (GuiAction *a : {probe(m_gui).actionReportBrokenLink(), probe(m_gui).actionCurrentTableFavorite(),
                         probe(m_gui).actionPlayFromCurrentTable(), probe(m_gui).actionRemoveFavorite(), probe(m_gui).actionFavoritesPlay1Menu(),
                         probe(m_gui).actionSearch()})
        a->run();
    QCOMPARE(answers.unexpected(), 0);
    QVERIFY(!m_gui->playback()->currentStream());
    // Lets the held load finish so the test ends with exactly one completed load.
    m_service->releaseReplies(QStringLiteral("/cacheversion.txt"));
    QVERIFY(waitForLoads(loads, 1));
}

void TestGuiTables::tabPlanEdgeCases_data()
{
    // tabSlots are the live bottom-tab slots in order, titles the folder's tab texts, and
    // currentSlot the slot expected in front, or -1 when no tab is made.
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<bool>("adultVisible");
    QTest::addColumn<bool>("withDirectory");
    QTest::addColumn<bool>("withMovies");
    QTest::addColumn<QList<int>>("tabSlots");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("currentSlot");

    const auto tv = entry(11, QStringLiteral("Tv One"), QStringLiteral("TV"), QStringLiteral("News"),
                          QStringLiteral("Norway"), 300);
    const auto radio = entry(21, QStringLiteral("Radio One"), QStringLiteral("Radio"), QStringLiteral("Pop"),
                             QStringLiteral("Sweden"), 128);
    const auto film = entry(31, QStringLiteral("Movie One"), QStringLiteral("Movie"), QStringLiteral("Drama"),
                            QStringLiteral("France"), 900);
    // The only entry with true as last argument, in category Erotic.
    const auto adult = entry(41, QStringLiteral("Late Show"), QStringLiteral("Erotic"), QStringLiteral("Adult"),
                             QStringLiteral("Spain"), 500, true);
    const auto clip = entry(51, QStringLiteral("Clip One"), QStringLiteral("Videoclip"), QStringLiteral("Music"),
                            QStringLiteral("USA"), 256);
    const auto webcam = entry(61, QStringLiteral("Cam One"), QStringLiteral("Webcam"), QStringLiteral("City"),
                              QStringLiteral("Chile"), 64);

    // Slot order, not folder order, picks the current tab.
    QTest::newRow("no Last 25, Tv or Radio: Adult content before Movies")
        << document({film, adult}) << true << true << true << QList<int>{4, 5, 8, 9}
        << QStringList{"Movies", "Icecast", "Adult content", "Pay Tv"} << 4;
    // Movies are served here, but with adult content hidden no Pay Tv tab (slot 9) is expected.
    QTest::newRow("empty Radio view: no Radio tab")
        << document({tv, film}) << false << true << true << QList<int>{1, 5, 8}
        << QStringList{"Tv", "Movies", "Icecast"} << 1;
    // No Icecast tab comes from the empty directory and no Pay Tv tab from the empty movie list,
    // while Adult content is still made.
    QTest::newRow("adult content shown, no adult streams, no pay-per-view movies")
        << document({tv}) << true << false << false << QList<int>{1, 4} << QStringList{"Tv", "Adult content"} << 1;
    // No served category gets a tab, so the folder ends empty.
    QTest::newRow("only video clips and webcams, adult content hidden")
        << document({clip, webcam}) << false << false << true << QList<int>{} << QStringList{} << -1;
}

// The service is set up before startWindow, so the first load already sees this row's directory,
// movies and rental.
void TestGuiTables::tabPlanEdgeCases()
{
    cleanup();
    QFETCH(QByteArray, catalogue);
    QFETCH(bool, adultVisible);
    QFETCH(bool, withDirectory);
    QFETCH(bool, withMovies);
    QFETCH(QList<int>, tabSlots);
    QFETCH(QStringList, titles);
    QFETCH(int, currentSlot);
    m_service = startService();
    QVERIFY(m_service);
    // An empty directory document stands for a directory with no stations.
    m_service->setDirectory(withDirectory ? oneStationDirectory() : RefService::directoryDocument({}));
    if (withMovies)
        m_service->setPpvMovies({movie(701, QStringLiteral("Rented Movie"), 5400)});
    else
        m_service->setPpvMovies({});
    // Rental 701 is set in every row, also where no movie 701 is served, so the rented-list checks
    // below cover a rental without a listed movie.
    m_service->setGlobalRental(701, 600);
    QVERIFY(startWindow(catalogue, adultVisible));

    QCOMPARE(liveSlots(*m_gui), tabSlots);
    QCOMPARE(folderTitles(probe(m_gui).cBottomTab()), titles);
    QCOMPARE(probe(m_gui).statusLine2()->text(), QStringLiteral("Database loaded."));
    // A currentSlot of -1 means no table, no viewer and no tabs at all.
    if (currentSlot < 0) {
        QVERIFY(!probe(m_gui).currentTable());
        QVERIFY(!probe(m_gui).currentTableViewer());
        QCOMPARE(probe(m_gui).cBottomTab()->count(), 0);
    } else {
        BottomList *current = m_gui->streamTabs()->bottomTab(currentSlot);
        QCOMPARE(probe(m_gui).cBottomTab()->currentWidget(), current);
        QVERIFY(probe(m_gui).cBottomTab()->isTabBold(current));
        QCOMPARE(probe(m_gui).currentTable().data(), current->getTable());
        QCOMPARE(probe(m_gui).currentTableViewer().data(), current->getTableViewer());
        QVERIFY(probe(m_gui).actionPlay()->isEnabled());
    }
    // The Adult content tab is made whenever adult content is shown, also
    // with an empty list.
    if (BottomList *adultTab = m_gui->streamTabs()->bottomTab(4)) {
        // Only the first row's catalogue holds the Erotic category, so in the other rows a present
        // Adult content tab must have no rows.
        if (!catalogue.contains("Erotic"))
            QCOMPARE(adultTab->getTableViewer()->rowCount(), 0);
    }
    // Without a Pay Tv tab the rented list ends empty and no rentals tab is
    // made.
    if (!m_gui->streamTabs()->bottomTab(9)) {
        // The rented list is read only with adult content shown; with it hidden only the absent
        // rentals tab is checked.
        if (adultVisible)
            QVERIFY(probe(m_gui).pPVView()->getPpvActive().empty());
        QVERIFY(!probe(m_gui).ppvTab());
    }
    QCOMPARE(probe(m_gui).cTabFavLoc()->currentIndex(), 0);
}

// Rental times are 1000 for 701, 0 for 702, 20 for 703 and none for 704. Pay Tv lists all four,
// but only 701 and 703 count as rented: a time of 0 is left out and 20 is kept.
void TestGuiTables::rentedListHoldsMoviesWithTimeLeft()
{
    cleanup();
    m_service = startService();
    QVERIFY(m_service);
    m_service->setPpvMovies({movie(701, QStringLiteral("Rented A"), 5400), movie(702, QStringLiteral("Expired"), 3000),
                             movie(703, QStringLiteral("Rented B"), 4000), movie(704, QStringLiteral("Never"), 100)});
    m_service->clearRentals();
    m_service->setGlobalRental(701, 1000);
    m_service->setGlobalRental(702, 0);
    m_service->setGlobalRental(703, 20);
    QVERIFY(startWindow(smallCatalogue()));
    QVERIFY(m_gui->streamTabs()->bottomTab(9));
    QCOMPARE(m_gui->streamTabs()->bottomTab(9)->getTableViewer()->rowCount(), 4);
    const std::vector<PPVStreamInfoPtr> rented = probe(m_gui).pPVView()->getPpvActive();
    QStringList rentedNames;
    for (const PPVStreamInfoPtr &m : rented)
        rentedNames << m->getName();
    // Sorted because the order of getPpvActive is not what is checked.
    rentedNames.sort();
    QCOMPARE(rentedNames, (QStringList{"Rented A", "Rented B"}));
    QVERIFY(probe(m_gui).ppvTab());
    QCOMPARE(probe(m_gui).ppvTableViewer()->rowCount(), 2);

    // A second load adds each rental once again, not twice.
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    m_gui->updateDatabase();
    QVERIFY(waitForLoads(loads, 1));
    QCOMPARE(probe(m_gui).pPVView()->getPpvActive().size(), size_t(2));
    QCOMPARE(probe(m_gui).ppvTableViewer()->rowCount(), 2);

    // A double click on a rental plays it through the play path.
    probe(m_gui).cTabFavLoc()->setCurrentIndex(1);
    RecordTableView *rentals = probe(m_gui).ppvTable();
    const QRect rect = rentals->visualRect(rentals->model()->index(1, 0));
    QTest::mouseClick(rentals->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(rentals->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(probe(m_gui).currentTable().data(), rentals);
    QVERIFY(m_gui->playback()->currentStream());
    // The playing stream is the very object in the rentals model, compared by pointer.
    QCOMPARE(m_gui->playback()->currentStream().get(), probe(m_gui).ppvTableViewer()->element(1).get());
    probe(m_gui).actionStop()->run();
}

void TestGuiTables::reloadWhilePlaying()
{
    cleanup();
    // A service with a rental, so a rentals tab exists to put in front before the reload.
    m_service = startServiceWithRental();
    QVERIFY(m_service);
    // The media answer late, so the player is still waiting when the
    // reload comes.
    const QString media = heldMedia(*m_service);
    QVERIFY(startWindow(smallCatalogue(media)));

    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    // Touches the row first so the Tv table is current when the double click plays it.
    clickRow(tv->getTable(), 0);
    QTest::mouseDClick(tv->getTable()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tv->getTable()->visualRect(tv->getTable()->model()->index(0, 0)).center());
    QVERIFY(dynamic_cast<MediaPlayerWMP *>(m_gui->playback()->player()));
    QVERIFY(probe(m_gui).actionStop()->isEnabled());
    // The rentals in front of the favourites folder.
    QVERIFY(probe(m_gui).ppvTab());
    probe(m_gui).cTabFavLoc()->setCurrentIndex(1);

    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    probe(m_gui).actionUpdateDatabase()->trigger();
    QVERIFY(waitForLoads(loads, 1));
    // After the reload the player is back to the static image and Stop is disabled, so a reload
    // ends playback; it also returns the favourites folder to its first tab.
    QVERIFY(dynamic_cast<MediaPlayerStaticImage *>(m_gui->playback()->player()));
    QVERIFY(!probe(m_gui).actionStop()->isEnabled());
    QCOMPARE(probe(m_gui).cTabFavLoc()->currentIndex(), 0);
}

// Leaves a selected row in Radio and makes Tv current, then returns to Radio without touching it,
// so the current table is still Tv when the menu key is used.
void TestGuiTables::keyboardMenuAfterTabSwitch()
{
    cleanup();
    m_service = startService();
    QVERIFY(m_service);
    const QString media = heldMedia(*m_service);
    QVERIFY(startWindow(smallCatalogue(media)));
    BottomList *tv = m_gui->streamTabs()->bottomTab(1);
    BottomList *radio = m_gui->streamTabs()->bottomTab(2);
    QTabBar *bar = probe(m_gui).cBottomTab()->tabBar();
    bar->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(radio));
    clickRow(radio->getTable(), 1);
    bar->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(tv));
    clickRow(tv->getTable(), 0);
    bar->setCurrentIndex(probe(m_gui).cBottomTab()->indexOf(radio));
    QCOMPARE(probe(m_gui).currentTable().data(), tv->getTable());
    // The menu key on the Radio table, then its Play.
    RecordTableView *table = radio->getTable();
    const QPoint pos = table->visualRect(table->model()->index(1, 0)).center();
    // A keyboard-reason context event at the centre of Radio's row 1, with the global point mapped
    // from the viewport. sendEvent delivers it at once, so the menu exists when it is looked up.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, table->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table->viewport(), &event);
    QCOMPARE(probe(m_gui).currentTable().data(), table);
    QMenu *menu = table->findChild<QMenu *>();
    QVERIFY(menu);
    // The first entry is Play, as contextMenus checks, and it must play the Radio row even though
    // Tv was current before the menu.
    menu->actions().at(0)->trigger();
    menu->close();
    QVERIFY(m_gui->playback()->currentStream());
    QCOMPARE(m_gui->playback()->currentStream().get(), radio->getTableViewer()->element(1).get());
    probe(m_gui).actionStop()->run();
}

// Mixed-case names, whose first order alpha, Beta, Gamma shows the view starts ascending by name,
// ignoring case. sortByColumn is called on the tab directly, not through a header click.
void TestGuiTables::payTvNameHeader()
{
    cleanup();
    m_service = startService();
    QVERIFY(m_service);
    m_service->setPpvMovies({movie(701, QStringLiteral("Beta"), 5400), movie(702, QStringLiteral("alpha"), 3000),
                             movie(703, QStringLiteral("Gamma"), 4000)});
    QVERIFY(startWindow(smallCatalogue()));
    BottomList *ppv = m_gui->streamTabs()->bottomTab(9);
    QVERIFY(ppv);
    QCOMPARE(names(ppv), (QStringList{"alpha", "Beta", "Gamma"}));
    // The view starts by name ascending: the first click sorts descending.
    ppv->sortByColumn(0);
    QCOMPARE(names(ppv), (QStringList{"Gamma", "Beta", "alpha"}));
    QHeaderView *header = ppv->getTable()->horizontalHeader();
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ppv->sortByColumn(0);
    QCOMPARE(names(ppv), (QStringList{"alpha", "Beta", "Gamma"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Holds the revision reply so the first load stays in progress while the test gets the load and
// its id.
void TestGuiTables::reloadStartedBeforeRebuildAnimates()
{
    cleanup();
    QVERIFY(startWindow(smallCatalogue()));
    QSignalSpy loads(m_gui.get(), &Gui::loadFinished);
    // The load waits for the catalogue revision until the test listens for
    // its end.
    m_service->holdReplies(QStringLiteral("/cacheversion.txt"));
    m_gui->updateDatabase();
    CatalogueLoad *load = probe(m_gui).runningLoad();
    QVERIFY(load);
    const quint64 firstLoad = m_gui->lastLoadId();
    // The promise is set on the load's own thread through a direct connection, so the test learns
    // the thread ended while the UI thread stays blocked in wait_for, which keeps the queued
    // rebuild and end from running.
    std::promise<void> ended;
    std::future<void> endedOnItsThread = ended.get_future();
    const QMetaObject::Connection endWatch = QObject::connect(
        load, &CatalogueLoad::ended, load, [&ended] { ended.set_value(); }, Qt::DirectConnection);
    // Releasing before the request has arrived would leave it held.
    QVERIFY(m_service->waitForHeldRequest(QStringLiteral("/cacheversion.txt")));
    m_service->releaseReplies(QStringLiteral("/cacheversion.txt"));
    // The UI thread is busy until the load's thread has ended: its rebuild
    // and its end are still waiting in the queue, so the window still counts
    // the load as running.
    QVERIFY(endedOnItsThread.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    // The lambda holds a reference to this local promise; disconnecting stops any later ended
    // signal from setting it again or after it is gone.
    QObject::disconnect(endWatch);
    QVERIFY(m_gui->isLoadRunning());
    QCOMPARE(loads.count(), 0);
    // A reload asked for now waits for that end; it then waits for the
    // catalogue revision until the test lets it go on.
    m_service->holdReplies(QStringLiteral("/cacheversion.txt"));
    // Asked while the first load still counts as running, so it is only marked pending.
    m_gui->reloadCatalogue();
    QVERIFY(m_gui->isReloadPending());
    // The earlier load's rebuild, its final text and its end come now, and
    // the reload starts...
    QTRY_COMPARE(loads.count(), 1);
    // Lets the reload's start, posted after the end, run before its state is checked.
    QVERIFY(waitForPostedTasks());
    QVERIFY(m_gui->isLoadRunning());
    QVERIFY(!m_gui->isReloadPending());
    QCOMPARE(m_gui->lastLoadId(), firstLoad + 1);
    // ...and the running load's animation goes on saying so.
    QTRY_COMPARE(probe(m_gui).statusLine2()->text(), QStringLiteral("Loading database."));
    QVERIFY(m_gui->isLoadRunning());
    m_service->releaseReplies(QStringLiteral("/cacheversion.txt"));
    // Counts both loads on the spy: the first one and the reload.
    QVERIFY(waitForLoads(loads, 2));
    QCOMPARE(probe(m_gui).statusLine2()->text(), QStringLiteral("Database loaded."));
}

QTEST_MAIN(TestGuiTables)
#include "tst_gui_tables.moc"
