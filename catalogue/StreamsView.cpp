/*
 * Filters and sorts the catalogue a StreamsManager publishes, for one view. Rows are positions in
 * the published list rather than copies of streams. Selecting a country, category or search text
 * only marks the view dirty. The next getActiveStreams or selector getter reads one snapshot and
 * rebuilds the rows through rebuildRows. sortedRows then lays the rows out in the order the shared
 * StreamOrderIndex holds for the selected column, and m_mutex guards the selection and row state
 * between these calls.
 */
#include "catalogue/StreamsView.h"

#include "catalogue/LangMsg.h"
#include "catalogue/StreamOrderIndex.h"
#include "catalogue/StreamsManager.h"

#include <QSet>
#include <algorithm>

namespace {
// Compares rather than subtracts, so extreme values cannot overflow: compareNumbers(INT_MIN, 1)
// gives -1, where INT_MIN - 1 would wrap around.
int compareNumbers(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

// Columns below SORT_ID compare as text ignoring case, or as numbers. SORT_ID compares ids, and
// any other value leaves c at 0. Ties always fall to the id, so the order is total: "abc" with id
// 7 and "ABC" with id 3 compare equal by name, and id 3 comes first.
int StreamsView::StreamInfoSorter::compare(const StreamInfo &a, const StreamInfo &b) const
{
    int c = 0;
    if (m_sortby >= 0 && m_sortby < SORT_ID) {
        if (StreamOrderIndex::isTextColumn(m_sortby))
            c = compareIgnoreCase(StreamOrderIndex::columnText(a, m_sortby), StreamOrderIndex::columnText(b, m_sortby));
        else
            c = compareNumbers(StreamOrderIndex::columnNumber(a, m_sortby),
                               StreamOrderIndex::columnNumber(b, m_sortby));
    } else if (m_sortby == SORT_ID) {
        c = compareNumbers(a.getId(), b.getId());
    }
    if (c != 0)
        return c < 0 ? -1 : 1;
    return compareNumbers(a.getId(), b.getId());
}

namespace {
// The text that rebuildRows compares stream types against, ignoring case. Any other filter,
// FILTER_LATEST included, gives "ALL", which keeps every type.
QString typeOfFilter(int filter)
{
    switch (filter) {
    case StreamsView::FILTER_TV:
        return QStringLiteral("TV");
    case StreamsView::FILTER_RADIO:
        return QStringLiteral("Radio");
    case StreamsView::FILTER_VIDEOCLIP:
        return QStringLiteral("Videoclip");
    case StreamsView::FILTER_EROTIC:
        return QStringLiteral("Erotic");
    case StreamsView::FILTER_MOVIES:
        return QStringLiteral("Movie");
    case StreamsView::FILTER_WEBCAM:
        return QStringLiteral("Webcam");
    default:
        return QStringLiteral("ALL");
    }
}

bool noQuery(const QString &query)
{
    return query.isEmpty(); // unset and empty both keep every stream
}
} // namespace

// The type and the latest-only flag are fixed for the view's life. A view without a manager has no
// list and always shows no rows.
StreamsView::StreamsView(StreamsManager *manager, int filter)
    : m_manager(manager), m_selectedType(typeOfFilter(filter)), m_latestStreams(filter == FILTER_LATEST)
{
    // The loads of a manager that has views prepare their lists for them.
    if (m_manager)
        m_manager->prepareOrderOnLoad();
}

StreamsView::StreamsView() = default;

StreamsView::~StreamsView() = default;

// The rows are not marked dirty: sortedRows sees the new column through m_sortedSorter, and the
// direction only changes which way it walks the positions.
void StreamsView::selectSorter(int sorter, bool ascending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selectedSorter = sorter;
    m_streamSorterAscending = ascending;
}

void StreamsView::selectCountry(int countryId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selectedCountry = countryId;
    m_dirty = true;
}

void StreamsView::selectCategory(int categoryId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selectedCategory = categoryId;
    m_dirty = true;
}

void StreamsView::searchForString(const QString &query)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searchString = query;
    m_dirty = true;
}

int StreamsView::getSelectedSorter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selectedSorter;
}

int StreamsView::getSelectedCategory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selectedCategory;
}

int StreamsView::getSelectedCountry() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selectedCountry;
}

QString StreamsView::getSelectedType() const
{
    return m_selectedType;
}

// Runs with m_mutex held by its callers. The dirty flag is cleared first, so the rebuild below is
// the one that answers the selection just made.
void StreamsView::buildActiveStreams()
{
    m_dirty = false;
    std::shared_ptr<const StreamList> list;
    std::shared_ptr<StreamOrderIndex> order;
    bool latest = false;
    int threshold = 0;
    if (m_manager) {
        // One consistent reading: a load on the worker thread publishes the
        // list, its order index, the latest flag and the threshold together.
        const StreamsManager::Snapshot snapshot = m_manager->snapshot();
        list = snapshot.streams;
        order = snapshot.order;
        latest = snapshot.getLatest;
        threshold = snapshot.latestStreamId;
    }
    m_getLatest = latest;
    RowFilter filter;
    filter.category = m_selectedCategory;
    filter.country = m_selectedCountry;
    filter.catalogue = true;
    filter.latestOnly = m_latestStreams;
    filter.latest = latest;
    filter.threshold = threshold;
    rebuildRows(list, order, filter);
}

// Returns early when the list, the filter and the search are unchanged, with unset and empty
// searches counting as equal.
void StreamsView::rebuildRows(const std::shared_ptr<const StreamList> &list,
                              const std::shared_ptr<StreamOrderIndex> &order, const RowFilter &filter)
{
    const bool sameBase = m_haveRows && list == m_rowsList && filter == m_rowsFilter;
    const bool oldAll = noQuery(m_rowsSearch);
    const bool newAll = noQuery(m_searchString);
    if (sameBase && ((oldAll && newAll) || m_rowsSearch == m_searchString))
        return;
    // Every stream that passes a search text also passes any text it
    // contains, so a longer search only needs to test the previous rows.
    const QString upperQuery = m_searchString.toUpper();
    // Example: the rows for "ro" were built, and the search is now "rock"; "ROCK" contains "RO",
    // so only the earlier rows are tested. Going from "rock" back to "ro" rescans the whole list.
    const bool narrowing = sameBase && (oldAll || upperQuery.contains(m_rowsSearch.toUpper()));

    // The index published with the snapshot is reused only if it belongs to this very list.
    // Otherwise the view builds its own, and either way its preparation starts in the background
    // before the fields are read below.
    if (list != m_rowsList || !m_order) {
        m_order = order && order->list == list ? order : nullptr;
        if (!m_order && list)
            m_order = std::make_shared<StreamOrderIndex>(list);
        if (m_order)
            m_order->prepareInBackground();
    }

    // The test of StreamInfo::matchQueryCountry (catalogue views) or
    // StreamInfo::matchQuery (name only), on the index's arrays.
    std::vector<std::uint32_t> rows;
    if (list) {
        const StreamOrderIndex::Fields &f = m_order->fields();
        // One flag per distinct type text, so each row costs one lookup instead of a string
        // comparison. Views that are not catalogue views keep every type.
        std::vector<char> typeOk(f.typeTexts.size(), 1);
        if (filter.catalogue) {
            for (std::size_t c = 0; c < typeOk.size(); ++c) {
                const QString &type = f.typeTexts[c];
                typeOk[c] = (!type.isNull() && !m_selectedType.isNull() && compareIgnoreCase(m_selectedType, type) == 0)
                            || m_selectedType == QLatin1String("ALL");
            }
        }
        // An empty search text is found in every text, as no search text is.
        const bool query = !noQuery(m_searchString);
        const StreamOrderIndex::Texts *t = query ? &m_order->texts() : nullptr;
        const StreamOrderIndex::Texts::Query nameQuery(upperQuery);
        std::vector<char> categoryOk;
        std::vector<char> countryOk;
        // A catalogue search also matches streams whose category or country text contains the
        // query. Each distinct text is tested once here rather than once per row.
        if (query && filter.catalogue) {
            categoryOk.resize(t->categoryTexts.size());
            for (std::size_t c = 0; c < categoryOk.size(); ++c)
                categoryOk[c] = t->categoryTexts[c].contains(upperQuery);
            countryOk.resize(t->countryTexts.size());
            for (std::size_t c = 0; c < countryOk.size(); ++c)
                countryOk[c] = t->countryTexts[c].contains(upperQuery);
        }
        auto keep = [&](std::uint32_t pos) {
            // A latest view keeps a stream only when the manager's getLatest flag is set and the
            // id is above the threshold. With a threshold of 75, id 80 stays and id 75 goes.
            if (filter.latestOnly && !(filter.latest && f.id[pos] > filter.threshold))
                return false;
            if (filter.catalogue) {
                if (filter.category != 0 && filter.category != f.category[pos])
                    return false;
                if (filter.country != 0 && filter.country != f.country[pos])
                    return false;
                if (!typeOk[f.type[pos]])
                    return false;
            }
            if (!query)
                return true;
            if (t->nameContains(pos, nameQuery))
                return true;
            return filter.catalogue && (categoryOk[t->category[pos]] || countryOk[t->country[pos]]);
        };
        if (narrowing) {
            rows.reserve(m_rows.size());
            for (std::uint32_t pos : m_rows)
                if (keep(pos))
                    rows.push_back(pos);
        } else {
            for (std::uint32_t pos = 0; pos < list->size(); ++pos)
                if (keep(pos))
                    rows.push_back(pos);
        }
    }
    // Records what the rows were built from, for the early return and narrowing of the next call.
    // It also drops the sorted positions, which belonged to the old rows.
    m_rowsList = list;
    m_rows = std::move(rows);
    m_rowsFilter = filter;
    m_rowsSearch = m_searchString;
    m_haveRows = true;
    m_sortedValid = false;
    m_sortedOrder = &m_sortedPositions;
    m_sortedPositions.clear();
}

std::vector<StreamInfoPtr> StreamsView::rowsInListOrder() const
{
    std::vector<StreamInfoPtr> out;
    if (!m_rowsList)
        return out;
    out.reserve(m_rows.size());
    for (std::uint32_t pos : m_rows)
        out.push_back((*m_rowsList)[pos]);
    return out;
}

// The index maps the sorter to its order column. Rows that are the whole list use the index's
// order vector directly, without a copy. Otherwise a membership mask picks the rows out of that
// order, keeping its sorting: rows {4, 1} with order [1, 3, 4, 0, 2] give [1, 4], and a descending
// view returns 4 then 1.
std::vector<StreamInfoPtr> StreamsView::sortedRows()
{
    const int column = StreamOrderIndex::orderColumn(m_selectedSorter);
    if (!m_sortedValid || m_sortedSorter != column) {
        std::vector<std::uint32_t> picked;
        m_sortedOrder = &m_sortedPositions;
        if (m_rowsList && !m_rows.empty()) {
            const std::vector<std::uint32_t> &order = m_order->order(column);
            if (m_rows.size() == m_rowsList->size()) {
                m_sortedOrder = &order; // every stream of the list: the index's order itself
            } else {
                std::vector<unsigned char> member(m_rowsList->size(), 0);
                for (std::uint32_t pos : m_rows)
                    member[pos] = 1;
                picked.reserve(m_rows.size());
                for (std::uint32_t pos : order)
                    if (member[pos])
                        picked.push_back(pos);
            }
        }
        m_sortedPositions = std::move(picked);
        m_sortedValid = true;
        m_sortedSorter = column;
    }
    std::vector<StreamInfoPtr> out;
    const std::vector<std::uint32_t> &positions = *m_sortedOrder;
    if (positions.empty())
        return out;
    const StreamList &list = *m_rowsList;
    out.reserve(positions.size());
    if (m_streamSorterAscending) {
        for (std::uint32_t pos : positions)
            out.push_back(list[pos]);
    } else {
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            out.push_back(list[*it]);
    }
    return out;
}

// Rebuilds only after a selection changed, then sorts; a sorter change alone is handled inside
// sortedRows.
std::vector<StreamInfoPtr> StreamsView::getActiveStreams()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirty)
        buildActiveStreams();
    return sortedRows();
}

namespace {
// Selector entries from streams: the "all" entry, then one entry per text
// not seen before, sorted with the selector order.
template<typename Text, typename Number, typename Keep>
std::vector<StreamFilterPtr> selectorEntries(const QString &allText, const std::vector<StreamInfoPtr> &streams,
                                             Text text, Number number, Keep keep)
{
    // The "all" entry takes number 0, and its text is marked seen so no stream can repeat it. A
    // text is marked only when a stream passes keep, so a later stream with the same text can
    // still add it.
    std::vector<StreamFilterPtr> entries;
    QSet<QString> seen;
    entries.push_back(std::make_shared<StreamFilter>(0, allText));
    seen.insert(allText);
    for (const StreamInfoPtr &s : streams) {
        const QString key = text(*s);
        if (seen.contains(key) || !keep(*s))
            continue;
        seen.insert(key);
        entries.push_back(std::make_shared<StreamFilter>(number(*s), key));
    }
    sortSelectorEntries(entries);
    return entries;
}
} // namespace

// Built from the current rows in list order. keep tests only the type and category, with no
// country and an empty query.
std::vector<StreamFilterPtr> StreamsView::getLanguages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirty)
        buildActiveStreams();
    const QString type = m_selectedType;
    const int category = m_selectedCategory;
    return selectorEntries(
        QStringLiteral("Alle språk"), rowsInListOrder(), [](const StreamInfo &s) { return s.getLanguage(); },
        [](const StreamInfo &s) { return s.getLanguageId(); },
        [&](const StreamInfo &s) { return s.matchQueryCountry(type, category, 0, QStringLiteral("")); });
}

std::vector<StreamFilterPtr> StreamsView::getCountries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirty)
        buildActiveStreams();
    const QString type = m_selectedType;
    const int category = m_selectedCategory;
    return selectorEntries(
        LangMsg::getMsg(QStringLiteral("COUNTRY_SELECTOR_ALL_COUNTRIES")), rowsInListOrder(),
        [](const StreamInfo &s) { return s.getCountry(); }, [](const StreamInfo &s) { return s.getCountryId(); },
        [&](const StreamInfo &s) { return s.matchQueryCountry(type, category, 0, QStringLiteral("")); });
}

// Unlike the languages and countries, categories come from the manager's whole list, filtered by
// type alone. The selected category, country and search therefore never narrow this selector.
std::vector<StreamFilterPtr> StreamsView::getCategories()
{
    static const StreamList none;
    const std::shared_ptr<const StreamList> all = m_manager ? m_manager->getAllStreams() : nullptr;
    const QString type = m_selectedType;
    return selectorEntries(
        QStringLiteral("Alle kategorier"), all ? *all : none,
        [](const StreamInfo &s) { return s.getCategory(); }, [](const StreamInfo &s) { return s.getCategoryId(); },
        [&](const StreamInfo &s) { return s.matchQueryCountry(type, 0, 0, QStringLiteral("")); });
}
