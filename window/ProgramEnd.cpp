#include "window/ProgramEnd.h"

#include "catalogue/JobFiles.h"
#include "catalogue/Options.h"
#include "window/Application.h"
#include "window/FolderLock.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace ProgramEnd {

namespace {

// The end of a run's files, which the window's end and the loss of the
// display share.
struct RunEnd
{
    std::mutex mutex;
    bool settingsWritten = false;
    FolderLock *lock = nullptr;
};

RunEnd &runEnd()
{
    static RunEnd instance;
    return instance;
}

} // namespace

void beginRun(FolderLock *lock)
{
    RunEnd &end = runEnd();
    std::lock_guard guard(end.mutex);
    end.settingsWritten = false;
    end.lock = lock;
}

bool writeSettingsOnce()
{
    RunEnd &end = runEnd();
    std::lock_guard guard(end.mutex);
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
    std::lock_guard guard(end.mutex);
    if (end.lock)
        end.lock->unlock();
    end.lock = nullptr;
}

void endProcessNow()
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void endProcessAt(Clock::time_point deadline)
{
    std::thread([deadline] {
        std::this_thread::sleep_until(deadline);
        endProcessNow();
    }).detach();
}

// --- Loss of the display -----------------------------------------------------------
//
// Qt's message is the last moment the program has: its handler writes the
// settings, releases the lock and ends the process. It touches no widget, as
// the display is gone. The message comes from the thread that found the
// connection broken, normally the UI thread's event loop.

namespace {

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
    // Once the application object goes, so does the connection.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))
        && !QCoreApplication::closingDown() && xcb_connection_has_error(watchedConnection) != 0)
        endAfterDisplayLoss();
}

} // namespace

void watchDisplay()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || watchedConnection)
        return;
    watchedConnection = x11->connection();
    previousMessageHandler = qInstallMessageHandler(watchMessages);
}

} // namespace ProgramEnd
