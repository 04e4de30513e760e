// The tell-a-friend form and its action, against the reference service.

#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"
#include "tests/window/dialogs/ModalDriver.h"
#include "window/dialogs/TipAFriendDialog.h"
#include "window/dialogs/TipAFriendFlow.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Endpoint on the reference service that the tell-a-friend flow calls; setReply and requests are
// both keyed by this path, so a mismatch would leave replies unused and request counts at zero.
const QString PATH = QStringLiteral("/tul/prog/recruitperson.php");

// The step for the form that opens: a friend's address, then Send.
void sendToFriend(QWidget *w)
{
    // The driver hands over whichever window opened; the cast fails, and QVERIFY stops the step,
    // if the first modal window is not the tell-a-friend form.
    auto *form = qobject_cast<TipAFriendDialog *>(w);
    QVERIFY(form);
    // The address is at least six characters, so the flow rows below show that it goes on to the
    // service.
    QTest::keyClicks(form->addressField(), QStringLiteral("friend@example.org"));
    QTest::mouseClick(form->sendButton(), Qt::LeftButton);
}
} // namespace

// Each slot after init runs with default Options, an empty switch and request log on one shared
// reference service, and the maker host variable pointing at that service.
class TestTipAFriend : public QObject
{
    Q_OBJECT
private:
    // Scratch working directory for the whole run; it must stay valid until cleanupTestCase has
    // restored the old directory.
    QTemporaryDir m_dir;
    // Working directory at start, put back in cleanupTestCase.
    QString m_oldDir;
    // Started once in initTestCase and reset first in cleanupTestCase, so it goes away while the
    // scratch directory is still current.
    std::unique_ptr<ReferenceService> m_service;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        // Relative paths used while the tests run now resolve inside the temporary directory
        // rather than the caller's directory.
        QDir::setCurrent(m_dir.path());
        ReferenceService::Config config;
        config.logToStderr = false;
        // Logging to stderr is turned off so the service's own output does not mix into the test
        // log.
        m_service = std::make_unique<ReferenceService>(config);
        QVERIFY(m_service->start());
    }
    void cleanupTestCase()
    {
        // Released before the directory change so the service shuts down with the same working
        // directory it started in.
        m_service.reset();
        QDir::setCurrent(m_oldDir);
    }
    void init()
    {
        // Clears a serial set by an earlier row, so rows that leave serial empty really run
        // without an account key.
        Options::resetToDefaults();
        m_service->clearSwitches();
        m_service->clearRequests();
        // Set before each test because unreachableSite overwrites it with a closed port; the value
        // is the service's host and port as Latin-1 bytes.
        qputenv("QUORVANTEL_MAKER_HOST", m_service->hostPort().toLatin1());
    }

    void texts()
    {
        QWidget window;
        TipAFriendDialog form(&window);
        QCOMPARE(form.windowTitle(), QStringLiteral("Tip a friend"));
        QCOMPARE(form.getMessage(), QStringLiteral("Write in the email address: "));
        QCOMPARE(form.addressLabel()->text(), QStringLiteral("Write in the email address: "));
        QCOMPARE(form.infoText()->toPlainText(),
                 QStringLiteral("If you want to tip a friend, please write his/hers email address in the field "
                                "below."));
        QVERIFY(form.infoText()->isReadOnly());
        QCOMPARE(form.sendButton()->text(), QStringLiteral("Send"));
        QCOMPARE(form.cancelButton()->text(), QStringLiteral("Cancel"));
        // Send is the default button, which is why Return and keypad Enter in the address field
        // accept the form in results.
        QCOMPARE(form.defaultButton(), form.sendButton());
        QCOMPARE(form.focusWidget(), form.addressField());
        QVERIFY(form.addressField()->text().isEmpty());
        // A fresh form reports no input until it has been accepted.
        QVERIFY(!form.getInput().has_value());
        for (QGroupBox *group : form.findChildren<QGroupBox *>())
            QVERIFY(group->title().isEmpty());
        form.setMessage(QStringLiteral("Address: "));
        QCOMPARE(form.addressLabel()->text(), QStringLiteral("Address: "));
        // Send and Cancel in the two right-hand columns, below the address.
        form.show();
        // Send must start past roughly the first third of the form, allowing 10 pixels of slack;
        // with a width of 300 its x must exceed 90.
        QVERIFY(form.sendButton()->x() > form.width() / 3 - 10);
        QVERIFY(form.cancelButton()->x() > form.sendButton()->x());
        QVERIFY(form.sendButton()->y() > form.addressField()->y());
    }

    // Each row pairs the typed text with the way the form is ended, and gives the expected exec
    // code and whether getInput holds a value.
    void results_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("hasInput");
        QTest::addColumn<int>("code");
        QTest::newRow("Send") << "friend@example.org"
                              << "send" << true << int(QDialog::Accepted);
        QTest::newRow("Return") << "friend@example.org"
                                << "return" << true << int(QDialog::Accepted);
        QTest::newRow("keypad Enter") << "friend@example.org"
                                      << "enter" << true << int(QDialog::Accepted);
        // The form itself does not check the address: an empty field still accepts and yields an
        // empty value.
        QTest::newRow("Send, empty") << ""
                                     << "send" << true << int(QDialog::Accepted);
        // Leading, trailing and inner blanks stay in the returned value; nothing is trimmed.
        QTest::newRow("Send, blanks kept") << "  a b  "
                                           << "send" << true << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "friend@example.org"
                                << "cancel" << false << int(QDialog::Rejected);
        QTest::newRow("close box") << "friend@example.org"
                                   << "close" << false << int(QDialog::Rejected);
        QTest::newRow("Escape") << "friend@example.org"
                                << "escape" << false << int(QDialog::Rejected);
    }
    void results()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(bool, hasInput);
        QFETCH(int, code);
        QWidget window;
        TipAFriendDialog form(&window);
        ModalDriver driver;
        // The step runs once the form is shown modally by exec below, so typing and the ending
        // action happen inside the form's own event loop.
        driver.then([&](QWidget *) {
            QTest::keyClicks(form.addressField(), typed);
            if (how == u"send")
                QTest::mouseClick(form.sendButton(), Qt::LeftButton);
            else if (how == u"return")
                QTest::keyClick(form.addressField(), Qt::Key_Return);
            else if (how == u"enter")
                QTest::keyClick(form.addressField(), Qt::Key_Enter, Qt::KeypadModifier);
            else if (how == u"cancel")
                QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
            else if (how == u"escape")
                QTest::keyClick(form.addressField(), Qt::Key_Escape);
            else
                form.close();
        });
        // exec only returns after the queued step has ended the form, and its result is compared
        // with the row's code.
        QCOMPARE(form.exec(), code);
        QCOMPARE(form.getInput().has_value(), hasInput);
        if (hasInput) {
            QCOMPARE(*form.getInput(), typed);
            // Separates an empty but set string from a null QString, so the "Send, empty" row
            // yields an empty value, not a null one.
            QVERIFY(!form.getInput()->isNull());
        }
    }

    // Return on the focused Cancel button cancels.
    void returnOnCancel()
    {
        QWidget window;
        TipAFriendDialog form(&window);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            QTest::keyClicks(form.addressField(), QStringLiteral("friend@example.org"));
            // Focus moves off the address field, so Return goes to Cancel rather than to the
            // default Send button.
            form.cancelButton()->setFocus();
            QTest::keyClick(form.cancelButton(), Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Rejected));
        QVERIFY(!form.getInput().has_value());
    }

    // Rows run the full flow; the first three columns drive it, the rest state what the service,
    // the sent box and the error callback must see.
    void flow_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QByteArray>("reply"); // the service's answer (null: "OK")
        QTest::addColumn<QByteArray>("query"); // what reached the service; null: no request
        QTest::addColumn<bool>("sentBox");
        QTest::addColumn<QString>("error"); // message shown by the error display

        QTest::newRow("sent") << "ABC123"
                              << "friend@example.org"
                              << "send" << QByteArray()
                              << QByteArray("version=10.0.0&serial=ABC123&email=friend%40example.org") << true << "";
        QTest::newRow("6 characters") << "ABC123"
                                      << "abcdef"
                                      << "send" << QByteArray()
                                      << QByteArray("version=10.0.0&serial=ABC123&email=abcdef") << true << "";
        // Five characters are one short of the six that get through, so nothing is requested, no
        // box appears and no error is reported.
        QTest::newRow("5 characters") << "ABC123"
                                      << "abcde"
                                      << "send" << QByteArray() << QByteArray() << false
                                      << "";
        QTest::newRow("empty") << "ABC123"
                               << ""
                               << "send" << QByteArray() << QByteArray() << false << "";
        // Blanks count toward the six characters and are sent percent-encoded as %20, not trimmed
        // away.
        QTest::newRow("six blanks") << "K"
                                    << "      "
                                    << "send" << QByteArray()
                                    << QByteArray("version=10.0.0&serial=K&email=%20%20%20%20%20%20") << true << "";
        // No serial is stored here, so the query still carries serial= with an empty value.
        QTest::newRow("no account key") << ""
                                        << "friend@example.org"
                                        << "return" << QByteArray()
                                        << QByteArray("version=10.0.0&serial=&email=friend%40example.org") << true
                                        << "";
        // Address and key reach the service as typed and stored.
        QTest::newRow("encoded") << "K&Y+1"
                                 << "a+b&c=d#e@x.org"
                                 << "send" << QByteArray()
                                 << QByteArray("version=10.0.0&serial=K%26Y%2B1&email=a%2Bb%26c%3Dd%23e%40x.org")
                                 << true << "";
        QTest::newRow("cancel") << "ABC123"
                                << "friend@example.org"
                                << "cancel" << QByteArray() << QByteArray()
                                << false << "";
        QTest::newRow("close box") << "ABC123"
                                   << "friend@example.org"
                                   << "close" << QByteArray() << QByteArray()
                                   << false << "";
        // Any reply other than the default one counts as a failure and reaches the error callback
        // instead of the Sent box.
        QTest::newRow("reply Error") << "ABC123"
                                     << "friend@example.org"
                                     << "send" << QByteArray("Error")
                                     << QByteArray("version=10.0.0&serial=ABC123&email=friend%40example.org")
                                     << false << "Error, sending message failed";
        // The match is case-sensitive: a lower-case ok is a failure.
        QTest::newRow("reply ok") << "ABC123"
                                  << "friend@example.org"
                                  << "send" << QByteArray("ok")
                                  << QByteArray("version=10.0.0&serial=ABC123&email=friend%40example.org") << false
                                  << "Error, sending message failed";
        // A trailing line end makes the reply differ, so it is not trimmed into a success.
        QTest::newRow("reply OK and line end") << "ABC123"
                                               << "friend@example.org"
                                               << "send"
                                               << QByteArray("OK\r\n")
                                               << QByteArray("version=10.0.0&serial=ABC123&email=friend%40example.org")
                                               << false << "Error, sending message failed";
        // An empty, non-null reply is set explicitly and fails, unlike the null reply that leaves
        // the service's default in place.
        QTest::newRow("empty reply") << "ABC123"
                                     << "friend@example.org"
                                     << "send" << QByteArray("")
                                     << QByteArray("version=10.0.0&serial=ABC123&email=friend%40example.org")
                                     << false << "Error, sending message failed";
    }
    void flow()
    {
        QFETCH(QString, serial);
        QFETCH(QString, typed);
        QFETCH(QString, end);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, query);
        QFETCH(bool, sentBox);
        QFETCH(QString, error);

        // An empty serial leaves the defaults from init in place, which the "no account key" row
        // relies on.
        if (!serial.isEmpty())
            Options::setSerial(serial);
        // A null reply keeps the service's default answer for the path, while an empty one sets it
        // to nothing.
        if (!reply.isNull())
            m_service->setReply(PATH, reply);

        StreamsManager manager;
        QWidget window;
        BoxRecord box;
        ModalDriver driver;
        driver.then([&](QWidget *w) {
            auto *form = qobject_cast<TipAFriendDialog *>(w);
            QVERIFY(form);
            // The form must be parented to the window passed to run.
            QCOMPARE(form->parentWidget(), &window);
            QTest::keyClicks(form->addressField(), typed);
            if (end == u"send")
                QTest::mouseClick(form->sendButton(), Qt::LeftButton);
            else if (end == u"return")
                QTest::keyClick(form->addressField(), Qt::Key_Return);
            else if (end == u"cancel")
                QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
            else
                form->close();
        });
        // Only rows that expect the Sent box ask the driver to accept one and record its details
        // in box.
        if (sentBox)
            driver.acceptBox(&box);
        QStringList errors;
        // The callback gathers each exception message in place of showing a dialog; run returns
        // whether the email counted as sent.
        const bool sent = TipAFriendFlow::run(&window, manager, [&](const TulException &e) { errors << e.getMsg(); });

        // Zero remaining steps means every queued window appeared and was handled.
        QCOMPARE(driver.remaining(), 0);
        QCOMPARE(driver.unexpected(), QStringList());
        QCOMPARE(sent, sentBox);
        const auto requests = m_service->requests(PATH);
        // Rows ending in cancel or close, or with too short an address, must leave no request at
        // all.
        QCOMPARE(int(requests.size()), query.isNull() ? 0 : 1);
        if (!query.isNull()) {
            QCOMPARE(requests.front().query, query);
            QCOMPARE(requests.front().method, QStringLiteral("GET"));
        }
        if (sentBox) {
            QCOMPARE(box.title, QStringLiteral("Sent"));
            QCOMPARE(box.text, QStringLiteral("The email was sent"));
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.parent, &window);
            QCOMPARE(box.buttonCount, 1);
            QVERIFY(box.applicationModal);
        }
        // At most one error is expected, and only in rows whose reply is not the default one.
        QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
    }

    // Without an error handler the failure shows in the error dialog on the
    // main window.
    void defaultErrorDisplay()
    {
        // Serial and an Error reply make the flow fail after the form has been sent.
        Options::setSerial(QStringLiteral("ABC123"));
        m_service->setReply(PATH, "Error");
        StreamsManager manager;
        QWidget window;
        QString shownClass;
        QWidget *shownParent = nullptr;
        ModalDriver driver;
        // First step fills and sends the form; the second one gets the error window that follows.
        driver.then(sendToFriend);
        // Records the error window's class and parent, then closes it so run can return.
        driver.then([&](QWidget *w) {
            shownClass = QString::fromLatin1(w->metaObject()->className());
            shownParent = w->parentWidget();
            w->close();
        });
        // A default-constructed handler makes the flow fall back to its own error dialog, which
        // the test expects to be a TulErrorDialog on the window.
        QVERIFY(!TipAFriendFlow::run(&window, manager, TulErrorHandler()));
        QCOMPARE(driver.remaining(), 0);
        QCOMPARE(shownClass, QStringLiteral("TulErrorDialog"));
        QCOMPARE(shownParent, &window);
    }

    void unreachableSite()
    {
        // Listening on an ephemeral port and closing it at once gives a local port that nothing
        // serves, so connecting to it fails.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        // Replaces the host set in init for this test only; the next init sets it back to the
        // reference service.
        qputenv("QUORVANTEL_MAKER_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closedPort));
        StreamsManager manager;
        QWidget window;
        ModalDriver driver;
        driver.then(sendToFriend);
        QStringList errors;
        // A connection failure counts as not sent and reports the firewall message through the
        // callback, with no Sent box.
        QVERIFY(!TipAFriendFlow::run(&window, manager, [&](const TulException &e) { errors << e.getMsg(); }));
        QCOMPARE(errors, QStringList{QStringLiteral("Firewall blocking error")});
        QVERIFY(driver.unexpected().isEmpty());
    }
};

// Creates the application object that the widgets need and runs every private slot, with data rows
// for results and flow.
QTEST_MAIN(TestTipAFriend)
#include "tst_tip_a_friend.moc"
