// Zlib on its own: the streaming inflater fed in pieces, and the whole-buffer
// gzip compression and decompression of the cache file.

#include "catalogue/Zlib.h"
#include "service/ReferenceService.h"

#include <QtTest>

#include <algorithm>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace {

// Builds text whose lines differ only in their numbers, so it compresses well but not to nothing;
// for example, i = 2 gives <Stream id="2"><Name>Station 14</Name> and a newline.
QByteArray sampleText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "<Stream id=\"" + QByteArray::number(i) + "\"><Name>Station " + QByteArray::number(i * 7) + "</Name>\n";
    return text;
}

// Feeds data to an inflater in pieces of piece bytes (all at once for 0).
Zlib::Inflater::Failure inflatePieces(Zlib::Inflater::Format format, const QByteArray &data, qint64 maxBytes,
                                      qsizetype piece, QByteArray &out)
{
    Zlib::Inflater inflater(format, out, maxBytes);
    // A piece of 0 means one feed of the whole buffer, and the max with 1 keeps the step from ever
    // being zero; for example, 10 bytes in pieces of 4 are fed as 4, 4 and 2.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(data.size(), 1);
    for (qsizetype offset = 0; offset < data.size(); offset += step)
        if (!inflater.feed(data.constData() + offset, size_t(std::min(step, data.size() - offset))))
            return inflater.failure();
    // Feeding every byte is not enough, because finish is the last chance to reject input that
    // stopped before its stream ended.
    if (!inflater.finish())
        return inflater.failure();
    return Zlib::Inflater::Failure::None;
}

} // namespace

class TestZlib : public QObject
{
    Q_OBJECT

private slots:
    void inflaterDecodes_data()
    {
        // Formats are stored as plain ints and turned back into Zlib::Inflater::Format in the
        // test.
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray text = sampleText(3000);
        // A raw deflate stream whose first two bytes also pass as a zlib
        // header (a stored block of one byte, then an empty final one).
        const QByteArray lookalike("\x78\x01\x00\xfe\xff"
                                   "A"
                                   "\x01\x00\x00\xff\xff",
                                   11);
        const int gzip = int(Zlib::Inflater::Format::Gzip);
        const int deflate = int(Zlib::Inflater::Format::Deflate);
        QTest::newRow("gzip") << gzip << Zlib::gzipCompress(text) << text;
        // Gzip members joined end to end must decode to the whole text, and bytes after the last
        // member are ignored.
        QTest::newRow("two gzip members") << gzip << Zlib::gzipCompress(text.left(99)) + Zlib::gzipCompress(text.mid(99))
                                          << text;
        QTest::newRow("gzip, trailing garbage") << gzip << Zlib::gzipCompress(text) + "garbage" << text;
        QTest::newRow("gzip, one trailing byte") << gzip << Zlib::gzipCompress(text) + "g" << text;
        QTest::newRow("raw deflate") << deflate << RefService::rawDeflate(text) << text;
        QTest::newRow("zlib deflate") << deflate << RefService::zlibDeflate(text) << text;
        QTest::newRow("zlib-looking raw deflate") << deflate << lookalike << QByteArray("A");
        QTest::newRow("empty raw deflate") << deflate << RefService::rawDeflate(QByteArray()) << QByteArray();
    }
    void inflaterDecodes()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        // Each row is decoded in several piece sizes, so headers, blocks and trailers fall across
        // feed boundaries in different places, down to single bytes.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(4096)}) {
            QByteArray out;
            // 1 << 20 is 1048576 bytes, far above the size of the sample text, so the bound plays
            // no part here.
            QCOMPARE(inflatePieces(Zlib::Inflater::Format(format), data, 1 << 20, piece, out),
                     Zlib::Inflater::Failure::None);
            QCOMPARE(out, expected);
        }
    }

    void inflaterFails_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("failure");
        const QByteArray text = sampleText(300);
        const QByteArray gz = Zlib::gzipCompress(text);
        const int gzip = int(Zlib::Inflater::Format::Gzip);
        const int deflate = int(Zlib::Inflater::Format::Deflate);
        // Plain text fails the gzip header check, so it is Invalid rather than Truncated.
        QTest::newRow("text as gzip") << gzip << text << qint64(1 << 20) << int(Zlib::Inflater::Failure::Invalid);
        // Dropping the last 3 bytes cuts into the gzip trailer, so the stream never completes.
        QTest::newRow("gzip cut short") << gzip << gz.left(gz.size() - 3) << qint64(1 << 20)
                                        << int(Zlib::Inflater::Failure::Truncated);
        QTest::newRow("deflate garbage") << deflate << QByteArray("\xff\xff\xff\xff") << qint64(1 << 20)
                                         << int(Zlib::Inflater::Failure::Invalid);
        // With a bound one byte below the text size decoding must fail, and with the bound equal
        // to the size it must succeed, so the bound is inclusive.
        QTest::newRow("gzip over the bound") << gzip << gz << qint64(text.size() - 1)
                                             << int(Zlib::Inflater::Failure::TooLarge);
        QTest::newRow("gzip at the bound") << gzip << gz << qint64(text.size()) << int(Zlib::Inflater::Failure::None);
    }
    void inflaterFails()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(qint64, limit);
        QFETCH(int, failure);
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            QByteArray out;
            QCOMPARE(inflatePieces(Zlib::Inflater::Format(format), data, limit, piece, out),
                     Zlib::Inflater::Failure(failure));
            // Even on a failure, out may pass the limit by at most one byte.
            QVERIFY(out.size() <= limit + 1);
        }
    }

    void gzipRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray("catalogue");
        // More than a run of the parallel compressor: several runs joined.
        QTest::newRow("several runs") << sampleText(150000);
        // Runs longer than the slices a run is fed in.
        QTest::newRow("runs of several slices") << sampleText(900000);
    }
    // The same data is checked through both the whole-buffer decoder and the streaming inflater,
    // each bounded by exactly the text size.
    void gzipRoundTrip()
    {
        QFETCH(QByteArray, text);
        const QByteArray gz = Zlib::gzipCompress(text);
        QCOMPARE(Zlib::gzipDecompress(gz, text.size()), text);
        QByteArray out;
        QCOMPARE(inflatePieces(Zlib::Inflater::Format::Gzip, gz, text.size(), 0, out), Zlib::Inflater::Failure::None);
        QCOMPARE(out, text);
    }

    void gzipDecompressRefuses_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("message");
        const QByteArray text = sampleText(300);
        const QByteArray gz = Zlib::gzipCompress(text);
        QTest::newRow("empty") << QByteArray() << qint64(1 << 20) << "Not in gzip format";
        QTest::newRow("text") << text << qint64(1 << 20) << "Not in gzip format";
        QTest::newRow("cut short") << gz.left(gz.size() - 3) << qint64(1 << 20) << "Unexpected end of the gzip data";
        // The message carries the bound; for example, a bound of 99 gives "The decoded data is
        // larger than 99 bytes".
        QTest::newRow("over the bound") << gz << qint64(text.size() - 1)
                                        << "The decoded data is larger than " + QString::number(text.size() - 1)
                                               + " bytes";
    }
    void gzipDecompressRefuses()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, limit);
        QFETCH(QString, message);
        // gzipDecompress reports refusals by throwing std::runtime_error, so returning normally is
        // itself a failure.
        try {
            Zlib::gzipDecompress(data, limit);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    // A stop request ends a compression: at once when made before, and at
    // the next slice when made from another thread while it runs.
    void gzipCompressStops()
    {
        const QByteArray text = sampleText(900000);
        std::stop_source before;
        before.request_stop();
        QVERIFY_THROWS_EXCEPTION(Zlib::Cancelled, Zlib::gzipCompress(text, before.get_token()));
        // Even empty input throws when the stop was requested beforehand, so the request is
        // honoured without depending on how much there is to compress.
        QVERIFY_THROWS_EXCEPTION(Zlib::Cancelled, Zlib::gzipCompress(QByteArray(), before.get_token()));

        // Requested while the compression runs: it throws or finishes, and
        // what it finishes is whole.
        std::stop_source during;
        // The stopper thread races the compression, so when the stop lands is not fixed and both
        // outcomes are accepted below.
        std::thread stopper([&during] { during.request_stop(); });
        try {
            const QByteArray gz = Zlib::gzipCompress(text, during.get_token());
            // A compression that was not cancelled must still produce a complete stream that
            // decodes to the full text.
            QCOMPARE(Zlib::gzipDecompress(gz, text.size()), text);
        } catch (const Zlib::Cancelled &) {
        }
        // The stopper captures during by reference, so it is joined before during leaves scope.
        stopper.join();
    }

    void gzipDecompressMembers()
    {
        const QByteArray text = sampleText(500);
        // Splitting at byte 1000 falls inside a line, so the boundary between the two members is
        // not at a line end.
        const QByteArray two = Zlib::gzipCompress(text.left(1000)) + Zlib::gzipCompress(text.mid(1000));
        QCOMPARE(Zlib::gzipDecompress(two, 1 << 20), text);
        // Bytes after a complete member are ignored by the whole-buffer decoder too.
        QCOMPARE(Zlib::gzipDecompress(Zlib::gzipCompress(text) + "trailing", 1 << 20), text);
    }
};

// Runs the tests under a console application with no GUI.
QTEST_GUILESS_MAIN(TestZlib)
#include "tst_zlib.moc"
