// The first-start mode choice and the window's step around it.

#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamsManager.h"
#include "service/ReferenceService.h"
#include "tests/window/dialogs/ModalDriver.h"
#include "window/dialogs/FirstStartFlow.h"
#include "window/dialogs/UserWizard.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {
// Reads options.xml from the current directory, which init points at a fresh temporary directory.
// A missing or unreadable file yields an empty array, which the tests read as "nothing was
// written".
QByteArray optionsFile()
{
    QFile file(QStringLiteral("options.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Cuts the Mode element out of the settings file so tests compare only that element. A
// self-closing <Mode/> is returned as it is. Otherwise the slice runs from "<Mode>" through the
// closing tag by adding that tag's 7 characters to its index. For "<Mode>true</Mode>" at offset 0,
// the closing tag sits at 10, so the length is 10 + 7 - 0 = 17, the whole element. No opening tag,
// or no file at all, gives an empty array.
QByteArray modeElement()
{
    const QByteArray xml = optionsFile();
    if (xml.contains("<Mode/>"))
        return QByteArrayLiteral("<Mode/>");
    const qsizetype start = xml.indexOf("<Mode>");
    if (start < 0)
        return QByteArray();
    const qsizetype end = xml.indexOf("</Mode>", start);
    return xml.mid(start, end + 7 - start);
}
} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private:
    // Recreated in init for every case; replacing the pointer destroys the previous QTemporaryDir,
    // which removes its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The directory the process started in, restored in cleanupTestCase so the run does not end
    // inside a removed temporary directory.
    QString m_oldDir;

private slots:
    void initTestCase() { m_oldDir = QDir::currentPath(); }
    void cleanupTestCase() { QDir::setCurrent(m_oldDir); }
    void init()
    {
        // A fresh working directory: no settings file, as at the first start.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QDir::setCurrent(m_dir->path());
        // Also clears in-memory options, so a mode or password set by an earlier case does not
        // carry over.
        Options::resetToDefaults();
    }

    // Checks the single page's texts, that its radio buttons carry no text of their own because
    // the wording sits in separate labels, and that the wizard is application-modal with the
    // window as its parent.
    void pageTexts()
    {
        QWidget window;
        UserWizard wizard(&window);
        WizardPage0 *page = wizard.page0();
        QVERIFY(page);
        QCOMPARE(wizard.pageIds().size(), 1);
        QCOMPARE(page->objectName(), QStringLiteral("Page0"));
        // WizardPage0::title is a static string equal to the object name. The cast below is needed
        // to reach QWizardPage::title(), the visible heading, which the static member hides.
        QCOMPARE(WizardPage0::title, QStringLiteral("Page0"));
        QCOMPARE(static_cast<QWizardPage *>(page)->title(), QStringLiteral("Select mode"));
        QCOMPARE(page->subTitle(), QStringLiteral("Please make a selection"));
        QCOMPARE(page->findChild<QTextEdit *>()->toPlainText(),
                 QStringLiteral("Quorvantel has 2 modes, a full mode and a limited mode. In the full mode all content "
                                "are awailable. In the limited mode all adult content is hidden."));
        QStringList labels;
        for (QLabel *label : page->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Select full mode (with adult content)")));
        QVERIFY(labels.contains(QStringLiteral("Select limited mode (without adult content)")));
        // Both buttons are textless; the wording of each choice is in the QLabels checked above.
        QVERIFY(page->fullModeButton()->text().isEmpty());
        QVERIFY(page->limitedModeButton()->text().isEmpty());
        QCOMPARE(wizard.parentWidget(), &window);
        QCOMPARE(wizard.windowModality(), Qt::ApplicationModal);
    }

    // With one page, only Finish and Cancel show. Finish stays disabled until a radio button is
    // checked, and a check changes only the non-persistent mode.
    void finishFollowsSelection()
    {
        QWidget window;
        UserWizard wizard(&window);
        wizard.show();
        WizardPage0 *page = wizard.page0();
        QAbstractButton *finish = wizard.button(QWizard::FinishButton);
        QAbstractButton *cancel = wizard.button(QWizard::CancelButton);
        QVERIFY(finish->isVisible());
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());
        QVERIFY(!wizard.button(QWizard::NextButton)->isVisible());
        QVERIFY(!page->fullModeButton()->isChecked());
        QVERIFY(!page->limitedModeButton()->isChecked());
        QVERIFY(!finish->isEnabled());
        QVERIFY(!wizard.canFinish());

        // Clicking a label does not select its radio button.
        for (QLabel *label : page->findChildren<QLabel *>())
            QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!finish->isEnabled());

        QTest::mouseClick(page->fullModeButton(), Qt::LeftButton);
        QVERIFY(finish->isEnabled());
        QVERIFY(wizard.canFinish());
        // getModeNotPersistent follows the latest click: true after full, then false after
        // limited.
        QCOMPARE(Options::getModeNotPersistent(), std::optional<bool>(true));
        QTest::mouseClick(page->limitedModeButton(), Qt::LeftButton);
        // The two radio buttons exclude each other, so checking limited unchecks full.
        QVERIFY(!page->fullModeButton()->isChecked());
        QVERIFY(finish->isEnabled());
        QCOMPARE(Options::getModeNotPersistent(), std::optional<bool>(false));
        // Nothing is stored before Finish.
        QVERIFY(!Options::getMode().has_value());
        // An empty read means the clicks did not create options.xml.
        QVERIFY(optionsFile().isEmpty());
        wizard.close();
    }

    // Finishing rows store the mode, write it to the file and clear the wizard flag. Cancel and
    // the close box store nothing, write no file and leave the flag set, even after a radio button
    // was clicked.
    void choice_data()
    {
        QTest::addColumn<QStringList>("clicks"); // radio buttons, in order
        QTest::addColumn<QString>("end");        // finish, return, cancel, close
        QTest::addColumn<bool>("hasMode");
        QTest::addColumn<bool>("mode");
        QTest::addColumn<QByteArray>("written"); // the Mode element in options.xml; empty: no file
        QTest::addColumn<bool>("wizardFlag");    // UserWizardEnabled afterwards
        QTest::newRow("full") << QStringList{"full"} << "finish" << true << true << QByteArray("<Mode>true</Mode>")
                              << false;
        QTest::newRow("limited") << QStringList{"limited"} << "finish" << true << false
                                 << QByteArray("<Mode>false</Mode>") << false;
        QTest::newRow("full, limited, finish") << QStringList{"full", "limited"} << "finish" << true << false
                                               << QByteArray("<Mode>false</Mode>") << false;
        // Return on the focused limited button ends the wizard the same way Finish does.
        QTest::newRow("limited by Return") << QStringList{"limited"} << "return" << true << false
                                           << QByteArray("<Mode>false</Mode>") << false;
        QTest::newRow("cancel after choice") << QStringList{"full"} << "cancel" << false << false << QByteArray()
                                             << true;
        QTest::newRow("cancel") << QStringList() << "cancel" << false << false << QByteArray() << true;
        // The close box counts as Cancel although limited was chosen first.
        QTest::newRow("close box") << QStringList{"limited"} << "close" << false << false << QByteArray() << true;
    }
    // Runs the whole first-start flow through FirstStartFlow::run, with the wizard driven from
    // inside its modal loop by the step queued below.
    void choice()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, end);
        QFETCH(bool, hasMode);
        QFETCH(bool, mode);
        QFETCH(QByteArray, written);
        QFETCH(bool, wizardFlag);

        StreamsManager manager;
        PPVView ppv;
        // Adult content starts visible, so the last check can see limited mode switch it off
        // during this same run.
        manager.setAdultVisible(true);
        QWidget window;
        ModalDriver driver;
        // The step receives the modal window. It must be a UserWizard parented to the window; the
        // step then replays the row's clicks in order and ends the wizard the row's way.
        driver.then([&](QWidget *w) {
            auto *wizard = qobject_cast<UserWizard *>(w);
            QVERIFY(wizard);
            QCOMPARE(wizard->parentWidget(), &window);
            for (const QString &click : clicks)
                QTest::mouseClick(click == u"full" ? wizard->page0()->fullModeButton()
                                                   : wizard->page0()->limitedModeButton(),
                                  Qt::LeftButton);
            if (end == u"finish")
                QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
            else if (end == u"return")
                QTest::keyClick(wizard->page0()->limitedModeButton(), Qt::Key_Return);
            else if (end == u"cancel")
                QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
            else
                wizard->close();
        });
        // The result holds the chosen mode, or no value when the wizard is cancelled or closed.
        const std::optional<bool> result = FirstStartFlow::run(&window, manager, ppv);
        // The driver's queued step must have been used, and it must report no unexpected windows.
        QCOMPARE(driver.remaining(), 0);
        QVERIFY(driver.unexpected().isEmpty());

        QCOMPARE(result.has_value(), hasMode);
        QCOMPARE(Options::getMode().has_value(), hasMode);
        if (hasMode) {
            QCOMPARE(*result, mode);
            QCOMPARE(*Options::getMode(), mode);
        }
        // For cancel and close rows, written is empty, which is also what modeElement returns when
        // no file exists.
        QCOMPARE(modeElement(), written);
        // Only the finishing rows expect UserWizardEnabled to be false afterwards.
        QCOMPARE(Options::getUserWizardEnabled(), wizardFlag);
        // Limited mode hides adult content in this very run.
        QCOMPARE(manager.getAdultVisible(), !(hasMode && !mode));
    }

    // A password stored before the first start is dropped when full mode is chosen.
    void fullModeRemovesPassword()
    {
        Options::setPasswd(QStringLiteral("secret"));
        StreamsManager manager;
        PPVView ppv;
        QWidget window;
        ModalDriver driver;
        driver.then([](QWidget *w) {
            auto *wizard = qobject_cast<UserWizard *>(w);
            QVERIFY(wizard);
            QTest::mouseClick(wizard->page0()->fullModeButton(), Qt::LeftButton);
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        });
        FirstStartFlow::run(&window, manager, ppv);
        QCOMPARE(Options::getMode(), std::optional<bool>(true));
        // An empty entry passing evalPasswd means no password is stored any more.
        QVERIFY(Options::evalPasswd(QString()));
    }

    // Limited mode chosen at the first start locks adult content at once:
    // both switches off, and the parental filter needs the built-in
    // password, as in every later run.
    void limitedModeAppliesAtOnce()
    {
        // Starts a local ReferenceService and points the catalogue host variable at it, so
        // ppv.reload() below can download a real list.
        ReferenceService::Config config;
        config.logToStderr = false;
        ReferenceService service(config);
        QVERIFY(service.start());
        qputenv("QUORVANTEL_CATALOGUE_HOST", service.hostPort().toLatin1());
        StreamsManager manager;
        PPVView ppv;
        // Loads options into both views before the run; both visibility switches are then forced
        // on, so the run itself must turn them off.
        Options::readFromDisk(&manager, &ppv, false, false);
        manager.setAdultVisible(true);
        ppv.setAdultVisible(true);
        QWidget window;
        ModalDriver driver;
        driver.then([](QWidget *w) {
            auto *wizard = qobject_cast<UserWizard *>(w);
            QVERIFY(wizard);
            QTest::mouseClick(wizard->page0()->limitedModeButton(), Qt::LeftButton);
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        });
        FirstStartFlow::run(&window, manager, ppv);
        QVERIFY(!manager.getAdultVisible());
        // After limited mode, an empty entry is refused, so a password now guards the parental
        // filter.
        QVERIFY(!Options::evalPasswd(QString()));
        // The window's rule at start then agrees with the choice.
        QCOMPARE(Options::evalPasswd(QString()), manager.getAdultVisible());
        QCOMPARE(modeElement(), QByteArray("<Mode>false</Mode>"));
        // The pay-per-view list leaves the adult movies out too.
        const auto movies = ppv.reload();
        // The list must be non-empty, so the loop below checks real movies rather than passing on
        // an empty list.
        QVERIFY(movies && !movies->empty());
        for (const StreamInfoPtr &movie : *movies)
            QVERIFY(!movie->getAdult());
        // Cleared so the host variable does not outlive this case's service.
        qunsetenv("QUORVANTEL_CATALOGUE_HOST");
    }

    // With a mode already stored, Finish stores nothing and still closes.
    void finishWithStoredMode()
    {
        // Sets a mode in memory with no options.xml on disk. The limited click and Finish must
        // then change neither.
        Options::setMode(true);
        // Removes any file setMode may have written, so an empty read at the end shows that Finish
        // wrote nothing.
        QFile::remove(QStringLiteral("options.xml"));
        QWidget window;
        UserWizard wizard(&window);
        ModalDriver driver;
        // The wizard is exec'd directly here rather than by a flow, so the step uses the local
        // object and ignores its argument.
        driver.then([&](QWidget *) {
            QTest::mouseClick(wizard.page0()->limitedModeButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        });
        // Finish still accepts the dialog even though nothing is stored.
        QCOMPARE(wizard.exec(), int(QDialog::Accepted));
        QCOMPARE(Options::getMode(), std::optional<bool>(true));
        QVERIFY(optionsFile().isEmpty());
    }
};

// Generates main(), which runs each private slot as a test, with init before each case and each
// _data slot feeding its test's rows.
QTEST_MAIN(TestFirstStart)
#include "tst_first_start.moc"
