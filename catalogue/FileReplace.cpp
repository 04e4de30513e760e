/*
 * Writes new content to a file made beside a target under a random name, then renames it over the
 * target. A process-wide list of the new names that exist, guarded by a mutex, goes to the keeper
 * on each change. Callers use createBeside (or writeBeside), then writeAll and finish, then
 * replace or removeNew. A name is listed before its file is opened and leaves the list when
 * opening fails, on a successful rename, or on removal.
 */
#include "catalogue/FileReplace.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplace {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names of the new files that exist, and who keeps them.
struct Names
{
    std::mutex mutex;
    QList<QByteArray> names;
    NameKeeper keeper;
};

// A function-local static, so it is built on first use from whichever thread comes first.
Names &names()
{
    static Names instance;
    return instance;
}

void remember(const QByteArray &name)
{
    Names &n = names();
    // The keeper runs under the mutex, so its calls come one at a time, each with the whole
    // current list.
    std::lock_guard guard(n.mutex);
    n.names.append(name);
    if (n.keeper)
        n.keeper(n.names);
}

void forget(const QByteArray &name)
{
    Names &n = names();
    std::lock_guard guard(n.mutex);
    // The keeper is told only when the name was actually listed.
    if (n.names.removeAll(name) > 0 && n.keeper)
        n.keeper(n.names);
}

// Ten letters and digits from 52 random bits (36^10 > 2^52).
QByteArray randomLetters()
{
    // Shifting by 12 leaves 52 bits, which take at most ten base-36 digits. Shorter results are
    // padded with '0': 35 gives "z", then "000000000z".
    QByteArray letters = QByteArray::number(QRandomGenerator::global()->generate64() >> 12, 36);
    return letters.rightJustified(NEW_NAME_LENGTH, '0', true);
}

} // namespace

bool isNewFileName(const QByteArray &name, const QByteArray &target)
{
    // For target "a" the name must be 12 bytes: "a", ".", then ten characters.
    if (name.size() != target.size() + 1 + NEW_NAME_LENGTH || !name.startsWith(target) || name[target.size()] != '.')
        return false;
    for (qsizetype i = target.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

void setNameKeeper(NameKeeper keeper)
{
    Names &n = names();
    std::lock_guard guard(n.mutex);
    n.keeper = std::move(keeper);
    if (n.keeper && !n.names.isEmpty())
        n.keeper(n.names);
}

void removeNew(const QByteArray &name)
{
    ::unlink(name.constData());
    forget(name);
}

int createBeside(const QByteArray &path, QByteArray &name, QString &reason)
{
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        // Kept before the file exists: a run killed right after making it
        // leaves a name the next start knows.
        const QByteArray candidate = path + '.' + randomLetters();
        remember(candidate);
        // O_EXCL with O_CREAT fails on any existing name, a symbolic link included, so no link is
        // followed.
        fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            name = candidate;
            break;
        }
        const int error = errno;
        forget(candidate);
        // Only a name clash is retried, up to 17 names in all; any other error ends at once.
        if (error != EEXIST || attempt == 16) {
            reason = systemReason(error);
            return -1;
        }
    }
    struct stat existing
    {
    };
    // lstat does not follow a link, so only a regular file at path lends its permission bits.
    // Otherwise the file keeps 0666 less the umask.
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
        // A write of zero bytes is reported as a full disk.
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
    // The file stays on disk and its name stays listed; the caller removes it by name.
    if (!reason.isNull()) {
        ::close(fd);
        return reason;
    }
    return finish(fd);
}

QString replace(const QByteArray &written, const QByteArray &path)
{
    // When the rename fails, the name stays listed so that the caller can still remove the file.
    if (std::rename(written.constData(), path.constData()) != 0)
        return systemReason(errno);
    forget(written);
    return QString();
}

} // namespace FileReplace
