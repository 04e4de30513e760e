#pragma once

#include <functional>

class Gui;
class FolderLock;

// The lock of the working directory ("options.xml.lock"): one program per
// folder, so that a second one never writes its settings over the first's.
// Only a lock that a running program holds keeps the start out
// (HeldByOther): one whose lock of the system (FolderLock) is held. Any other
// lock file is taken over, whatever owner it names (a program that ended,
// here or on another machine sharing the folder) and whether it can be read
// at all; a link, a named pipe or a device in its place is removed unopened. When the
// lock cannot be taken for another reason (a folder of its name, no
// permission), the user is told the file and the reason (Unavailable), and
// the program runs all the same. Once the lock is taken, the new files
// beside the program's files that a killed run's lock file listed are
// removed (FileReplace), and this run's lock file lists its own.
enum class WorkingDirectoryLock {
    Taken,
    HeldByOther,
    Unavailable,
};
WorkingDirectoryLock lockWorkingDirectory(FolderLock &lock);
inline const char WORKING_DIRECTORY_LOCK[] = "options.xml.lock";

// What becomes of the process when the window's run has ended. The
// program's own run (window/main.cpp) ends the process; a test that runs
// the window in its own process keeps the defaults.
struct RunEnding
{
    // The run ends the process once the settings are written (and the lock
    // released): at once when a background job was left running, else after
    // the usual clean-up, cut short if that takes too long. The loss of the
    // display ends the process too, the settings written as on SIGHUP.
    bool endsProcess = false;
    // The lock of the working directory, released right after the settings
    // are written. May be null.
    FolderLock *lock = nullptr;
};

// The program's run once the application object exists: builds and shows
// the main window, runs the event loop until the window closes, then writes
// the settings. The background jobs are asked to stop and given a short
// while to end (a load's downloads end at once); one that has not ended
// then is not waited for. Then the settings are written, once, and from
// then on no job touches a file (JobFiles). An exception that escapes the
// window is printed; the settings are written all the same. SIGTERM, SIGINT
// and SIGHUP (once Application::catchEndSignals was called) close the
// window as Quit does, without its question. A failed save is shown to the
// user: during the run in a box over the window, at the end in a box that
// does not wait for good (showEndingMessage).
// started (for checks) runs once the window is shown.
int runMainWindow(const std::function<void(Gui &)> &started = {}, const RunEnding &end = {});
