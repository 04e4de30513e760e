#include "window/Program.h"

#include "catalogue/JobFiles.h"
#include "catalogue/Options.h"
#include "window/Application.h"
#include "window/Gui.h"
#include "window/GuiAction.h"
#include "window/ProgramEnd.h"
#include "window/SettingsMessages.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file of a running program is small: its process id, the program's
// name, the host name and two identifiers of the machine and its boot.
constexpr off_t MAX_LOCK_FILE_SIZE = 4096;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the lock file cannot be made, as the system tells it: the file is
// made once more (and removed again at once).
QString whyNotMade(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return systemReason(errno);
    const char line = '\n';
    const bool written = ::write(fd, &line, 1) == 1;
    const int error = errno;
    ::close(fd);
    ::unlink(name.constData());
    return written ? QStringLiteral("the lock file could not be written") : systemReason(error);
}

// Whether a running program holds the lock file at name: the program that
// made a lock file holds a lock of the system on it for as long as it runs,
// from right after the file's creation (before its first write). A file
// that cannot be opened to look counts as held.
bool heldByRunningProgram(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

enum class Removal {
    Removed,
    Held,
    Failed,
};

// Removes the regular file at name unless a running program holds it (see
// heldByRunningProgram): a file that nobody holds is left by a program that
// ended. The name is removed only while it still names the file that was
// checked.
Removal removeUnheldLock(const QByteArray &name, QString &reason)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return Removal::Removed;
        reason = systemReason(errno);
        return Removal::Failed;
    }
    Removal result = Removal::Removed;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        result = Removal::Held;
    } else if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
               && opened.st_ino == named.st_ino && ::unlink(name.constData()) != 0 && errno != ENOENT) {
        reason = systemReason(errno);
        result = Removal::Failed;
    }
    ::close(fd);
    return result;
}

// Takes the lock, or tells why not. QLockFile takes over the lock of a
// program that ended, judged by the process id it wrote; a lock file it
// cannot read (empty after a power cut, garbage, too large, not a regular
// file) it keeps for good. Such a file is never the lock of a running
// program, which keeps its lock readable, so it is removed here, unread
// where reading it could block or never end.
WorkingDirectoryLock takeLock(QLockFile &lock, QString &reason)
{
    lock.setStaleLockTime(0);
    const QByteArray name = QFile::encodeName(lock.fileName());
    // A few rounds: another start in the folder at the same moment may make
    // the file anew in between.
    for (int round = 0; round < 4; ++round) {
        struct stat found
        {
        };
        if (::lstat(name.constData(), &found) == 0) {
            if (S_ISDIR(found.st_mode)) {
                reason = systemReason(EISDIR);
                return WorkingDirectoryLock::Unavailable;
            }
            // A link, a named pipe or a device is no lock file of a program:
            // its name goes, and nothing it leads to is opened.
            if (!S_ISREG(found.st_mode)) {
                if (::unlink(name.constData()) != 0 && errno != ENOENT) {
                    reason = systemReason(errno);
                    return WorkingDirectoryLock::Unavailable;
                }
                std::fprintf(stderr, "Removed %s: it was no lock file\n", name.constData());
            } else if (found.st_size > MAX_LOCK_FILE_SIZE) {
                const Removal removal = removeUnheldLock(name, reason);
                if (removal == Removal::Held)
                    return WorkingDirectoryLock::HeldByOther;
                if (removal == Removal::Failed)
                    return WorkingDirectoryLock::Unavailable;
                std::fprintf(stderr, "Removed %s: it was too large for a lock file\n", name.constData());
            }
        }
        if (lock.tryLock(0))
            return WorkingDirectoryLock::Taken;
        if (lock.error() != QLockFile::LockFailedError) {
            reason = whyNotMade(name);
            return WorkingDirectoryLock::Unavailable;
        }
        // A lock that can be read and was not taken over belongs to a
        // running program (here or on another machine), unless nobody holds
        // it and the folder does not let it be replaced.
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application)) {
            const qsizetype slash = name.lastIndexOf('/');
            const QByteArray folder = slash < 0 ? QByteArray(".") : name.left(qMax(slash, qsizetype(1)));
            if (!heldByRunningProgram(name) && ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0) {
                reason = systemReason(errno);
                return WorkingDirectoryLock::Unavailable;
            }
            return WorkingDirectoryLock::HeldByOther;
        }
        const Removal removal = removeUnheldLock(name, reason);
        if (removal == Removal::Held)
            return WorkingDirectoryLock::HeldByOther;
        if (removal == Removal::Failed)
            return WorkingDirectoryLock::Unavailable;
        std::fprintf(stderr, "Removed %s: its owner could not be read, and no running program held it\n",
                     name.constData());
    }
    return WorkingDirectoryLock::HeldByOther;
}

} // namespace

WorkingDirectoryLock lockWorkingDirectory(QLockFile &lock)
{
    QString reason;
    const WorkingDirectoryLock result = takeLock(lock, reason);
    // The program runs all the same (a folder it cannot write to cannot
    // hold its settings either); the user is told why the folder is not
    // kept from a second start.
    if (result == WorkingDirectoryLock::Unavailable)
        showFolderNotLocked(QFileInfo(lock.fileName()).absoluteFilePath(), reason);
    return result;
}

int runMainWindow(const std::function<void(Gui &)> &started, const RunEnding &end)
{
    ProgramEnd::beginRun(end.lock);
    auto *application = qobject_cast<Application *>(QCoreApplication::instance());
    std::unique_ptr<Gui> gui;
    try {
        if (end.endsProcess)
            ProgramEnd::watchDisplay();
        gui = std::make_unique<Gui>();
        // An end signal ends the run as Quit does, without the question;
        // the exit also ends any dialog's loop.
        if (application) {
            QObject::connect(application, &Application::endRequested, gui.get(), [&gui] {
                gui->close();
                QCoreApplication::exit(0);
            });
        }
        // The box stands over the active window (a dialog that changed a
        // setting), else over the main window, active yet or not.
        Options::setWriteFailureHandler([window = gui.get()](const Options::WriteFailure &failure) {
            QWidget *active = QApplication::activeWindow();
            showSaveFailure(failure, active ? active : window);
        });
        gui->open();
        if (started)
            started(*gui);
        // An end signal taken in while the window was built (the first-start
        // question's loop ends with it) leaves no loop to run.
        if (!application || !application->endSignalled())
            QApplication::exec();
    } catch (const std::exception &e) {
        printEscapedException("main window", &e);
    } catch (...) {
        printEscapedException("main window", nullptr);
    }

    // The jobs end first (a running load is stopped, its downloads end at
    // once); one that has not ended shortly is not waited for. Then the
    // settings are written, once: nothing of this process touches them or
    // a file of the jobs after that, so a newer file written by another run
    // is never replaced by this one.
    const ProgramEnd::Clock::time_point decided = ProgramEnd::Clock::now();
    if (gui)
        gui->shutdown(decided + ProgramEnd::JOBS_WAIT);
    const bool jobsLeft = gui && gui->jobsLeft();
    if (!ProgramEnd::writeSettingsOnce())
        showEndingSaveFailure(Options::lastWriteFailure());
    ProgramEnd::releaseLock();
    if (end.endsProcess) {
        // A job left running would be waited for by the clean-up.
        if (jobsLeft)
            ProgramEnd::endProcessNow();
        ProgramEnd::endProcessAt(
            std::max(decided + ProgramEnd::END_WITHIN, ProgramEnd::Clock::now() + ProgramEnd::LAST_CLEAN_UP));
    }
    gui.reset();
    // The jobs have ended: a next window of this process (the tests') may
    // have its files written again.
    if (!end.endsProcess)
        JobFiles::reopen();
    return 0;
}
