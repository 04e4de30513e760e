#pragma once

#include <QApplication>

class QSocketNotifier;

// The program's application object: an exception that escapes an event
// handler is printed on the standard error stream and the event loop goes
// on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // From here on SIGTERM, SIGINT and SIGHUP (a desktop logout, Ctrl+C, a
    // closed terminal) no longer end the process at once: the first of them
    // is reported by endRequested() on the event loop, so the program ends
    // the way it ends when the user quits. Further ones (a logout sends
    // SIGHUP and SIGTERM one after the other) change nothing, as the
    // program is ending already; only a program that has still not ended
    // UNRESPONSIVE_MS after the first is ended by a further one, the
    // signal's default way, unless it is writing its settings then
    // (EndSignalsHeld). A signal ignored at start (nohup) stays ignored.
    void catchEndSignals();
    // Whether one of those signals was taken in.
    bool endSignalled() const { return m_endSignalled; }
    // Whether the program's application object took one in: the program is
    // ending, and opens no further window.
    static bool ending();

    static constexpr int UNRESPONSIVE_MS = 3000;

    // While one lives (the settings being written at the end), no end
    // signal ends the process.
    class EndSignalsHeld
    {
    public:
        EndSignalsHeld();
        ~EndSignalsHeld();
        EndSignalsHeld(const EndSignalsHeld &) = delete;
        EndSignalsHeld &operator=(const EndSignalsHeld &) = delete;
    };

signals:
    void endRequested();

private:
    void takeEndSignal();

    QSocketNotifier *m_endNotifier = nullptr;
    bool m_endSignalled = false;
};
