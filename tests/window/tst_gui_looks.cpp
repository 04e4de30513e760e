// The window's looks as functions: placement by monitor count and size, the
// grey colour function, icon transparency, the row renderers and the column
// that grows with its table.
#include "window/Gui.h"
#include "window/RecordTable.h"

#include <QDirIterator>
#include <QImage>
#include <QtTest>

namespace {

// Builds a stream record with the category fixed to News and the country to Norway, which
// streamRows expects back in columns 1 and 2; the name, format, bit rate, address and type come
// from the caller.
StreamInfoPtr stream(const QString &name, const QString &format, int bitrate, const QString &url,
                     const QString &type = QStringLiteral("TV"))
{
    auto s = std::make_shared<StreamInfo>();
    s->setName(name);
    s->setFormat(format);
    s->setBitrate(bitrate);
    s->setUrl(url);
    s->setType(type);
    s->setCategory(QStringLiteral("News"));
    s->setCountry(QStringLiteral("Norway"));
    return s;
}

// Compares icons by their 16x16 pixels, so two icons loaded separately count as equal when they
// draw the same image.
bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

} // namespace

class TestGuiLooks : public QObject
{
    Q_OBJECT

private slots:
    void initialBounds_data();
    void initialBounds();
    void constrainToWorkArea_data();
    void constrainToWorkArea();
    void lighterColor_data();
    void lighterColor();
    void iconTransparency();
    void resourceImages_data();
    void resourceImages();
    void streamRows_data();
    void streamRows();
    void stripesFollowRowIndex();
    void ppvRows();
    void favoriteRows_data();
    void favoriteRows();
    void resizeRule_data();
    void resizeRule();
    void resizeRuleOnTable();
};

void TestGuiLooks::initialBounds_data()
{
    QTest::addColumn<QRect>("display");
    QTest::addColumn<QRect>("primary");
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QRect>("bounds");
    // The expected rectangles centre a 1024x768 box on the monitor and keep its corner: here
    // (1280-1024)/2 = 128 and (1024-768)/2 = 128. With one monitor the size is 460x744; with more
    // it is 1024x768.
    QTest::newRow("one monitor 1280x1024") << QRect(0, 0, 1280, 1024) << QRect(0, 0, 1280, 1024) << 1
                                           << QRect(128, 128, 460, 744);
    QTest::newRow("one monitor 1024x768") << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 768) << 1
                                          << QRect(0, 0, 460, 744);
    // Two monitors: the corner comes from the primary's size, (1920-1024)/2 = 448 and (1080-768)/2
    // = 156, not from the 3200-wide display.
    QTest::newRow("two monitors, primary 1920x1080")
        << QRect(0, 0, 3200, 1080) << QRect(0, 0, 1920, 1080) << 2 << QRect(448, 156, 1024, 768);
    QTest::newRow("width 1365") << QRect(0, 0, 1365, 1024) << QRect(0, 0, 1365, 1024) << 1
                                << QRect(170, 128, 460, 744);
    // With one monitor the display rectangle is used, not the primary: (1600-1024)/2 = 288,
    // (1200-768)/2 = 216.
    QTest::newRow("one monitor: the display's size counts") << QRect(0, 0, 1600, 1200) << QRect(0, 0, 800, 600)
                                                            << 1 << QRect(288, 216, 460, 744);
    QTest::newRow("odd size truncates") << QRect(0, 0, 1025, 769) << QRect(0, 0, 1025, 769) << 1
                                        << QRect(0, 0, 460, 744);
    // The primary's size gives (1600-1024)/2 = 288 and (900-768)/2 = 66; its x of 1000 is not
    // added to the result.
    QTest::newRow("origin of the monitor not added") << QRect(0, 0, 3000, 1000) << QRect(1000, 0, 1600, 900) << 3
                                                     << QRect(288, 66, 1024, 768);
    // A screen smaller than 1024x768 gives a negative corner, (800-1024)/2 = -112 and (600-768)/2
    // = -84. constrainToWorkArea_data has a row that moves this same rectangle back onto the
    // screen.
    QTest::newRow("small monitor gives negative x") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << 1
                                                    << QRect(-112, -84, 460, 744);
}

void TestGuiLooks::initialBounds()
{
    QFETCH(QRect, display);
    QFETCH(QRect, primary);
    QFETCH(int, monitors);
    QFETCH(QRect, bounds);
    QCOMPARE(Gui::initialBounds(display, primary, monitors), bounds);
}

void TestGuiLooks::constrainToWorkArea_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("result");
    QTest::newRow("fits") << QRect(128, 128, 460, 744) << QRect(0, 0, 1280, 1024) << QRect(128, 128, 460, 744);
    // Only the height is cut, to the work area's 738; the position and width stay.
    QTest::newRow("too tall: shrunk") << QRect(0, 0, 460, 744) << QRect(0, 0, 1024, 738) << QRect(0, 0, 460, 738);
    QTest::newRow("off the left: moved in") << QRect(-112, -84, 460, 744) << QRect(0, 0, 800, 600)
                                            << QRect(0, 0, 460, 600);
    // Moved left until the right edge meets the work area's: 1280 - 460 = 820.
    QTest::newRow("past the right: moved back") << QRect(900, 10, 460, 500) << QRect(0, 0, 1280, 800)
                                                << QRect(820, 10, 460, 500);
    QTest::newRow("work area below a panel") << QRect(0, 0, 460, 700) << QRect(0, 30, 1280, 770)
                                             << QRect(0, 30, 460, 700);
}

void TestGuiLooks::constrainToWorkArea()
{
    QFETCH(QRect, bounds);
    QFETCH(QRect, workArea);
    QFETCH(QRect, result);
    QCOMPARE(Gui::constrainToWorkArea(bounds, workArea), result);
}

void TestGuiLooks::lighterColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("grey");
    // The expected greys match each channel raised by 15 per step and capped at 255, then averaged
    // with truncation. Here step 0 gives (180+195+220)/3 = 198.
    QTest::newRow("(180,195,220) step 0") << QColor(180, 195, 220) << 0 << 198;
    QTest::newRow("(0,50,127) step 0") << QColor(0, 50, 127) << 0 << 59;
    // One step gives 265 for red, capped to 255, plus 115 and 15: 385/3 = 128.
    QTest::newRow("(250,100,0) step 1: red capped") << QColor(250, 100, 0) << 1 << 128;
    QTest::newRow("(232,242,254) step 0") << QColor(232, 242, 254) << 0 << 242;
    QTest::newRow("white stays white") << QColor(255, 255, 255) << 3 << 255;
    // Two steps lift each channel from 0 to 30.
    QTest::newRow("black step 2") << QColor(0, 0, 0) << 2 << 30;
}

void TestGuiLooks::lighterColor()
{
    QFETCH(QColor, color);
    QFETCH(int, steps);
    QFETCH(int, grey);
    // getLighterColor must leave the colour it is given unchanged; the second compare checks this.
    const QColor before = color;
    QCOMPARE(Gui::getLighterColor(color, steps), QColor(grey, grey, grey));
    QCOMPARE(color, before);
}

void TestGuiLooks::iconTransparency()
{
    // The image is filled with the key colour (255,0,255) except for one ordinary pixel and one
    // pixel that differs from the key by one in blue.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    image.setPixel(1, 1, qRgb(10, 20, 30));
    // The blue of 254 instead of 255 must stay opaque, because only an exact match of the key
    // colour becomes transparent.
    image.setPixel(2, 0, qRgb(255, 0, 254));
    const QImage result = Gui::keyTransparent(image);
    QCOMPARE(qAlpha(result.pixel(0, 2)), 0);
    QCOMPARE(qAlpha(result.pixel(3, 0)), 0);
    QCOMPARE(result.pixel(1, 1), qRgba(10, 20, 30, 255));
    // Only exactly the key colour goes.
    QCOMPARE(qAlpha(result.pixel(2, 0)), 255);
}

void TestGuiLooks::resourceImages_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name :
         {"TV32.ico", "TV24.ico", "TV16.ico", "search.ico", "fullscreen16.ico", "stop16.ico", "25latest.ico",
          "radio.ico", "movies.ico", "icecast.ico", "erotic.ico", "wmp.ico", "rm.ico", "qt.ico", "favorites.ico",
          "parental.ico", "play.ico", "playDisabled.ico", "stop.ico", "stopDisabled.ico", "pause.ico",
          "pauseDisabled.ico", "fullscreen.ico", "fullscreenDisabled.ico"})
        QTest::newRow(name) << QStringLiteral(":/images/") + QLatin1String(name);
}

void TestGuiLooks::resourceImages()
{
    QFETCH(QString, path);
    // The raw image is read straight from the resource, so that the size of the image from
    // loadIcon can be checked against it.
    const QImage raw(path);
    QVERIFY2(!raw.isNull(), qPrintable(path));
    const QImage icon = Gui::loadIcon(path).toImage();
    QCOMPARE(icon.size(), raw.size());
    // The corner is the key colour: transparent, and something is drawn.
    QCOMPARE(qAlpha(icon.pixel(0, icon.height() - 1)), 0);
    // Counts fully opaque pixels, so that an icon keyed away almost completely fails. For a 16x16
    // icon more than 256/8 = 32 pixels must stay opaque.
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            opaque += qAlpha(icon.pixel(x, y)) == 255;
    QVERIFY(opaque > icon.width() * icon.height() / 8);
}

void TestGuiLooks::streamRows_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("wmpIcon");
    QTest::addColumn<QColor>("foreground");
    QTest::newRow("128") << "WMP" << 128 << "http://a/b"
                         << "128" << true << QColor(0, 0, 0);
    // A bit rate of 0 is shown as N/A instead of a number.
    QTest::newRow("bit rate 0") << "WMP" << 0 << "http://a/b"
                                << "N/A" << true << QColor(0, 0, 0);
    // An empty address turns the row's text grey (200,200,200), while the quality still shows 64.
    QTest::newRow("no address: grey") << "WMP" << 64 << ""
                                      << "64" << true << QColor(200, 200, 200);
    QTest::newRow("Icecast format") << "Icecast" << 96 << "http://a/b"
                                    << "96" << true << QColor(0, 0, 0);
    // RM and QT formats get no image in the name column. Every other format, an empty one too,
    // gets the wmp icon.
    QTest::newRow("RealPlayer: no icon") << "RM" << 20 << "http://a/b"
                                         << "20" << false << QColor(0, 0, 0);
    QTest::newRow("QuickTime: no icon") << "QT" << 20 << "http://a/b"
                                        << "20" << false << QColor(0, 0, 0);
    QTest::newRow("no format") << "" << 20 << "http://a/b"
                               << "20" << true << QColor(0, 0, 0);
}

void TestGuiLooks::streamRows()
{
    QFETCH(QString, format);
    QFETCH(int, bitrate);
    QFETCH(QString, url);
    QFETCH(QString, quality);
    QFETCH(bool, wmpIcon);
    QFETCH(QColor, foreground);
    StreamsTableLabelAndColorProvider provider;
    const StreamInfoPtr s = stream(QStringLiteral("Nordlys"), format, bitrate, url);
    // The name column puts a space before the name; the genre and country columns show the fields
    // as they are.
    QCOMPARE(provider.getColumnText(*s, 0), QStringLiteral(" Nordlys"));
    QCOMPARE(provider.getColumnText(*s, 1), QStringLiteral("News"));
    QCOMPARE(provider.getColumnText(*s, 2), QStringLiteral("Norway"));
    QCOMPARE(provider.getColumnText(*s, 3), quality);
    // Column 4 has no text for a stream record.
    QCOMPARE(provider.getColumnText(*s, 4), QString());
    QCOMPARE(!provider.getColumnImage(*s, 0).isNull(), wmpIcon);
    QVERIFY(provider.getColumnImage(*s, 1).isNull());
    if (wmpIcon)
        QVERIFY(sameIcon(provider.getColumnImage(*s, 0), QIcon(Gui::loadIcon(QStringLiteral(":/images/wmp.ico")))));
    QCOMPARE(provider.getForeground(*s), foreground);
}

void TestGuiLooks::stripesFollowRowIndex()
{
    // The model is made without a parent, so the unique_ptr owns it and deletes it when the test
    // ends.
    auto *model = new RecordTableModel({"Name"}, std::make_unique<StreamsTableLabelAndColorProvider>(), nullptr);
    std::unique_ptr<RecordTableModel> owner(model);
    std::vector<StreamInfoPtr> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(stream(QStringLiteral("s%1").arg(i), QStringLiteral("WMP"), 1, QStringLiteral("u")));
    model->setInput(rows);
    const QColor white(255, 255, 255), grey(242, 242, 242);
    // Asked in any order, row i gets the colour of its index.
    for (int row : {5, 2, 2, 0, 3, 1, 4, 0}) {
        // Rows are asked out of order and some twice, so a colour kept from the previous call
        // would not match. Even rows are white and odd rows 242 grey.
        const QColor c = model->data(model->index(row, 0), Qt::BackgroundRole).value<QColor>();
        QCOMPARE(c, row % 2 == 0 ? white : grey);
    }
}

void TestGuiLooks::ppvRows()
{
    PPVTableLabelAndColorProvider provider;
    auto rented = std::make_shared<PPVStreamInfo>();
    rented->setName(QStringLiteral("Movie"));
    rented->setCategory(QStringLiteral("Drama"));
    // A length of 3725 seconds; column 2 is compared with getLength() itself, so the test does not
    // rest on how the length is formatted.
    rented->setLength(3725);
    rented->setBitrate(0);
    rented->setTimeLeft(100);
    auto expired = std::make_shared<PPVStreamInfo>();
    expired->setName(QStringLiteral("Old"));
    // A time left of 0 marks the expired rental, whose foreground is (100,100,100) instead of
    // black.
    expired->setTimeLeft(0);
    QCOMPARE(provider.getColumnText(*rented, 0), QStringLiteral(" Movie"));
    QCOMPARE(provider.getColumnText(*rented, 1), QStringLiteral("Drama"));
    QCOMPARE(provider.getColumnText(*rented, 2), rented->getLength());
    QCOMPARE(provider.getColumnText(*rented, 3), QString());
    // Bit rate 0 shows as N/A here too, as for catalogue streams.
    QCOMPARE(provider.getColumnText(*rented, 5), QStringLiteral("N/A"));
    QCOMPARE(provider.getForeground(*rented), QColor(0, 0, 0));
    QCOMPARE(provider.getForeground(*expired), QColor(100, 100, 100));
    QVERIFY(!provider.getColumnImage(*rented, 0).isNull());
    QVERIFY(provider.getColumnImage(*rented, 1).isNull());
    // Every other row keeps the table's own background.
    QVERIFY(!provider.getBackground(*rented, 0).isValid());
    QCOMPARE(provider.getBackground(*rented, 1), QColor(242, 242, 242));
}

void TestGuiLooks::favoriteRows_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("icon");
    QTest::newRow("catalogue stream") << "WMP"
                                      << "TV"
                                      << "TV"
                                      << ":/images/wmp.ico";
    QTest::newRow("Icecast entry") << "Icecast"
                                   << ""
                                   << "Icecast"
                                   << ":/images/wmp.ico";
    QTest::newRow("RealPlayer") << "RM"
                                << "Radio"
                                << "Radio"
                                << ":/images/rm.ico";
    QTest::newRow("QuickTime") << "QT"
                               << "Movie"
                               << "Movie"
                               << ":/images/qt.ico";
    // A format other than RM and QT falls back to the wmp icon.
    QTest::newRow("other format") << "xyz"
                                  << "TV"
                                  << "TV"
                                  << ":/images/wmp.ico";
}

void TestGuiLooks::favoriteRows()
{
    QFETCH(QString, format);
    QFETCH(QString, type);
    QFETCH(QString, typeText);
    QFETCH(QString, icon);
    FavoritesTableLabelAndColorProvider provider;
    const StreamInfoPtr s = stream(QStringLiteral("Fav"), format, 1, QStringLiteral("u"), type);
    QCOMPARE(provider.getColumnText(*s, 0), QStringLiteral(" Fav"));
    QCOMPARE(provider.getColumnText(*s, 1), typeText);
    QVERIFY(sameIcon(provider.getColumnImage(*s, 0), QIcon(Gui::loadIcon(icon))));
    QVERIFY(provider.getColumnImage(*s, 1).isNull());
    // Favourite rows set no foreground or background, so the table's own colours apply.
    QVERIFY(!provider.getForeground(*s).isValid());
    QVERIFY(!provider.getBackground(*s, 1).isValid());
}

void TestGuiLooks::resizeRule_data()
{
    QTest::addColumn<int>("tableWidth");
    QTest::addColumn<int>("subtracted");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("width");
    // The expected widths equal the larger of the table width minus the subtracted length and the
    // threshold: 800 - 278 = 522 here.
    QTest::newRow("wide Tv table") << 800 << 263 + 15 << 110 << 522;
    // 300 - 278 = 22 is below the threshold, so the column keeps 110.
    QTest::newRow("narrow Tv table") << 300 << 263 + 15 << 110 << 110;
    QTest::newRow("exactly at the threshold") << 388 << 278 << 110 << 110;
    QTest::newRow("one above") << 389 << 278 << 110 << 111;
    // The favourites rule: 120 - 75 = 45, raised to the threshold of 90.
    QTest::newRow("favourites") << 120 << 60 + 15 << 90 << 90;
}

void TestGuiLooks::resizeRule()
{
    QFETCH(int, tableWidth);
    QFETCH(int, subtracted);
    QFETCH(int, threshold);
    QFETCH(int, width);
    QCOMPARE(ResizeColumnListener::columnWidth(tableWidth, subtracted, threshold), width);
}

void TestGuiLooks::resizeRuleOnTable()
{
    QTableView table;
    // The table is the model's parent and the listener's parent, so both are deleted with the
    // table when the test returns.
    auto *model = new RecordTableModel({"Name", "Genre", "Country", "Quality"},
                                       std::make_unique<StreamsTableLabelAndColorProvider>(), &table);
    table.setModel(model);
    // Column 0 grows with the table, minus the three other columns' 113 + 75 + 75, and never drops
    // below 110.
    auto *rule = new ResizeColumnListener(&table, 0, 113 + 75 + 75, 110);
    table.resize(700, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The expected width uses the listener's own subtractedLength(), so the compare stays right
    // whatever the listener adds to the length it was given.
    QCOMPARE(table.columnWidth(0), 700 - rule->subtractedLength());
    // At 200 the table width minus the subtracted length is negative, so the column falls back to
    // the threshold.
    table.resize(200, 300);
    // QTRY_COMPARE retries while the event loop runs, because the column follows the table's
    // resize only once the resize has been handled.
    QTRY_COMPARE(table.columnWidth(0), 110);
}

QTEST_MAIN(TestGuiLooks)
#include "tst_gui_looks.moc"
