#include "catalogue/StreamMap.h"

#include <algorithm>
#include <stdexcept>
#include <string>

StreamMap::StreamMap(const StreamList &records)
{
    m_entries.reserve(records.size());
    for (const StreamInfoPtr &record : records)
        m_entries.emplace_back(record->getId(), record);
    const auto byId = [](const value_type &a, const value_type &b) { return a.first < b.first; };
    // Catalogues come mostly in ascending identifiers: then there is
    // nothing to sort. Equal identifiers keep their catalogue order, and the
    // last of them stays.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), byId))
        std::stable_sort(m_entries.begin(), m_entries.end(), byId);
    auto kept = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (kept != m_entries.begin() && std::prev(kept)->first == it->first)
            *std::prev(kept) = std::move(*it); // a later duplicate replaces an earlier one
        else {
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    }
    m_entries.erase(kept, m_entries.end());
}

StreamMap::const_iterator StreamMap::find(int id) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                     [](const value_type &entry, int key) { return entry.first < key; });
    return it != m_entries.end() && it->first == id ? it : m_entries.end();
}

const StreamInfoPtr &StreamMap::at(int id) const
{
    const auto it = find(id);
    if (it == m_entries.end())
        throw std::out_of_range("No stream " + std::to_string(id));
    return it->second;
}
