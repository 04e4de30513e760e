#pragma once

#include "catalogue/StreamInfo.h"

#include <cstddef>
#include <utility>
#include <vector>

// The records of one catalogue by identifier, where a later record with the
// same identifier replaces an earlier one: a sorted array searched by
// halving (a third of the memory of a tree, and built in one pass over a
// catalogue that comes in identifier order). Read-only once built.
class StreamMap
{
public:
    using value_type = std::pair<int, StreamInfoPtr>;
    using const_iterator = std::vector<value_type>::const_iterator;

    StreamMap() = default;
    explicit StreamMap(const StreamList &records);

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // The entry of id, or end().
    const_iterator find(int id) const;
    std::size_t count(int id) const { return find(id) != end() ? 1 : 0; }
    // The record of id; throws std::out_of_range when there is none.
    const StreamInfoPtr &at(int id) const;

private:
    std::vector<value_type> m_entries;
};
