// What the player plays after each end, as the sequence decides it: the
// play count of one address and of a metafile's list, the tries of a live
// stream, the metafile read after a failure and the limit of the steps an
// address may lead through. Each row is a script of what happens and what
// the sequence answers.

#include "platform/PlaySequence.h"

#include <QtTest>

namespace {

using Script = QStringList;

// Turns an answer of the sequence into the text the scripts are written in, with only the fields
// its action uses; for example OpenAfterPause with pauseMs 20 and address "a" gives "pause 20 a",
// and Fail gives "fail " followed by the failure text.
QString shown(const PlaySequence::Next &next)
{
    switch (next.action) {
    case PlaySequence::Action::Open: return QStringLiteral("open ") + next.address;
    case PlaySequence::Action::OpenAfterPause: return QStringLiteral("pause %1 ").arg(next.pauseMs) + next.address;
    case PlaySequence::Action::ReadMetafile: return QStringLiteral("read ") + next.address;
    case PlaySequence::Action::Finish: return QStringLiteral("finish");
    case PlaySequence::Action::Fail: return QStringLiteral("fail ") + next.failure;
    }
    // Reached only for an action the switch does not name; the empty text then passes only against
    // a line that expects no answer.
    return QString();
}

// Entries of a metafile written "a,b|c": entries split by "|", the
// addresses of an entry by commas.
QList<QStringList> entriesOf(const QString &text)
{
    // For example "x,y|z" gives [[x, y], [z]]. Because empty parts are skipped, "x||y" gives two
    // entries, not three. The script turns "-" into no metafile before this is called.
    QList<QStringList> entries;
    for (const QString &entry : text.split(u'|', Qt::SkipEmptyParts))
        entries.append(entry.split(u',', Qt::SkipEmptyParts));
    return entries;
}

// The numbers every row relies on. Three pauses of 10, 20 and 40 ms mean a fourth failed try in a
// row ends in failure. A play that ends less than 1000 ms after it loaded counts as broken off:
// "eof 10" does, "eof 5000" does not. Each open may take 4 steps.
PlaySequence::Policy policy()
{
    PlaySequence::Policy result;
    result.pausesMs = {10, 20, 40};
    result.settleMs = 1000;
    result.maxSteps = 4;
    return result;
}

} // namespace

class TestPlaySequence : public QObject
{
    Q_OBJECT

private slots:
    // Fills one row per scenario; each row runs against a new sequence.
    void script_data();
    // Plays one row's lines in order and stops at the first answer that differs.
    void script();
    // Checks the steps left before and after a metafile is read.
    void stepsOfAMetafileCount();
};

// Each row starts from a new sequence with policy(), so every pause and step count below traces
// back to 10/20/40 ms and a limit of 4.
void TestPlaySequence::script_data()
{
    // Lines "event => answer" (the answer left out where the event has
    // none). Events: "start ADDRESS COUNT [metafiles]", "loaded",
    // "replayable" (answer: "repeat N"), "eof MS" and "error MS" (played
    // MS after it loaded), "failed" (ended before it loaded, with the
    // core's error), "metafile ENTRIES STEPS" (ENTRIES "-" for none),
    // "steps N" (answer "ok" or "over"), "count N".
    QTest::addColumn<Script>("script");

    QTest::newRow("one address, once") << Script{"start a 1 => open a", "loaded", "eof 5000 => finish"};
    QTest::newRow("a file with an end repeats in place")
        << Script{"start a 3 => open a", "loaded", "replayable => repeat 2", "eof 5000 => finish"};
    QTest::newRow("a live stream is opened anew")
        << Script{"start a 3 => open a", "loaded", "eof 5000 => pause 10 a", "loaded", "eof 5000 => pause 10 a",
                  "loaded", "eof 5000 => finish"};
    // Each failed try takes the next pause, and once the three pauses are used up the failure ends
    // it.
    QTest::newRow("a dead live stream is given up")
        << Script{"start a 9999 => open a", "loaded", "eof 5000 => pause 10 a", "failed => pause 20 a",
                  "failed => pause 40 a", "failed => fail loading failed"};
    // After one settled play, each "eof 10" ends before the 1000 ms settle time, so it counts as a
    // failed try with the next pause. After the third such try the sequence gives up with its own
    // text.
    QTest::newRow("a live stream that keeps breaking off")
        << Script{"start a 9999 => open a", "loaded", "eof 5000 => pause 10 a", "loaded", "eof 10 => pause 20 a",
                  "loaded", "eof 10 => pause 40 a", "loaded", "eof 10 => fail the stream broke off"};
    QTest::newRow("an address that does not load fails at once")
        << Script{"start a 9999 => open a", "failed => fail loading failed"};
    // Only when a metafile reading was asked for at start does an http address that fails to load
    // get read as a metafile; the "rtsp" row below gets the failure at once.
    QTest::newRow("read as a metafile after it fails")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x|y 1 => open x", "loaded", "eof 5000 => open y", "loaded", "eof 5000 => finish"};
    QTest::newRow("no metafile: the address's failure")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile - 1 => fail loading failed"};
    QTest::newRow("only http is read") << Script{"start rtsp://h/a 1 metafiles => open rtsp://h/a", "failed => fail loading failed"};
    // A failed address moves on to the next address of the same entry, then to the next entry.
    // Only when every address has failed does the failure of the last one come out.
    QTest::newRow("a metafile whose addresses all fail")
        << Script{"start http://h/a 3 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x,y|z 1 => open x", "failed => open y", "failed => open z", "failed => fail loading failed"};
    QTest::newRow("an entry whose first address fails")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x,y|z 1 => open x", "failed => open y", "loaded", "eof 5000 => open z", "loaded",
                  "eof 5000 => finish"};

    // The play count repeats a list as a whole: the stream after the intro.
    QTest::newRow("intro, then the stream")
        << Script{"start http://h/a 9999 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile intro|live 1 => open intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "loaded", "eof 600000 => open intro", "loaded", "replayable => repeat 0", "eof 2000 => open live"};
    // A count of 2 plays the list p, q twice. Each replayable entry gets repeat 0, so the list,
    // not the entry, is what repeats.
    QTest::newRow("a list plays as often as the count asks")
        << Script{"start http://h/a 2 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile p|q 1 => open p", "loaded", "replayable => repeat 0", "eof 2000 => open q", "loaded",
                  "replayable => repeat 0", "eof 2000 => open p", "loaded", "replayable => repeat 0",
                  "eof 2000 => open q", "loaded", "replayable => repeat 0", "eof 2000 => finish"};
    // With a single entry the count goes to the entry itself: 3 plays become repeat 2 in place.
    QTest::newRow("a list of one entry repeats as one address")
        << Script{"start http://h/a 3 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x 1 => open x", "loaded", "replayable => repeat 2", "eof 2000 => finish"};
    QTest::newRow("a live entry of one opened anew")
        << Script{"start http://h/a 3 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x 1 => open x", "loaded", "eof 5000 => pause 10 x", "failed => pause 20 x",
                  "loaded", "eof 5000 => pause 10 x", "loaded", "eof 5000 => finish"};
    // The live entry's failed tries use the pauses, but each reopen starts the list again from the
    // intro. After the third pause the next failure gives up.
    QTest::newRow("intro and a dead stream are given up")
        << Script{"start http://h/a 9999 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile intro|live 1 => open intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "failed => pause 10 intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "failed => pause 20 intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "failed => pause 40 intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "failed => fail loading failed"};
    // The live entry ending after 10 ms counts as a failed try and takes pause 10. After a settled
    // play of 600000 ms the list goes on with no pause.
    QTest::newRow("a live entry that broke off early")
        << Script{"start http://h/a 9999 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile intro|live 1 => open intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "loaded", "eof 10 => pause 10 intro", "loaded", "replayable => repeat 0", "eof 2000 => open live",
                  "loaded", "eof 600000 => open intro"};
    // With a count of 1, a failure in the last entry ends it all, even though an earlier entry
    // played.
    QTest::newRow("a list that played before: the last entry's failure at the end")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x|y 1 => open x", "loaded", "eof 5000 => open y", "failed => fail loading failed"};

    // Steps: the playlists and redirects of one open, after the steps the
    // metafile reading took.
    QTest::newRow("steps up to the limit") << Script{"start a 1 => open a", "steps 3 => ok", "steps 1 => ok", "steps 1 => over"};
    // After a reopen the limit is 4 again, so 4 steps pass and one more is over.
    QTest::newRow("steps count anew for each open")
        << Script{"start a 9999 => open a", "steps 4 => ok", "loaded", "eof 5000 => pause 10 a", "steps 4 => ok",
                  "steps 1 => over"};
    // The reading took 3 of the 4 steps, so the open of x has 1 left: the first step passes and
    // the second is over.
    QTest::newRow("a metafile's steps come first")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "failed => read http://h/a",
                  "metafile x|y 3 => open x", "steps 1 => ok", "steps 1 => over"};
    // 5 steps exceed the limit of 4, and such an address is not read as a metafile afterwards.
    QTest::newRow("an address led too far is not read as a metafile")
        << Script{"start http://h/a 1 metafiles => open http://h/a", "steps 5 => over", "failed => fail loading failed"};

    // A new play count applies at once.
    QTest::newRow("count changed while playing")
        << Script{"start a 1 => open a", "loaded", "count 2", "eof 5000 => pause 10 a", "loaded", "eof 5000 => finish"};
}

// Splits each line at " => ". A line without an arrow expects the empty answer, so an event that
// answers where none is written fails the row.
void TestPlaySequence::script()
{
    QFETCH(Script, script);
    PlaySequence sequence(policy());
    for (const QString &line : script) {
        const QString event = line.section(QStringLiteral(" => "), 0, 0);
        const QString expected = line.contains(QStringLiteral(" => ")) ? line.section(QStringLiteral(" => "), 1) : QString();
        const QStringList words = event.split(u' ');
        const QString verb = words.value(0);
        QString answer;
        if (verb == QLatin1String("start")) {
            answer = shown(sequence.start(words.value(1), words.value(2).toInt(), words.value(3) == QLatin1String("metafiles")));
            // opening() follows each answer that names something to open, as the player's own open
            // would; the step counts the rows check are counted from there.
            sequence.opening();
        } else if (verb == QLatin1String("loaded")) {
            sequence.loaded();
        } else if (verb == QLatin1String("replayable")) {
            answer = QStringLiteral("repeat %1").arg(sequence.repeatsInPlace());
        } else if (verb == QLatin1String("eof") || verb == QLatin1String("error") || verb == QLatin1String("failed")) {
            // "error" and "failed" both end with End::Error. For "failed" the missing number reads
            // as 0 ms. The failure text is always "loading failed", which is why most fail answers
            // read "fail loading failed".
            const auto end = verb == QLatin1String("eof") ? PlaySequence::End::Eof : PlaySequence::End::Error;
            answer = shown(sequence.ended(end, QStringLiteral("loading failed"), words.value(1).toInt()));
            sequence.opening();
        } else if (verb == QLatin1String("metafile")) {
            // "-" becomes no value at all, which is not the same as a list with no entries.
            const std::optional<QList<QStringList>> entries =
                words.value(1) == QLatin1String("-") ? std::nullopt : std::optional(entriesOf(words.value(1)));
            answer = shown(sequence.metafileRead(entries, words.value(2).toInt()));
            sequence.opening();
        } else if (verb == QLatin1String("steps")) {
            // "over" means the steps asked for exceed those left for this open.
            answer = sequence.takeSteps(words.value(1).toInt()) ? QStringLiteral("ok") : QStringLiteral("over");
        } else if (verb == QLatin1String("count")) {
            sequence.setPlayCount(words.value(1).toInt());
        } else {
            // A misspelled event stops the row here rather than being skipped.
            QFAIL(qPrintable(QStringLiteral("unknown event: ") + event));
        }
        // On a mismatch, names the event with both answers.
        QVERIFY2(answer == expected, qPrintable(QStringLiteral("%1: answered \"%2\", expected \"%3\"").arg(event, answer, expected)));
    }
}

// Trace: 4 steps after the first open; the reading takes 3, leaving 1 for the open of x; asking
// for 2 fails and leaves 0, not -1.
void TestPlaySequence::stepsOfAMetafileCount()
{
    // The steps left for an open of a listed address are those the reading
    // left; an open never has fewer than none.
    PlaySequence sequence(policy());
    sequence.start(QStringLiteral("http://h/a"), 1, true);
    sequence.opening();
    QCOMPARE(sequence.stepsLeft(), 4);
    // A failed load of an http address with metafiles asked for leads to reading it.
    QCOMPARE(shown(sequence.ended(PlaySequence::End::Error, QStringLiteral("loading failed"), 0)), QStringLiteral("read http://h/a"));
    sequence.metafileRead(QList<QStringList>{{QStringLiteral("x")}}, 3);
    sequence.opening();
    QCOMPARE(sequence.stepsLeft(), 1);
    QVERIFY(!sequence.takeSteps(2));
    QCOMPARE(sequence.stepsLeft(), 0);
}

QTEST_MAIN(TestPlaySequence)
#include "tst_play_sequence.moc"
