#include "catalogue/FileReplace.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplace {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

int createBeside(const QByteArray &path, QByteArray &name, QString &reason)
{
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        const QByteArray candidate =
            path + '.' + QByteArray::number(QRandomGenerator::global()->generate64() >> 16, 36);
        fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            name = candidate;
            break;
        }
        if (errno != EEXIST || attempt == 16) {
            reason = systemReason(errno);
            return -1;
        }
    }
    struct stat existing
    {
    };
    if (::lstat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 0777);
    return fd;
}

QString writeAll(int fd, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t written = ::write(fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemReason(written < 0 ? errno : ENOSPC);
        done += written;
    }
    return QString();
}

QString finish(int fd)
{
    ::fsync(fd); // where the file system cannot sync, it is written all the same
    if (::close(fd) != 0 && errno != EINTR)
        return systemReason(errno);
    return QString();
}

QString writeBeside(const QByteArray &path, const QByteArray &data, QByteArray &name)
{
    QString reason;
    const int fd = createBeside(path, name, reason);
    if (fd < 0)
        return reason;
    reason = writeAll(fd, data.constData(), data.size());
    if (!reason.isNull()) {
        ::close(fd);
        return reason;
    }
    return finish(fd);
}

QString replace(const QByteArray &written, const QByteArray &path)
{
    if (std::rename(written.constData(), path.constData()) != 0)
        return systemReason(errno);
    return QString();
}

} // namespace FileReplace
