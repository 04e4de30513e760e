#include "window/FolderLock.h"

#include "catalogue/FileReplace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner's lines, as QLockFile writes them.
QByteArray ownerLines()
{
    QByteArray program;
    if (QCoreApplication::instance())
        program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
           + QSysInfo::bootUniqueId() + '\n';
}

bool writeAllAt(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

FolderLock::FolderLock(const QString &fileName) : m_fileName(fileName), m_name(QFile::encodeName(fileName))
{
}

FolderLock::~FolderLock()
{
    unlock();
}

FolderLock::Made FolderLock::make(int &error)
{
    std::lock_guard guard(m_mutex);
    if (m_fd >= 0)
        return Made::Taken;
    if (m_owner.isEmpty())
        m_owner = ownerLines();
    const int fd = ::open(m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = errno;
        return error == EEXIST ? Made::Exists : Made::Failed;
    }
    // Locked before anything is written: a file with an owner in it is
    // always held while its owner runs. (A file system without locks of the
    // system holds the folder for nobody; the file is made all the same.)
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Another start may have found the file in the moment between its
    // making and this lock, taken it for one left behind and removed it:
    // then it is not ours, and the caller looks again at what stands there.
    const bool takenByOther = locked != 0 && errno == EWOULDBLOCK;
    struct stat made
    {
    };
    struct stat named
    {
    };
    if (takenByOther || ::fstat(fd, &made) != 0 || ::lstat(m_name.constData(), &named) != 0
        || made.st_dev != named.st_dev || made.st_ino != named.st_ino) {
        ::close(fd);
        return Made::Exists;
    }
    if (!writeAllAt(fd, m_owner)) {
        error = errno;
        ::unlink(m_name.constData());
        ::close(fd);
        return Made::Failed;
    }
    ::fdatasync(fd);
    m_fd = fd;
    return Made::Taken;
}

bool FolderLock::isLocked() const
{
    std::lock_guard guard(m_mutex);
    return m_fd >= 0;
}

void FolderLock::keepNewFileNames()
{
    if (!isLocked())
        return;
    m_keeping = true;
    FileReplace::setNameKeeper([this](const QList<QByteArray> &names) { keepNames(names); });
}

void FolderLock::keepNames(const QList<QByteArray> &names)
{
    std::lock_guard guard(m_mutex);
    if (m_fd < 0)
        return;
    QByteArray content = m_owner;
    for (const QByteArray &name : names)
        content += name + '\n';
    // The owner's lines stay as they were while the rest changes.
    if (writeAllAt(m_fd, content))
        (void)::ftruncate(m_fd, off_t(content.size()));
    ::fdatasync(m_fd);
}

void FolderLock::unlock()
{
    // The keeper goes first: it is called with FileReplace's names locked,
    // and takes this lock's mutex.
    if (m_keeping) {
        FileReplace::setNameKeeper({});
        m_keeping = false;
    }
    std::lock_guard guard(m_mutex);
    if (m_fd < 0)
        return;
    // The name goes only while it still names this file.
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::fstat(m_fd, &held) == 0 && ::lstat(m_name.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        ::unlink(m_name.constData());
    ::close(m_fd);
    m_fd = -1;
}
