/*
 * Builds a LoggedRequest for each answered request with entry(), can echo it to stderr with
 * print(), and keeps it in a mutex-guarded vector that all(), forPath() and waitForPath() read.
 * add() is the only writer that wakes waiters. Each time add() notifies, waitForPath() counts the
 * path's entries again. When the vector reaches MAX_LOGGED, the oldest tenth is dropped before the
 * new entry goes in.
 */
#include "service/RequestLog.h"

#include "service/Wire.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace RefService {

LoggedRequest RequestLog::entry(const httplib::Request &req, int status, bool tls)
{
    LoggedRequest entry;
    entry.method = fromStd(req.method);
    entry.path = targetPath(req.target);
    entry.query = targetQuery(req.target);
    entry.target = toBytes(req.target);
    for (const auto &[name, value] : req.headers) {
        // Header names are lowercased so later lookups need not match the client's case. A name
        // equal to ACCEPT_ENCODING_KEPT is stored under accept-encoding instead.
        const QString key = name == ACCEPT_ENCODING_KEPT ? QStringLiteral("accept-encoding") : fromStd(name).toLower();
        entry.headers.insert(key, fromStd(value));
    }
    entry.status = status;
    entry.https = tls;
    return entry;
}

void RequestLog::print(const httplib::Request &req, const LoggedRequest &entry)
{
    const QByteArray line = QByteArray(entry.https ? "[https] " : "") + toBytes(req.method) + ' ' + entry.target
                            + " -> " + QByteArray::number(entry.status) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void RequestLog::add(const LoggedRequest &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With MAX_LOGGED at 100000, reaching the cap erases the 10000 oldest entries and leaves
    // 90000. Trimming then happens once per 10000 adds rather than on every add.
    if (m_log.size() >= MAX_LOGGED) // a long-running service keeps the recent part
        m_log.erase(m_log.begin(), m_log.begin() + MAX_LOGGED / 10);
    m_log.push_back(entry);
    m_added.notify_all();
}

std::vector<LoggedRequest> RequestLog::all() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<LoggedRequest> RequestLog::forPath(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LoggedRequest> out;
    for (const LoggedRequest &r : m_log) {
        if (r.path == path)
            out.push_back(r);
    }
    return out;
}

bool RequestLog::waitForPath(const QString &path, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative timeout counts as zero, so the predicate is checked once and the call returns at
    // once. The count covers every logged entry for the path, including those logged before the
    // call.
    return m_added.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] {
        return std::count_if(m_log.begin(), m_log.end(), [&](const LoggedRequest &r) { return r.path == path; })
               >= count;
    });
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

} // namespace RefService
