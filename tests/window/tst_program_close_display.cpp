// The built program on the X display, closed as a user closes it (Alt+F4,
// then OK in the question) while its catalogue download stalls, or while
// the disk hangs in the write of the new cache file so that its load does
// not stop: it ends at once with status 0, the settings are written as they
// were at the close, and the cache file stays as it was. Keys are typed
// with xdotool. And the program on an X server of the test's own that goes
// away: it ends as on SIGHUP, with its settings saved.
#include "tests/SlowServer.h"
#include "tests/window/ProgramCloseSupport.h"
#include "tests/window/StalledDisk.h"

#include "service/ReferenceService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <optional>

#include <unistd.h>

Q_DECLARE_METATYPE(SlowServer::Mode)

namespace {

using closetest::readFile;
using closetest::SETTINGS;
using closetest::writeFile;

QByteArray catalogue()
{
    return closetest::catalogue(0);
}

// Runs xdotool with arguments on display (the tests' own when empty); its
// standard output, or nothing when it failed or did not end within
// timeoutMs.
std::optional<QByteArray> xdotool(const QStringList &arguments, const QString &display = QString(),
                                  int timeoutMs = 30000)
{
    QProcess tool;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(env);
    }
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// The first visible window of the process whose title matches name, waited
// for up to timeoutMs. xdotool's search can fail on its own while the
// program is still creating and destroying windows (a window it looks at is
// gone before it reads its properties): a failed search is made again.
QString findWindow(qint64 pid, const QString &name, const QString &display = QString(), int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const std::optional<QByteArray> out =
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                     QStringLiteral("--name"), name},
                    display, int(std::max<qint64>(1, deadline.remainingTime())));
        const QString window = out ? QString::fromLatin1(out->split('\n').value(0)).trimmed() : QString();
        if (!window.isEmpty())
            return window;
    } while (!deadline.hasExpired());
    return QString();
}

// The program started in directory against server on the X display (the
// tests' own when display is empty), on disk when given.
void startProgram(QProcess &program, const QString &directory, const SlowServer &server,
                  const QString &display = QString(), const closetest::StalledDisk *disk = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    for (const char *name : {"QUORVANTEL_CATALOGUE_HOST", "QUORVANTEL_ORDER_HOST", "QUORVANTEL_FORUM_HOST",
                             "QUORVANTEL_MAKER_HOST", "QUORVANTEL_ICECAST_HOST"})
        env.insert(QString::fromLatin1(name), server.hostPort());
    if (disk)
        disk->apply(env);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(directory);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QV_PROGRAM), {});
}

// Types Alt+F4 into the program's main window until its exit question
// shows; the question's window, or nothing (with a warning) when the main
// window or the question was not found.
QString askToClose(qint64 pid, const QString &display = QString())
{
    QString window = findWindow(pid, QStringLiteral("^Quorvantel"), display);
    if (window.isEmpty()) {
        qWarning("the main window was not found");
        return QString();
    }
    // No window manager runs: any window shown on the display meanwhile (a
    // dialog of another program) may take the X focus between the focus
    // request and the key, and a key typed before the program has taken the
    // focus in goes nowhere. Alt+F4 is typed again until the question shows
    // (once it is there, the main window takes no more keys); a window that
    // cannot be focused is looked for again, as the program may have made
    // it anew.
    QString question;
    for (QDeadlineTimer deadline(60000); question.isEmpty() && !deadline.hasExpired();) {
        if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                      QStringLiteral("alt+F4")},
                     display, 5000))
            window = findWindow(pid, QStringLiteral("^Quorvantel"), display, 5000);
        question = findWindow(pid, QStringLiteral("^Sure\\?$"), display, 3000);
    }
    if (question.isEmpty())
        qWarning("the exit question was not found");
    return question;
}

// Closes the program's window with Alt+F4 and answers its question with
// Return (OK, the default button). True when both were typed; closeMs is
// the time from the answer to the end of the program, or -1 while it runs.
bool closeWithAltF4(QProcess &program, qint64 &closeMs)
{
    closeMs = -1;
    const QString question = askToClose(program.processId());
    if (question.isEmpty())
        return false;
    // The X focus may reach the question before the program has taken it
    // in, and a key typed then goes to the main window: Return is typed
    // again while the question is there.
    QElapsedTimer sinceClose;
    for (int attempt = 0; attempt < 20 && program.state() != QProcess::NotRunning; ++attempt) {
        if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question, QStringLiteral("key"),
                      QStringLiteral("Return")}))
            break; // the question is gone
        sinceClose.start();
        if (program.waitForFinished(500))
            break;
    }
    if (!sinceClose.isValid())
        return false;
    // A guard only: the program ends at once.
    if (program.state() != QProcess::NotRunning)
        program.waitForFinished(20000);
    if (program.state() == QProcess::NotRunning)
        closeMs = sinceClose.elapsed();
    return true;
}

// An X server of the test's own, on a display number that Xvfb picks itself
// among the free ones (-displayfd), which the test can take away.
class OwnDisplay
{
public:
    ~OwnDisplay() { end(); }
    // Starts the server; false when none could be started.
    bool start()
    {
        // Xvfb writes the number of the display it took to its standard
        // output once it takes connections there.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted(20000))
            return false;
        QByteArray number;
        QDeadlineTimer deadline(20000);
        while (!number.contains('\n') && m_server.state() == QProcess::Running && !deadline.hasExpired()) {
            m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            number += m_server.readAllStandardOutput();
        }
        bool valid = false;
        const int display = number.trimmed().toInt(&valid);
        if (!number.contains('\n') || !valid || display < 0 || m_server.state() != QProcess::Running) {
            end();
            return false;
        }
        m_name = QStringLiteral(":%1").arg(display);
        return true;
    }
    QString name() const { return m_name; }
    // The server goes, and with it every connection to it.
    void end()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(20000)) {
                m_server.kill();
                m_server.waitForFinished(20000);
            }
        }
    }

private:
    QProcess m_server;
    QString m_name;
};

bool canType()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// A run of the built program in a working directory of its own, which holds
// the settings and the cache of revision 7 that an earlier run left,
// against a server of the test's, on a disk that hangs in the write of the
// new cache file when asked to. The program is killed when the run goes
// while it still runs.
struct ProgramRun
{
    QTemporaryDir dir;
    SlowServer server;
    closetest::StalledDisk disk;
    QProcess program;
    const QByteArray cache = RefService::gzipCompress(catalogue());

    ~ProgramRun()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    // The working directory and the server are ready.
    bool prepare()
    {
        return dir.isValid() && disk.isValid() && writeFile(file(QStringLiteral("options.xml")), SETTINGS)
               && writeFile(file(QStringLiteral("data.dat")), cache) && server.start();
    }
    // The server has the catalogue of revision 8 and the Icecast directory,
    // and answers ppv for the pay-per-view catalogue.
    void serveLoad(const QByteArray &ppv)
    {
        server.setWhole(QStringLiteral("/cacheversion.txt"), "8\n");
        server.setWhole(QStringLiteral("/getstreams.php"), closetest::catalogue(300));
        server.setWhole(QStringLiteral("/yp.xml"), RefService::demoDirectory(server.hostPort()));
        server.setWhole(QStringLiteral("/getppv.php"), ppv);
    }
    // Starts the program (on display, when given; on the stalled disk with
    // cacheStalls).
    bool start(const QString &display = QString(), bool cacheStalls = false)
    {
        startProgram(program, dir.path(), server, display, cacheStalls ? &disk : nullptr);
        return program.waitForStarted(20000);
    }
    // Waits until the write of the new cache file hangs, then removes the
    // settings file: the end has to write it anew, from what the run holds.
    bool cacheHangs()
    {
        QDeadlineTimer deadline(60000);
        while (!disk.hangs() && program.state() == QProcess::Running && !deadline.hasExpired())
            program.waitForFinished(20); // paces the polling
        return disk.hangs() && program.state() == QProcess::Running
               && QFile::remove(file(QStringLiteral("options.xml")));
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    QByteArray settings() const { return readFile(file(QStringLiteral("options.xml"))); }
    // Nothing but the settings and the cache: no lock, no temporary file.
    bool onlySettingsAndCache() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)
               == QStringList({QStringLiteral("data.dat"), QStringLiteral("options.xml")});
    }
};

} // namespace

class TestProgramCloseDisplay : public QObject
{
    Q_OBJECT

private slots:
    void altF4DuringLoad_data();
    void altF4DuringLoad();
    void displayLostSavesSettings_data();
    void displayLostSavesSettings();
};

void TestProgramCloseDisplay::altF4DuringLoad_data()
{
    // How the catalogue download goes; whether the disk then hangs in the
    // write of the new cache file, so that the load does not stop when
    // asked to.
    QTest::addColumn<SlowServer::Mode>("mode");
    QTest::addColumn<bool>("cacheStalls");
    QTest::newRow("stalled") << SlowServer::Mode::Stall << false;
    QTest::newRow("trickling") << SlowServer::Mode::Trickle << false;
    QTest::newRow("cache write hangs") << SlowServer::Mode::Whole << true;
}

void TestProgramCloseDisplay::altF4DuringLoad()
{
    QFETCH(SlowServer::Mode, mode);
    QFETCH(bool, cacheStalls);
    if (!canType())
        QSKIP("no X display, or xdotool is not installed");
    ProgramRun run;
    QVERIFY(run.prepare());
    if (cacheStalls) {
        run.serveLoad(RefService::ppvDocument(RefService::demoPpvMovies(), {}));
    } else {
        run.server.setWhole(QStringLiteral("/cacheversion.txt"), "8\n");
        SlowServer::Route slow;
        slow.mode = mode;
        slow.body = catalogue();
        slow.trickleBytes = 3;
        slow.trickleMs = 200;
        run.server.setRoute(QStringLiteral("/getstreams.php"), slow);
    }
    QVERIFY(run.start(QString(), cacheStalls));

    QVERIFY(cacheStalls ? run.cacheHangs() : run.server.waitForRequests(QStringLiteral("/getstreams.php"), 1, 60000));
    qint64 closeMs = -1;
    QVERIFY(closeWithAltF4(run.program, closeMs));
    QVERIFY2(closeMs >= 0, "the program still ran 20 s after its window was closed");
    qInfo("The program ended %lld ms after the close", closeMs);
    QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program.exitCode(), 0);

    // The settings as they were at the close: the revision of the cache
    // file, which a stalled download or a hanging write left as it was (the
    // job still running did not replace it afterwards).
    const QByteArray xml = run.settings();
    QVERIFY2(xml.contains("<Serial>KEY-4711</Serial>"), xml.constData());
    QVERIFY2(xml.contains("<Mode>true</Mode>"), xml.constData());
    QVERIFY2(xml.contains("<Password>101</Password>"), xml.constData());
    QVERIFY2(xml.contains("<CacheRevision>7</CacheRevision>"), xml.constData());
    QVERIFY2(xml.contains("<StreamId>11</StreamId>"), xml.constData());
    QCOMPARE(readFile(run.file(QStringLiteral("data.dat"))), run.cache);
    QVERIFY(run.onlySettingsAndCache());
}

void TestProgramCloseDisplay::displayLostSavesSettings_data()
{
    QTest::addColumn<bool>("questionOpen");
    // The disk hangs in the write of the new cache file: the load does not
    // end.
    QTest::addColumn<bool>("cacheStalls");
    QTest::newRow("main window") << false << false;
    QTest::newRow("exit question open") << true << false;
    QTest::newRow("cache write hangs") << false << true;
}

void TestProgramCloseDisplay::displayLostSavesSettings()
{
    // The X server goes away (it crashed, a remote session dropped): the
    // program ends as on SIGHUP, with status 0, the settings of the run
    // saved, the lock gone and no temporary file left.
    QFETCH(bool, questionOpen);
    QFETCH(bool, cacheStalls);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    if (questionOpen && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    OwnDisplay display;
    QVERIFY2(display.start(), "no X server of its own could be started");
    ProgramRun run;
    QVERIFY(run.prepare());
    run.serveLoad(RefService::ppvDocument(RefService::demoPpvMovies(), {}));
    QVERIFY(run.start(display.name(), cacheStalls));

    // The catalogue of revision 8 has come: the run changed the settings,
    // unless the cache file could not be replaced.
    QVERIFY(cacheStalls ? run.cacheHangs() : run.server.waitForAnswers(QStringLiteral("/getppv.php"), 1, 60000));
    QVERIFY(run.program.state() == QProcess::Running);
    if (questionOpen) {
        QVERIFY2(!askToClose(run.program.processId(), display.name()).isEmpty(),
                 "the main window or its exit question was not found");
    }

    display.end();
    // A guard only: the program ends at once.
    QVERIFY2(run.program.waitForFinished(20000), "the program still ran 20 s after its display went");
    QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program.exitCode(), 0);
    const QByteArray xml = run.settings();
    QVERIFY2(xml.contains(cacheStalls ? "<CacheRevision>7</CacheRevision>" : "<CacheRevision>8</CacheRevision>"),
             xml.constData());
    QVERIFY2(xml.contains("<StreamId>11</StreamId>"), xml.constData());
    if (cacheStalls)
        QCOMPARE(readFile(run.file(QStringLiteral("data.dat"))), run.cache);
    QVERIFY(run.onlySettingsAndCache());
}

QTEST_GUILESS_MAIN(TestProgramCloseDisplay)
#include "tst_program_close_display.moc"
