// The window's actions, its menu bar, the context-menu builder and the small
// actions: automatic update, always on top, exit, help pages, broken-stream
// report, language, and the dialogs' actions.
#include "window/Gui.h"

#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "window/PlaybackControl.h"
#include "window/RecordTable.h"
#include "window/StreamTabs.h"
#include "window/TabFolder.h"
#include "window/dialogs/AboutDialog.h"
#include "window/dialogs/ModalDialog.h"
#include "window/dialogs/ParentalFilterFlow.h"
#include "window/dialogs/PlainText.h"
#include "window/dialogs/StreamTipsFlow.h"
#include "window/dialogs/TipAFriendFlow.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>
#include <QUrl>
#include <cstdio>

namespace {

// Turns a Latin-1 key literal into a QString and returns LangMsg's text for it, so call sites can
// pass plain string literals.
QString msg(const char *key)
{
    return LangMsg::getMsg(QString::fromLatin1(key));
}

// Builds one icon from two image files. Qt draws the Normal pixmap while the action is enabled and
// switches to the Disabled one by itself when the action is disabled, so nothing has to swap icons
// by hand.
QIcon enabledAndDisabled(const char *normal, const char *disabled)
{
    QIcon icon;
    icon.addPixmap(Gui::loadIcon(QString::fromLatin1(normal)), QIcon::Normal);
    icon.addPixmap(Gui::loadIcon(QString::fromLatin1(disabled)), QIcon::Disabled);
    return icon;
}

} // namespace

// Creates every window action and stores it in its member; createMenuManager and the context menus
// read these members, so this must run before them. Paired actions, such as actionPlayMenu and
// actionPlay, let a menu entry with text and shortcut forward to a textless action that holds the
// icon, so both paths reach the same PlaybackControl call.
void Gui::createActions()
{
    // Every action is parented to the window, which is what lets createMenuManager find them all
    // with findChildren. The object name makes each one addressable by name, and checkable
    // defaults to false.
    auto make = [this](const char *name, const QString &text, GuiAction::Handler handler, bool checkable = false) {
        auto *action = new GuiAction(text, this, std::move(handler), checkable);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    // Builds the favourite-play action for slot n. For n = 3 the name is actionFavoritesPlay3Menu,
    // the text key is MENU_FAVORITES_PLAY_3 and the shortcut is Ctrl+3 (Qt's digit keys are
    // consecutive, so Key_0 + 3 is Key_3). The action is stored at favoritesPlayActions[2]. The
    // calls below use n = 1 to 9, filling slots 0 to 8 in order.
    auto favoritePlay = [this, &make](int n) {
        const QByteArray name = "actionFavoritesPlay" + QByteArray::number(n) + "Menu";
        GuiAction *action = make(name.constData(), LangMsg::getMsg(QStringLiteral("MENU_FAVORITES_PLAY_%1").arg(n)),
                                 [this, n] { playFavorite(n); });
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)));
        favoritesPlayActions[size_t(n - 1)] = action;
        return action;
    };

    actionFavoritesPlay1Menu = favoritePlay(1);
    // The handler is attached in a second step. It hands runLanguage the action itself, which is
    // disabled once that language has been chosen.
    actionEnglish = make("actionEnglish", msg("MENU_ENGLISH"), [] {});
    actionEnglish->setHandler([this] { runLanguage(actionEnglish, QStringLiteral("en")); });
    actionNorwegian = make("actionNorwegian", msg("MENU_NORWEGIAN"), [] {});
    actionNorwegian->setHandler([this] { runLanguage(actionNorwegian, QStringLiteral("no")); });
    actionFavoritesPlay2Menu = favoritePlay(2);
    actionFavoritesPlay3Menu = favoritePlay(3);
    actionFavoritesPlay4Menu = favoritePlay(4);
    actionFavoritesPlay5Menu = favoritePlay(5);
    actionFavoritesPlay6Menu = favoritePlay(6);
    actionFavoritesPlay7Menu = favoritePlay(7);
    actionFavoritesPlay8Menu = favoritePlay(8);
    actionFavoritesPlay9Menu = favoritePlay(9);
    actionParentFilterMenu = make("actionParentFilterMenu", msg("ACTION_PARENT_FILTER"), [this] { runParentFilter(); });
    // The iconed action delegates to the menu entry's run(), so the menu entry and the icon run
    // the same parental-filter flow.
    actionParentFilter = make("actionParentFilter", msg("ACTION_PARENT_FILTER"),
                              [this] { actionParentFilterMenu->run(); });
    actionParentFilter->setIcon(QIcon(loadIcon(QStringLiteral(":/images/parental.ico"))));
    // Checkable, so Qt flips the check mark on each trigger. The handler inverts the stored option
    // separately and never reads the mark.
    actionAutomaticUpdateToggle = make(
        "actionAutomaticUpdateToggle", msg("MENU_AUTOMATIC_UPDATE_TOGGLE"),
        [this] { runAutomaticUpdateToggle(); }, true);
    actionUpdateDatabase = make("actionUpdateDatabase", msg("ACTION_UPDATEDATABASE"), [this] { updateDatabase(); });
    actionUpdateDatabase->setShortcut(QKeySequence(Qt::Key_F5));
    actionTipAFriend = make("actionTipAFriend", msg("ACTION_TIPAFRIEND"), [this] { runTipAFriend(); });
    actionOntopToggle = make(
        "actionOntopToggle", msg("MENU_ON_TOP_TOGGLE"), [this] { runOntopToggle(); }, true);
    actionOntopToggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actionExit = make("actionExit", msg("ACTION_EXIT"), [this] { runExit(); });
    actionExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Both help entries run the same handler and so open the same manual address from Options.
    actionTulHelp = make("actionTulHelp", QStringLiteral("Quorvantel help"), [this] { runTulHelp(); });
    actionTulHomepage = make("actionTulHomepage", QStringLiteral("Quorvantel homepage"), [this] { runTulHelp(); });
    actionAbout = make("actionAbout", msg("ACTION_ABOUT"), [this] { runAbout(); });
    // Actions made with empty text are run through other entries, such as context-menu items that
    // menu() builds with their own texts.
    actionSearch = make("actionSearch", QString(), [this] { runSearch(); });
    actionChangeUrl = make("actionChangeUrl", QString(), [this] { m_playback->runChangeUrl(); });
    actionMediaplayerInvoke =
        make("actionMediaplayerInvoke", QString(), [this] { m_playback->runMediaplayerInvoke(); });
    actionPlay = make("actionPlay", QString(), [this] { m_playback->runPlay(); });
    actionPlay->setIcon(enabledAndDisabled(":/images/play.ico", ":/images/playDisabled.ico"));
    // The menu entry carries the text and shortcuts and forwards to actionPlay, which holds the
    // icon. Stop, Pause and Fullscreen below follow the same pairing.
    actionPlayMenu = make("actionPlayMenu", msg("ACTION_PLAY"), [this] { actionPlay->run(); });
    // Enter on the main keys and on the keypad.
    actionPlayMenu->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    actionStop = make("actionStop", QString(), [this] { m_playback->runStop(); });
    actionStop->setIcon(enabledAndDisabled(":/images/stop.ico", ":/images/stopDisabled.ico"));
    actionStopMenu = make("actionStopMenu", msg("ACTION_STOP"), [this] { actionStop->run(); });
    actionPause = make("actionPause", QString(), [this] { m_playback->runPause(); });
    actionPause->setIcon(enabledAndDisabled(":/images/pause.ico", ":/images/pauseDisabled.ico"));
    actionPauseMenu = make("actionPauseMenu", msg("ACTION_PAUSE"), [this] { actionPause->run(); });
    actionPauseMenu->setShortcut(QKeySequence(Qt::Key_Space));
    actionFullscreen = make("actionFullscreen", QString(), [this] { m_playback->runFullscreen(); });
    actionFullscreen->setIcon(enabledAndDisabled(":/images/fullscreen.ico", ":/images/fullscreenDisabled.ico"));
    actionFullscreen->setToolTip(msg("ACTION_FULLSCREEN"));
    actionFullscreenMenu = make("actionFullscreenMenu", msg("ACTION_FULLSCREEN"), [this] { actionFullscreen->run(); });
    actionFullscreenMenu->setShortcuts(
        {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    actionRemoveFavorite = make("actionRemoveFavorite", msg("MENU_FAVORITES_DELETE_ITEM"),
                                [this] { runRemoveFavorite(); });
    // Delete removes the selected favourite. runRemoveFavorite itself checks that a favourites
    // table exists.
    actionRemoveFavorite->setShortcut(QKeySequence(Qt::Key_Delete));
    actionCurrentTableFavorite = make("actionCurrentTableFavorite", QString(), [this] { runCurrentTableFavorite(); });
    actionPlayFromCurrentTable =
        make("actionPlayFromCurrentTable", QString(), [this] { m_playback->runPlayFromCurrentTable(); });
    actionReportBrokenLink = make("actionReportBrokenLink", QString(), [this] { runReportBrokenLink(); });
    actionTipStream = make("actionTipStream", msg("ACTION_TIPSTREAM"), [this] { runTipStream(); });

    // The on-top switch starts clear.
    actionOntopToggle->setChecked(false);
}

// Builds the File, Media and Help menus from the actions made in createActions, with a Favorites
// submenu under Media. It then adds every action that has a shortcut to the window itself, so its
// key works outside the menus.
void Gui::createMenuManager()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    fileMenu = bar->addMenu(msg("MENU_FILE"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->addAction(actionUpdateDatabase);
    fileMenu->addSeparator();
    fileMenu->addAction(actionOntopToggle);
    fileMenu->addAction(actionParentFilterMenu);
    fileMenu->addSeparator();
    fileMenu->addAction(actionExit);

    mediaMenu = bar->addMenu(msg("MENU_MEDIA"));
    mediaMenu->setObjectName(QStringLiteral("mediaMenu"));
    mediaMenu->addAction(actionPlayMenu);
    mediaMenu->addAction(actionPauseMenu);
    mediaMenu->addAction(actionStopMenu);
    mediaMenu->addSeparator();
    mediaMenu->addAction(actionFullscreenMenu);
    favoritesMenu = mediaMenu->addMenu(msg("FAVORITES_TAB"));
    favoritesMenu->setObjectName(QStringLiteral("favoritesMenu"));
    // The play entries go in array order, so Ctrl+1 to Ctrl+9 appear top to bottom, with the
    // delete entry last.
    for (GuiAction *action : favoritesPlayActions)
        favoritesMenu->addAction(action);
    favoritesMenu->addAction(actionRemoveFavorite);

    helpMenu = bar->addMenu(msg("MENU_HELP"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->addAction(actionTulHelp);
    helpMenu->addAction(actionTulHomepage);
    helpMenu->addSeparator();
    helpMenu->addAction(actionAutomaticUpdateToggle);
    helpMenu->addSeparator();
    helpMenu->addAction(actionAbout);

    // The accelerators work wherever the focus is in the window.
    for (QAction *action : findChildren<GuiAction *>()) {
        // findChildren returns every GuiAction below the window, including the entries of the
        // submenu and actions placed in no menu. Only those with a key are added here.
        if (!action->shortcut().isEmpty())
            addAction(action);
    }
}

// Builds a table's popup in which item i shows texts[i] and runs actions[i]. A text with no action
// at its index gives an item that does nothing when chosen, and an action past the end of the
// texts gets no item. The menu is parented to the table.
QMenu *Gui::menu(QTableView *table, const QStringList &texts, const QList<GuiAction *> &actions)
{
    auto *popup = new QMenu(table);
    for (int i = 0; i < texts.size(); ++i) {
        QAction *item = popup->addAction(texts.at(i));
        GuiAction *action = i < actions.size() ? actions.at(i) : nullptr;
        // The entry's action is a call of the menu's table: it may open a
        // dialog, under which a rebuild replaces that table and this menu.
        connect(item, &QAction::triggered, this, [this, action] {
            // The TableCall is made before run() and lives until run() has returned, so it spans
            // any dialog the action opens.
            TableCall call(this);
            if (action)
                action->run();
        });
    }
    return popup;
}

// The connection uses the menu as its context object, so the link ends when the menu is destroyed.
// For a scroll area such as a table, the request gives a position in viewport coordinates, hence
// the mapping through the viewport to screen coordinates.
void Gui::attachContextMenu(QTableView *table, QMenu *menu)
{
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, menu,
                     [table, menu](const QPoint &pos) { menu->popup(table->viewport()->mapToGlobal(pos)); });
}

// --- Small actions ----------------------------------------------------------------

void Gui::runAutomaticUpdateToggle()
{
    // Flips the stored option from its current value; the action's check mark plays no part.
    Options::setUpdateEnabled(!Options::getUpdateEnabled());
}

// ontopToggle holds the value to apply on this call: the flag is set to it, and only then is it
// inverted for the next call. Starting from true, the window goes on top and ontopToggle becomes
// false, so the next call takes the flag off.
void Gui::runOntopToggle()
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, ontopToggle);
    // Changing the flags hides a shown window.
    if (wasVisible)
        show();
    ontopToggle = !ontopToggle;
}

void Gui::runExit()
{
    // Ok is the default button, so Enter confirms. Cancel, or closing the box any other way,
    // returns something other than Ok and leaves the window open.
    const auto box = plainMessageBox(QMessageBox::Question, msg("MESSAGEBOX_EXITTITLE"), msg("MESSAGEBOX_EXITMESSAGE"),
                                     QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("exitConfirmation"));
    box->setDefaultButton(QMessageBox::Ok);
    if (box->exec() == QMessageBox::Ok)
        close();
}

void Gui::runTulHelp()
{
    // The manual's address comes from Options and opens with the desktop's default handler. A
    // failure is only printed to standard error; no box is shown.
    const QString address = Options::getManualUrl();
    if (!QDesktopServices::openUrl(QUrl(address)))
        std::fprintf(stderr, "Cannot open the web page %s\n", qPrintable(address));
}

void Gui::runAbout()
{
    // The dialog lives on the stack and runs modally, so this returns only after it is closed, and
    // it is destroyed here.
    AboutDialog about(this);
    about.exec();
}

void Gui::runReportBrokenLink()
{
    // Nothing happens without a current table and viewer, without a selected row (index -1), or
    // when the viewer has no stream at that row.
    if (!currentTable || !currentTableViewer)
        return;
    const int index = currentTable->selectionIndex();
    if (index == -1)
        return;
    const StreamInfoPtr stream = currentTableViewer->element(index);
    if (!stream)
        return;
    // The playback's current stream is set before the question, so it stays changed even when the
    // user answers No.
    m_playback->setCurrentStream(stream);
    // The stream's name comes from the catalogue: shown as it stands.
    const auto question =
        plainMessageBox(QMessageBox::Question, msg("MESSAGEBOX_REPORTDEADLINKTITLE"),
                        msg("MESSAGEBOX_REPORTDEADLINKMESSAGE") + QStringLiteral(": ") + stream->getName(),
                        QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("reportQuestion"));
    if (question->exec() != QMessageBox::Yes)
        return;
    // The report sends the serial from Options and the stream's id. Only a TulException is caught
    // and shown, and the status line changes only after the report has returned.
    try {
        manager->reportBrokenLink(Options::getSerial(), stream->getId());
        statusLine->setText(msg("MESSAGEBOX_BROKENLINK_SENDT_MESSAGE"));
    } catch (const TulException &e) {
        showTulError(e);
    }
}

// The box only informs: its sole button is Ok, so the new code is stored in Options however the
// box is closed. The chosen action is then disabled, while the other language action stays
// enabled.
void Gui::runLanguage(GuiAction *action, const QString &code)
{
    const auto box =
        plainMessageBox(QMessageBox::Information, QString(), msg("MESSAGEBOX_LANGUAGECHANGE"), QMessageBox::Ok, this);
    box->exec();
    Options::setLanguage(code);
    action->setEnabled(false);
}

// The flow gets the manager, the pay-per-view view and reloadCatalogue as the reload to run, and
// returns what the window must do afterwards. Each flag in that result is acted on separately.
void Gui::runParentFilter()
{
    const ParentalFilterResult result =
        ParentalFilterFlow::run(this, *manager, *pPVView, [this] { reloadCatalogue(); });
    // Hidden adult content goes at once, whatever becomes of the reload.
    if (result.removeAdultTabs)
        removeAdultTabs();
    // What plays now, not the row taken last: a report or a row no player
    // takes changes currentStream without changing what plays.
    const StreamInfoPtr &playing = m_playback->playingStream();
    // Playback stops only when something is playing and that stream is marked adult or is a
    // PPVStreamInfo, which the dynamic cast detects.
    if (result.stopAdultStream && playing && (playing->getAdult() || std::dynamic_pointer_cast<PPVStreamInfo>(playing)))
        actionStop->run();
    // A reload error carried in the result is shown last, after the tabs and the playback have
    // been dealt with.
    if (result.reloadError)
        showTulError(*result.reloadError);
}

void Gui::runTipAFriend()
{
    // Errors from the flow come back through the callback and go to the window's usual error
    // display.
    TipAFriendFlow::run(this, *manager, [this](const TulException &e) { showTulError(e); });
}

void Gui::runTipStream()
{
    // Works like runTipAFriend, except that this flow also gets the allView streams view.
    StreamTipsFlow::run(this, *manager, *allView, [this](const TulException &e) { showTulError(e); });
}

void Gui::removeAdultTabs()
{
    // The Quiet guard on the bottom folder is held for the whole removal. Stream-tab slot 4 is
    // removed and then slot 9, and after them the rentals tab is retired.
    TabFolder::Quiet quiet(cBottomTab);
    for (int slot : {4, 9})
        m_streamTabs->removeTab(slot);
    retireTab(ppvTab);
}
