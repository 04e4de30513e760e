/*
 * Implements the favourite operations of Options on the shared state. Each method holds the state
 * lock only while it reads or changes that state. The manager's catalogue is fetched outside the
 * lock, and bindStored then takes the lock itself. loadFavorites does the full read with
 * favourites on its first call and only binds on later calls, then returns the records, or nothing
 * when no file was read and the list is empty.
 */
#include "catalogue/Options.h"

#include "catalogue/OptionsState.h"
#include "catalogue/StreamsManager.h"

#include <memory>
#include <mutex>

using OptionsState::State;
using OptionsState::state;
using OptionsState::stateMutex;

void OptionsState::bindStored(StreamsManager *manager, std::stop_token stop)
{
    // A null manager, or one with no catalogue yet, leaves the stored favourites unbound until a
    // later call.
    if (!manager)
        return;
    const std::shared_ptr<const StreamMap> map = manager->getStreamMap();
    if (!map)
        return;
    std::lock_guard lock(stateMutex());
    state().favorites.bindStored(map, stop);
}

void Options::bindFavorites(std::stop_token stop)
{
    StreamsManager *manager = nullptr;
    {
        std::lock_guard lock(stateMutex());
        // The pointer is copied under the lock and the lock is released before bindStored, which
        // locks the same non-recursive mutex itself.
        manager = state().manager;
    }
    OptionsState::bindStored(manager, stop);
}

std::optional<std::vector<StreamInfoPtr>> Options::loadFavorites()
{
    bool first = false;
    StreamsManager *manager = nullptr;
    {
        std::lock_guard lock(stateMutex());
        // once is tested and set in one locked step, so of two concurrent first calls only one
        // runs the full read.
        first = !state().once;
        state().once = true;
        manager = state().manager;
    }
    if (first)
        readFromDisk(nullptr, nullptr, true, false);
    else
        OptionsState::bindStored(manager);

    std::lock_guard lock(stateMutex());
    const State &s = state();
    if (!s.fileRead && s.favorites.empty())
        return std::nullopt;
    return s.favorites.records();
}

void Options::addFavorite(const StreamInfoPtr &stream)
{
    std::lock_guard lock(stateMutex());
    state().favorites.add(stream);
}

void Options::removeFavorite(const StreamInfoPtr &stream)
{
    if (!stream)
        return;
    std::lock_guard lock(stateMutex());
    state().favorites.remove(stream);
}
