// The program's entry point: takes the working directory (one program per
// folder), reads the settings, runs the main window until it closes, an end
// signal comes or the display goes, then writes the settings and ends.
#include "catalogue/Options.h"
#include "platform/MpvWidget.h"
#include "window/Application.h"
#include "window/FolderLock.h"
#include "window/Program.h"
#include "window/SettingsMessages.h"

#include <clocale>

int main(int argc, char **argv)
{
    // The web pages and the video share the window's GL contexts.
    MpvWidget::prepareApplication();
    Application app(argc, argv);
    // The media engine reads numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    app.catchEndSignals();

    // A second program in this folder ends at once and writes nothing.
    FolderLock lock(QString::fromLatin1(WORKING_DIRECTORY_LOCK));
    if (lockWorkingDirectory(lock) == WorkingDirectoryLock::HeldByOther) {
        showAlreadyRunning();
        return 1;
    }

    Options::readFromDisk(nullptr, nullptr, false, true);
    RunEnding end;
    end.endsProcess = true;
    end.lock = &lock;
    return runMainWindow({}, end);
}
