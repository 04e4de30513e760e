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

QString writeBeside(const QByteArray &path, const QByteArray &data, QByteArray &name)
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
        if (errno != EEXIST || attempt == 16)
            return systemReason(errno);
    }
    struct stat existing{};
    if (::lstat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 0777);
    // Written without a buffer, so that a write that fails (a full disk, a
    // file size limit) is noticed here with the system's reason.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return systemReason(error);
        }
        done += written;
    }
    ::fsync(fd); // where the file system cannot sync, it is written all the same
    if (::close(fd) != 0 && errno != EINTR)
        return systemReason(errno);
    return QString();
}

QString replace(const QByteArray &written, const QByteArray &path)
{
    if (std::rename(written.constData(), path.constData()) != 0)
        return systemReason(errno);
    return QString();
}

} // namespace FileReplace
