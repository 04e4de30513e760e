// The parental filter: the password prompt, the choices, the set-password
// dialog, and the action's whole flow.

#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "service/ReferenceService.h"
#include "tests/window/dialogs/ModalDriver.h"
#include "window/dialogs/ParentalFilter.h"
#include "window/dialogs/ParentalFilterFlow.h"
#include "window/dialogs/PasswordEntryDialog.h"
#include "window/dialogs/SelectionDialogParental.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A marker for storePassword meaning "enter limited mode". It is compared as a whole string and
// never stored as a password.
const QString LIMITED = QStringLiteral("<limited mode>");

// Puts a password in place: none, one set by the user, or the lock of
// limited mode.
void storePassword(const QString &password, StreamsManager &manager, PPVView &ppv)
{
    // Limited mode is reached by storing mode false and reading options; after that the built-in
    // password guards the choices, as the limited rows of flow show. Any other text goes straight
    // to setPasswd. flow calls this only for a non-empty stored column.
    if (password == LIMITED) {
        Options::setMode(false);
        Options::readFromDisk(&manager, &ppv, false, false);
    } else {
        Options::setPasswd(password);
    }
}

// The window's parental rule at start.
void applyStartRule(StreamsManager &manager, PPVView &ppv)
{
    // Adult content shows only when an empty entry passes evalPasswd, that is, when no password
    // guards the filter. Both views get the same value.
    const bool visible = Options::evalPasswd(QString());
    manager.setAdultVisible(visible);
    ppv.setAdultVisible(visible);
}
} // namespace

// Receives the addresses that the Help buttons open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address passed to open, in arrival order; init clears it before each case.
    QList<QUrl> urls;
public slots:
    // Registered in initTestCase as the http handler, so QDesktopServices::openUrl delivers http
    // addresses here instead of to a browser.
    void open(const QUrl &url) { urls.append(url); }
};

// All cases share one temporary working directory. init resets the options and the captured URLs
// before each case instead of recreating the directory.
class TestParental : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_oldDir;
    UrlCatcher m_catcher;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // The Help addresses are built from this host, as the URL compared in helpOpensForumPage
        // shows.
        qputenv("QUORVANTEL_FORUM_HOST", "127.0.0.1:9");
        // Captures http addresses for the whole run; cleanupTestCase undoes this before restoring
        // the directory.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDir::setCurrent(m_oldDir);
    }
    void init()
    {
        Options::resetToDefaults();
        // Clears captured URLs so each case sees only the addresses it opened.
        m_catcher.urls.clear();
    }

    // --- Password prompt -------------------------------------------------

    void promptTexts()
    {
        QWidget window;
        PasswordEntryDialog prompt(&window);
        QCOMPARE(prompt.windowTitle(), QStringLiteral("Password"));
        QCOMPARE(prompt.findChild<QLabel *>()->text(), QStringLiteral("Enter Password"));
        QCOMPARE(prompt.okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(prompt.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(prompt.helpButton()->text(), QStringLiteral("Help"));
        QCOMPARE(prompt.passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(prompt.focusWidget(), prompt.passwordField());
        // getSelect is -1 before any button was pressed, and isValid is false before any check.
        QCOMPARE(prompt.getSelect(), -1);
        QVERIFY(!prompt.isValid());
    }

    // getSelect is 0 after OK or Return, 1 after Cancel, and -1 after the close box or Escape.
    // Matching is case-sensitive and refuses prefixes and reordered letters, while blanks around
    // the entry are ignored.
    void promptResults_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("select");
        QTest::addColumn<bool>("valid");
        QTest::newRow("OK, right") << "secret"
                                   << "ok" << 0 << true;
        QTest::newRow("Return, right") << "secret"
                                       << "return" << 0 << true;
        QTest::newRow("OK, wrong") << "Secret"
                                   << "ok" << 0 << false;
        QTest::newRow("Return, wrong") << "secre"
                                       << "return" << 0 << false;
        QTest::newRow("OK, blanks around") << "  secret "
                                           << "ok" << 0 << true;
        QTest::newRow("anagram") << "terces"
                                 << "ok" << 0 << false;
        QTest::newRow("Cancel") << "secret"
                                << "cancel" << 1 << false;
        QTest::newRow("close box") << "secret"
                                   << "close" << -1 << false;
        QTest::newRow("Escape") << "secret"
                                << "escape" << -1 << false;
        // The keypad's Enter is not the Return key: nothing happens.
        QTest::newRow("keypad Enter, then close") << "secret"
                                                  << "enter" << -1 << false;
    }
    // Stores "secret", types the row's text into the prompt inside its modal loop, ends the prompt
    // the row's way, then checks getSelect and isValid.
    void promptResults()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(int, select);
        QFETCH(bool, valid);
        Options::setPasswd(QStringLiteral("secret"));
        QWidget window;
        PasswordEntryDialog prompt(&window);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            QTest::keyClicks(prompt.passwordField(), typed);
            if (how == u"ok")
                QTest::mouseClick(prompt.okButton(), Qt::LeftButton);
            else if (how == u"return")
                QTest::keyClick(prompt.passwordField(), Qt::Key_Return);
            else if (how == u"cancel")
                QTest::mouseClick(prompt.cancelButton(), Qt::LeftButton);
            else if (how == u"escape")
                QTest::keyClick(prompt.passwordField(), Qt::Key_Escape);
            else if (how == u"enter") {
                // Sends Enter with the keypad modifier. The prompt must still be open afterwards,
                // so the step closes it to end exec.
                QTest::keyClick(prompt.passwordField(), Qt::Key_Enter, Qt::KeypadModifier);
                QVERIFY(prompt.isVisible());
                prompt.close();
            } else
                prompt.close();
        });
        // The return value of exec is not used; getSelect carries the result.
        prompt.exec();
        QCOMPARE(prompt.getSelect(), select);
        QCOMPARE(prompt.isValid(), valid);
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Both Help buttons open the same forum address built from the host variable, and neither
    // dialog closes when Help is pressed.
    void helpOpensForumPage()
    {
        QWidget window;
        PasswordEntryDialog prompt(&window);
        prompt.show();
        QTest::mouseClick(prompt.helpButton(), Qt::LeftButton);
        QVERIFY(prompt.isVisible());
        // The handler received exactly one address from the prompt's Help.
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/viewforum.php?f=11"))});
        ParentalFilter setter(&window);
        setter.show();
        QTest::mouseClick(setter.helpButton(), Qt::LeftButton);
        QVERIFY(setter.isVisible());
        QCOMPARE(m_catcher.urls.size(), 2);
        QCOMPARE(m_catcher.urls.last(), QUrl(QStringLiteral("http://127.0.0.1:9/viewforum.php?f=11")));
    }

    // --- Choices --------------------------------------------------------------

    void selectionTexts_data()
    {
        // The toggle button names the opposite of the current visibility: "Hide" when shown,
        // "Show" when hidden.
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("toggle");
        QTest::newRow("adult shown") << true << "Hide adult content";
        QTest::newRow("adult hidden") << false << "Show adult content";
    }
    void selectionTexts()
    {
        QFETCH(bool, visible);
        QFETCH(QString, toggle);
        QWidget window;
        SelectionDialogParental selection(&window, visible);
        QCOMPARE(selection.windowTitle(), QStringLiteral("Password"));
        QCOMPARE(selection.findChild<QLabel *>()->text(), QStringLiteral("Make a selection"));
        QCOMPARE(selection.changePasswordButton()->text(), QStringLiteral("Change password"));
        QCOMPARE(selection.toggleAdultButton()->text(), toggle);
        QCOMPARE(selection.removePasswordButton()->text(), QStringLiteral("Remove password"));
        QCOMPARE(selection.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(selection.getValue(), -1);
        // Three buttons on one row, Cancel alone below.
        selection.show();
        QCOMPARE(selection.toggleAdultButton()->y(), selection.changePasswordButton()->y());
        QCOMPARE(selection.removePasswordButton()->y(), selection.changePasswordButton()->y());
        QVERIFY(selection.cancelButton()->y() > selection.changePasswordButton()->y());
        // Cancel sits on its own row, under Change password and aligned with its left edge.
        QCOMPARE(selection.cancelButton()->x(), selection.changePasswordButton()->x());
    }

    // An empty button text means the close box. getValue gives 0, 1 and 3 for change, toggle and
    // remove, and -1 for both Cancel and the close box.
    void selectionResults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("value");
        QTest::newRow("change") << "Change password" << 0;
        QTest::newRow("toggle") << "Hide adult content" << 1;
        QTest::newRow("remove") << "Remove password" << 3;
        QTest::newRow("cancel") << "Cancel" << -1;
        QTest::newRow("close box") << "" << -1;
    }
    void selectionResults()
    {
        QFETCH(QString, how);
        QFETCH(int, value);
        QWidget window;
        SelectionDialogParental selection(&window, true);
        ModalDriver driver;
        // The row's text names the button to press; no text means the window is closed instead.
        if (how.isEmpty())
            driver.closeWindow();
        else
            driver.clickButton(how);
        selection.exec();
        QCOMPARE(selection.getValue(), value);
        QVERIFY(driver.unexpected().isEmpty());
    }

    // --- Set-password dialog -------------------------------------------------

    void setPasswordTexts()
    {
        QWidget window;
        ParentalFilter setter(&window);
        QCOMPARE(setter.windowTitle(), QStringLiteral("Parental filter"));
        QStringList labels;
        for (QLabel *label : setter.findChildren<QLabel *>())
            labels << label->text();
        // Exactly these three labels, in this order.
        QCOMPARE(labels, (QStringList{QStringLiteral("Password"), QStringLiteral("Confirm password"),
                                      QStringLiteral("If you have forgotten the password please contact us.")}));
        QCOMPARE(setter.findChild<QGroupBox *>()->title(), QStringLiteral("Set password"));
        QCOMPARE(setter.okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(setter.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(setter.helpButton()->text(), QStringLiteral("Help"));
        QCOMPARE(setter.passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(setter.confirmField()->echoMode(), QLineEdit::Password);
    }

    // Return in the first field moves focus to the confirm field, and Return there moves it to OK.
    // Neither Return stores anything; only Return on the focused OK button saves the new password
    // and replaces the old one.
    void setPasswordReturnMovesFocus()
    {
        Options::setPasswd(QStringLiteral("old"));
        QWidget window;
        ParentalFilter setter(&window);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            QCOMPARE(setter.focusWidget(), setter.passwordField());
            QTest::keyClicks(setter.passwordField(), QStringLiteral("new1"));
            QTest::keyClick(setter.passwordField(), Qt::Key_Return);
            QCOMPARE(setter.focusWidget(), setter.confirmField());
            QTest::keyClicks(setter.confirmField(), QStringLiteral("new1"));
            QTest::keyClick(setter.confirmField(), Qt::Key_Return);
            QCOMPARE(setter.focusWidget(), setter.okButton());
            // Nothing was stored by the two Returns.
            QVERIFY(setter.isVisible());
            QVERIFY(Options::evalPasswd(QStringLiteral("old")));
            // Return on the focused OK button presses it.
            QTest::keyClick(setter.okButton(), Qt::Key_Return);
        });
        setter.exec();
        QVERIFY(setter.passwordStored());
        QVERIFY(Options::evalPasswd(QStringLiteral("new1")));
        QVERIFY(!Options::evalPasswd(QStringLiteral("old")));
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Both fields must match exactly, letter case included. Blanks around a password are kept.
    // Fields that are empty, or hold only blanks or tabs, remove the password with an information
    // box. Any mismatch shows a critical "differ" box and stores nothing.
    void setPassword_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("boxes"); // texts of the boxes shown, in order
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("accepted"); // a text evalPasswd then accepts
        QTest::addColumn<QString>("refused");  // one it refuses
        const QString differ = QStringLiteral("The passwords differ");
        const QString empty = QStringLiteral("Both password fields are empty, the password is now removed.");
        QTest::newRow("equal") << "abc"
                               << "abc" << QStringList() << true << "abc"
                               << "old";
        QTest::newRow("different") << "abc"
                                   << "abd" << QStringList{differ} << false << "old"
                                   << "abc";
        QTest::newRow("letter case") << "abc"
                                     << "ABC" << QStringList{differ} << false << "old"
                                     << "abc";
        QTest::newRow("one empty") << "abc"
                                   << "" << QStringList{differ} << false << "old"
                                   << "abc";
        QTest::newRow("both empty") << ""
                                    << "" << QStringList{empty} << true << ""
                                    << "old";
        // A password with blanks at its ends can be entered again as typed.
        QTest::newRow("blanks around") << " pass word "
                                       << " pass word " << QStringList() << true << " pass word "
                                       << "old";
        // Blanks alone store no password, as two empty fields do, and say so.
        QTest::newRow("blanks only") << "   "
                                     << "   " << QStringList{empty} << true << ""
                                     << "old";
        QTest::newRow("blank and tab") << " \t"
                                       << " \t" << QStringList{empty} << true << ""
                                       << "old";
        // Different numbers of blanks count as different texts. The refused column is empty here,
        // so refusing an empty entry confirms the old password is still stored.
        QTest::newRow("blanks differ") << " "
                                       << "  " << QStringList{differ} << false << "old"
                                       << "";
    }
    // A refused OK leaves the dialog open with both fields untouched, so the step then presses
    // Cancel to end exec.
    void setPassword()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, boxes);
        QFETCH(bool, stored);
        QFETCH(QString, accepted);
        QFETCH(QString, refused);
        Options::setPasswd(QStringLiteral("old"));
        QWidget window;
        ParentalFilter setter(&window);
        // One record per expected box; each acceptBox call gets its own record, and the records
        // are compared after exec.
        QList<BoxRecord> records;
        for (int i = 0; i < boxes.size(); ++i)
            records.append(BoxRecord());
        ModalDriver driver;
        driver.then([&](QWidget *) {
            QTest::keyClicks(setter.passwordField(), first);
            QTest::keyClicks(setter.confirmField(), second);
            QTest::mouseClick(setter.okButton(), Qt::LeftButton);
            if (!stored) {
                // The dialog stays open with both fields as they were.
                QVERIFY(setter.isVisible());
                QCOMPARE(setter.passwordField()->text(), first);
                QCOMPARE(setter.confirmField()->text(), second);
                QTest::mouseClick(setter.cancelButton(), Qt::LeftButton);
            }
        });
        for (BoxRecord &record : records)
            driver.acceptBox(&record);
        setter.exec();
        QCOMPARE(driver.remaining(), 0);
        QVERIFY(driver.unexpected().isEmpty());
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(records[i].text, boxes[i]);
            // Each box has no title, is parented to the dialog, shows one button and is
            // application-modal. The icon is Information for the "Both ..." removal text and
            // Critical otherwise.
            QCOMPARE(records[i].title, QString());
            QCOMPARE(records[i].parent, &setter);
            QCOMPARE(records[i].icon, boxes[i].startsWith(u"Both") ? QMessageBox::Information : QMessageBox::Critical);
            QCOMPARE(records[i].buttonCount, 1);
            QVERIFY(records[i].applicationModal);
        }
        QCOMPARE(setter.passwordStored(), stored);
        QVERIFY(Options::evalPasswd(accepted));
        QVERIFY(!Options::evalPasswd(refused));
    }

    // Cancel discards matching fields, and the old password stays.
    void setPasswordCancel()
    {
        Options::setPasswd(QStringLiteral("old"));
        QWidget window;
        ParentalFilter setter(&window);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            QTest::keyClicks(setter.passwordField(), QStringLiteral("new"));
            QTest::keyClicks(setter.confirmField(), QStringLiteral("new"));
            QTest::mouseClick(setter.cancelButton(), Qt::LeftButton);
        });
        setter.exec();
        QVERIFY(!setter.passwordStored());
        QVERIFY(Options::evalPasswd(QStringLiteral("old")));
    }

    // --- The action's flow ---------------------------------------------------

    void flow_data()
    {
        // Each entry is one step for one modal window. "choose:X" presses X in the choices dialog.
        // "type:X" and "return:X" enter X in the prompt and finish with OK or Return. "set:X"
        // fills both set-password fields with X. "box" accepts a message box. "cancel" and "close"
        // end whichever window is open.
        QTest::addColumn<QString>("stored");      // stored password ("" none)
        QTest::addColumn<QStringList>("entries"); // what the user does, dialog by dialog
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("adultAfter");  // switches afterwards
        QTest::addColumn<QString>("accepted"); // an entry evalPasswd then accepts
        QTest::addColumn<QString>("refused");  // one it refuses (empty: no check)
        QTest::addColumn<bool>("reload");
        QTest::addColumn<QStringList>("boxes");

        using R = ParentalFilterResult;
        const QString notCorrect = QStringLiteral("Password not correct");
        const QString removed = QStringLiteral("Password removed");

        // No password: no prompt, adult content shown.
        QTest::newRow("none: hide adult") << "" << QStringList{"choose:Hide adult content"} << int(R::AdultToggled)
                                          << false << ""
                                          << "" << true << QStringList();
        // Cancel and close on the choices leave everything unchanged and request no reload.
        QTest::newRow("none: cancel choices") << "" << QStringList{"choose:Cancel"} << int(R::NothingDone) << true
                                              << ""
                                              << "" << false << QStringList();
        QTest::newRow("none: close choices") << "" << QStringList{"close"} << int(R::NothingDone) << true << ""
                                             << "" << false << QStringList();
        // Removing when no password exists still shows "Password removed", and adult content stays
        // visible.
        QTest::newRow("none: remove password") << "" << QStringList{"choose:Remove password", "box"}
                                               << int(R::PasswordRemoved) << true << ""
                                               << "" << false
                                               << QStringList{removed};
        // Setting a password through the dialog gives PasswordDialog and leaves visibility
        // unchanged.
        QTest::newRow("none: set password") << "" << QStringList{"choose:Change password", "set:abc"}
                                            << int(R::PasswordDialog) << true << "abc"
                                            << "" << false
                                            << QStringList();
        // A password: the prompt first; adult content hidden at start.
        QTest::newRow("set: right, show adult") << "pw1" << QStringList{"type:pw1", "choose:Show adult content"}
                                                << int(R::AdultToggled) << true << "pw1"
                                                << "pw2" << true
                                                << QStringList();
        // Removing after the right password keeps adult content hidden. The empty accepted column
        // means no password remains.
        QTest::newRow("set: right by Return, remove")
            << "pw1" << QStringList{"return:pw1", "choose:Remove password", "box"} << int(R::PasswordRemoved)
            << false << ""
            << "pw1x" << false << QStringList{removed};
        QTest::newRow("set: right, new password") << "pw1" << QStringList{"type:pw1", "choose:Change password", "set:pw2"}
                                                  << int(R::PasswordDialog) << false << "pw2"
                                                  << "pw1" << false
                                                  << QStringList();
        // A wrong entry shows "Password not correct" and ends the flow with the stored password
        // unchanged.
        QTest::newRow("set: wrong") << "pw1" << QStringList{"type:pw2", "box"} << int(R::PasswordRefused) << false
                                    << "pw1"
                                    << "pw2" << false << QStringList{notCorrect};
        QTest::newRow("set: empty entry") << "pw1" << QStringList{"type:", "box"} << int(R::PasswordRefused)
                                          << false << "pw1"
                                          << "" << false << QStringList{notCorrect};
        QTest::newRow("set: cancel prompt") << "pw1" << QStringList{"cancel"} << int(R::NothingDone) << false
                                            << "pw1"
                                            << "" << false << QStringList();
        QTest::newRow("set: close prompt") << "pw1" << QStringList{"close"} << int(R::NothingDone) << false << "pw1"
                                           << "" << false << QStringList();
        QTest::newRow("set: right, cancel choices") << "pw1" << QStringList{"type:pw1", "choose:Cancel"}
                                                    << int(R::NothingDone) << false << "pw1"
                                                    << "" << false
                                                    << QStringList();
        // Limited mode: the built-in password guards the choices.
        QTest::newRow("limited: empty entry refused") << LIMITED << QStringList{"type:", "box"}
                                                      << int(R::PasswordRefused) << false << "qelmorvintashk"
                                                      << ""
                                                      << false << QStringList{notCorrect};
        QTest::newRow("limited: built-in password, show adult")
            << LIMITED << QStringList{"type:qelmorvintashk", "choose:Show adult content"} << int(R::AdultToggled)
            << true << "qelmorvintashk"
            << "" << true << QStringList();
    }
    // Builds the driver's steps from the row's entries and runs ParentalFilterFlow::run with a
    // reload callback. The callback counts its calls and records whether the switches already held
    // their final value. The test then checks the outcome, the switches, the reload flags, the
    // password state and every message box.
    void flow()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        QFETCH(int, outcome);
        QFETCH(bool, adultAfter);
        QFETCH(QString, accepted);
        QFETCH(QString, refused);
        QFETCH(bool, reload);
        QFETCH(QStringList, boxes);

        StreamsManager manager;
        PPVView ppv;
        // An empty stored column means no password at all, so storePassword is skipped.
        if (!stored.isEmpty())
            storePassword(stored, manager, ppv);
        applyStartRule(manager, ppv);
        // Kept to tell whether the run hid content that was visible before.
        const bool adultBefore = manager.getAdultVisible();

        QWidget window;
        QList<BoxRecord> records;
        // Reserving room for every entry keeps the list from reallocating as boxes are appended,
        // so the record pointers captured by the steps stay valid.
        records.reserve(entries.size());
        ModalDriver driver;
        for (const QString &entry : entries) {
            if (entry == u"box") {
                records.append(BoxRecord());
                BoxRecord *record = &records.last();
                // Whether the row started without a password, captured by value for the removal
                // check in the step.
                const bool noPassword = stored.isEmpty();
                driver.then([record, noPassword, &window](QWidget *w) {
                    auto *box = qobject_cast<QMessageBox *>(w);
                    QVERIFY(box);
                    // buttonText is used as a flag. When "Password removed" shows, it is set to
                    // "cleared early" if the empty-entry check no longer matches the starting
                    // state. For "set: right by Return, remove", pw1 is still stored at that
                    // moment, so evalPasswd("") is false, which equals noPassword, and the flag
                    // stays empty as the final loop expects.
                    record->text = box->text();
                    record->title = box->windowTitle();
                    record->icon = box->icon();
                    record->parent = box->parentWidget();
                    QCOMPARE(box->parentWidget(), &window);
                    // "Password removed" shows before the password goes.
                    if (box->text() == u"Password removed")
                        record->buttonText = Options::evalPasswd(QString()) != noPassword
                                                 ? QStringLiteral("cleared early")
                                                 : QString();
                    // The box is dismissed only after the checks above, letting the flow continue.
                    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
                });
            } else if (entry == u"close") {
                driver.closeWindow();
            } else if (entry == u"cancel") {
                driver.clickButton(QStringLiteral("Cancel"));
            } else if (entry.startsWith(u"choose:")) {
                // mid(7) drops the seven characters of "choose:".
                const QString button = entry.mid(7);
                driver.then([button, &window](QWidget *w) {
                    QVERIFY(qobject_cast<SelectionDialogParental *>(w));
                    QCOMPARE(w->parentWidget(), &window);
                    ModalDriver::clickButtonIn(w, button);
                });
            } else if (entry.startsWith(u"type:") || entry.startsWith(u"return:")) {
                const bool byReturn = entry.startsWith(u"return:");
                // The text after the first colon; "type:" alone gives an empty entry.
                const QString text = entry.mid(entry.indexOf(u':') + 1);
                driver.then([text, byReturn, &window](QWidget *w) {
                    auto *prompt = qobject_cast<PasswordEntryDialog *>(w);
                    QVERIFY(prompt);
                    QCOMPARE(prompt->parentWidget(), &window);
                    QTest::keyClicks(prompt->passwordField(), text);
                    if (byReturn)
                        QTest::keyClick(prompt->passwordField(), Qt::Key_Return);
                    else
                        QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
                });
            } else if (entry.startsWith(u"set:")) {
                // mid(4) drops "set:".
                const QString text = entry.mid(4);
                driver.then([text, &window](QWidget *w) {
                    auto *setter = qobject_cast<ParentalFilter *>(w);
                    QVERIFY(setter);
                    QCOMPARE(setter->parentWidget(), &window);
                    QTest::keyClicks(setter->passwordField(), text);
                    QTest::keyClicks(setter->confirmField(), text);
                    QTest::mouseClick(setter->okButton(), Qt::LeftButton);
                });
            }
        }

        int reloads = 0;
        bool switchesSetBeforeReload = false;
        // The callback is the reload the flow requests. It must be called at most once, and only
        // after the switches are set.
        const ParentalFilterResult result = ParentalFilterFlow::run(&window, manager, ppv, [&] {
            ++reloads;
            switchesSetBeforeReload = manager.getAdultVisible() == adultAfter;
        });

        QCOMPARE(driver.remaining(), 0);
        QCOMPARE(driver.unexpected(), QStringList());
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(manager.getAdultVisible(), adultAfter);
        QCOMPARE(result.adultVisible, adultAfter);
        QCOMPARE(result.reloadRequested, reload);
        QCOMPARE(reloads, reload ? 1 : 0);
        // When a reload happened, the switches already held their final value at the moment it was
        // called.
        if (reload)
            QVERIFY(switchesSetBeforeReload);
        // Tabs and the adult stream are reported only when a reload hides content that was shown
        // before. Showing content again reports neither.
        const bool hidden = reload && adultBefore && !adultAfter;
        QCOMPARE(result.removeAdultTabs, hidden);
        QCOMPARE(result.stopAdultStream, hidden);
        QVERIFY(!result.reloadError);
        QVERIFY(Options::evalPasswd(accepted));
        // A password is stored exactly when the accepted entry is not empty.
        QCOMPARE(Options::evalPasswd(QString()), accepted.isEmpty());
        // An empty refused column skips this check, since the empty entry is already covered by
        // the comparison above.
        if (!refused.isEmpty())
            QVERIFY(!Options::evalPasswd(refused));
        QCOMPARE(records.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(records[i].text, boxes[i]);
            QCOMPARE(records[i].title, QString());
            QCOMPARE(records[i].icon, boxes[i] == u"Password removed" ? QMessageBox::Information
                                                                      : QMessageBox::Critical);
            // Empty means no "Password removed" box appeared after the password was already gone.
            QCOMPARE(records[i].buttonText, QString());
        }
    }

    // Hiding adult content reports the tabs and the stream to the window even
    // when the reload fails at once; the switches stay off.
    void hideWithFailingReload()
    {
        StreamsManager manager;
        PPVView ppv;
        applyStartRule(manager, ppv);
        QVERIFY(manager.getAdultVisible());
        QWidget window;
        ModalDriver driver;
        driver.clickButton(QStringLiteral("Hide adult content"));
        // The reload throws at once. The flow must still report the tabs and the stream, and must
        // hand the error back in the result rather than pass the exception on.
        const ParentalFilterResult result = ParentalFilterFlow::run(&window, manager, ppv, [] {
            throw TulException(QStringLiteral("ConnectError"));
        });
        QCOMPARE(driver.remaining(), 0);
        QCOMPARE(int(result.outcome), int(ParentalFilterResult::AdultToggled));
        QVERIFY(!manager.getAdultVisible());
        QVERIFY(result.removeAdultTabs);
        QVERIFY(result.stopAdultStream);
        QVERIFY(result.reloadRequested);
        QVERIFY(result.reloadError.has_value());
        // The result carries the flow's own message, not the "ConnectError" text that was thrown.
        QCOMPARE(result.reloadError->getMsg(), QStringLiteral("Firewall blocking error"));
    }

    // The pay-per-view view follows the toggle: its next download leaves the
    // adult movies out, and after showing again lists them.
    void toggleReachesPayPerView()
    {
        ReferenceService::Config config;
        config.logToStderr = false;
        ReferenceService service(config);
        QVERIFY(service.start());
        qputenv("QUORVANTEL_CATALOGUE_HOST", service.hostPort().toLatin1());

        // Counts the entries flagged adult in a downloaded list.
        auto adultCount = [](const std::shared_ptr<const StreamList> &list) {
            int n = 0;
            for (const StreamInfoPtr &s : *list)
                n += s->getAdult() ? 1 : 0;
            return n;
        };

        StreamsManager manager;
        PPVView ppv;
        // No password is stored, so adult content starts visible and the first download includes
        // adult movies.
        applyStartRule(manager, ppv);
        auto all = ppv.reload();
        QVERIFY(all && !all->empty());
        QVERIFY(adultCount(all) > 0);

        QWidget window;
        {
            // Each driver is scoped to one run of the flow, so the second run starts with a fresh
            // driver.
            ModalDriver driver;
            driver.clickButton(QStringLiteral("Hide adult content"));
            // An empty reload callback; the test reloads ppv itself afterwards to see the effect.
            ParentalFilterFlow::run(&window, manager, ppv, [] {});
        }
        all = ppv.reload();
        QVERIFY(all && !all->empty());
        QCOMPARE(adultCount(all), 0);
        {
            ModalDriver driver;
            driver.clickButton(QStringLiteral("Show adult content"));
            ParentalFilterFlow::run(&window, manager, ppv, [] {});
        }
        QVERIFY(manager.getAdultVisible());
        all = ppv.reload();
        QVERIFY(adultCount(all) > 0);
        // Cleared so the host variable does not outlive this case's service.
        qunsetenv("QUORVANTEL_CATALOGUE_HOST");
    }
};

QTEST_MAIN(TestParental)
#include "tst_parental.moc"
