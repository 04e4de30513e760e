// Reading media pages, HTML text escaping and the stream address check.

#include "platform/HtmlText.h"
#include "platform/MediaPage.h"
#include "platform/StreamAddress.h"

#include <QtTest>

// Each private slot is a test that QTEST_GUILESS_MAIN runs in order; a slot ending in _data fills
// a table, and the slot of the same name without the suffix runs once per row, taking its columns
// through QFETCH.
class TestMediaPage : public QObject
{
    Q_OBJECT

private slots:
    // HtmlText::escape and HtmlText::unescape, tested on their own before the page reader that
    // uses them.
    void escapeRoundTrip_data();
    void escapeRoundTrip();
    void escapeAddsNoMarkup();
    void unescape_data();
    void unescape();

    // StreamAddress::isAccepted and StreamAddress::engineAddress.
    void acceptedAddresses_data();
    void acceptedAddresses();
    void refusedAddresses_data();
    void refusedAddresses();
    void engineAddress_data();
    void engineAddress();

    // parseMediaPage on small hand-written pages, and parseHtmlBoolean.
    void findsPlayerByClassId_data();
    void findsPlayerByClassId();
    void readsParameters();
    void parameterDefaults();
    void unescapesParameterValues_data();
    void unescapesParameterValues();
    void quotingForms();
    void ignoresParamsOutsideThePlayer();
    void commentsAndScriptsHideTags();
    void readsScriptSizing_data();
    void readsScriptSizing();
    void injectionStaysOneValue_data();
    void injectionStaysOneValue();
    void booleans_data();
    void booleans();
};

// Rows hold markup characters, text that already looks like references, non-ASCII text and the
// empty text, so escape must also escape every ampersand for the round trip to hold.
void TestMediaPage::escapeRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("http://host/stream");
    QTest::newRow("query") << QStringLiteral("http://host/a?b=1&c=2&amp;d");
    QTest::newRow("quotes") << QStringLiteral("http://host/\"x\"/'y'");
    QTest::newRow("brackets") << QStringLiteral("http://host/<b>&lt;");
    QTest::newRow("reference-like") << QStringLiteral("&#65;&#x41;&quot;");
    QTest::newRow("unicode") << QStringLiteral("http://h\u00f8st/\u00e6\u00f8\u00e5?\u20ac");
    QTest::newRow("empty") << QString();
}

void TestMediaPage::escapeRoundTrip()
{
    QFETCH(QString, text);
    // For the "reference-like" row, escape must turn each "&" into "&amp;"; otherwise unescape
    // would give "A" for "&#65;" and the comparison would fail.
    QCOMPARE(HtmlText::unescape(HtmlText::escape(text)), text);
}

void TestMediaPage::escapeAddsNoMarkup()
{
    const QString escaped = HtmlText::escape(QStringLiteral("a\"b'c<d>e&f"));
    // The exact output pins the forms: the apostrophe becomes the numeric "&#39;", not "&apos;".
    // The loop then shows that none of the four characters that end an attribute or open a tag is
    // left; the ampersand stays, since every reference starts with one.
    QCOMPARE(escaped, QStringLiteral("a&quot;b&#39;c&lt;d&gt;e&amp;f"));
    for (const QChar c : escaped)
        QVERIFY(c != u'"' && c != u'\'' && c != u'<' && c != u'>');
}

void TestMediaPage::unescape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // These five names are the only named references that decode; see "unknown name stays" below.
    QTest::newRow("named") << QStringLiteral("&amp;&quot;&lt;&gt;&apos;") << QStringLiteral("&\"<>'");
    QTest::newRow("decimal") << QStringLiteral("&#38;&#34;&#60;") << QStringLiteral("&\"<");
    QTest::newRow("hex") << QStringLiteral("&#x26;&#X3C;") << QStringLiteral("&<");
    // 128512 is 0x1F600, above U+FFFF, so the result takes two UTF-16 units; QString::fromUcs4
    // builds the expected surrogate pair.
    QTest::newRow("astral") << QStringLiteral("&#128512;") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("unknown name stays") << QStringLiteral("&copy; &bogus;") << QStringLiteral("&copy; &bogus;");
    // A reference is decoded only when a semicolon ends it; "&amp" and "&#65" without one stay as
    // written.
    QTest::newRow("no semicolon stays") << QStringLiteral("a&amp b&#65") << QStringLiteral("a&amp b&#65");
    QTest::newRow("lone ampersand") << QStringLiteral("a & b") << QStringLiteral("a & b");
    // Only the last "&amp;" is decoded. The three before it, whose nearest semicolon lies beyond
    // further ampersands, stay as they are.
    QTest::newRow("semicolon too far") << QStringLiteral("&amp&amp&amp&amp;") << QStringLiteral("&amp&amp&amp&");
    // A run of 10000 lone ampersands before "&lt;" must keep every ampersand and still decode the
    // final reference to "<".
    QTest::newRow("many ampersands") << QString(10000, u'&') + QStringLiteral("&lt;") << QString(10000, u'&') + u'<';
    // Code point zero, a lone surrogate (0xD800) and 1114112 (0x110000, past U+10FFFF) each become
    // U+FFFD, neither dropped nor kept as written.
    QTest::newRow("invalid number") << QStringLiteral("&#0;&#xD800;&#1114112;") << QStringLiteral("\ufffd\ufffd\ufffd");
    // Unlike the invalid numbers above, references with no digits or with a non-digit in them are
    // left untouched.
    QTest::newRow("not a number") << QStringLiteral("&#;&#x;&#12a;") << QStringLiteral("&#;&#x;&#12a;");
    // Decoding is one pass: "&amp;lt;" gives "&lt;" and is not decoded a second time into "<".
    QTest::newRow("no double decoding") << QStringLiteral("&amp;lt;") << QStringLiteral("&lt;");
}

void TestMediaPage::unescape()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(HtmlText::unescape(text), expected);
}

// Accepted schemes here are http, https, mms, mmsh, rtsp and rtmp, in any case, with blanks around
// the text, a loopback host and characters that matter in HTML.
void TestMediaPage::acceptedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("http") << QStringLiteral("http://radio.example/stream");
    QTest::newRow("https") << QStringLiteral("https://tv.example:8443/live.m3u8");
    QTest::newRow("mms") << QStringLiteral("mms://wm.example/channel");
    QTest::newRow("mmsh") << QStringLiteral("mmsh://wm.example/channel");
    QTest::newRow("rtsp") << QStringLiteral("rtsp://cam.example:554/a");
    QTest::newRow("rtmp") << QStringLiteral("rtmp://live.example/app/key");
    QTest::newRow("upper case scheme") << QStringLiteral("HTTP://radio.example/");
    QTest::newRow("blanks around") << QStringLiteral("  http://radio.example/x  ");
    QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:8000/x");
    QTest::newRow("odd characters") << QStringLiteral("http://h.example/a\"b<c>&d='e'");
}

void TestMediaPage::acceptedAddresses()
{
    QFETCH(QString, address);
    // The reason starts out non-empty, so the check below proves that isAccepted clears it on
    // acceptance rather than leaving it alone.
    QString reason = QStringLiteral("unset");
    // QVERIFY2 shows the reason as the failure message if an address is refused.
    QVERIFY2(StreamAddress::isAccepted(address, &reason), qPrintable(reason));
    QVERIFY(reason.isEmpty());
}

// Refused rows cover empty and blank text, local files and paths, script and data schemes, ftp,
// engine pseudo protocols and schemes wrapping another address, a missing host or slashes, and a
// newline or NUL inside the address.
void TestMediaPage::refusedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("   ");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("path") << QStringLiteral("/etc/passwd");
    QTest::newRow("relative") << QStringLiteral("clip.mp4");
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("data") << QStringLiteral("data:text/html,<script>alert(1)</script>");
    QTest::newRow("ftp") << QStringLiteral("ftp://files.example/a.mp3");
    QTest::newRow("engine pseudo protocol") << QStringLiteral("av://lavfi:sine");
    QTest::newRow("wrapped") << QStringLiteral("lavf://http://h.example/");
    QTest::newRow("edl") << QStringLiteral("edl://http://h.example/a;file:///etc/passwd");
    QTest::newRow("no host") << QStringLiteral("http:///path");
    QTest::newRow("no slashes") << QStringLiteral("http:h.example");
    QTest::newRow("newline") << QStringLiteral("http://h.example/a\nfile:///etc/passwd");
    // The NUL is added as a QChar between two literals, so it sits in the middle of the text.
    QTest::newRow("nul") << QStringLiteral("http://h.example/a") + QChar(0) + QStringLiteral("b");
}

void TestMediaPage::refusedAddresses()
{
    QFETCH(QString, address);
    QString reason;
    QVERIFY(!StreamAddress::isAccepted(address, &reason));
    // Every refusal must come with a non-empty reason.
    QVERIFY(!reason.isEmpty());
}

// http is passed on unchanged, query included; mms in any case becomes mmsh; blanks at the ends
// are trimmed and an inner blank is percent-encoded as "%20".
void TestMediaPage::engineAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("http unchanged") << QStringLiteral("http://h/x?a=1&b=2") << QStringLiteral("http://h/x?a=1&b=2");
    QTest::newRow("mms over http") << QStringLiteral("mms://h/ch") << QStringLiteral("mmsh://h/ch");
    QTest::newRow("mms upper case") << QStringLiteral("MMS://h/ch") << QStringLiteral("mmsh://h/ch");
    QTest::newRow("trimmed, inner blanks") << QStringLiteral(" http://h/a b ") << QStringLiteral("http://h/a%20b");
}

void TestMediaPage::engineAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(StreamAddress::engineAddress(address), expected);
}

// The class id must carry the "CLSID:" prefix and match in any case once blanks around it are
// trimmed; a different id, or the same digits without the prefix, gives no player.
void TestMediaPage::findsPlayerByClassId_data()
{
    QTest::addColumn<QString>("classId");
    QTest::addColumn<bool>("found");
    QTest::newRow("as written") << QStringLiteral("CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6") << true;
    QTest::newRow("lower case") << QStringLiteral("clsid:6bf52a52-394a-11d3-b153-00c04f79faa6") << true;
    QTest::newRow("upper case") << QStringLiteral("CLSID:6BF52A52-394A-11D3-B153-00C04F79FAA6") << true;
    QTest::newRow("blanks") << QStringLiteral("  CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6 ") << true;
    QTest::newRow("other control") << QStringLiteral("CLSID:22D6F312-B0F6-11D0-94AB-0080C74C7E95") << false;
    QTest::newRow("no prefix") << QStringLiteral("6BF52A52-394A-11d3-B153-00C04F79FAA6") << false;
}

void TestMediaPage::findsPlayerByClassId()
{
    QFETCH(QString, classId);
    QFETCH(bool, found);
    const QString html = QStringLiteral("<html><body><OBJECT ID=\"P\" CLASSID=\"%1\"><PARAM NAME=\"URL\" VALUE=\"http://h/s\"></OBJECT></body></html>").arg(classId);
    const MediaPage page = parseMediaPage(html);
    // hasPlayer must follow the row; id and url are compared only when a player was found.
    QCOMPARE(page.hasPlayer, found);
    if (found) {
        QCOMPARE(page.player.id, QStringLiteral("P"));
        QCOMPARE(page.player.url(), QStringLiteral("http://h/s"));
    }
}

// CRLF line breaks, a blank line and a param tag split across lines must not lose any parameter.
void TestMediaPage::readsParameters()
{
    const QString html = QStringLiteral(
        "<object id=\"Player\" width=\"320\" height=\"240\"\r\n"
        "  classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">\r\n"
        "  <param name=\"autoStart\" value=\"False\">\r\n"
        "  <param name=\"uiMode\" value=\"Mini\">\r\n"
        "  <param name=\"stretchToFit\" value=\"True\">\r\n"
        "  <param name=\"PlayCount\" value=\"9999\">\r\n"
        "\r\n"
        "  <param name=\"url\"\r\n"
        "value=\"http://h/stream\">\r\n"
        "</object>");
    const MediaPage page = parseMediaPage(html);
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.player.params.size(), 5);
    QCOMPARE(page.player.width, 320);
    QCOMPARE(page.player.height, 240);
    QCOMPARE(page.player.autoStart(), false);
    // "Mini" comes back as "mini", so uiMode returns its value in lower case.
    QCOMPARE(page.player.uiMode(), QStringLiteral("mini"));
    QCOMPARE(page.player.stretchToFit(), true);
    QCOMPARE(page.player.playCount(), 9999);
    QCOMPARE(page.player.url(), QStringLiteral("http://h/stream"));
    // Parameter names in any case.
    QCOMPARE(page.player.param(QStringLiteral("PLAYCOUNT")), QStringLiteral("9999"));
    QCOMPARE(page.player.param(QStringLiteral("missing")), QString());
    // With no script on the page, the shrink width is -1.
    QCOMPARE(page.shrinkWidth, -1);
}

// Without the parameters, autoStart is true, uiMode "full" and stretchToFit false; a PlayCount
// that is not a number gives 1; url falls back on FileName; a missing width attribute gives -1.
void TestMediaPage::parameterDefaults()
{
    const MediaPage page = parseMediaPage(QStringLiteral(
        "<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">"
        "<param name=\"PlayCount\" value=\"zero\"><param name=\"FileName\" value=\"http://h/old\"></object>"));
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.player.autoStart(), true);
    QCOMPARE(page.player.uiMode(), QStringLiteral("full"));
    QCOMPARE(page.player.stretchToFit(), false);
    QCOMPARE(page.player.playCount(), 1);
    QCOMPARE(page.player.url(), QStringLiteral("http://h/old"));
    QCOMPARE(page.player.width, -1);
}

// Named and numeric references in a value are decoded once; a bare ampersand stays as it is.
void TestMediaPage::unescapesParameterValues_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("url");
    QTest::newRow("ampersand") << QStringLiteral("http://h/a?x=1&amp;y=2") << QStringLiteral("http://h/a?x=1&y=2");
    QTest::newRow("quote") << QStringLiteral("http://h/&quot;q&quot;") << QStringLiteral("http://h/\"q\"");
    QTest::newRow("brackets") << QStringLiteral("http://h/&lt;b&gt;") << QStringLiteral("http://h/<b>");
    QTest::newRow("numeric") << QStringLiteral("http://h/&#37;20&#x27;") << QStringLiteral("http://h/%20'");
    QTest::newRow("bare ampersand") << QStringLiteral("http://h/a?x=1&y=2") << QStringLiteral("http://h/a?x=1&y=2");
}

void TestMediaPage::unescapesParameterValues()
{
    QFETCH(QString, written);
    QFETCH(QString, url);
    const MediaPage page = parseMediaPage(QStringLiteral(
                                              "<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"%1\"></object>")
                                              .arg(written));
    QCOMPARE(page.player.url(), url);
}

// Single quotes may hold a double quote; an unquoted value runs up to ">" and keeps a trailing "/"
// (hence "none/"); blanks around "=" are allowed, and "0" reads as false.
void TestMediaPage::quotingForms()
{
    const MediaPage page = parseMediaPage(QStringLiteral(
        "<object classid='CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6' id=P>"
        "<param name='url' value='http://h/a\"b'>"
        "<param name=uiMode value=none/>"
        "<param name = \"autoStart\" value = \"0\" >"
        "</object>"));
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.player.id, QStringLiteral("P"));
    QCOMPARE(page.player.url(), QStringLiteral("http://h/a\"b"));
    QCOMPARE(page.player.uiMode(), QStringLiteral("none/"));
    QCOMPARE(page.player.autoStart(), false);
}

void TestMediaPage::ignoresParamsOutsideThePlayer()
{
    const MediaPage page = parseMediaPage(QStringLiteral(
        "<param name=\"url\" value=\"http://before/\">"
        "<object classid=\"CLSID:0000\"><param name=\"url\" value=\"http://other/\"></object>"
        "<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"http://mine/\"></object>"
        "<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"http://second/\"></object>"
        "<param name=\"url\" value=\"http://after/\">"));
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.player.params.size(), 1);
    QCOMPARE(page.player.url(), QStringLiteral("http://mine/"));
}

// Tags inside a comment or inside script text are not read, even an object tag left open in a
// script string; the player is the later, real object.
void TestMediaPage::commentsAndScriptsHideTags()
{
    const MediaPage page = parseMediaPage(QStringLiteral(
        "<!-- <object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"http://comment/\"></object> -->"
        "<script>var s = '<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">';</script>"
        "<object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"http://real/\"></object>"));
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.player.url(), QStringLiteral("http://real/"));
}

// Each script statement sets Player's width or height to the body's size minus a number, which
// becomes the shrink value: no minus term gives 0, while a statement about Other or no script at
// all gives -1.
void TestMediaPage::readsScriptSizing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("shrinkWidth");
    QTest::addColumn<int>("shrinkHeight");
    QTest::newRow("page") << QStringLiteral("Player.width = document.body.offsetWidth - 25;\r\n"
                                            "Player.height = document.body.offsetHeight - 25;")
                          << 25 << 25;
    QTest::newRow("tight") << QStringLiteral("Player.width=document.body.offsetWidth-3;Player.height=document.body.offsetHeight;")
                           << 3 << 0;
    QTest::newRow("other object") << QStringLiteral("Other.width = document.body.offsetWidth - 25;") << -1 << -1;
    QTest::newRow("none") << QString() << -1 << -1;
}

void TestMediaPage::readsScriptSizing()
{
    QFETCH(QString, script);
    QFETCH(int, shrinkWidth);
    QFETCH(int, shrinkHeight);
    const MediaPage page = parseMediaPage(QStringLiteral(
                                              "<script>%1</script><object id=\"Player\" classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"></object>")
                                              .arg(script));
    QVERIFY(page.hasPlayer);
    QCOMPARE(page.shrinkWidth, shrinkWidth);
    QCOMPARE(page.shrinkHeight, shrinkHeight);
}

// Each address carries quotes or tags that would break out of the value attribute if they were
// placed in the page unescaped.
void TestMediaPage::injectionStaysOneValue_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("script") << QStringLiteral("http://h/\"><script>alert(1)</script>");
    QTest::newRow("second param") << QStringLiteral("http://h/x\"><param name=\"url\" value=\"file:///etc/passwd");
    QTest::newRow("close object") << QStringLiteral("http://h/x\"></object><object classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\"><param name=\"url\" value=\"file:///x");
    QTest::newRow("single quote") << QStringLiteral("http://h/x' onload='alert(1)");
    QTest::newRow("reference text") << QStringLiteral("http://h/?a=&quot;&amp;b=&#34;");
}

void TestMediaPage::injectionStaysOneValue()
{
    QFETCH(QString, url);
    const QString html = QStringLiteral(
                             "<object id=\"Player\" classid=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\">"
                             "<param name=\"autoStart\" value=\"True\"><param name=\"url\" value=\"%1\"></object>")
                             .arg(HtmlText::escape(url));
    const MediaPage page = parseMediaPage(html);
    QVERIFY(page.hasPlayer);
    // Only the two written params are found, and url gives back the address exactly as it was
    // before escape.
    QCOMPARE(page.player.params.size(), 2);
    QCOMPARE(page.player.url(), url);
    // These counts check the built markup itself: escaping added no script tag and no third param
    // tag to it.
    QCOMPARE(html.count(QLatin1String("<script"), Qt::CaseInsensitive), 0);
    QCOMPARE(html.count(QLatin1String("<param"), Qt::CaseInsensitive), 2);
}

// true for "true", "yes", "-1" and "1", and false for "false", "0" and "no", in any case and after
// trimming; any other text, the empty text included, returns the fallback.
void TestMediaPage::booleans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << QStringLiteral("True") << false << true;
    QTest::newRow("yes") << QStringLiteral(" YES ") << false << true;
    QTest::newRow("-1") << QStringLiteral("-1") << false << true;
    QTest::newRow("1") << QStringLiteral("1") << false << true;
    QTest::newRow("false") << QStringLiteral("false") << true << false;
    QTest::newRow("0") << QStringLiteral("0") << true << false;
    QTest::newRow("no") << QStringLiteral("No") << true << false;
    QTest::newRow("other keeps fallback") << QStringLiteral("maybe") << true << true;
    QTest::newRow("empty keeps fallback") << QString() << false << false;
}

void TestMediaPage::booleans()
{
    QFETCH(QString, text);
    QFETCH(bool, fallback);
    QFETCH(bool, expected);
    QCOMPARE(parseHtmlBoolean(text, fallback), expected);
}

// QTEST_GUILESS_MAIN builds main with a QCoreApplication; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestMediaPage)
#include "tst_mediapage.moc"
