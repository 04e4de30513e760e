#include "window/Program.h"

#include "catalogue/JobFiles.h"
#include "catalogue/Options.h"
#include "window/Application.h"
#include "window/Gui.h"
#include "window/GuiAction.h"
#include "window/JobThread.h"
#include "window/SettingsMessages.h"

#include <QApplication>
#include <QLockFile>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

WorkingDirectoryLock lockWorkingDirectory(QLockFile &lock)
{
    // Only a lock whose program still runs counts: one left by a program
    // that crashed is taken over at once.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return WorkingDirectoryLock::Taken;
    if (lock.error() == QLockFile::LockFailedError)
        return WorkingDirectoryLock::HeldByOther;
    // A folder the program cannot write to: it runs all the same, as it
    // did before, and cannot save its settings there either.
    std::fprintf(stderr, "Cannot lock %s: the folder is not writable\n", qPrintable(lock.fileName()));
    return WorkingDirectoryLock::Unavailable;
}

namespace {

using Clock = JobThread::Clock;

// How long the background jobs are given to end once the end is decided,
// and when the process ends at the latest (unless writing the settings
// takes longer).
constexpr std::chrono::milliseconds JOBS_WAIT{300};
constexpr std::chrono::milliseconds END_WITHIN{900};

// The end of a run's files, which the window's end and the loss of the
// display share: the jobs' files close and the settings are written once,
// then the working directory's lock goes.
struct RunEnd
{
    std::mutex mutex;
    bool settingsWritten = false;
    QLockFile *lock = nullptr;
};

RunEnd &runEnd()
{
    static RunEnd instance;
    return instance;
}

// Closes the jobs' files and writes the settings, unless that was done
// before in this run. End signals do not cut the save short. False when the
// save failed.
bool writeSettingsOnce()
{
    RunEnd &end = runEnd();
    std::lock_guard lock(end.mutex);
    JobFiles::close();
    if (end.settingsWritten)
        return true;
    end.settingsWritten = true;
    Options::setWriteFailureHandler({});
    const Application::EndSignalsHeld held;
    return Options::writeToDisk();
}

void releaseLock()
{
    RunEnd &end = runEnd();
    std::lock_guard lock(end.mutex);
    if (end.lock)
        end.lock->unlock();
}

// Ends the process with status 0 without running anything more of it: no
// destructor waits for a job that is still running.
[[noreturn]] void endProcessNow()
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// Ends the process at deadline if it has not ended by then.
void endProcessAt(Clock::time_point deadline)
{
    std::thread([deadline] {
        std::this_thread::sleep_until(deadline);
        endProcessNow();
    }).detach();
}

// --- Loss of the display -----------------------------------------------------------
//
// When the X server goes away, Qt's xcb platform prints "The X11 connection
// broke ..." and calls exit(1): nothing of the program's own end would run.
// The message is the last moment the program has: its handler writes the
// settings as on SIGHUP, releases the lock and ends the process with
// status 0. It touches no widget, as the display is gone.

xcb_connection_t *watchedConnection = nullptr;
QtMessageHandler previousMessageHandler = nullptr;

[[noreturn]] void endAfterDisplayLoss()
{
    // One thread ends the process; another that gets here waits for it.
    static std::mutex ending;
    ending.lock();
    writeSettingsOnce();
    releaseLock();
    endProcessNow();
}

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    previousMessageHandler(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))
        && xcb_connection_has_error(watchedConnection) != 0)
        endAfterDisplayLoss();
}

void watchDisplay()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || watchedConnection)
        return;
    watchedConnection = x11->connection();
    previousMessageHandler = qInstallMessageHandler(watchMessages);
}

} // namespace

int runMainWindow(const std::function<void(Gui &)> &started, const ProcessEnd &end)
{
    {
        std::lock_guard lock(runEnd().mutex);
        runEnd().settingsWritten = false;
        runEnd().lock = end.lock;
    }
    auto *application = qobject_cast<Application *>(QCoreApplication::instance());
    std::unique_ptr<Gui> gui;
    try {
        if (end.endsProcess)
            watchDisplay();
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
    const Clock::time_point decided = Clock::now();
    if (gui)
        gui->shutdown(decided + JOBS_WAIT);
    const bool jobsLeft = gui && gui->jobsLeft();
    if (!writeSettingsOnce())
        showEndingSaveFailure(Options::lastWriteFailure());
    releaseLock();
    if (end.endsProcess) {
        // A job left running would be waited for by the clean-up.
        if (jobsLeft)
            endProcessNow();
        endProcessAt(std::max(decided + END_WITHIN, Clock::now() + std::chrono::milliseconds(50)));
    }
    gui.reset();
    // The jobs have ended: a next window of this process (the tests') may
    // have its files written again.
    if (!end.endsProcess)
        JobFiles::reopen();
    return 0;
}
