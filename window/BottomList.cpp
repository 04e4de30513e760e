/*
 * Shows the active rows of one StreamsView as a tab page of a TabFolder and passes the table's
 * clicks, double-clicks, selection changes and menu commands on to a TableHost. The constructor
 * picks the tab kind from the view's dynamic type, builds the table and its columns, then adds the
 * page to the folder. A click on a column header sorts the rows: most columns through the view's
 * own sorter, the length column locally in sortedRows. After each country or category change and
 * each sort, the table's input is set again from sortedRows.
 */
#include "window/BottomList.h"

#include "catalogue/IcecastView.h"
#include "catalogue/LangMsg.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsView.h"
#include "window/RecordTable.h"
#include "window/TabFolder.h"
#include "window/TableHost.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

BottomList::BottomList(TabFolder *parent, const QString &text, int style, const QStringList &streamColNames,
                       const QList<int> &streamColumnWidth, const QList<int> &streamSorterIdentifier,
                       StreamsView *view, TableHost *host, const QIcon &image)
    : QWidget(nullptr),
      parentFolder(parent),
      streamColNames(streamColNames),
      streamColumnWidth(streamColumnWidth),
      streamSorterIdentifier(streamSorterIdentifier),
      view(view),
      host(host),
      m_title(text)
{
    // The kind chooses the label provider, the context menu and whether rows can be dragged. A
    // view of any other type is a plain stream tab.
    if (dynamic_cast<PPVView *>(view))
        m_kind = PayPerViewTab;
    else if (dynamic_cast<IcecastView *>(view))
        m_kind = IcecastTab;
    else
        m_kind = StreamTab;

    createContents();
    const int index = image.isNull() ? parent->addTab(this, text) : parent->addTab(this, image, text);
    Q_UNUSED(index);
    // Only the CLOSE bit of style is read here.
    if (style & CLOSE)
        parent->setTabClosable(this);

    // Stream and Icecast rows can be dragged onto the favourites.
    table->setDragSource(m_kind != PayPerViewTab);
}

BottomList::~BottomList() = default;

void BottomList::createContents()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    std::unique_ptr<TableLabelProvider> provider;
    if (m_kind == PayPerViewTab)
        provider = std::make_unique<PPVTableLabelAndColorProvider>();
    else
        provider = std::make_unique<StreamsTableLabelAndColorProvider>();
    // The label provider matching the kind is moved into the model.
    tableViewer = new RecordTableModel(streamColNames, std::move(provider), nullptr);
    table = new RecordTableView(host, tableViewer, this);
    layout->addWidget(table);

    // A column with no width entry gets width 0 and is hidden. For example, four names with widths
    // {200, 80} leave columns 2 and 3 hidden.
    for (int i = 0; i < streamColNames.size(); ++i) {
        const int width = i < streamColumnWidth.size() ? streamColumnWidth.at(i) : 0;
        table->setColumnWidth(i, width);
        if (width == 0)
            table->setColumnHidden(i, true);
    }

    // The first column takes what the others leave: the table's width minus
    // every width but the second (extra entries included), at least the
    // second width.
    int subtract = 0;
    // Example: widths {0, 150, 60, 40} give subtract = 0 + 60 + 40 = 100 and threshold = 150.
    for (int i = 0; i < streamColumnWidth.size(); ++i) {
        if (i != 1)
            subtract += streamColumnWidth.at(i);
    }
    const int threshold = streamColumnWidth.size() > 1 ? streamColumnWidth.at(1) : 0;
    new ResizeColumnListener(table, 0, subtract, threshold);

    QHeaderView *header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // One flag per column, all starting true; sortByColumn reads and rewrites it on each click.
    m_invert.assign(size_t(streamColNames.size()), true);
    connect(header, &QHeaderView::sectionClicked, this, &BottomList::sortByColumn);

    // The first fill takes the view's rows as they are, since no length sort has been chosen yet.
    table->setInput(view->getActiveStreams());

    connect(table, &QTableView::doubleClicked, this, [this] { host->tableDoubleClicked(table); });
    connect(table, &RecordTableView::mousePressed, this, [this] { host->tableTouched(table); });
    connect(table, &RecordTableView::selectionChangedByAnyone, this, [this] { host->tableTouched(table); });

    if (m_kind != PayPerViewTab) {
        using Command = TableHost::TableCommand;
        QStringList texts = {LangMsg::getMsg(QStringLiteral("CONTEXTMENU_TV_PLAY")),
                             LangMsg::getMsg(QStringLiteral("CONTEXTMENU_TV_ADDFAVORITE"))};
        QList<Command> commands = {Command::PlayFromTable, Command::AddFavorite};
        if (m_kind == StreamTab) {
            texts << LangMsg::getMsg(QStringLiteral("CONTEXTMENU_TV_REPORTBROKENLINK"));
            commands << Command::ReportBrokenLink;
        }
        host->attachTableMenu(table, texts, commands);
        // A menu opened from the keyboard comes without a mouse press: it
        // makes the table current all the same.
        connect(table, &QWidget::customContextMenuRequested, this, [this] { host->tableTouched(table); });
    }
}

// The column is ignored: this turns off the length sort and always sorts the view by SORT_ID, with
// descending turned into the view's ascending flag.
void BottomList::setSortList(int, bool descending)
{
    m_lengthSort = false;
    view->selectSorter(StreamsView::SORT_ID, !descending);
}

void BottomList::setSelected()
{
    host->tabSelected(tableViewer, view, m_kind == PayPerViewTab);
}

// Returns the view's order unless the length sort is on. A row that is not a PPVStreamInfo counts
// as length 0, and equal lengths are ordered by id. Descending reverses the whole ascending list,
// so equal lengths then come with the highest id first.
std::vector<StreamInfoPtr> BottomList::sortedRows()
{
    std::vector<StreamInfoPtr> rows = view->getActiveStreams();
    if (m_lengthSort) {
        auto length = [](const StreamInfoPtr &s) {
            const auto *movie = dynamic_cast<const PPVStreamInfo *>(s.get());
            return movie ? movie->getLengthInt() : 0;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const StreamInfoPtr &a, const StreamInfoPtr &b) {
            const int la = length(a), lb = length(b);
            return la != lb ? la < lb : a->getId() < b->getId();
        });
        if (!m_lengthAscending)
            std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

void BottomList::setInputRefresh()
{
    table->setInput(sortedRows());
}

void BottomList::selectCountry(int id)
{
    view->selectCountry(id);
    setInputRefresh();
}

void BottomList::selectCategory(int id)
{
    view->selectCategory(id);
    setInputRefresh();
}

// Trace of repeated clicks on one column: the first click finds it not current and sorts
// ascending, setting its flag to true. The second finds it current with the flag true and sorts
// descending, setting the flag to false. The third sorts ascending again. A click on another
// column and then back starts ascending again.
void BottomList::sortByColumn(int column)
{
    if (column < 0 || column >= streamColNames.size())
        return;
    // A column beyond the sorter list falls back to sorting by name.
    const int sorter = column < streamSorterIdentifier.size() ? streamSorterIdentifier.at(column)
                                                              : StreamsView::SORT_NAME;
    char &invert = m_invert[size_t(column)];
    bool ascending;
    if (sorter == SORT_LENGTH) {
        const bool current = m_lengthSort;
        ascending = !(current && invert);
        m_lengthSort = true;
        m_lengthAscending = ascending;
    } else {
        // A column counts as current only when the length sort is off and the view's sorter is
        // this column's; two columns sharing a sorter count as current for each other.
        const bool current = !m_lengthSort && view->getSelectedSorter() == sorter;
        ascending = !(current && invert);
        m_lengthSort = false;
        view->selectSorter(sorter, ascending);
    }
    invert = ascending;
    QHeaderView *header = table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    setInputRefresh();
}
