// The stream suggestion form and its action, against the reference service.

#include "catalogue/Options.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"
#include "tests/window/dialogs/ModalDriver.h"
#include "window/dialogs/StreamTipsDialog.h"
#include "window/dialogs/StreamTipsFlow.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {
// Path on the reference service that receives tips; flow() reads its recorded requests through it,
// and uses it with setReply to change the service's answer for one row.
const QString PATH = QStringLiteral("/tul/prog/streamtips.php");

// Collects the item texts in index order, so comparing the lists checks the order as well as the
// content. An empty combo gives an empty list.
QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Fills the form from a list of "field=value" entries.
void fill(StreamTipsDialog &form, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // Splits at the first '=', so a value may itself contain '='. An entry with no '=' gets -1
        // here, and left(-1) then returns the whole entry as the field name.
        const qsizetype eq = entry.indexOf(u'=');
        const QString field = entry.left(eq);
        const QString value = entry.mid(eq + 1);
        // Text fields and editable combos get real keystrokes, so the form's key filtering
        // applies. Type and format are chosen by findText, because those combos are not editable.
        // For live, "yes" clicks the Yes button and any other value clicks No. An unknown field
        // such as "cancel" fails the test, so flow() strips its marker before calling fill.
        if (field == u"name")
            QTest::keyClicks(form.nameField(), value);
        else if (field == u"homepage")
            QTest::keyClicks(form.homepageField(), value);
        else if (field == u"url")
            QTest::keyClicks(form.urlField(), value);
        else if (field == u"description")
            QTest::keyClicks(form.descriptionField(), value);
        else if (field == u"category")
            QTest::keyClicks(form.categoryCombo(), value);
        else if (field == u"language")
            QTest::keyClicks(form.languageCombo(), value);
        else if (field == u"country")
            QTest::keyClicks(form.countryCombo(), value);
        else if (field == u"type")
            form.typeCombo()->setCurrentIndex(form.typeCombo()->findText(value));
        else if (field == u"format")
            form.formatCombo()->setCurrentIndex(form.formatCombo()->findText(value));
        else if (field == u"live")
            QTest::mouseClick(value == u"yes" ? form.liveYesButton() : form.liveNoButton(), Qt::LeftButton);
        else if (field == u"quality")
            QTest::keyClicks(form.qualityField(), value);
        else
            QFAIL(qPrintable(QStringLiteral("unknown field ") + field));
    }
}
} // namespace

// Qt Test runs each private slot as a test. initTestCase runs once, init runs before every test
// and every data row, and each _data slot supplies the rows for the slot of the same name.
class TestStreamTips : public QObject
{
    Q_OBJECT
private:
    // Scratch working directory for the whole run. Relative paths resolve inside it, and the
    // directory is removed when the object is destroyed.
    QTemporaryDir m_dir;
    // Working directory from before the run, put back in cleanupTestCase.
    QString m_oldDir;
    // Owned reference service that every network test talks to.
    std::unique_ptr<ReferenceService> m_service;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        // The working directory changes before the service is created, so the service starts
        // inside the scratch directory.
        QDir::setCurrent(m_dir.path());
        ReferenceService::Config config;
        config.logToStderr = false;
        // Logging to stderr is off, so the service does not add to the test output.
        m_service = std::make_unique<ReferenceService>(config);
        QVERIFY(m_service->start());
        // The same host and port is exported under all three variable names, so each of them names
        // the one local service.
        qputenv("QUORVANTEL_MAKER_HOST", m_service->hostPort().toLatin1());
        qputenv("QUORVANTEL_CATALOGUE_HOST", m_service->hostPort().toLatin1());
        qputenv("QUORVANTEL_ICECAST_HOST", m_service->hostPort().toLatin1());
    }
    void cleanupTestCase()
    {
        // The service is destroyed first, while the scratch directory is still the working
        // directory.
        m_service.reset();
        QDir::setCurrent(m_oldDir);
    }
    void init()
    {
        // Resets state before every row. Because of this, requests(PATH) in flow() sees only that
        // row's traffic, and flow() must set the serial after this point.
        Options::resetToDefaults();
        m_service->clearSwitches();
        m_service->clearRequests();
    }

    // Builds the form without choice lists and checks its fixed texts. Labels and group boxes are
    // listed in the order findChildren yields them, so moving a widget changes the expected lists.
    void texts()
    {
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(form.windowTitle(), QStringLiteral("Tips us about a new stream"));
        QStringList labels;
        for (QLabel *label : form.findChildren<QLabel *>())
            if (!label->text().isEmpty())
                labels << label->text();
        QCOMPARE(labels, (QStringList{"Name: ", "Webpage: ", "Url: ", "Description: ", "Genre: ", "Language: ",
                                      "Country: ", "Type: ", "Live: ", "Quality: ", "Kbps", "Player: "}));
        QStringList groups;
        for (QGroupBox *group : form.findChildren<QGroupBox *>())
            groups << group->title();
        QCOMPARE(groups, (QStringList{"Info", "Not mandatory", "Not mandatory"}));
        QCOMPARE(form.findChild<QTextEdit *>()->toPlainText(),
                 QStringLiteral("We regularly update our database, and help from the users helps us to speed up "
                                "this process."));
        QVERIFY(form.findChild<QTextEdit *>()->isReadOnly());
        QCOMPARE(itemsOf(form.typeCombo()), (QStringList{"Tv", "Radio", "Video clips"}));
        QCOMPARE(itemsOf(form.formatCombo()), (QStringList{"WindowsMediaPlayer", "RealPlayer", "Quicktime"}));
        QCOMPARE(form.liveYesButton()->text(), QStringLiteral("yes"));
        QCOMPARE(form.liveNoButton()->text(), QStringLiteral("no"));
        QCOMPARE(form.sendButton()->text(), QStringLiteral("Send"));
        QCOMPARE(form.cancelButton()->text(), QStringLiteral("Cancel"));
    }

    void initialState()
    {
        QWidget window;
        // The given lists fill the category and language combos in the given order. The empty
        // country list leaves that combo with no items.
        StreamTipsDialog form(&window, QStringList{"Rock", "Pop"}, QStringList{"English"}, QStringList());
        QCOMPARE(itemsOf(form.categoryCombo()), (QStringList{"Rock", "Pop"}));
        QCOMPARE(itemsOf(form.languageCombo()), QStringList{"English"});
        QCOMPARE(form.countryCombo()->count(), 0);
        // The editable combos start with no current item and empty text, so no genre, language or
        // country is preselected.
        for (QComboBox *combo : {form.categoryCombo(), form.languageCombo(), form.countryCombo()}) {
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentIndex(), -1);
            QCOMPARE(combo->currentText(), QString());
        }
        QVERIFY(!form.typeCombo()->isEditable());
        QVERIFY(!form.formatCombo()->isEditable());
        // The fixed combos start on their first items, Tv and WindowsMediaPlayer, and record()
        // shows those values sent when untouched.
        QCOMPARE(form.typeCombo()->currentIndex(), 0);
        QCOMPARE(form.formatCombo()->currentIndex(), 0);
        // Neither live button is checked at first; an untouched form sends live as false.
        QVERIFY(!form.liveYesButton()->isChecked());
        QVERIFY(!form.liveNoButton()->isChecked());
        QCOMPARE(form.qualityField()->text(), QString());
        // Four characters hold the slider's largest value, 2000.
        QCOMPARE(form.qualityField()->maxLength(), 4);
        QCOMPARE(form.qualityScale()->minimum(), 0);
        QCOMPARE(form.qualityScale()->maximum(), 2000);
        QCOMPARE(form.qualityScale()->singleStep(), 1);
        QCOMPARE(form.qualityScale()->pageStep(), 50);
        QCOMPARE(form.qualityScale()->value(), 0);
        // Send is the default button; returnSends() depends on this.
        QCOMPARE(form.defaultButton(), form.sendButton());
        // No stream exists until a Send is accepted.
        QVERIFY(!form.getStream());
        for (QLineEdit *field : {form.nameField(), form.homepageField(), form.urlField(), form.descriptionField()})
            QVERIFY(field->text().isEmpty());
    }

    // The text fields keep their widths beside their labels; none fills.
    void fieldWidths_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("width");
        QTest::newRow("name") << "name" << 150;
        QTest::newRow("web page") << "homepage" << 300;
        QTest::newRow("address") << "url" << 300;
        QTest::newRow("description") << "description" << 300;
    }
    void fieldWidths()
    {
        QFETCH(QString, field);
        QFETCH(int, width);
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        // Widths and positions are only laid out after the form is shown and exposed.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLineEdit *edit = field == u"name"       ? form.nameField()
                          : field == u"homepage" ? form.homepageField()
                          : field == u"url"      ? form.urlField()
                                                 : form.descriptionField();
        // Each field keeps its fixed width: 150 for the name and 300 for the others.
        QCOMPARE(edit->width(), width);
        // In the second column, as every field.
        QCOMPARE(edit->x(), form.nameField()->x());
        // The form also keeps its fixed WIDTH by HEIGHT size.
        QCOMPARE(form.size(), QSize(StreamTipsDialog::WIDTH, StreamTipsDialog::HEIGHT));
        form.close();
    }

    void addressTest_data()
    {
        QTest::addColumn<QString>("url");
        // A row with an empty title expects acceptance; otherwise it names the expected error box.
        QTest::addColumn<QString>("boxTitle"); // empty: accepted
        QTest::addColumn<QString>("boxText");
        QTest::newRow("empty") << ""
                               << "Error"
                               << "Url not typed in";
        QTest::newRow("1 character") << "h"
                                     << "Error"
                                     << "Url to short?";
        QTest::newRow("9 characters") << "http://ab"
                                      << "Error"
                                      << "Url to short?";
        QTest::newRow("10 characters") << "http://abc"
                                       << ""
                                       << "";
        // Ten blanks are accepted, so only the length counts and blanks are not trimmed away.
        QTest::newRow("10 blanks") << "          "
                                   << ""
                                   << "";
        QTest::newRow("long") << "http://stream.example.org/live"
                              << ""
                              << "";
    }
    void addressTest()
    {
        QFETCH(QString, url);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        BoxRecord box;
        ModalDriver driver;
        // Decides whether an error box must appear and whether the form must stay open.
        const bool refused = !boxTitle.isEmpty();
        driver.then([&](QWidget *) {
            // The other fields are filled so that the address alone decides the outcome.
            fill(form, {"name=Radio One", "description=Nice", "quality=96"});
            QTest::keyClicks(form.urlField(), url);
            QTest::mouseClick(form.sendButton(), Qt::LeftButton);
            // By the time the click returns, the driver has already accepted the error box, and
            // the form can be inspected.
            if (refused) {
                // The form stays open with everything as typed.
                QVERIFY(form.isVisible());
                QCOMPARE(form.nameField()->text(), QStringLiteral("Radio One"));
                QCOMPARE(form.urlField()->text(), url);
                QCOMPARE(form.descriptionField()->text(), QStringLiteral("Nice"));
                QCOMPARE(form.qualityField()->text(), QStringLiteral("96"));
                QVERIFY(!form.getStream());
                // Cancel after a refused Send: nothing.
                QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
            }
        });
        // The box is queued only for refused rows. An accepted row that showed a box would end up
        // in unexpected().
        if (refused)
            driver.acceptBox(&box);
        const int code = form.exec();
        // Every queued step ran, and no other window appeared.
        QCOMPARE(driver.remaining(), 0);
        QVERIFY(driver.unexpected().isEmpty());
        if (refused) {
            // Rejected, because Cancel closed the form after the refusal.
            QCOMPARE(code, int(QDialog::Rejected));
            QVERIFY(!form.getStream());
            QCOMPARE(box.title, boxTitle);
            QCOMPARE(box.text, boxText);
            QCOMPARE(box.icon, QMessageBox::Critical);
            // The error box is parented to the form, not to the window, and has a single button.
            QCOMPARE(box.parent, &form);
            QCOMPARE(box.buttonCount, 1);
            QVERIFY(box.applicationModal);
        } else {
            QCOMPARE(code, int(QDialog::Accepted));
            QVERIFY(form.getStream());
            // The address comes back exactly as typed. The description is read from the form, not
            // from the stream.
            QCOMPARE(form.getStream()->getUrl(), url);
            QCOMPARE(form.getDescription(), QStringLiteral("Nice"));
        }
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("close box") << "close";
        QTest::newRow("Escape") << "escape";
    }
    // Each way of leaving gives Rejected and no stream, even with a valid address typed in.
    void closing()
    {
        QFETCH(QString, how);
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            fill(form, {"url=http://stream.example.org/live"});
            if (how == u"cancel")
                QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
            else if (how == u"escape")
                QTest::keyClick(form.urlField(), Qt::Key_Escape);
            else
                form.close();
        });
        QCOMPARE(form.exec(), int(QDialog::Rejected));
        QVERIFY(!form.getStream());
    }

    // Return anywhere in the form presses Send, the default button.
    void returnSends_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("address field") << "url";
        QTest::newRow("name field") << "name";
        QTest::newRow("genre combo") << "category";
    }
    void returnSends()
    {
        QFETCH(QString, where);
        QWidget window;
        // The genre list holds only "Rock", while "Jazz" is typed into the combo.
        StreamTipsDialog form(&window, QStringList{"Rock"}, std::nullopt, std::nullopt);
        ModalDriver driver;
        driver.then([&](QWidget *) {
            fill(form, {"url=http://stream.example.org/live", "category=Jazz"});
            // Each branch is cast to QWidget so the conditional has one type.
            QWidget *target = where == u"url"    ? static_cast<QWidget *>(form.urlField())
                              : where == u"name" ? static_cast<QWidget *>(form.nameField())
                                                 : static_cast<QWidget *>(form.categoryCombo());
            QTest::keyClick(target, Qt::Key_Return);
        });
        // Return in any of the three widgets triggers the default Send and accepts the form.
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(form.getStream());
        QCOMPARE(form.getStream()->getCategory(), QStringLiteral("Jazz"));
        // A typed genre never becomes a choice.
        QCOMPARE(itemsOf(form.categoryCombo()), QStringList{"Rock"});
    }

    void qualityKeys_data()
    {
        // Tracing the rows: "129~8" removes the 9 and leaves "128". In "12<#", an accepted Left
        // would put the cursor before the 2 and Delete would leave "1", so the expected "12" shows
        // both keys refused.
        QTest::addColumn<QString>("keys"); // typed text; "<" Left, "~" Backspace, "#" Delete
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << "128"
                                << "128";
        QTest::newRow("letters refused") << "1a2b"
                                         << "12";
        QTest::newRow("signs refused") << "-5+"
                                       << "5";
        QTest::newRow("blank and point refused") << "1 2.5"
                                                 << "125";
        QTest::newRow("limit of 4") << "123456"
                                    << "1234";
        QTest::newRow("backspace accepted") << "129~8"
                                            << "128";
        QTest::newRow("cursor keys refused") << "12<3"
                                             << "123";
        QTest::newRow("delete refused") << "12<#"
                                        << "12";
    }
    void qualityKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        QLineEdit *field = form.qualityField();
        // Each character becomes one key event, so the refusals are checked key by key.
        for (QChar c : keys) {
            if (c == u'<')
                QTest::keyClick(field, Qt::Key_Left);
            else if (c == u'~')
                QTest::keyClick(field, Qt::Key_Backspace);
            else if (c == u'#')
                QTest::keyClick(field, Qt::Key_Delete);
            else
                QTest::keyClicks(field, QString(c));
        }
        QCOMPARE(field->text(), expected);
    }

    void qualityPasteRefused()
    {
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        // This overwrites the system clipboard; Ctrl+V must still leave the field empty.
        QGuiApplication::clipboard()->setText(QStringLiteral("99"));
        QTest::keyClick(form.qualityField(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.qualityField()->text(), QString());
    }

    void qualityScale_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // Each key acts from a slider value of 0. End gives the maximum, 2000, Page Up one page of
        // 50, and Right one step of 1. The typed "77" therefore did not move the slider, and the
        // slider's new value replaces the text in the field.
        QTest::newRow("End") << int(Qt::Key_End) << "2000";
        QTest::newRow("Page up") << int(Qt::Key_PageUp) << "50";
        QTest::newRow("Right") << int(Qt::Key_Right) << "1";
    }
    void qualityScale()
    {
        QFETCH(int, key);
        QFETCH(QString, expected);
        QWidget window;
        StreamTipsDialog form(&window, std::nullopt, std::nullopt, std::nullopt);
        QTest::keyClicks(form.qualityField(), QStringLiteral("77"));
        QTest::keyClick(form.qualityScale(), Qt::Key(key));
        QCOMPARE(form.qualityField()->text(), expected);
    }

    void bitrate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bitrate");
        // An empty text reads as 0.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("number") << "128" << 128;
        // Leading zeros are dropped: "0096" gives 96.
        QTest::newRow("leading zero") << "0096" << 96;
        // Anything besides digits and one leading sign gives 0 for the whole text, as "12a", " 5"
        // and "-" show.
        QTest::newRow("letters") << "12a" << 0;
        QTest::newRow("plus") << "+5" << 5;
        // A negative number parses even though the field's key filter refuses signs.
        QTest::newRow("minus") << "-1" << -1;
        QTest::newRow("blank") << " 5" << 0;
        QTest::newRow("sign only") << "-" << 0;
    }
    void bitrate()
    {
        QFETCH(QString, text);
        QFETCH(int, bitrate);
        QCOMPARE(StreamTipsDialog::parseBitrate(text), bitrate);
    }

    void record_data()
    {
        QTest::addColumn<QStringList>("entries");
        // The expected strings follow the order in which record() reads the stream's getters.
        QTest::addColumn<QStringList>("expected"); // name, homepage, url, category, language, country, type,
                                                   // format, live, bitrate
        QTest::newRow("untouched") << QStringList{"url=http://a.example"}
                                   << QStringList{"", "", "http://a.example", "", "", "", "Tv",
                                                  "WindowsMediaPlayer", "false", "0"};
        // The description is typed in but does not appear among the stream's values.
        QTest::newRow("everything")
            << QStringList{"name=Rock & Roll", "homepage=http://rock.example/", "url=http://rock.example/live",
                           "category=Rock", "language=English", "country=Norway", "type=Radio", "format=Quicktime",
                           "live=yes", "quality=320", "description=not in the record"}
            << QStringList{"Rock & Roll", "http://rock.example/", "http://rock.example/live", "Rock", "English",
                           "Norway", "Radio", "Quicktime", "true", "320"};
        // Blanks around the name and the address are kept, not trimmed.
        QTest::newRow("live no, video clips") << QStringList{"url=  spaces  kept ", "live=no", "type=Video clips",
                                                             "format=RealPlayer", "name= a "}
                                              << QStringList{" a ", "", "  spaces  kept ", "", "", "",
                                                             "Video clips", "RealPlayer", "false", "0"};
    }
    void record()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        QWidget window;
        // Lists are supplied, but untouched combos still give empty texts, because nothing is
        // preselected.
        StreamTipsDialog form(&window, QStringList{"Pop"}, QStringList{"Norsk"}, QStringList{"Sweden"});
        ModalDriver driver;
        driver.then([&](QWidget *) {
            fill(form, entries);
            QTest::mouseClick(form.sendButton(), Qt::LeftButton);
        });
        // The result of exec is not checked; the stream itself is what the test inspects.
        form.exec();
        const StreamInfoPtr s = form.getStream();
        QVERIFY(s);
        const QStringList actual{s->getName(), s->getHomepageUrl(), s->getUrl(), s->getCategory(),
                                 s->getLanguage(), s->getCountry(), s->getType(), s->getFormat(),
                                 s->getLive() ? "true" : "false", QString::number(s->getBitrate())};
        QCOMPARE(actual, expected);
        // Empty texts must be empty but not null strings.
        for (const QString &text : {s->getName(), s->getHomepageUrl(), s->getCategory(), s->getLanguage(),
                                    s->getCountry()})
            QVERIFY(!text.isNull());
        // A tip carries id 0 and is never marked adult.
        QCOMPARE(s->getId(), 0);
        QVERIFY(!s->getAdult());
    }

    void choices()
    {
        using V = std::vector<StreamFilterPtr>;
        // An empty filter list gives no choices at all, which is different from an empty list.
        QCOMPARE(StreamTipsFlow::choices(V()), std::optional<QStringList>());
        // A list holding only the leading "All" entry gives a present but empty list.
        QCOMPARE(StreamTipsFlow::choices(V{std::make_shared<StreamFilter>(0, "All")}),
                 std::optional<QStringList>(QStringList()));
        // The leading "All" entry is left out and the rest keep their given order, so Jazz (id 3)
        // comes before Rock (id 1) and nothing is sorted by id.
        QCOMPARE(StreamTipsFlow::choices(V{std::make_shared<StreamFilter>(0, "All"),
                                           std::make_shared<StreamFilter>(3, "Jazz"),
                                           std::make_shared<StreamFilter>(1, "Rock")}),
                 std::optional<QStringList>(QStringList{"Jazz", "Rock"}));
    }

    void flow_data()
    {
        QTest::addColumn<QStringList>("entries");
        // A null reply leaves the service answering "OK"; a null query means no request may reach
        // PATH.
        QTest::addColumn<QByteArray>("reply"); // null: "OK"
        QTest::addColumn<QByteArray>("query"); // null: nothing sent
        QTest::addColumn<bool>("sentBox");
        QTest::addColumn<QString>("error");

        QTest::newRow("everything")
            << QStringList{"name=Rock & Roll", "homepage=http://www.rock.example/",
                           "url=http://stream.rock.example/live", "category=Rock", "language=English",
                           "country=Norway", "type=Radio", "format=RealPlayer", "live=yes", "quality=128",
                           QStringLiteral("description=Best \u00f8 music")}
            << QByteArray()
            << QByteArray("version=10.0.0&serial=SER1&streamname=Rock+%26+Roll"
                          "&streamurl=http%3A%2F%2Fstream.rock.example%2Flive"
                          "&streamhomepage=http%3A%2F%2Fwww.rock.example%2F&streamcategory=Rock"
                          "&streamlanguage=English&streamcountry=Norway&streamlive=true&streambitrate=128"
                          "&streamformat=RealPlayer&streamtype=Radio&streamdescription=Best+%F8+music")
            << true << "";
        QTest::newRow("only the address")
            << QStringList{"url=http://a.example"} << QByteArray()
            << QByteArray("version=10.0.0&serial=SER1&streamname=&streamurl=http%3A%2F%2Fa.example"
                          "&streamhomepage=&streamcategory=&streamlanguage=&streamcountry=&streamlive=false"
                          "&streambitrate=0&streamformat=WindowsMediaPlayer&streamtype=Tv&streamdescription=")
            << true << "";
        // A reply of "Error" means no "Sent" box appears and the error callback gets one message,
        // but the request is still made.
        QTest::newRow("refused by the service")
            << QStringList{"url=http://a.example"} << QByteArray("Error")
            << QByteArray("version=10.0.0&serial=SER1&streamname=&streamurl=http%3A%2F%2Fa.example"
                          "&streamhomepage=&streamcategory=&streamlanguage=&streamcountry=&streamlive=false"
                          "&streambitrate=0&streamformat=WindowsMediaPlayer&streamtype=Tv&streamdescription=")
            << false << "Error, sending message failed";
        // The "cancel=" marker makes the step press Cancel instead of Send, so nothing is sent.
        QTest::newRow("cancelled") << QStringList{"url=http://a.example", "cancel="} << QByteArray() << QByteArray()
                                   << false << "";
    }
    void flow()
    {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, query);
        QFETCH(bool, sentBox);
        QFETCH(QString, error);
        // Set after init() has reset the options, so the query carries SER1.
        Options::setSerial(QStringLiteral("SER1"));
        if (!reply.isNull())
            m_service->setReply(PATH, reply);

        // The manager never fetches, so the form's combos come up empty.
        StreamsManager manager;
        StreamsView allView(&manager, StreamsView::FILTER_ALL);
        QWidget window;
        BoxRecord box;
        ModalDriver driver;
        driver.then([&](QWidget *w) {
            // The flow builds its own dialog; the driver receives it, and it must have the window
            // as its parent.
            auto *form = qobject_cast<StreamTipsDialog *>(w);
            QVERIFY(form);
            QCOMPARE(form->parentWidget(), &window);
            // Before any catalogue has loaded, the combos offer nothing.
            QCOMPARE(form->categoryCombo()->count(), 0);
            QCOMPARE(form->languageCombo()->count(), 0);
            QCOMPARE(form->countryCombo()->count(), 0);
            QStringList fields = entries;
            // The marker is removed before fill, which would otherwise fail on the unknown field.
            const bool cancel = fields.removeAll(QStringLiteral("cancel=")) > 0;
            fill(*form, fields);
            QTest::mouseClick(cancel ? form->cancelButton() : form->sendButton(), Qt::LeftButton);
        });
        // Only rows that report success queue the "Sent" box. In the other rows any box would show
        // up in unexpected().
        if (sentBox)
            driver.acceptBox(&box);
        QStringList errors;
        // run returns whether the tip was sent, and it reports failures through the callback.
        const bool sent = StreamTipsFlow::run(&window, manager, allView,
                                              [&](const TulException &e) { errors << e.getMsg(); });
        QCOMPARE(driver.remaining(), 0);
        QCOMPARE(driver.unexpected(), QStringList());
        QCOMPARE(sent, sentBox);
        const auto requests = m_service->requests(PATH);
        // Exactly one request, or none when the row expects nothing sent.
        QCOMPARE(int(requests.size()), query.isNull() ? 0 : 1);
        if (!query.isNull())
            QCOMPARE(requests.front().query, query);
        if (sentBox) {
            QCOMPARE(box.title, QStringLiteral("Sent"));
            QCOMPARE(box.text, QStringLiteral("Your tip has been sent"));
            QCOMPARE(box.icon, QMessageBox::Information);
            // The success box is parented to the calling window, not to the form.
            QCOMPARE(box.parent, &window);
        }
        // Either no message or exactly the row's message.
        QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
    }

    // With a catalogue loaded, the combos offer the all-streams view's
    // genres, languages and countries, without the "all" entries.
    void choicesFromCatalogue()
    {
        StreamsManager manager;
        // The fetch goes to the reference service, which the environment variables set up for it.
        QVERIFY(manager.fetchStreams());
        StreamsView allView(&manager, StreamsView::FILTER_ALL);
        const auto categories = allView.getCategories();
        const auto languages = allView.getLanguages();
        const auto countries = allView.getCountries();
        // More than two entries each, so at least two real choices stand beside the leading "all"
        // entry.
        QVERIFY(categories.size() > 2 && languages.size() > 2 && countries.size() > 2);
        // Drops index 0 by position, as StreamTipsFlow::choices does with the "All" entry.
        auto texts = [](const std::vector<StreamFilterPtr> &entries) {
            QStringList list;
            for (std::size_t i = 1; i < entries.size(); ++i)
                list << entries[i]->getText();
            return list;
        };
        QWidget window;
        ModalDriver driver;
        driver.then([&](QWidget *w) {
            auto *form = qobject_cast<StreamTipsDialog *>(w);
            QVERIFY(form);
            QCOMPARE(itemsOf(form->categoryCombo()), texts(categories));
            QCOMPARE(itemsOf(form->languageCombo()), texts(languages));
            QCOMPARE(itemsOf(form->countryCombo()), texts(countries));
            // The "all" texts appear in none of the three combos.
            for (const QString &all : {categories[0]->getText(), languages[0]->getText(), countries[0]->getText()}) {
                QVERIFY(!itemsOf(form->categoryCombo()).contains(all));
                QVERIFY(!itemsOf(form->languageCombo()).contains(all));
                QVERIFY(!itemsOf(form->countryCombo()).contains(all));
            }
            QCOMPARE(form->categoryCombo()->currentText(), QString());
            // Pick a catalogue language; it is sent.
            form->languageCombo()->setCurrentIndex(0);
            fill(*form, {"url=http://a.example"});
            QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        });
        driver.acceptBox();
        // Any error report fails the test. QFAIL leaves only the lambda, but it still marks the
        // test as failed.
        QVERIFY(StreamTipsFlow::run(&window, manager, allView, [](const TulException &) { QFAIL("error shown"); }));
        const auto requests = m_service->requests(PATH);
        QCOMPARE(int(requests.size()), 1);
        // The trailing '&' makes the match exact, so the whole form-encoded language is checked
        // and not just a prefix.
        QVERIFY(requests.front().query.contains(
            "&streamlanguage=" + StreamsManager::formEncode(texts(languages).first()).toLatin1() + "&"));
    }
};

// Creates the application object that widgets and the clipboard need, then runs the slots. The moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestStreamTips)
#include "tst_stream_tips.moc"
