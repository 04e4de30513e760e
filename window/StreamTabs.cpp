// The stream tab folder's tabs: their slots, the making of the tabs after a
// load and the folder's listeners (tab activation and tab switch).
#include "window/StreamTabs.h"

#include "catalogue/IcecastView.h"
#include "catalogue/LangMsg.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "window/BottomList.h"
#include "window/Gui.h"
#include "window/PlaybackControl.h"
#include "window/RecordTable.h"
#include "window/TabFolder.h"

#include <QLineEdit>

namespace {

// Looks up the language message for an ASCII key, read as Latin-1.
QString msg(const char *key)
{
    return LangMsg::getMsg(QString::fromLatin1(key));
}

// Decides whether a tab is made at all: only for a non-empty row list.
bool present(const std::vector<StreamInfoPtr> &rows)
{
    return !rows.empty();
}

} // namespace

StreamTabs::StreamTabs(Gui &gui) : m_gui(gui)
{
    // Stream tabs show name, category, country and bit rate, with starting widths 113, 110, 75 and
    // 75.
    streamColNames = {msg("TABLECOLUMN_NAME"), msg("TABLECOLUMN_CATEGORY"), msg("TABLECOLUMN_COUNTRY"),
                      msg("TABLECOLUMN_BITRATE")};
    streamColumnWidth = {113, 110, 75, 75};
    // The sorter of each column is the one for what the column shows: name,
    // genre (category), country, quality (bit rate); the pay-per-view tab's
    // third column is the length, which the tab sorts itself.
    streamSorterIdentifier = {StreamsView::SORT_NAME, StreamsView::SORT_CATEGORY, StreamsView::SORT_COUNTRY,
                              StreamsView::SORT_BITRATE};
    // Only three sorters here; the third comes from BottomList because length is no StreamsView
    // sort.
    streamSorterIdentifierPPV = {StreamsView::SORT_NAME, StreamsView::SORT_CATEGORY, BottomList::SORT_LENGTH};
}

// Gives nullptr for a slot outside 0 to TAB_SLOTS - 1 as well as for an empty slot.
BottomList *StreamTabs::bottomTab(int slot) const
{
    if (slot < 0 || slot >= TAB_SLOTS)
        return nullptr;
    return bottomTabs[size_t(slot)].data();
}

// Collects the tabs in slot order, skipping empty slots.
QList<BottomList *> StreamTabs::liveTabs() const
{
    QList<BottomList *> tabs;
    for (const auto &slot : bottomTabs) {
        if (slot)
            tabs << slot.data();
    }
    return tabs;
}

// Each slot is emptied before its tab is handed to retireTab, so retireTab already finds the slot
// clear; empty slots pass nullptr to retireTab as well.
void StreamTabs::retireAll()
{
    for (auto &slot : bottomTabs) {
        BottomList *tab = slot.data();
        slot = nullptr;
        m_gui.retireTab(tab);
    }
}

void StreamTabs::removeTab(int slot)
{
    BottomList *tab = bottomTab(slot);
    if (!tab)
        return;
    // Drops currentView when it belongs to the removed tab, so no action keeps working on that
    // tab's view.
    if (m_gui.currentView == tab->getStreamsView())
        m_gui.currentView = nullptr;
    bottomTabs[size_t(slot)] = nullptr;
    m_gui.retireTab(tab);
}

// Only empties the slots holding page; the page itself is not retired here.
void StreamTabs::forget(const QWidget *page)
{
    for (auto &slot : bottomTabs) {
        if (slot == page)
            slot = nullptr;
    }
}

// Slots are fixed: 0 new, 1 TV, 2 radio, 4 erotic, 5 movies, 8 Icecast, 9 pay-per-view. A slot is
// overwritten only when its tab is made; the other slots keep what they held.
void StreamTabs::makeTabs(const std::vector<StreamInfoPtr> &icecastRows, const std::vector<StreamInfoPtr> &ppvRows)
{
    Gui &gui = m_gui;
    const QStringList movieCols = {LangMsg::getMsg(QStringLiteral("TABLECOLUMN_NAME")),
                                   LangMsg::getMsg(QStringLiteral("TABLECOLUMN_CATEGORY")),
                                   LangMsg::getMsg(QStringLiteral("TABLECOLUMN_COUNTRY"))};
    const QStringList icecastCols = {LangMsg::getMsg(QStringLiteral("TABLECOLUMN_NAME")),
                                     LangMsg::getMsg(QStringLiteral("TABLECOLUMN_PLAYING_NOW")),
                                     LangMsg::getMsg(QStringLiteral("TABLECOLUMN_CATEGORY")),
                                     LangMsg::getMsg(QStringLiteral("TABLECOLUMN_BITRATE"))};
    const QStringList ppvCols = {LangMsg::getMsg(QStringLiteral("TABLECOLUMN_NAME")),
                                 LangMsg::getMsg(QStringLiteral("TABLECOLUMN_CATEGORY")),
                                 LangMsg::getMsg(QStringLiteral("TABLECOLUMN_LENGTH"))};
    // Each column sorts by what it shows: name, genre, country, quality.
    const QList<int> threeColumnSorters = {StreamsView::SORT_NAME, StreamsView::SORT_CATEGORY,
                                           StreamsView::SORT_COUNTRY};
    auto title = [](const char *key) { return LangMsg::getMsg(QString::fromLatin1(key)); };
    // Puts the new tab into the slot, with the tab folder and the window handed to BottomList, and
    // returns it.
    auto make = [&](int slot, const char *key, const QStringList &cols, const QList<int> &widths,
                    const QList<int> &sorters, StreamsView *view, const char *icon, int style) {
        bottomTabs[size_t(slot)] = new BottomList(gui.cBottomTab, title(key), style, cols, widths, sorters, view,
                                                  &gui, QIcon(Gui::loadIcon(QString::fromLatin1(icon))));
        return bottomTabs[size_t(slot)].data();
    };

    if (present(gui.newView->getActiveStreams())) {
        BottomList *latest = make(0, "CTAB_LABEL_NEWSTREAMS", streamColNames, streamColumnWidth,
                                  streamSorterIdentifier, gui.newView.get(), ":/images/25latest.ico", 0);
        // The new-streams tab starts sorted by SORT_ID rather than by any of its columns.
        latest->setSortList(StreamsView::SORT_ID, true);
    }
    if (present(gui.tvView->getActiveStreams()))
        make(1, "CTAB_LABEL_TV", streamColNames, streamColumnWidth, streamSorterIdentifier, gui.tvView.get(),
             ":/images/TV16.ico", 0);
    if (present(gui.radioView->getActiveStreams()))
        make(2, "CTAB_LABEL_RADIO", streamColNames, streamColumnWidth, streamSorterIdentifier, gui.radioView.get(),
             ":/images/radio.ico", 0);
    if (present(gui.movieView->getActiveStreams()))
        make(5, "CTAB_LABEL_MOVIES", movieCols, {100, 100, 100}, threeColumnSorters, gui.movieView.get(),
             ":/images/movies.ico", 0);
    // Icecast and pay-per-view are judged by the rows passed in, the others by their view's active
    // streams.
    if (present(icecastRows))
        make(8, "CTAB_LABEL_ICE", icecastCols, {250, 172, 0, 75}, streamSorterIdentifier, gui.icecastView.get(),
             ":/images/icecast.ico", 0);
    const bool adultVisible = gui.manager->getAdultVisible();
    if (adultVisible) {
        // The erotic tab is made whenever adult content is visible, even with no rows, and the
        // pay-per-view active list is emptied before it is refilled below.
        make(4, "CTAB_LABEL_EROTIC", movieCols, {150, 150, 120}, threeColumnSorters, gui.eroticView.get(),
             ":/images/erotic.ico", BottomList::CLOSE);
        gui.pPVView->clearPpvActive();
    }
    if (adultVisible && present(ppvRows)) {
        BottomList *ppv = make(9, "CTAB_LABEL_PPV", ppvCols, {200, 168, 84, 60}, streamSorterIdentifierPPV,
                               gui.pPVView.get(), ":/images/erotic.ico", BottomList::CLOSE);
        // Reads the rows as the new tab's model holds them; rows that are not PPVStreamInfo or
        // have no time left are not added to the active list.
        for (const StreamInfoPtr &row : ppv->getTableViewer()->input()) {
            auto movie = std::dynamic_pointer_cast<PPVStreamInfo>(row);
            if (movie && movie->getTimeLeftInt() > 0)
                gui.pPVView->addActive(movie);
        }
    }
}

// The first made tab in slot order (slot 0 before 1 and so on) becomes current: bold, first
// category and country, the current table and view, and Play enabled; the loop stops there.
void StreamTabs::selectFirst()
{
    for (auto &slot : bottomTabs) {
        BottomList *first = slot.data();
        if (!first)
            continue;
        m_gui.cBottomTab->setTabBold(first, true);
        first->selectCategory(0);
        first->selectCountry(0);
        m_gui.currentTableViewer = first->getTableViewer();
        m_gui.currentTable = first->getTable();
        m_gui.currentView = first->getStreamsView();
        m_gui.playback()->setPlayEnabled(true);
        m_gui.cBottomTab->setCurrentWidget(first);
        break;
    }
}

void StreamTabs::bottomTabSelected(int index)
{
    // A page that is no BottomList gives nullptr: nothing is activated, and tabSwitch then unbolds
    // every tab and disables Play.
    auto *selected = qobject_cast<BottomList *>(m_gui.cBottomTab->widget(index));
    // First the tab activation, then the tab switch.
    if (selected)
        selected->setSelected();
    tabSwitch(selected);
}

void StreamTabs::tabSwitch(BottomList *selected)
{
    for (BottomList *tab : liveTabs()) {
        if (tab == selected) {
            m_gui.cBottomTab->setTabBold(tab, true);
            // The search text is cleared and the filters reset before the search runs, so the new
            // tab shows all its rows.
            m_gui.searchText->setText(QString());
            tab->selectCategory(0);
            tab->selectCountry(0);
            m_gui.actionSearch->run();
        } else {
            m_gui.cBottomTab->setTabBold(tab, false);
        }
    }
    // Play waits until a row of the new tab is touched.
    m_gui.playback()->setPlayEnabled(false);
}
