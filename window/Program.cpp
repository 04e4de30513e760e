#include "window/Program.h"

#include "catalogue/FileReplace.h"
#include "catalogue/JobFiles.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsFetcher.h"
#include "window/Application.h"
#include "window/FolderLock.h"
#include "window/Gui.h"
#include "window/GuiAction.h"
#include "window/ProgramEnd.h"
#include "window/ProgramUpdate.h"
#include "window/SettingsMessages.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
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

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The most of a lock file that is read: the owner's lines and the names of
// a few new files.
constexpr qsizetype MAX_LOCK_FILE_READ = 64 * 1024;

// The files the program writes in its folder by way of new files beside
// them (FileReplace): the settings, the catalogue cache, a program update.
const char *const REPLACED_FILES[] = {"options.xml", StreamsFetcher::CACHE_FILE, ProgramUpdate::FILE_NAME};

// Removes the new files beside the program's files that a run killed before
// it renamed or removed them left in the folder, as its lock file listed
// them (lines). Only a name of that form in the folder itself is taken, and
// only a regular file of this user there goes: never a link (nor what it
// leads to), nothing of another name, nothing outside the folder.
void removeLeftovers(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        bool ours = false;
        for (const char *file : REPLACED_FILES)
            ours = ours || FileReplace::isNewFileName(line, QByteArray(file));
        struct stat found
        {
        };
        if (!ours || ::lstat(line.constData(), &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != ::geteuid())
            continue;
        if (::unlink(line.constData()) == 0)
            std::fprintf(stderr, "Removed %s: a run that was killed left it\n", line.constData());
    }
}

enum class Removal {
    Removed,
    Held,
    Failed,
};

// Removes the regular file at name unless a running program holds it: the
// program that made a lock file keeps a lock of the system (flock) on it
// from its first moment until it ends, whatever the file says (QLockFile
// does so too). A file nobody holds was left by a program that ended, here
// or on another machine, and is removed whatever owner it names. The name
// is removed only while it still names the file that was checked. The lines
// of a file removed (the new files its program had made, see FolderLock)
// are added to lines: no more than a lock file of the program holds is
// read.
Removal removeUnheldLock(const QByteArray &name, QString &reason, QList<QByteArray> &lines)
{
    // Opened for writing where it may be: a network file system locks only
    // a file opened so.
    int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return Removal::Removed;
        reason = systemReason(errno);
        return Removal::Failed;
    }
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    Removal result = Removal::Removed;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    if (locked != 0 && errno == EWOULDBLOCK) {
        result = Removal::Held;
    } else if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
               && opened.st_ino == named.st_ino) {
        QByteArray content(MAX_LOCK_FILE_READ, Qt::Uninitialized);
        qsizetype size = 0;
        for (ssize_t got = 0; size < content.size(); size += got) {
            got = ::pread(fd, content.data() + size, size_t(content.size() - size), off_t(size));
            if (got < 0 && errno == EINTR) {
                got = 0;
                continue;
            }
            if (got <= 0)
                break;
        }
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            reason = systemReason(errno);
            result = Removal::Failed;
        } else {
            content.truncate(size);
            lines += content.split('\n');
        }
    }
    ::close(fd);
    return result;
}

// Takes the lock, or tells why not. Only a lock file that a running program
// holds keeps the start out; any other is removed (never read, so that a
// file that blocks or never ends cannot hang the start), and a link, a
// named pipe or a device in its place is removed unopened.
WorkingDirectoryLock takeLock(FolderLock &lock, QString &reason, QList<QByteArray> &lines)
{
    const QByteArray name = QFile::encodeName(lock.fileName());
    // A few rounds: another start in the folder at the same moment may make
    // the file anew in between.
    for (int round = 0; round < 4; ++round) {
        int error = 0;
        const FolderLock::Made made = lock.make(error);
        if (made == FolderLock::Made::Taken)
            return WorkingDirectoryLock::Taken;
        if (made == FolderLock::Made::Failed) {
            reason = systemReason(error);
            return WorkingDirectoryLock::Unavailable;
        }
        struct stat found
        {
        };
        if (::lstat(name.constData(), &found) != 0) {
            if (errno == ENOENT)
                continue; // gone in between
            reason = systemReason(errno);
            return WorkingDirectoryLock::Unavailable;
        }
        if (S_ISDIR(found.st_mode)) {
            reason = systemReason(EISDIR);
            return WorkingDirectoryLock::Unavailable;
        }
        // A link, a named pipe or a device is no lock file of a program: its
        // name goes, and nothing it leads to is opened.
        if (!S_ISREG(found.st_mode)) {
            if (::unlink(name.constData()) != 0 && errno != ENOENT) {
                reason = systemReason(errno);
                return WorkingDirectoryLock::Unavailable;
            }
            std::fprintf(stderr, "Removed %s: it was no lock file\n", name.constData());
            continue;
        }
        const Removal removal = removeUnheldLock(name, reason, lines);
        if (removal == Removal::Held)
            return WorkingDirectoryLock::HeldByOther;
        if (removal == Removal::Failed)
            return WorkingDirectoryLock::Unavailable;
        std::fprintf(stderr, "Removed %s: no running program held it\n", name.constData());
    }
    return WorkingDirectoryLock::HeldByOther;
}

// Builds and shows the main window in gui and runs the event loop until the
// window closes or an end signal comes.
void runWindow(std::unique_ptr<Gui> &gui, Application *application, const std::function<void(Gui &)> &started)
{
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
}

} // namespace

WorkingDirectoryLock lockWorkingDirectory(FolderLock &lock)
{
    QString reason;
    QList<QByteArray> lines;
    const WorkingDirectoryLock result = takeLock(lock, reason, lines);
    // Held: the new files that a killed run left go, and the lock lists
    // those this run makes.
    if (result == WorkingDirectoryLock::Taken) {
        removeLeftovers(lines);
        lock.keepNewFileNames();
    }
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
        // An end signal taken in before (in a box of the start) ends the run
        // here: no window is built, and the settings are written below.
        if (!application || !application->endSignalled())
            runWindow(gui, application, started);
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
