#include "catalogue/JobFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JobFiles {

namespace {

struct State
{
    std::mutex mutex;
    bool closed = false;
    // The temporary files made and not yet renamed or removed.
    std::vector<QString> temporaries;
};

State &state()
{
    static State instance;
    return instance;
}

void forget(State &s, const QString &name)
{
    std::erase(s.temporaries, name);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void close()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.closed = true;
    for (const QString &name : s.temporaries)
        ::unlink(QFile::encodeName(name).constData());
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

NewFile::NewFile(const QString &target) : m_target(target)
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
    if (s.closed) {
        m_error = QString();
        return false;
    }
    // O_EXCL makes a new file or fails, and follows no link.
    for (int attempt = 0;; ++attempt) {
        const QString candidate =
            m_target + u'.' + QString::number(QRandomGenerator::global()->generate64() >> 16, 36);
        m_fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      0666);
        if (m_fd >= 0) {
            m_name = candidate;
            s.temporaries.push_back(candidate);
            break;
        }
        if (errno != EEXIST || attempt == 16) {
            m_error = systemError(errno);
            return false;
        }
    }
    struct stat existing{};
    if (::lstat(QFile::encodeName(m_target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(m_fd, existing.st_mode & 07777);
    return true;
}

bool NewFile::write(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t written = ::write(m_fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_error = systemError(written < 0 ? errno : ENOSPC);
            return false;
        }
        done += written;
    }
    return true;
}

void NewFile::finish()
{
    if (m_fd < 0)
        return;
    ::fsync(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

bool NewFile::commit(const std::function<void()> &alongWith)
{
    finish();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (m_name.isEmpty() || s.closed) {
        // The program is ending: close() has removed the file.
        m_name.clear();
        m_error = QString();
        return false;
    }
    const QByteArray name = QFile::encodeName(m_name);
    m_error = QString();
    if (std::rename(name.constData(), QFile::encodeName(m_target).constData()) != 0) {
        m_error = systemError(errno);
        ::unlink(name.constData());
    } else if (alongWith) {
        alongWith();
    }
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
    if (!s.closed) {
        ::unlink(QFile::encodeName(m_name).constData());
        forget(s, m_name);
    }
    m_name.clear();
}

} // namespace JobFiles
