#pragma once

#include "window/JobThread.h"

#include <chrono>

class FolderLock;

// How a run of the program ends, once the end is decided (the window
// closed, an end signal, the display gone): the background jobs are given a
// short while to end, the jobs' files close and the settings are written
// once, the lock of the working directory goes, and the process ends
// without waiting for a job that is still running (window/Program.cpp).
namespace ProgramEnd {

using Clock = JobThread::Clock;

// How long the jobs are given to end once the end is decided; when the
// process ends at the latest (unless writing the settings takes longer);
// and how long the clean-up after the settings may take at least.
constexpr std::chrono::milliseconds JOBS_WAIT{300};
constexpr std::chrono::milliseconds END_WITHIN{900};
constexpr std::chrono::milliseconds LAST_CLEAN_UP{50};

// A new run, whose settings are not written yet; lock (may be null) is
// released once they are.
void beginRun(FolderLock *lock);
// Closes the jobs' files (JobFiles) and writes the settings, unless that was
// done before in this run. End signals do not cut the save short. False when
// the save failed.
bool writeSettingsOnce();
// Releases the lock of the working directory, and forgets it.
void releaseLock();
// Ends the process with status 0 without running anything more of it: no
// destructor waits for a job that is still running.
[[noreturn]] void endProcessNow();
// Ends the process at deadline if it has not ended by then.
void endProcessAt(Clock::time_point deadline);

// From now on the loss of the X display ends the process as SIGHUP does:
// the settings written, the lock released, status 0. Qt's xcb platform
// itself would end it with exit(1) after its message "The X11 connection
// broke", with nothing of the program's own end run. Does nothing on
// another platform.
void watchDisplay();

} // namespace ProgramEnd
