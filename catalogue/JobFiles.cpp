/*
 * Keeps one process-wide list of job temporary files under a single mutex, so that close() can
 * delete every file a NewFile made but has not renamed or removed. create registers a name, and
 * commit or discard unregisters it; these and close take the same lock, so none can run partway
 * through another.
 */
#include "catalogue/JobFiles.h"

#include "catalogue/FileReplace.h"

#include <mutex>
#include <vector>

#include <unistd.h>

namespace JobFiles {

namespace {

struct State
{
    std::mutex mutex;
    bool closed = false;
    // The temporary files made and not yet renamed or removed.
    std::vector<QByteArray> temporaries;
};

State &state()
{
    static State instance;
    return instance;
}

void forget(State &s, const QByteArray &name)
{
    std::erase(s.temporaries, name);
}

} // namespace

void close()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.closed = true;
    for (const QByteArray &name : s.temporaries)
        FileReplace::removeNew(name);
    s.temporaries.clear();
}

bool isClosed()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.closed;
}

void reopen()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.closed = false;
}

NewFile::NewFile(const QByteArray &target) : m_target(target)
{
}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::create()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Checked under the lock that close takes, so no file is made after close has swept the list.
    if (s.closed) {
        m_error = QString();
        return false;
    }
    m_error = QString();
    m_fd = FileReplace::createBeside(m_target, m_name, m_error);
    if (m_fd < 0)
        return false;
    s.temporaries.push_back(m_name);
    return true;
}

bool NewFile::write(const char *data, qint64 size)
{
    m_error = FileReplace::writeAll(m_fd, data, size);
    return m_error.isNull();
}

void NewFile::finish()
{
    if (m_fd < 0)
        return;
    FileReplace::finish(m_fd); // a file that cannot be closed cleanly is renamed all the same
    m_fd = -1;
}

bool NewFile::commit(const std::function<void()> &alongWith)
{
    finish();
    State &s = state();
    std::lock_guard lock(s.mutex);
    // An empty name covers a file never made, or one already committed or discarded.
    if (m_name.isEmpty() || s.closed) {
        // The program is ending: close() has removed the file.
        m_name.clear();
        m_error = QString();
        return false;
    }
    m_error = FileReplace::replace(m_name, m_target);
    if (!m_error.isNull())
        FileReplace::removeNew(m_name);
    else if (alongWith)
        alongWith();
    forget(s, m_name);
    m_name.clear();
    return m_error.isNull();
}

void NewFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_name.isEmpty())
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    // After close() the file is gone and the list is cleared, so only the name is dropped.
    if (!s.closed) {
        FileReplace::removeNew(m_name);
        forget(s, m_name);
    }
    m_name.clear();
}

} // namespace JobFiles
