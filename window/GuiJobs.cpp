// The window's side of the catalogue load (window/CatalogueLoad.h): the
// start of a load, and the work its reports hand to the UI thread: the
// progress bar, the rebuild of the stream tabs after a load and the display
// of a failed one.
#include "catalogue/IcecastView.h"
#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "window/Application.h"
#include "window/BottomList.h"
#include "window/CatalogueLoad.h"
#include "window/Gui.h"
#include "window/PlaybackControl.h"
#include "window/RecordTable.h"
#include "window/SettingsMessages.h"
#include "window/StreamTabs.h"
#include "window/TabFolder.h"
#include "window/dialogs/PlainText.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <exception>
#include <malloc.h>
#include <optional>

namespace {

// Runs a report of the catalogue load on the UI thread: an exception that
// escapes it is printed and goes no further.
template<typename Task>
void runReport(Task &&task)
{
    try {
        task();
    } catch (const std::exception &e) {
        printEscapedException("background job task", &e);
    } catch (...) {
        printEscapedException("background job task", nullptr);
    }
}

} // namespace

// --- The window's side -----------------------------------------------------------

std::unique_ptr<CatalogueLoad> Gui::makeCatalogueLoad()
{
    auto load = std::make_unique<CatalogueLoad>(m_nextLoadId++, manager, icecastView, pPVView);
    // The load reports from its threads; each report runs on the UI thread,
    // after the events already waiting there. The window joins the load
    // before it goes, and a report still queued then is dropped with it.
    CatalogueLoad *source = load.get();
    connect(
        source, &CatalogueLoad::progressStarted, this, [this] { runReport([this] { progressStarted(); }); },
        Qt::QueuedConnection);
    connect(
        source, &CatalogueLoad::progressStep, this,
        [this](quint64 loadId, int step) { runReport([&] { progressStep(loadId, step); }); }, Qt::QueuedConnection);
    connect(
        source, &CatalogueLoad::progressStopped, this, [this] { runReport([this] { progressStopped(); }); },
        Qt::QueuedConnection);
    connect(
        source, &CatalogueLoad::rowsReady, this,
        [this](quint64 loadId, bool gotStreamsFinal, const std::vector<StreamInfoPtr> &icecastRows,
               const std::vector<StreamInfoPtr> &ppvRows) {
            runReport([&] {
                // From the rebuild on, this load's animation steps change
                // nothing.
                if (m_animatingLoad == loadId)
                    m_animatingLoad = 0;
                rebuildAfterLoad(gotStreamsFinal, icecastRows, ppvRows);
            });
        },
        Qt::QueuedConnection);
    QPointer<CatalogueLoad> waiting(source);
    connect(
        source, &CatalogueLoad::failed, this,
        [this, waiting](quint64, const TulException &error) {
            // The load waits until the failure has been shown (whatever
            // became of the display).
            struct Shown
            {
                const QPointer<CatalogueLoad> &load;
                ~Shown()
                {
                    if (load)
                        load->acknowledgeFailure();
                }
            } shown{waiting};
            runReport([&] { showLoadFailure(error); });
        },
        Qt::QueuedConnection);
    connect(
        source, &CatalogueLoad::ended, this,
        [this](quint64 loadId, bool succeeded) { runReport([&] { loadEnded(loadId, succeeded); }); },
        Qt::QueuedConnection);
    return load;
}

void Gui::startDatabaseLoad()
{
    if (m_shutdown || isLoadRunning())
        return;
    m_load = makeCatalogueLoad();
    m_animatingLoad = m_load->loadId();
    m_load->start();
}

void Gui::updateDatabase()
{
    if (isLoadRunning())
        return;
    startDatabaseLoad();
}

void Gui::reloadCatalogue()
{
    if (isLoadRunning()) {
        m_reloadPending = true;
        return;
    }
    startDatabaseLoad();
}

void Gui::loadEnded(quint64 loadId, bool succeeded)
{
    if (m_shutdown || !m_load || m_load->loadId() != loadId)
        return;
    // The load's thread emitted its end as its last act.
    m_load->join();
    // The previous catalogue's records go on a thread of their own: a large
    // catalogue takes a while to release. Then the pages the load freed (the
    // catalogue document, the downloaded text, the records) go back to the
    // system rather than stay with the process; the load itself is not
    // slowed by it.
    m_releaseThread = JobThread([previous = m_load->takePreviousStreams()](std::stop_token) mutable {
        previous.reset();
        malloc_trim(0);
    });
    m_load.reset();
    emit loadFinished(succeeded);
    if (m_reloadPending && !isLoadRunning() && !m_shutdown) {
        m_reloadPending = false;
        startDatabaseLoad();
    }
}

void Gui::progressStarted()
{
    if (m_shutdown)
        return;
    if (!progressBar && statusBar) {
        addProgressBar();
        statusBar->layout()->activate();
    }
    if (progressBar)
        progressBar->setMaximum(100);
}

void Gui::progressStep(quint64 loadId, int step)
{
    // A step that arrives after its load's outcome was shown changes nothing.
    if (m_shutdown || loadId == 0 || m_animatingLoad != loadId)
        return;
    statusLine2->setText(LangMsg::getMsg(QStringLiteral("STATUSLINE_CONNECTDATABASE")));
    if (progressBar)
        progressBar->setValue(step % 100);
}

void Gui::progressStopped()
{
    if (progressBar) {
        progressBar->setValue(0);
        delete progressBar;
    }
}

void Gui::showLoadFailure(const TulException &error)
{
    if (m_shutdown)
        return;
    m_animatingLoad = 0;
    statusLine2->setText(LangMsg::getMsg(QStringLiteral("STATUSLINE_NOTCONNECTEDDATABASE")));
    // Once the program is ending (an end signal closed a box before this
    // one), no box opens.
    if (!Application::ending())
        showTulError(error);
}

void Gui::rebuildAfterLoad(bool gotStreamsFinal, const std::vector<StreamInfoPtr> &icecastRows,
                           const std::vector<StreamInfoPtr> &ppvRows)
{
    if (m_shutdown)
        return;
    offerUpdate();

    if (gotStreamsFinal) {
        TabFolder::Quiet quiet(cBottomTab);
        searchText->setText(QString());

        // Every view that may get a tab starts unfiltered: no search text,
        // all categories and countries.
        const std::vector<StreamsView *> tabbedViews = {newView.get(), tvView.get(), radioView.get(),
                                                        movieView.get(), icecastView.get(), eroticView.get(),
                                                        pPVView.get()};
        for (StreamsView *view : tabbedViews) {
            view->searchForString(QString());
            view->selectCategory(0);
            view->selectCountry(0);
        }

        // The tabs of the previous load go; only the tabs made now count.
        // This rebuild may run inside a dialog, a message box or a drag that
        // one of these tables started: such a tab leaves the folder now and
        // goes when that call has returned.
        m_streamTabs->retireAll();
        currentTable = nullptr;
        currentTableViewer = nullptr;
        currentView = nullptr;

        m_streamTabs->makeTabs(icecastRows, ppvRows);

        const std::vector<PPVStreamInfoPtr> rented = pPVView->getPpvActive();
        createFavoritesTable(cTabFavLoc, !rented.empty());
        if (!rented.empty() && ppvTableViewer && ppvTable)
            ppvTable->setInput(std::vector<StreamInfoPtr>(rented.begin(), rented.end()));

        // The tab in the lowest slot becomes the current one.
        m_streamTabs->selectFirst();

        if (favoritesTable) {
            std::optional<std::vector<StreamInfoPtr>> favorites = Options::loadFavorites();
            favoritesTable->setInput(favorites ? *favorites : std::vector<StreamInfoPtr>());
        }

        runSearch();
        searchText->setEnabled(true);
        QMetaObject::invokeMethod(
            this,
            [this] { statusLine2->setText(LangMsg::getMsg(QStringLiteral("STATUSLINE_CONNECTEDDATABASE"))); },
            Qt::QueuedConnection);
    } else {
        // A catalogue without streams: the tabs of the previous load stay,
        // and the status says that nothing was loaded.
        statusLine2->setText(LangMsg::getMsg(QStringLiteral("STATUSLINE_NOTCONNECTEDDATABASE")));
    }

    // A catalogue that could not be stored in the cache file is shown all
    // the same; the user learns that the next start downloads it again.
    // No box opens once the program is ending: an end signal that closed
    // one of them leaves the others unshown.
    const QString cacheProblem = manager->takeCacheProblem();
    if (!cacheProblem.isNull() && !Application::ending())
        showCacheFailure(cacheProblem, this);

    // A directory or pay-per-view list refused as too large to hold: the
    // user learns why it is missing or did not change.
    for (DownloadedView *view : {static_cast<DownloadedView *>(icecastView.get()),
                                 static_cast<DownloadedView *>(pPVView.get())}) {
        if (const std::optional<TulException> refusal = view->takeRefusal(); refusal && !Application::ending())
            showTulError(*refusal);
    }

    const QString motd = manager->getMOTD();
    if (!motd.isEmpty() && !Application::ending()) {
        // The server's text, shown as it stands.
        const auto box = plainMessageBox(QMessageBox::Information, LangMsg::getMsg(QStringLiteral("MOTD_TITLE")), motd,
                                         QMessageBox::Ok, this);
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
    }

    m_playback->runStop();
    QWidget *compositeActivex = m_playback->compositeActivex();
    if (compositeActivex && compositeActivex->layout())
        compositeActivex->layout()->activate();
    if (cTabFavLoc->count() > 0)
        cTabFavLoc->setCurrentIndex(0);
}
