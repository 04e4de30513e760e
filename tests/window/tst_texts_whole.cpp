// Every text the window and its dialogs write themselves can be read whole
// at the size each opens with and at the smallest it can be made: no label,
// button, box title, text box, tab or column title cuts its text at a side
// or below, unless the text scrolls or an eliding label marks the cut with
// an ellipsis (and shows the whole text on hover, see tst_gui_status_line).
#include "tests/window/GuiTestSupport.h"
#include "tests/window/WholeText.h"

#include "catalogue/LangMsg.h"
#include "window/dialogs/AboutDialog.h"
#include "window/dialogs/ModalDialog.h"
#include "window/dialogs/ParentalFilter.h"
#include "window/dialogs/PasswordEntryDialog.h"
#include "window/dialogs/SelectionDialogParental.h"
#include "window/dialogs/StreamTipsDialog.h"
#include "window/dialogs/TipAFriendDialog.h"
#include "window/dialogs/UserWizard.h"

using namespace WholeText;

namespace {

// Builds the dialog a data row names, each without a parent and owned by the returned pointer, so
// it is deleted when the row ends. Any name not matched here, such as "mode choice", falls through
// to the user wizard.
std::unique_ptr<QWidget> makeDialog(const QString &name)
{
    if (name == QLatin1String("about"))
        return std::make_unique<AboutDialog>(nullptr);
    if (name == QLatin1String("set password"))
        return std::make_unique<ParentalFilter>(nullptr);
    if (name == QLatin1String("password"))
        return std::make_unique<PasswordEntryDialog>(nullptr);
    if (name == QLatin1String("selection, adult shown"))
        return std::make_unique<SelectionDialogParental>(nullptr, true);
    if (name == QLatin1String("selection, adult hidden"))
        return std::make_unique<SelectionDialogParental>(nullptr, false);
    if (name == QLatin1String("tell a friend"))
        return std::make_unique<TipAFriendDialog>(nullptr);
    // Each list gets a single entry, so every chooser of the suggestion dialog holds a text to be
    // measured.
    if (name == QLatin1String("stream suggestion"))
        return std::make_unique<StreamTipsDialog>(nullptr, QStringList{QStringLiteral("News")},
                                                  QStringList{QStringLiteral("English")},
                                                  QStringList{QStringLiteral("Norway")});
    return std::make_unique<UserWizard>(nullptr);
}

// The window made as small as it can be; waits until it is.
bool makeSmallest(QWidget *window)
{
    // A 1x1 request is held back by the layout's minimum, so the window ends up at its smallest.
    // The wait succeeds only once the size equals minimumSize(); if it never does, qWaitFor
    // returns false and the caller's QVERIFY fails the row.
    window->resize(1, 1);
    return QTest::qWaitFor([window] { return window->size() == window->minimumSize(); });
}

} // namespace

// Each row runs in a new TestWorkspace, made in init and dropped in cleanup, so nothing one row
// writes reaches the next.
class TestTextsWhole : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_workspace = std::make_unique<TestWorkspace>(); }
    void cleanup() { m_workspace.reset(); }

    void dialog_data();
    void dialog();
    void messageBox_data();
    void messageBox();
    void mainWindow_data();
    void mainWindow();

private:
    std::unique_ptr<TestWorkspace> m_workspace;
};

void TestTextsWhole::dialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("smallest");
    // Each dialog gets two rows, for example "about, as opened" and "about, smallest".
    for (const char *name : {"about", "set password", "password", "selection, adult shown", "selection, adult hidden",
                             "tell a friend", "stream suggestion", "mode choice"}) {
        QTest::newRow(QByteArray(name) + ", as opened") << name << false;
        QTest::newRow(QByteArray(name) + ", smallest") << name << true;
    }
}

void TestTextsWhole::dialog()
{
    QFETCH(QString, name);
    QFETCH(bool, smallest);
    const std::unique_ptr<QWidget> dialog = makeDialog(name);
    dialog->show();
    // Measuring waits until the dialog is exposed, since only a dialog on screen has its laid-out
    // sizes.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    if (smallest)
        QVERIFY(makeSmallest(dialog.get()));
    QStringList cut;
    // QTRY_VERIFY2 checks again until no text is cut or its timeout ends. The assignment inside
    // the condition keeps the latest list, so a failure names the texts that are still cut.
    QTRY_VERIFY2((cut = cutTexts(dialog.get())).isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestTextsWhole::messageBox_data()
{
    QTest::addColumn<QString>("text");
    // Each key is looked up in the message catalogue; the row is named by its key and carries the
    // text the box will show.
    for (const char *key : {"MESSAGEBOX_EXITMESSAGE", "MESSAGEBOX_CONFIRMUPDATEMESSAGE", "MESSAGEBOX_LANGUAGECHANGE",
                            "MESSAGEBOX_STREAMTIPS_URLTOSHORT_MESSAGE", "PASSWORD_DIALOG_PASSWORDS_EMPTHY",
                            "PASSWORD_DIALOG_PASSWORDS_DIFFER", "CACHE_NOT_SAVED_MESSAGE", "ALREADY_RUNNING_MESSAGE",
                            "FOLDER_NOT_LOCKED_MESSAGE", "PPV_TOO_LARGE", "ParseError"})
        QTest::newRow(key) << LangMsg::getMsg(QString::fromLatin1(key));
}

void TestTextsWhole::messageBox()
{
    QFETCH(QString, text);
    QWidget owner;
    owner.show();
    // The list starts with a failure note, so the check fails if the answer below never runs.
    QStringList cut = {QStringLiteral("no box was shown")};
    ModalAnswers answers;
    // The answer runs while the box is open and modal: it measures the box, then closes it so that
    // showMessageBox returns.
    answers.then([&](QWidget *box) {
        cut = cutTexts(box);
        box->close();
    });
    showMessageBox(&owner, QMessageBox::Information, QStringLiteral("Note"), text);
    // Exactly one modal box must have come up for this text.
    QCOMPARE(answers.handled(), 1);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestTextsWhole::mainWindow_data()
{
    QTest::addColumn<bool>("smallest");
    QTest::newRow("as opened") << false;
    QTest::newRow("smallest") << true;
}

void TestTextsWhole::mainWindow()
{
    // With every tab of both folders in front in turn.
    QFETCH(bool, smallest);
    auto service = startServiceWithRental();
    QVERIFY(service);
    service->setCatalogue(smallCatalogue());
    Gui gui;
    QVERIFY(openAndWaitForLoad(gui));
    // The same fixed 1280x800 rectangle is passed for both screen arguments, so the size the
    // window opens with does not depend on the machine's screen.
    const QRect screen(0, 0, 1280, 800);
    gui.resize(Gui::initialBounds(screen, screen, 1).size());
    if (smallest)
        QVERIFY(makeSmallest(&gui));
    // A long text is put in the status line, so that it is measured while it holds text.
    probe(gui).statusLine()->setText(QStringLiteral("Could not play the stream: loading failed"));
    // Each tab of both folders is brought to the front in turn before measuring. A failure message
    // starts with that tab's title.
    for (TabFolder *folder : {probe(gui).cBottomTab(), probe(gui).cTabFavLoc()}) {
        for (int i = 0; i < folder->count(); ++i) {
            folder->setCurrentIndex(i);
            QStringList cut;
            QTRY_VERIFY2((cut = cutTexts(&gui)).isEmpty(),
                         qPrintable(folder->tabText(i) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
        }
    }
}

QTEST_MAIN(TestTextsWhole)
#include "tst_texts_whole.moc"
