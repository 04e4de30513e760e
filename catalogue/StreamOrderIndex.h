#pragma once

#include "catalogue/StreamInfo.h"
#include "catalogue/StreamsView.h"

#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// What the views need of one list, computed once and shared by the views of
// the same list: the order under every sort column, the fields the filter
// tests as compact arrays, and the upper-case search texts. The records are
// read-only once published, so none of it goes stale. A manager publishes
// the index of its list with the list (StreamsManager::Snapshot); a view of
// any other list makes one for it. As soon as a view first uses the index a
// thread of its own builds the search texts and then the orders nobody has
// asked for yet; whoever asks first for a part builds it (or waits for the
// one building it).
struct StreamOrderIndex
{
    // Builds nothing yet: every part is built when first asked for, by
    // prepareInBackground or by prepareAll.
    explicit StreamOrderIndex(std::shared_ptr<const StreamList> streams);
    ~StreamOrderIndex();
    StreamOrderIndex(const StreamOrderIndex &) = delete;
    StreamOrderIndex &operator=(const StreamOrderIndex &) = delete;

    // Positions in list, ascending under the column (0..8). Thread-safe; the
    // vector is never changed once computed. A column whose value is the
    // same in every record gives the identifier order's vector.
    const std::vector<std::uint32_t> &order(int column);

    // The filter's numbers of each record, and its type as a number into
    // typeTexts (0 for an unset type).
    struct Fields
    {
        std::vector<int> id;
        std::vector<int> category;
        std::vector<int> country;
        std::vector<std::uint32_t> type;
        std::vector<QString> typeTexts{QString()};
    };
    const Fields &fields();

    // The upper-case forms that the records' search compares (the ones
    // StreamInfo::matchQueryCountry makes): the names in one buffer,
    // categories and countries as numbers into their distinct texts.
    struct Texts
    {
        // A name whose upper-case form is all Latin-1 takes one byte per
        // character, any other its UTF-16 units (in machine byte order, not
        // aligned). nameStart[pos] is the byte offset of name pos, with WIDE
        // set for a UTF-16 one; size + 1 entries.
        static constexpr std::uint32_t WIDE = 0x80000000u;
        std::vector<char> names;
        std::vector<std::uint32_t> nameStart;
        std::vector<std::uint32_t> category;
        std::vector<std::uint32_t> country;
        std::vector<QString> categoryTexts;
        std::vector<QString> countryTexts;

        // One name as it lies in the buffer.
        struct Name
        {
            const char *data;
            std::size_t bytes;
            bool wide;
            QString toString() const;
        };
        Name name(std::uint32_t pos) const
        {
            const std::uint32_t begin = nameStart[pos] & ~WIDE;
            const std::uint32_t end = nameStart[pos + 1] & ~WIDE;
            return {names.data() + begin, end - begin, (nameStart[pos] & WIDE) != 0};
        }

        // An upper-case search text as the names are searched: its UTF-16
        // units, and its Latin-1 bytes when it has them (else no name kept
        // in Latin-1 can contain it).
        struct Query
        {
            explicit Query(const QString &upper);
            QString upper;
            std::string latin1;
            bool hasLatin1;
        };
        // Whether name pos contains the query, unit for unit.
        bool nameContains(std::uint32_t pos, const Query &query) const;
    };
    const Texts &texts();

    const std::shared_ptr<const StreamList> list;

    // Builds every part now, on the calling thread. A stop request leaves
    // the parts not yet built (within a sort step of the one being built)
    // to whoever asks for them.
    void prepareAll(std::stop_token stop = {});
    // Starts, on the first call only, the thread that builds every part
    // nobody has asked for yet.
    void prepareInBackground();

    // Sort column numbers as the index keeps them: 0..7 stay as they are;
    // every other number (SORT_ID, 9, any number outside 0..9) sorts by
    // identifier only, which is the identifier column SORT_ID.
    static int orderColumn(int sorter);
    // The columns compared as texts ignoring case, and the values of a
    // record that the columns compare.
    static bool isTextColumn(int column);
    static QString columnText(const StreamInfo &s, int column);
    static int columnNumber(const StreamInfo &s, int column);

private:
    // Throws when the part being built is no longer wanted: the index is
    // going, or the stop of the prepareAll running on this thread was
    // requested. A part that throws stays unbuilt.
    void checkWanted() const;
    void buildFields();
    void buildTexts();
    void computeIdOrder();
    void computeNumberOrder(int column);
    void computeTextOrder(int column);

    // Builds a part once: the first caller builds it while later ones wait.
    // Unlike std::call_once, a build that throws (a part no longer wanted)
    // leaves the part for the next caller to build under any threading
    // runtime, the thread sanitizer's among them.
    class BuildOnce
    {
    public:
        template<class Build>
        void run(Build &&build)
        {
            if (m_done.load(std::memory_order_acquire))
                return;
            std::lock_guard lock(m_mutex);
            if (m_done.load(std::memory_order_relaxed))
                return;
            build();
            m_done.store(true, std::memory_order_release);
        }

    private:
        std::mutex m_mutex;
        std::atomic<bool> m_done{false};
    };

    std::array<std::vector<std::uint32_t>, StreamsView::SORT_ID + 1> orders;
    // Columns whose value is the same in every record: their order is the
    // identifier order, kept once (written before their once flag is done).
    std::array<bool, StreamsView::SORT_ID + 1> sameAsId{};
    std::array<BuildOnce, StreamsView::SORT_ID + 1> orderOnce;
    std::unique_ptr<Fields> fieldData;
    BuildOnce fieldsOnce;
    std::unique_ptr<Texts> textData;
    BuildOnce textsOnce;
    std::once_flag startOnce;
    std::atomic<bool> stopping{false};
    std::future<void> preparing; // last: waited for before the rest goes
};
