/*
 * Keeps the per-path switches that tests set and the waits that request handlers make against
 * them. One mutex guards them all, and one condition variable wakes them. Setters write into
 * m_switches, creating a default Switch on first use. Handlers read copies through find() and
 * headers() and block in delay(), pause() or waitForRelease(). The waiting ones count themselves
 * in m_delayedRequests or m_heldRequests, so waitForDelayed() and waitForHeld() can see a parked
 * request. Every notify wakes all waiters, each of which re-checks its own predicate.
 */
#include "service/Switchboard.h"

#include <chrono>

namespace RefService {

void Switchboard::setStopping(bool stopping)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = stopping;
    }
    // The notify comes after the lock is released. Each waiter's predicate reads m_stopping, so
    // setting it to true ends every wait at once.
    m_wake.notify_all();
}

Switch Switchboard::find(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switches.value(path);
}

std::vector<std::pair<QByteArray, QByteArray>> Switchboard::headers(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_switches.constFind(path);
    return it == m_switches.constEnd() ? std::vector<std::pair<QByteArray, QByteArray>>() : it->headers;
}

bool Switchboard::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate only looks at m_stopping, so a wake for any other change resumes the wait
    // until ms has passed. A negative ms gives no wait at all.
    m_wake.wait_for(lock, std::chrono::milliseconds(qBound(0, ms, MAX_DELAY_MS)), [this] { return m_stopping; });
    return !m_stopping;
}

bool Switchboard::delay(const QString &path, int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_delayedRequests[path];
    }
    // Wakes a test blocked in waitForDelayed() now that the path's count is above zero.
    m_wake.notify_all();
    const bool going = pause(ms);
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_delayedRequests[path];
    return going;
}

bool Switchboard::waitForRelease(const QString &path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto start = m_switches.constFind(path);
    // Without a switch or a hold there is nothing to wait for, and the request is not counted as
    // held.
    if (start == m_switches.constEnd() || !start->hold)
        return !m_stopping;
    // The release count is remembered so that release(path, true), which leaves hold set, still
    // frees this request: the predicate sees releases change.
    const quint64 generation = start->releases;
    ++m_heldRequests[path];
    m_wake.notify_all();
    // The wait ends on stop, on clear() removing the switch, on the hold being lifted, or on any
    // release after the wait began. Otherwise, after MAX_DELAY_MS the request goes on anyway.
    m_wake.wait_for(lock, std::chrono::milliseconds(MAX_DELAY_MS), [&] {
        const auto it = m_switches.constFind(path);
        return m_stopping || it == m_switches.constEnd() || !it->hold || it->releases != generation;
    });
    --m_heldRequests[path];
    return !m_stopping;
}

void Switchboard::setStatus(const QString &path, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the path's switch if it is absent, so a status can be set before any other switch.
    m_switches[path].status = status;
}

void Switchboard::setDelay(const QString &path, int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switches[path].delayMs = qBound(0, milliseconds, MAX_DELAY_MS);
}

void Switchboard::hold(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switches[path].hold = true;
}

void Switchboard::release(const QString &path, bool keepHolding)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Switch &sw = m_switches[path];
        ++sw.releases;
        sw.hold = keepHolding;
    }
    m_wake.notify_all();
}

int Switchboard::heldCount(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heldRequests.value(path);
}

bool Switchboard::waitForHeld(const QString &path, int timeoutMs) const
{
    return waitForWaiting(m_heldRequests, path, timeoutMs);
}

bool Switchboard::waitForDelayed(const QString &path, int timeoutMs) const
{
    return waitForWaiting(m_delayedRequests, path, timeoutMs);
}

bool Switchboard::waitForWaiting(const QHash<QString, int> &waiting, const QString &path, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also succeeds on stopping, so the trailing check turns that case into false. A
    // timeout gives false as well.
    return m_wake.wait_for(lock, std::chrono::milliseconds(qBound(0, timeoutMs, MAX_DELAY_MS)),
                           [&] { return m_stopping || waiting.value(path) > 0; })
           && !m_stopping;
}

void Switchboard::setReply(const QString &path, const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Switch &sw = m_switches[path];
    sw.hasReply = true;
    sw.reply = body;
    // A plain reply and a split reply exclude each other, and the later setter wins.
    // setSplitReply() clears hasReply the same way.
    sw.hasSplit = false;
}

void Switchboard::setSplitReply(const QString &path, const QByteArray &first, const QByteArray &second, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Switch &sw = m_switches[path];
    sw.hasSplit = true;
    sw.first = first;
    sw.second = second;
    sw.pauseMs = qBound(0, pauseMs, MAX_DELAY_MS);
    sw.hasReply = false;
}

void Switchboard::addHeader(const QString &path, const QByteArray &name, const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switches[path].headers.emplace_back(name, value);
}

void Switchboard::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once the switches are gone, waiters in waitForRelease() find no switch and return. The
        // waiting counts stay, since each waiter decrements its own.
        m_switches.clear();
    }
    // Held replies go too.
    m_wake.notify_all();
}

} // namespace RefService
