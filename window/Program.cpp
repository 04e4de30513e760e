#include "window/Program.h"

#include "catalogue/JobFiles.h"
#include "catalogue/Options.h"
#include "window/Application.h"
#include "window/Gui.h"
#include "window/GuiAction.h"
#include "window/ProgramEnd.h"
#include "window/SettingsMessages.h"

#include <QApplication>
#include <QLockFile>
#include <algorithm>
#include <cstdio>
#include <memory>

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
