#include "window/Application.h"

#include "window/GuiAction.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

const int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The socket pair from the signal handler to the event loop: the handler
// writes a byte into [1], the event loop reads [0]. Both ends never block,
// so a burst of signals cannot stop the handler.
int endSignalSockets[2] = {-1, -1};

// When the first end signal came (monotonic clock, in milliseconds; 0
// before), and how many EndSignalsHeld live. Both are read in the handler.
std::atomic<long long> firstSignalMs{0};
std::atomic<int> heldCount{0};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Never 0, which stands for no signal yet.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

void onEndSignal(int number)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endSignalSockets[1], &byte, 1);
    const long long now = monotonicMs();
    long long first = 0;
    if (!firstSignalMs.compare_exchange_strong(first, now) && now - first >= Application::UNRESPONSIVE_MS
        && heldCount.load() == 0) {
        // The program has not ended long after the first signal: this one
        // ends it the signal's own way once the handler returns.
        std::signal(number, SIG_DFL);
        ::raise(number);
    }
    errno = savedErrno;
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        printEscapedException("event loop", &e);
    } catch (...) {
        printEscapedException("event loop", nullptr);
    }
    return false;
}

void Application::catchEndSignals()
{
    if (m_endNotifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, endSignalSockets) != 0) {
        std::perror("Cannot take in the end signals");
        return;
    }
    m_endNotifier = new QSocketNotifier(endSignalSockets[0], QSocketNotifier::Read, this);
    connect(m_endNotifier, &QSocketNotifier::activated, this, &Application::takeEndSignal);
    for (int i = 0; i < 3; ++i) {
        struct sigaction old
        {
        };
        if (::sigaction(END_SIGNALS[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(END_SIGNALS[i], &action, nullptr);
    }
}

bool Application::ending()
{
    const auto *application = qobject_cast<Application *>(QCoreApplication::instance());
    return application && application->endSignalled();
}

void Application::takeEndSignal()
{
    char bytes[64];
    while (::read(endSignalSockets[0], bytes, sizeof bytes) > 0) {
    }
    if (m_endSignalled)
        return;
    m_endSignalled = true;
    emit endRequested();
}

Application::EndSignalsHeld::EndSignalsHeld()
{
    heldCount.fetch_add(1);
}

Application::EndSignalsHeld::~EndSignalsHeld()
{
    heldCount.fetch_sub(1);
}
