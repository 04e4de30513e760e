// The favourites folder: the Favorites tab, the Pay Tv rentals tab, the
// favourites actions and drag and drop of streams onto the favourites.
#include "window/Gui.h"

#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "window/RecordTable.h"
#include "window/TabFolder.h"

#include <QHeaderView>
#include <QMimeData>
#include <QRandomGenerator>
#include <QVBoxLayout>

// The MIME format that marks the program's own stream drags. Its payload is the drag token from
// streamDragData, not the stream itself.
const char *const Gui::STREAM_MIME_TYPE = "application/x-quorvantel-stream";

namespace {

// Same lookup helper as in the other window files: a Latin-1 key in, LangMsg's text out.
QString msg(const char *key)
{
    return LangMsg::getMsg(QString::fromLatin1(key));
}

// Returns the stored favourites, or an empty list when Options has none to load, so setInput
// always gets a vector.
std::vector<StreamInfoPtr> favoritesList()
{
    std::optional<std::vector<StreamInfoPtr>> favorites = Options::loadFavorites();
    return favorites ? *favorites : std::vector<StreamInfoPtr>();
}

// Makes a tab page with a margin-free layout holding one table. makeTable builds the table with
// the page as its parent, and the table is handed back through the reference, so the caller gets
// both the page and its table.
QWidget *tablePage(QWidget *folder, QTableView *&table, const std::function<QTableView *(QWidget *)> &makeTable)
{
    auto *page = new QWidget(folder);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    table = makeTable(page);
    layout->addWidget(table);
    return page;
}

} // namespace

// Builds the favourites tab in the given folder, and the Pay Tv rentals tab when asked. On a
// rebuild, both existing tabs are retired first while the folder's Quiet guard is held. A
// selection, a double click and, for favourites, the context menu make a table current.
void Gui::createFavoritesTable(TabFolder *folder, bool withPpv)
{
    TabFolder::Quiet quiet(folder);
    if (favoritesTab) {
        retireTab(favoritesTab);
        retireTab(ppvTab);
    }
    // Both tables share one base colour, a lighter shade of the window colour taken from
    // getLighterColor.
    const QColor background = getLighterColor(palette().color(QPalette::Window), 2);
    auto tint = [&](QTableView *table) {
        QPalette p = table->palette();
        p.setColor(QPalette::Base, background);
        table->setPalette(p);
    };

    // Favorites first, the rentals second.
    QTableView *favorites = nullptr;
    favoritesTab = tablePage(folder, favorites, [this](QWidget *page) {
        auto *model = new RecordTableModel({msg("TABLECOLUMN_NAME"), msg("TABLECOLUMN_TYPE")},
                                           std::make_unique<FavoritesTableLabelAndColorProvider>(), nullptr);
        return new RecordTableView(this, model, page);
    });
    // The cast matches what the factory above builds, a RecordTableView; its model becomes the
    // favourites viewer.
    favoritesTable = static_cast<RecordTableView *>(favorites);
    favoritesTableViewer = favoritesTable->recordModel();
    favoritesTable->setObjectName(QStringLiteral("favoritesTable"));
    tint(favoritesTable);
    favoritesTable->setColumnWidth(0, 90);
    favoritesTable->setColumnWidth(1, 60);
    // The rule listens before the tab goes into the folder: a folder on
    // screen sizes its new tab at once.
    new ResizeColumnListener(favoritesTable, 0, 60, 90);
    folder->addTab(favoritesTab, QIcon(loadIcon(QStringLiteral(":/images/favorites.ico"))), msg("FAVORITES_TAB"));
    folder->setTabBold(favoritesTab, true);
    RecordTableView *favTable = favoritesTable;
    // A selection change makes this table current. A double click does too, and then plays through
    // actionPlay.
    connect(favTable, &RecordTableView::selectionChangedByAnyone, this, [this, favTable] { tableTouched(favTable); });
    connect(favTable, &QTableView::doubleClicked, this, [this, favTable] {
        tableTouched(favTable);
        actionPlay->run();
    });
    attachContextMenu(favTable, menu(favTable,
                                     {msg("CONTEXTMENU_FAVORITES_PLAY"), msg("CONTEXTMENU_FAVORITES_DELETE_ITEM")},
                                     {actionPlayFromCurrentTable, actionRemoveFavorite}));
    // Opening the menu makes this table current, also over a row that was
    // selected already (no selection change): its Play plays a favourite.
    connect(favTable, &QWidget::customContextMenuRequested, this, [this, favTable] { tableTouched(favTable); });
    // Every favourites table takes the program's own stream drags.
    favTable->setDropTarget(true);

    // The rentals tab is made only when withPpv is set and the manager reports adult content as
    // visible. Its table has a single name column, no context menu and no drop target.
    if (withPpv && manager->getAdultVisible()) {
        QTableView *rentals = nullptr;
        ppvTab = tablePage(folder, rentals, [this](QWidget *page) {
            auto *model = new RecordTableModel({msg("TABLECOLUMN_NAME")},
                                               std::make_unique<PPVTableLabelAndColorProvider>(), nullptr);
            return new RecordTableView(this, model, page);
        });
        folder->addTab(ppvTab, msg("PAYTV_TAB"));
        folder->setTabBold(ppvTab, true);
        ppvTable = static_cast<RecordTableView *>(rentals);
        ppvTableViewer = ppvTable->recordModel();
        ppvTable->setObjectName(QStringLiteral("ppvTable"));
        tint(ppvTable);
        ppvTable->setColumnWidth(0, 200);
        RecordTableView *rentalTable = ppvTable;
        connect(rentalTable, &RecordTableView::selectionChangedByAnyone, this,
                [this, rentalTable] { tableTouched(rentalTable); });
        connect(rentalTable, &QTableView::doubleClicked, this, [this, rentalTable] {
            tableTouched(rentalTable);
            actionPlay->run();
        });
    }
}

// Plays favourite number 1 to 9. Number 3 makes the favourites table and its viewer current,
// selects row 2, focuses the table and plays through actionPlayFromCurrentTable. A number outside
// the list's rows plays nothing.
void Gui::playFavorite(int number)
{
    if (!favoritesTable)
        return;
    // A favourite the list does not have plays nothing.
    if (number < 1 || number > favoritesTableViewer->rowCount())
        return;
    currentTableViewer = favoritesTableViewer;
    currentTable = favoritesTable;
    favoritesTable->select(number - 1);
    favoritesTable->setFocus();
    actionPlayFromCurrentTable->run();
}

// Removes the selected favourite, reloads the list from Options and keeps a selection near the
// removed row. With rows 0 to 2 and row 2 removed, select(2) finds nothing after the reload, so
// row 1 is selected. When the list is empty afterwards, the delete action is disabled.
void Gui::runRemoveFavorite()
{
    if (!favoritesTable)
        return;
    const int index = favoritesTable->selectionIndex();
    const StreamInfoPtr record = favoritesTableViewer->element(index);
    if (record)
        Options::removeFavorite(record);
    favoritesTable->setInput(favoritesList());
    favoritesTable->select(index);
    if (favoritesTable->selectionIndex() == -1)
        favoritesTable->select(index - 1);
    if (favoritesTableViewer->rowCount() == 0)
        actionRemoveFavorite->setEnabled(false);
}

void Gui::runCurrentTableFavorite()
{
    // The row selected in the current viewer's own table: after a tab switch
    // the current viewer is the new tab's while currentTable may still be
    // the table touched before.
    RecordTableView *table = currentTableViewer ? currentTableViewer->view() : nullptr;
    if (!table)
        return;
    // With no row selected, the index passed on may be -1. addFavoriteStream adds nothing for a
    // null stream but still reloads the list.
    addFavoriteStream(currentTableViewer->element(table->selectionIndex()));
}

// Stores the stream as a favourite, then refreshes the table from Options. The delete action is
// enabled whether or not anything was added.
void Gui::addFavoriteStream(const StreamInfoPtr &stream)
{
    if (stream)
        Options::addFavorite(stream);
    if (favoritesTable)
        favoritesTable->setInput(favoritesList());
    actionRemoveFavorite->setEnabled(true);
}

// --- Drag and drop --------------------------------------------------------------

QMimeData *Gui::streamDragData(const StreamInfoPtr &stream)
{
    // Returns new drag data for the caller to take over. A null stream gives empty data and leaves
    // the previous drag's token in place.
    auto *data = new QMimeData;
    if (!stream)
        return data;
    ++m_dragSerial;
    // The token joins a random 64-bit number in hex with the drag's serial, for example abc123-7
    // for the seventh drag. Only the latest token is kept, so data from an earlier drag stops
    // matching.
    m_dragToken = QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '-' + QByteArray::number(m_dragSerial);
    // Held weakly, so lock() yields null for a stream freed before the drop.
    m_dragStream = stream;
    data->setData(QString::fromLatin1(STREAM_MIME_TYPE), m_dragToken);
    // Other programs get the stream's identifier as plain text.
    data->setText(QString::number(stream->getId()));
    return data;
}

bool Gui::isStreamDrag(const QMimeData *data) const
{
    return draggedStream(data) != nullptr;
}

StreamInfoPtr Gui::draggedStream(const QMimeData *data) const
{
    // A drop counts only while a token is held, the data has the program's format and its payload
    // equals the latest token. Anything else gives null.
    if (!data || m_dragToken.isEmpty() || !data->hasFormat(QString::fromLatin1(STREAM_MIME_TYPE)))
        return nullptr;
    if (data->data(QString::fromLatin1(STREAM_MIME_TYPE)) != m_dragToken)
        return nullptr;
    return m_dragStream.lock();
}

void Gui::dropStream(const QMimeData *data)
{
    // A drop that is not the program's current drag, or whose stream is gone, changes nothing.
    const StreamInfoPtr stream = draggedStream(data);
    if (stream)
        addFavoriteStream(stream);
}

void Gui::streamDragFinished()
{
    // Once the drag has ended, its data no longer matches, so a later drop of the same data adds
    // nothing.
    m_dragToken.clear();
    m_dragStream.reset();
}
