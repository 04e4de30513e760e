#include "platform/PlaySequence.h"

#include "platform/AsxMetafile.h"
#include "platform/StreamAddress.h"

#include <algorithm>

namespace {

const QString &brokeOff()
{
    static const QString text = QStringLiteral("the stream broke off");
    return text;
}

} // namespace

PlaySequence::PlaySequence() = default;

PlaySequence::PlaySequence(const Policy &policy) : m_policy(policy)
{
}

PlaySequence::Next PlaySequence::start(const QString &address, int playCount, bool readsMetafiles)
{
    m_address = address;
    m_readsMetafiles = readsMetafiles;
    m_playCount = std::max(1, playCount);
    m_playsLeft = m_playCount - 1;
    m_entries = {QStringList{address}};
    m_fromMetafile = false;
    m_entry = 0;
    m_ref = 0;
    m_metafileChecked = false;
    m_heldFailure.clear();
    m_played = false;
    m_loaded = false;
    m_replayable = false;
    m_loopsInPlace = false;
    m_isTry = false;
    m_failedTries = 0;
    m_roundFailed = false;
    m_lastFailure.clear();
    m_baseSteps = 0;
    m_openSteps = 0;
    m_overSteps = false;
    return {Action::Open, address, 0, {}};
}

void PlaySequence::setPlayCount(int count)
{
    m_playCount = std::max(1, count);
    m_playsLeft = m_playCount - 1;
}

QString PlaySequence::current() const
{
    if (m_entry < 0 || m_entry >= m_entries.size() || m_ref < 0 || m_ref >= m_entries.at(m_entry).size())
        return QString();
    return m_entries.at(m_entry).at(m_ref);
}

void PlaySequence::opening()
{
    m_loaded = false;
    m_replayable = false;
    m_loopsInPlace = false;
    m_openSteps = 0;
    m_overSteps = false;
}

void PlaySequence::loaded()
{
    m_loaded = true;
}

int PlaySequence::repeatsInPlace()
{
    if (!m_loaded)
        return 0;
    m_replayable = true;
    // In a list every entry plays once a round; only an address played on
    // its own repeats inside the core.
    if (isList() || m_loopsInPlace || m_playsLeft <= 0)
        return 0;
    m_loopsInPlace = true;
    return m_playsLeft;
}

bool PlaySequence::takeSteps(int n)
{
    m_openSteps += std::max(0, n);
    if (m_baseSteps + m_openSteps > m_policy.maxSteps)
        m_overSteps = true;
    return !m_overSteps;
}

int PlaySequence::stepsLeft() const
{
    return std::max(0, m_policy.maxSteps - m_baseSteps - m_openSteps);
}

PlaySequence::Next PlaySequence::open()
{
    m_isTry = false;
    return {Action::Open, current(), 0, {}};
}

PlaySequence::Next PlaySequence::openAfter(int pauseMs)
{
    return {Action::OpenAfterPause, current(), std::max(0, pauseMs), {}};
}

PlaySequence::Next PlaySequence::finish(const QString &failure)
{
    if (failure.isEmpty())
        return {Action::Finish, {}, 0, {}};
    return {Action::Fail, {}, 0, failure};
}

PlaySequence::Next PlaySequence::ended(End end, const QString &error, qint64 playedMs)
{
    const bool wasLoaded = m_loaded;
    m_loaded = false;
    const QString failure = end == End::Error ? (error.isEmpty() ? QStringLiteral("playback failed") : error) : QString();
    if (isList())
        return listEnded(wasLoaded, failure, playedMs);

    // One address (or a metafile's only entry): played again as the play
    // count asks, in the core or opened anew.
    const QList<int> &pauses = m_policy.pausesMs;
    if (wasLoaded) {
        m_played = true;
        if (m_loopsInPlace || m_playsLeft <= 0 || pauses.isEmpty())
            return finish(failure);
        --m_playsLeft;
        // The stream was back when it played long enough; the address as
        // the user gave it counts as back from its start.
        if (!m_isTry || playedMs >= m_policy.settleMs)
            m_failedTries = 0;
        else
            ++m_failedTries;
    } else if (m_isTry) {
        ++m_failedTries;
    } else {
        return notLoaded(failure);
    }
    if (m_failedTries >= pauses.size())
        return finish(failure.isEmpty() ? brokeOff() : failure);
    m_isTry = true;
    return openAfter(pauses.at(m_failedTries));
}

// The address (not a try) did not load: the next address of its entry, or
// its answer read as a metafile, or the end.
PlaySequence::Next PlaySequence::notLoaded(const QString &failure)
{
    if (m_fromMetafile) {
        if (m_ref + 1 < m_entries.at(m_entry).size()) {
            ++m_ref;
            return open();
        }
        // Nothing it lists played: the address failed as the core said.
        return finish(m_played ? failure : m_heldFailure);
    }
    if (m_readsMetafiles && !failure.isEmpty() && !m_metafileChecked && !m_overSteps
        && Asx::isReadable(StreamAddress::engineAddress(m_address))) {
        m_metafileChecked = true;
        m_heldFailure = failure;
        return {Action::ReadMetafile, m_address, 0, {}};
    }
    return finish(failure);
}

PlaySequence::Next PlaySequence::metafileRead(const std::optional<QList<QStringList>> &entries, int steps)
{
    // The listed addresses lie this many steps from the address.
    m_baseSteps = std::max(0, steps);
    if (!entries || entries->isEmpty())
        return finish(m_heldFailure);
    m_entries = *entries;
    m_fromMetafile = true;
    m_entry = 0;
    m_ref = 0;
    m_playsLeft = m_playCount - 1;
    m_played = false;
    m_failedTries = 0;
    m_roundFailed = false;
    m_lastFailure.clear();
    return open();
}

// An entry of a list of several ended: the next address of the entry when
// it did not load, else the next entry; the list plays as a whole as often
// as the play count asks.
PlaySequence::Next PlaySequence::listEnded(bool loaded, const QString &failure, qint64 playedMs)
{
    m_lastFailure = failure;
    if (loaded) {
        m_played = true;
        // A live entry that breaks off early, or one that fails while it
        // plays, makes the round count as failed.
        if (!failure.isEmpty() || (!m_replayable && playedMs < m_policy.settleMs))
            m_roundFailed = true;
        return nextEntry();
    }
    if (m_ref + 1 < m_entries.at(m_entry).size()) {
        ++m_ref;
        return open();
    }
    m_roundFailed = true;
    return nextEntry();
}

PlaySequence::Next PlaySequence::nextEntry()
{
    if (m_entry + 1 < m_entries.size()) {
        ++m_entry;
        m_ref = 0;
        return open();
    }
    // The round is over.
    if (!m_played)
        return finish(m_heldFailure);
    if (m_playsLeft <= 0)
        return finish(m_lastFailure);
    --m_playsLeft;
    m_entry = 0;
    m_ref = 0;
    if (!m_roundFailed) {
        m_failedTries = 0;
        return open();
    }
    // A round in which something failed or broke off is followed by the
    // pauses of a live stream's tries, and ends the list when they are
    // used up.
    m_roundFailed = false;
    ++m_failedTries;
    if (m_failedTries > m_policy.pausesMs.size())
        return finish(m_lastFailure.isEmpty() ? brokeOff() : m_lastFailure);
    m_isTry = false;
    return openAfter(m_policy.pausesMs.at(m_failedTries - 1));
}
