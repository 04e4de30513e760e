// The catalogue load and its progress animation, run on threads of their own
// and reporting only by signals.
#include "window/CatalogueLoad.h"

#include "catalogue/IcecastView.h"
#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"

#include <QMetaType>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

// --- LoadProgress ---------------------------------------------------------------

LoadProgress::LoadProgress(quint64 loadId, QObject *parent) : QObject(parent), m_loadId(loadId)
{
}

LoadProgress::~LoadProgress()
{
    interrupt();
    join();
}

void LoadProgress::start()
{
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void LoadProgress::interrupt()
{
    if (m_thread.joinable())
        m_thread.request_stop();
}

void LoadProgress::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LoadProgress::run(std::stop_token stop)
{
    const quint64 loadId = m_loadId;
    emit progressStarted();
    for (int step = 1; step <= STEPS; ++step) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, stop, std::chrono::milliseconds(STEP_MS), [] { return false; });
        }
        if (stop.stop_requested()) {
            emit progressStopped();
            return;
        }
        emit progressStep(loadId, step);
    }
    // After the last step the bar stays as it is.
}

// --- CatalogueLoad --------------------------------------------------------------

CatalogueLoad::CatalogueLoad(quint64 loadId, std::shared_ptr<StreamsManager> manager,
                             std::shared_ptr<IcecastView> icecastView, std::shared_ptr<PPVView> ppvView,
                             QObject *parent)
    : QObject(parent),
      m_loadId(loadId),
      m_manager(std::move(manager)),
      m_icecastView(std::move(icecastView)),
      m_ppvView(std::move(ppvView)),
      m_progress(loadId)
{
    // The rows and the failure travel through queued connections.
    qRegisterMetaType<std::vector<StreamInfoPtr>>();
    qRegisterMetaType<TulException>();
    // The animation's reports are the load's own, emitted on its thread.
    connect(&m_progress, &LoadProgress::progressStarted, this, &CatalogueLoad::progressStarted,
            Qt::DirectConnection);
    connect(&m_progress, &LoadProgress::progressStep, this, &CatalogueLoad::progressStep,
            Qt::DirectConnection);
    connect(&m_progress, &LoadProgress::progressStopped, this, &CatalogueLoad::progressStopped,
            Qt::DirectConnection);
}

CatalogueLoad::~CatalogueLoad()
{
    requestStop();
    join();
}

void CatalogueLoad::start()
{
    m_running = true;
    m_thread = JobThread([this](std::stop_token stop) { run(stop); });
}

void CatalogueLoad::requestStop()
{
    if (m_thread.joinable())
        m_thread.requestStop();
}

void CatalogueLoad::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CatalogueLoad::waitUntilEnded(JobThread::Clock::time_point deadline) const
{
    return m_thread.waitUntil(deadline);
}

bool CatalogueLoad::isRunning() const
{
    return m_running.load();
}

void CatalogueLoad::acknowledgeFailure()
{
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        m_failureAcknowledged = true;
    }
    m_failureShown.notify_all();
}

void CatalogueLoad::run(std::stop_token stop)
{
    m_progress.start();

    bool gotStreamsFinal = false;
    std::optional<TulException> failure;
    m_previousStreams = m_manager->getAllStreams();
    try {
        gotStreamsFinal = m_manager->fetchStreams(stop);
    } catch (const TulException &e) {
        failure = e;
    } catch (const std::exception &e) {
        failure = TulException(QStringLiteral("Error"), e);
    } catch (...) {
        failure = TulException(QStringLiteral("Error"));
    }

    // The views' sort orders and search texts of the new catalogue were
    // computed by the manager on this thread when it published the list, so
    // the tables fill at once on the UI thread.
    // A stop request (the window closing) ends the load here: its downloads
    // have ended at once, and nothing more is fetched.
    if (!failure && stop.stop_requested())
        failure = TulException(QStringLiteral("ConnectError"), std::runtime_error("The load was stopped"));

    // The stored favourites are bound to the new catalogue here, where a
    // stop request can end it, rather than when the window asks for them.
    if (!failure)
        Options::bindFavorites(stop);

    // The directory's first download and every pay-per-view download happen
    // here, off the UI thread (the window's views never download when the
    // tables ask them for rows); the rebuild learns from these lists which
    // of their tabs to make.
    std::vector<StreamInfoPtr> icecastRows;
    std::vector<StreamInfoPtr> ppvRows;
    if (!failure) {
        try {
            if (auto list = m_icecastView->load(stop))
                icecastRows.assign(list->begin(), list->end());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "Icecast directory: %s\n", e.what());
        }
        try {
            if (auto list = m_ppvView->reload(stop))
                ppvRows.assign(list->begin(), list->end());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "Pay-per-view catalogue: %s\n", e.what());
        }
    }

    m_progress.interrupt();
    m_progress.join();

    if (!failure) {
        emit rowsReady(m_loadId, gotStreamsFinal, icecastRows, ppvRows);
    } else {
        // The failure is shown while this load waits, so no reload starts
        // before the user has seen it. A stop request (the window closing)
        // ends the wait.
        emit failed(m_loadId, *failure);
        std::unique_lock<std::mutex> lock(m_failureMutex);
        m_failureShown.wait(lock, stop, [this] { return m_failureAcknowledged; });
    }

    const bool succeeded = !failure;
    m_running = false;
    emit ended(m_loadId, succeeded);
}
