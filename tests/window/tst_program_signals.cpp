// The built program and its working directory: SIGTERM, SIGINT and SIGHUP
// end it the way Quit does, without the question (status 0, the settings
// changed in the run saved, nothing else left behind); a second program in
// the same working directory ends without writing anything, while the first
// keeps its folder; the lock of a program that was killed, and a lock file
// whose owner cannot be read, do not keep the next one out; a lock that
// cannot be taken is shown, with the file and the reason, and the start goes
// on. The program runs offscreen against a server on loopback.
#include "tests/SlowServer.h"
#include "tests/window/ProgramCloseSupport.h"
#include "tests/window/StalledDisk.h"

#include "catalogue/LangMsg.h"
#include "service/ReferenceService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

using closetest::readFile;
using closetest::SETTINGS;
using closetest::writeFile;

QByteArray catalogue()
{
    return closetest::catalogue(300);
}

// The program in its working directory, pointed at the server, its
// standard error kept for the checks; on a stalled disk when one is given.
class Program
{
public:
    Program(const QString &directory, const SlowServer &server, const closetest::StalledDisk *disk = nullptr)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QUORVANTEL_MPV_AO"), QStringLiteral("null"));
        for (const char *name : {"QUORVANTEL_CATALOGUE_HOST", "QUORVANTEL_ORDER_HOST", "QUORVANTEL_FORUM_HOST",
                                 "QUORVANTEL_MAKER_HOST", "QUORVANTEL_ICECAST_HOST"})
            env.insert(QString::fromLatin1(name), server.hostPort());
        if (disk)
            disk->apply(env);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(directory);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += process.readAllStandardError(); });
        process.start(QStringLiteral(QV_PROGRAM), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (!errors.isEmpty())
            qInfo("Standard error of the program:\n%s", errors.constData());
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    bool ended() const { return process.state() == QProcess::NotRunning; }
    // Sends the end signal; whether the program then ends by itself, with
    // status 0, within 20 s.
    bool endsOnSignal(int number = SIGTERM)
    {
        signal(number);
        return QTest::qWaitFor([this] { return ended(); }, 20000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QProcess process;
    QByteArray errors;
};

// A server with a catalogue of revision 8, newer than the cache of 7.
void serveCatalogue(SlowServer &server)
{
    server.setWhole(QStringLiteral("/cacheversion.txt"), "8\n");
    server.setWhole(QStringLiteral("/getstreams.php"), catalogue());
    server.setWhole(QStringLiteral("/yp.xml"), RefService::demoDirectory(server.hostPort()));
    server.setWhole(QStringLiteral("/getppv.php"), RefService::ppvDocument(RefService::demoPpvMovies(), {}));
}

QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Whether the folder holds what a run against serveCatalogue leaves when it
// ends: its settings, saved with the new revision, and the cache; nothing
// else (no lock, no temporary file).
bool holdsSavedRun(const QString &directory)
{
    return readFile(directory + QStringLiteral("/options.xml")).contains("<CacheRevision>8</CacheRevision>")
           && filesIn(directory) == QStringList({QStringLiteral("data.dat"), QStringLiteral("options.xml")});
}

// A working directory of its own and a server serving a newer catalogue
// (serveCatalogue); with withSettings, the settings an earlier run left
// (SETTINGS).
class Workplace
{
    QTemporaryDir m_dir; // made first: the settings file's path is in it

public:
    bool ready(bool withSettings = true)
    {
        if (!m_dir.isValid() || !server.start())
            return false;
        serveCatalogue(server);
        return !withSettings || writeFile(settingsFile, SETTINGS);
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    SlowServer server;
    const QString settingsFile = file(QStringLiteral("options.xml"));
};

// The settings with count more favourites after the first (streams the
// catalogue does not hold, ids from 1000 on).
QByteArray settingsWithFavorites(int count)
{
    QByteArray entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(1000 + i);
        entries += "<Entry index=\"" + QByteArray::number(i + 1) + "\" format=\"WMP\"><StreamId>" + id
                   + "</StreamId><Name>Kept " + id + "</Name><Adult>false</Adult></Entry>";
    }
    QByteArray settings(SETTINGS);
    settings.replace("</Favorites>", entries + "</Favorites>");
    return settings;
}

} // namespace

class TestProgramSignals : public QObject
{
    Q_OBJECT

private slots:
    void endSignalSavesSettings_data();
    void endSignalSavesSettings();
    void endSignalAtFirstStart();
    void endSignalInLockBox_data();
    void endSignalInLockBox();
    void secondProgramWritesNothing();
    void lockOfKilledProgramIsTakenOver();
    void killedSaveLeavesNothingAfterNextStart();
    void lockNobodyHoldsIsTakenOver_data();
    void lockNobodyHoldsIsTakenOver();
    void unreadableLockIsTakenOver_data();
    void unreadableLockIsTakenOver();
    void lockNotTakenIsShown();
    void settingsSavedInFolderNamedInOtherEncoding();
    void everyDamagedSettingsFileIsKept();
};

void TestProgramSignals::endSignalSavesSettings_data()
{
    QTest::addColumn<int>("signalNumber");
    // Sent again and again from the first signal on, until the program has
    // ended (0: none): so some come while the settings are written.
    QTest::addColumn<int>("furtherSignal");
    // Favourites besides the first: a save then takes a while.
    QTest::addColumn<int>("favorites");
    // The disk hangs in the sync of the new cache file (StalledDisk): the
    // load waits for the cache write and does not stop when asked to.
    QTest::addColumn<bool>("cacheStalls");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << 0 << false;
    QTest::newRow("SIGINT") << int(SIGINT) << 0 << 0 << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << 0 << false;
    QTest::newRow("SIGTERM while the cache write hangs") << int(SIGTERM) << 0 << 0 << true;
    // A logout sends SIGHUP and SIGTERM straight after it.
    QTest::newRow("SIGHUP, then SIGTERM again and again, 100,000 favourites")
        << int(SIGHUP) << int(SIGTERM) << 100000 << false;
}

void TestProgramSignals::endSignalSavesSettings()
{
    QFETCH(int, signalNumber);
    QFETCH(int, furtherSignal);
    QFETCH(int, favorites);
    QFETCH(bool, cacheStalls);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("options.xml"));
    QVERIFY(writeFile(settingsFile, settingsWithFavorites(favorites)));
    const QByteArray cache = RefService::gzipCompress(catalogue());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("data.dat")), cache));
    SlowServer server;
    QVERIFY(server.start());
    serveCatalogue(server);
    closetest::StalledDisk disk;
    QVERIFY(disk.isValid());

    Program program(dir.path(), server, cacheStalls ? &disk : nullptr);
    QVERIFY(program.process.waitForStarted(20000));
    if (cacheStalls) {
        // The catalogue of revision 8 has come, and its cache file hangs in
        // its sync. The settings file goes: the end has to write it anew,
        // from what the run holds.
        QTRY_VERIFY_WITH_TIMEOUT(disk.hangs() || program.ended(), 60000);
        QVERIFY(disk.hangs());
        QVERIFY(QFile::remove(settingsFile));
    } else {
        // The catalogue of revision 8 has come (the pay-per-view catalogue
        // is asked for after it): the run changed the settings.
        QVERIFY(server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000));
    }
    QVERIFY(!program.ended());

    program.signal(signalNumber);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // The further signals come within 2 s of the first: a program that has
    // not ended by far later may be ended by one.
    while (furtherSignal != 0 && !program.ended() && sinceFirst.elapsed() < 2000) {
        program.signal(furtherSignal);
        program.process.waitForFinished(5); // paces the signals
    }
    QTRY_VERIFY_WITH_TIMEOUT(program.ended(), 20000);
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);

    // A cache file that was never replaced leaves the revision of the one
    // there.
    const QByteArray xml = readFile(settingsFile);
    QVERIFY2(xml.contains(cacheStalls ? "<CacheRevision>7</CacheRevision>" : "<CacheRevision>8</CacheRevision>"),
             xml.left(1000).constData());
    QVERIFY2(xml.contains("<Serial>KEY-4711</Serial>"), xml.left(1000).constData());
    QVERIFY2(xml.contains("<Mode>true</Mode>"), xml.left(1000).constData());
    QVERIFY2(xml.contains("<StreamId>11</StreamId>"), xml.left(1000).constData());
    QCOMPARE(xml.count("<Entry "), favorites + 1);
    // No lock and no temporary file is left, and the job that still ran
    // did not replace the cache file.
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("data.dat"), QStringLiteral("options.xml")}));
    if (cacheStalls)
        QCOMPARE(readFile(dir.filePath(QStringLiteral("data.dat"))), cache);
}

void TestProgramSignals::endSignalAtFirstStart()
{
    // No settings: the first-start mode question is the program's first
    // loop. The signal ends that loop, and the program with it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("options.xml"));
    SlowServer server;
    QVERIFY(server.start());
    serveCatalogue(server);

    Program program(dir.path(), server);
    QVERIFY(program.process.waitForStarted(20000));
    // The lock is taken once the signals are caught.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(QStringLiteral("options.xml.lock"))), 20000);
    program.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(program.ended(), 20000);
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    const QByteArray xml = readFile(settingsFile);
    QVERIFY2(xml.contains("<Mode></Mode>") || xml.contains("<Mode/>") || xml.contains("<Mode />"), xml.constData());
    QVERIFY2(xml.contains("<UserWizardEnabled>true</UserWizardEnabled>"), xml.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("options.xml.lock"))));
}

void TestProgramSignals::endSignalInLockBox_data()
{
    QTest::addColumn<bool>("withSettings");
    // No settings: the first-start mode question would come next.
    QTest::newRow("first start") << false;
    QTest::newRow("settings of an earlier run") << true;
}

void TestProgramSignals::endSignalInLockBox()
{
    // The lock cannot be made (a folder of its name): the box that says so
    // is the start's first loop. The end signal there ends the program as
    // it ends later, without opening anything more: status 0, the settings
    // written.
    QFETCH(bool, withSettings);
    Workplace place;
    QVERIFY(place.ready(withSettings));
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("options.xml.lock")));

    Program program(place.path(), place.server);
    QVERIFY(program.process.waitForStarted(20000));
    const QByteArray message = LangMsg::getMsg(QStringLiteral("FOLDER_NOT_LOCKED_MESSAGE")).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(program.errors.contains(message) || program.ended(), program.errors.constData(), 20000);
    QVERIFY(!program.ended());
    QVERIFY2(program.endsOnSignal(), program.errors.constData());
    const QByteArray xml = readFile(place.settingsFile);
    if (withSettings) {
        QVERIFY2(xml.contains("<Serial>KEY-4711</Serial>") && xml.contains("<Mode>true</Mode>"), xml.constData());
    } else {
        QVERIFY2(xml.contains("<Mode></Mode>") || xml.contains("<Mode/>") || xml.contains("<Mode />"),
                 xml.constData());
        QVERIFY2(xml.contains("<UserWizardEnabled>true</UserWizardEnabled>"), xml.constData());
    }
    // Nothing was asked of the server: the window was never built.
    QCOMPARE(place.server.requests(QStringLiteral("/cacheversion.txt")), 0);
    QCOMPARE(filesIn(place.path()), QStringList({QStringLiteral("options.xml")}));
}

void TestProgramSignals::secondProgramWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("options.xml"));
    const QByteArray cache = RefService::gzipCompress(catalogue());
    QVERIFY(writeFile(settingsFile, SETTINGS));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("data.dat")), cache));
    SlowServer server;
    QVERIFY(server.start());
    serveCatalogue(server);

    Program first(dir.path(), server);
    QVERIFY(first.process.waitForStarted(20000));
    QVERIFY(server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000));
    const QStringList filesWhileFirstRuns = filesIn(dir.path());
    QVERIFY(filesWhileFirstRuns.contains(QStringLiteral("options.xml.lock")));
    const QByteArray lockBytes = readFile(dir.filePath(QStringLiteral("options.xml.lock")));

    // The second one says so and loads nothing.
    Program second(dir.path(), server);
    QVERIFY(second.process.waitForStarted(20000));
    const QByteArray message = LangMsg::getMsg(QStringLiteral("ALREADY_RUNNING_MESSAGE")).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(second.errors.contains(message) || second.ended(), second.errors.constData(), 20000);
    QVERIFY2(second.errors.contains(message), second.errors.constData());
    // Its message box waits; an end signal closes it (the box closes by
    // itself after a while too).
    if (!second.ended())
        second.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(second.ended(), 20000);
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 1);
    QCOMPARE(server.requests(QStringLiteral("/cacheversion.txt")), 1);
    QCOMPARE(readFile(settingsFile), QByteArray(SETTINGS));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("data.dat"))), cache);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("options.xml.lock"))), lockBytes);
    QCOMPARE(filesIn(dir.path()), filesWhileFirstRuns);

    // The first one goes on and saves its run at the end.
    QVERIFY(!first.ended());
    first.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(first.ended(), 20000);
    QCOMPARE(first.process.exitCode(), 0);
    QVERIFY(readFile(settingsFile).contains("<CacheRevision>8</CacheRevision>"));
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("data.dat"), QStringLiteral("options.xml")}));
}

void TestProgramSignals::lockOfKilledProgramIsTakenOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("options.xml"));
    QVERIFY(writeFile(settingsFile, SETTINGS));
    SlowServer server;
    QVERIFY(server.start());
    serveCatalogue(server);
    {
        Program crashed(dir.path(), server);
        QVERIFY(crashed.process.waitForStarted(20000));
        QVERIFY(server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000));
        crashed.signal(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(crashed.ended(), 20000);
    }
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("options.xml.lock"))));

    Program next(dir.path(), server);
    QVERIFY(next.process.waitForStarted(20000));
    QVERIFY(server.waitForRequests(QStringLiteral("/getppv.php"), 2, 60000));
    next.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(next.ended(), 20000);
    QCOMPARE(next.process.exitCode(), 0);
    QVERIFY(readFile(settingsFile).contains("<CacheRevision>8</CacheRevision>"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("options.xml.lock"))));
}

void TestProgramSignals::killedSaveLeavesNothingAfterNextStart()
{
    // The program is killed while the new cache file beside data.dat is
    // written (the disk hangs in its sync). The next start removes that
    // file once it holds the folder; a file of the user's that merely looks
    // like one stays.
    Workplace place;
    QVERIFY(place.ready());
    const QByteArray cache = RefService::gzipCompress(catalogue());
    QVERIFY(writeFile(place.file(QStringLiteral("data.dat")), cache));
    const QString usersFile = place.file(QStringLiteral("data.dat.backup2024"));
    QVERIFY(writeFile(usersFile, "the user's"));
    closetest::StalledDisk disk;
    QVERIFY(disk.isValid());
    QStringList left;
    {
        Program killed(place.path(), place.server, &disk);
        QVERIFY(killed.process.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(disk.hangs() || killed.ended(), 60000);
        QVERIFY(disk.hangs());
        killed.signal(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(killed.ended(), 20000);
    }
    for (const QString &name : filesIn(place.path())) {
        if (name.startsWith(QLatin1String("data.dat.")) && name != QLatin1String("data.dat.backup2024"))
            left.append(name);
    }
    QCOMPARE(left.size(), 1);

    Program next(place.path(), place.server);
    QVERIFY(next.process.waitForStarted(20000));
    QVERIFY2(place.server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000), next.errors.constData());
    QVERIFY2(!QFileInfo::exists(place.file(left[0])), next.errors.constData());
    QVERIFY(next.endsOnSignal());
    QCOMPARE(readFile(usersFile), QByteArray("the user's"));
    QCOMPARE(filesIn(place.path()), QStringList({QStringLiteral("data.dat"), QStringLiteral("data.dat.backup2024"),
                                                 QStringLiteral("options.xml")}));
    QVERIFY(readFile(place.settingsFile).contains("<CacheRevision>8</CacheRevision>"));
}

void TestProgramSignals::lockNobodyHoldsIsTakenOver_data()
{
    QTest::addColumn<QString>("named");
    // Left by a program that died on another machine sharing the folder.
    QTest::newRow("another machine") << "another machine";
    // The lock of a program that runs in another folder, copied here: its
    // process id names a running program of this name.
    QTest::newRow("a program running in another folder") << "other folder";
}

void TestProgramSignals::lockNobodyHoldsIsTakenOver()
{
    // Whatever owner a lock file names, a lock that no running program holds
    // does not keep the start out.
    QFETCH(QString, named);
    Workplace place;
    QVERIFY(place.ready());
    const QString lockFile = place.file(QStringLiteral("options.xml.lock"));
    Workplace elsewhere;
    std::unique_ptr<Program> other;
    if (named == QLatin1String("another machine")) {
        QVERIFY(writeFile(lockFile, "999999\nquorvantel\nsome-other-host\n0123456789abcdef0123456789abcdef\n"
                                    "01234567-89ab-cdef-0123-456789abcdef\n"));
    } else {
        QVERIFY(elsewhere.ready());
        other = std::make_unique<Program>(elsewhere.path(), elsewhere.server);
        QVERIFY(other->process.waitForStarted(20000));
        QVERIFY(elsewhere.server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000));
        const QByteArray otherLock = readFile(elsewhere.file(QStringLiteral("options.xml.lock")));
        QVERIFY(otherLock.startsWith(QByteArray::number(other->process.processId()) + '\n'));
        QVERIFY(writeFile(lockFile, otherLock));
    }

    Program program(place.path(), place.server);
    QVERIFY(program.process.waitForStarted(20000));
    const QByteArray refused = LangMsg::getMsg(QStringLiteral("ALREADY_RUNNING_MESSAGE")).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(place.server.requests(QStringLiteral("/getppv.php")) > 0 || program.errors.contains(refused),
                              program.errors.constData(), 60000);
    QVERIFY2(!program.errors.contains(refused), program.errors.constData());
    QVERIFY(readFile(lockFile).startsWith(QByteArray::number(program.process.processId()) + '\n'));
    QVERIFY(program.endsOnSignal());
    QVERIFY(holdsSavedRun(place.path()));
    // The other program keeps its own folder and ends as usual.
    if (other) {
        QVERIFY(!other->ended());
        QVERIFY(other->endsOnSignal());
        QVERIFY(holdsSavedRun(elsewhere.path()));
    }
}

void TestProgramSignals::unreadableLockIsTakenOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty (a power cut after a start)") << "empty";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("a named pipe") << "pipe";
}

void TestProgramSignals::unreadableLockIsTakenOver()
{
    QFETCH(QString, kind);
    Workplace place;
    QVERIFY(place.ready());
    const QString lockFile = place.file(QStringLiteral("options.xml.lock"));
    if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(lockFile, QByteArray()));
    else if (kind == QLatin1String("garbage"))
        QVERIFY(writeFile(lockFile, QByteArray("\x01\x7fno lock here\n\n")));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);

    Program program(place.path(), place.server);
    QVERIFY(program.process.waitForStarted(20000));
    QVERIFY2(place.server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000), program.errors.constData());
    const QByteArray refused = LangMsg::getMsg(QStringLiteral("ALREADY_RUNNING_MESSAGE")).toUtf8();
    QVERIFY2(!program.errors.contains(refused), program.errors.constData());
    QVERIFY(program.endsOnSignal());
    QVERIFY(holdsSavedRun(place.path()));
}

void TestProgramSignals::lockNotTakenIsShown()
{
    // A folder in the lock's place: the program says so, names the file and
    // the reason, and starts all the same.
    Workplace place;
    QVERIFY(place.ready());
    const QString lockFile = place.file(QStringLiteral("options.xml.lock"));
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("options.xml.lock")));
    QVERIFY(writeFile(lockFile + QStringLiteral("/inside"), "user data"));

    Program program(place.path(), place.server);
    QVERIFY(program.process.waitForStarted(20000));
    const QByteArray message = LangMsg::getMsg(QStringLiteral("FOLDER_NOT_LOCKED_MESSAGE")).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(program.errors.contains(message) || program.ended(), program.errors.constData(), 20000);
    QVERIFY2(program.errors.contains(message), program.errors.constData());
    QVERIFY2(program.errors.contains(QFileInfo(lockFile).absoluteFilePath().toUtf8()), program.errors.constData());
    QVERIFY2(program.errors.contains(QByteArray("Reason: ") + std::strerror(EISDIR)), program.errors.constData());
    // Its box waits for the user; an end signal closes it, and the program
    // ends the way Quit ends it once started: the settings are saved.
    QVERIFY(!program.ended());
    QVERIFY(program.endsOnSignal());
    const QByteArray xml = readFile(place.settingsFile);
    QVERIFY2(xml != QByteArray(SETTINGS) && xml.contains("<Serial>KEY-4711</Serial>"), xml.constData());
    QCOMPARE(readFile(lockFile + QStringLiteral("/inside")), QByteArray("user data"));
}

void TestProgramSignals::settingsSavedInFolderNamedInOtherEncoding()
{
    // A folder named "caf" and the byte 0xE9, as disks from older systems
    // have them: no valid text in the locale's encoding. The program is
    // started in it through a link, so its working directory is the folder
    // itself.
    Workplace place;
    QVERIFY(place.ready(false));
    const QByteArray folder = QFile::encodeName(place.path()) + "/caf\xe9";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    auto removeFolder = qScopeGuard([&folder] {
        std::error_code ignored;
        std::filesystem::remove_all(folder.toStdString(), ignored);
    });
    const QString work = place.file(QStringLiteral("work"));
    QCOMPARE(::symlink(folder.constData(), QFile::encodeName(work).constData()), 0);
    const QString settingsFile = work + QStringLiteral("/options.xml");
    QVERIFY(writeFile(settingsFile, SETTINGS));

    Program program(work, place.server);
    QVERIFY(program.process.waitForStarted(20000));
    QVERIFY(place.server.waitForRequests(QStringLiteral("/getppv.php"), 1, 60000));
    // The settings were read there: full mode, so no first-start question.
    QVERIFY(program.endsOnSignal());
    QVERIFY2(!program.errors.contains("Could not write"), program.errors.constData());
    QVERIFY(holdsSavedRun(work));
    QVERIFY(readFile(settingsFile).contains("<StreamId>11</StreamId>"));
}

void TestProgramSignals::everyDamagedSettingsFileIsKept()
{
    // The settings file is damaged before each of two starts: each damaged
    // file is kept under a name of its own, which the program names.
    Workplace place;
    QVERIFY(place.ready(false));
    const QStringList kept = {QStringLiteral("options.xml.bad"), QStringLiteral("options.xml.bad-2")};
    QList<QByteArray> damaged;
    for (int run = 0; run < 2; ++run) {
        damaged.append(QByteArray(SETTINGS).left(200 + run));
        QVERIFY(writeFile(place.settingsFile, damaged.last()));
        Program program(place.path(), place.server);
        QVERIFY(program.process.waitForStarted(20000));
        // Nothing could be read: the first-start question is up. The end
        // signal ends it and the program, which saves its settings.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(place.file(QStringLiteral("options.xml.lock"))), 20000);
        QVERIFY(program.endsOnSignal());
        const QByteArray line = "Kept the unreadable options.xml as " + kept[run].toUtf8() + '\n';
        QVERIFY2(program.errors.contains(line), program.errors.constData());
        QVERIFY(readFile(place.settingsFile).startsWith("<?xml"));
    }
    for (int run = 0; run < 2; ++run)
        QCOMPARE(readFile(place.file(kept[run])), damaged[run]);
    QCOMPARE(filesIn(place.path()), QStringList({QStringLiteral("options.xml"), kept[0], kept[1]}));
}

QTEST_GUILESS_MAIN(TestProgramSignals)
#include "tst_program_signals.moc"
