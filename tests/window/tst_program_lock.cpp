// The lock of the working directory ("options.xml.lock"): only a lock that a
// running program holds (its lock of the system) keeps a start out. Any
// other is taken over, whatever it names: an owner that cannot be read
// (empty, garbage, too large, not a regular file), a program that ended, a
// program on another machine, or a program that runs in another folder.
// One held by a running program, even in the moment between its creation
// and its first write, is not. A lock that
// cannot be taken for any other reason lets the start go on with a message
// that names the file and the system's reason.
//
// A lock that blocks or reads without end would hang or fill the machine, so
// each take-over runs in a child process with a memory limit and an alarm.
#include "tests/ChildLimits.h"
#include "tests/window/GuiTestSupport.h"

#include "catalogue/LangMsg.h"
#include "window/Application.h"
#include "window/FolderLock.h"
#include "window/Program.h"
#include "window/SettingsMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString msg(const char *key)
{
    return LangMsg::getMsg(QString::fromLatin1(key));
}

const QString LOCK = QString::fromLatin1(WORKING_DIRECTORY_LOCK);

// What stands at the lock's name before the start.
enum class Found {
    Nothing,
    Empty,
    BlankLines,
    Garbage,
    Binary,
    Huge,
    Pipe,
    LinkToPipe,
    LinkToZeroDevice,
    DanglingLink,
    KilledProgram,
    OtherMachine,
    RunningProgramNotHeld,
    ThisProgram,
    HeldByFolderLock,
    EmptyHeldLocked,
};

QByteArray binaryBytes()
{
    QByteArray b;
    for (int i = 0; i < 512; ++i)
        b.append(char((i * 7919 + 13) & 0xff));
    return b;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The lock file a program with this process id would have left.
QByteArray lockOf(qint64 pid)
{
    return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
           + QSysInfo::bootUniqueId() + '\n';
}

// A process id that no process has: that of a child that has ended.
qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The kind of the file itself (a link is not followed).
mode_t fileType(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Runs lockWorkingDirectory in a child process that may take at most 512 MB
// more memory and 60 s; gives its result, or -1 when it did not end by
// itself with one.
int lockInChild()
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        childlimits::limit(60, 512);
        FolderLock lock(LOCK);
        const WorkingDirectoryLock result = lockWorkingDirectory(lock);
        // The lock stays behind (no destructor runs), for the checks.
        ::_exit(int(result));
    }
    // The child ends within its alarm, so its end is simply waited for.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock's first line: the process id of its owner.
qint64 ownerOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readLine(32).trimmed().toLongLong();
}

// Acts as an ordinary user while it lives, when this process is the
// super-user (who writes anywhere).
class OrdinaryUser
{
public:
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;
    OrdinaryUser() { m_acting = ::geteuid() == 0 && ::seteuid(65534) == 0; }
    ~OrdinaryUser()
    {
        if (m_acting)
            (void)::seteuid(0);
    }

private:
    bool m_acting = false;
};

} // namespace

Q_DECLARE_METATYPE(Found)

class TestProgramLock : public QObject
{
    Q_OBJECT

    QString m_previous;
    QTemporaryDir *m_dir = nullptr;

private slots:
    void init()
    {
        m_previous = QDir::currentPath();
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup()
    {
        QDir::setCurrent(m_previous);
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
        delete m_dir;
        m_dir = nullptr;
    }

    void lockWithoutRunningOwnerIsTakenOver_data();
    void lockWithoutRunningOwnerIsTakenOver();
    void lockOfRunningProgramRefusesTheStart_data();
    void lockOfRunningProgramRefusesTheStart();
    void lockNotTakenIsShown_data();
    void lockNotTakenIsShown();
    void leftoversOfKilledRunGo_data();
    void leftoversOfKilledRunGo();
};

void TestProgramLock::lockWithoutRunningOwnerIsTakenOver_data()
{
    QTest::addColumn<Found>("found");
    QTest::newRow("no lock") << Found::Nothing;
    QTest::newRow("empty (a power cut after the start)") << Found::Empty;
    QTest::newRow("blank lines") << Found::BlankLines;
    QTest::newRow("garbage text") << Found::Garbage;
    QTest::newRow("binary") << Found::Binary;
    QTest::newRow("huge, one line") << Found::Huge;
    QTest::newRow("named pipe") << Found::Pipe;
    QTest::newRow("link to a named pipe") << Found::LinkToPipe;
    QTest::newRow("link to a zero device") << Found::LinkToZeroDevice;
    QTest::newRow("link to nothing") << Found::DanglingLink;
    QTest::newRow("a killed program's lock") << Found::KilledProgram;
    QTest::newRow("a lock naming another machine") << Found::OtherMachine;
    // The process id of a program that runs, with its name: a program of
    // this name that runs in another folder, or one whose number came back.
    QTest::newRow("a lock naming a running program, not held") << Found::RunningProgramNotHeld;
}

void TestProgramLock::lockWithoutRunningOwnerIsTakenOver()
{
    QFETCH(Found, found);
    const QByteArray name = QFile::encodeName(LOCK);
    switch (found) {
    case Found::Nothing:
        break;
    case Found::Empty:
        QVERIFY(writeAll(LOCK, QByteArray()));
        break;
    case Found::BlankLines:
        QVERIFY(writeAll(LOCK, "\n\n\n\n"));
        break;
    case Found::Garbage:
        QVERIFY(writeAll(LOCK, "this is no lock\nat all\n"));
        break;
    case Found::Binary:
        QVERIFY(writeAll(LOCK, binaryBytes()));
        break;
    case Found::Huge: {
        // 2 GB of zero bytes: one line longer than the child may hold.
        QFile f(LOCK);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(2ll * 1024 * 1024 * 1024));
        break;
    }
    case Found::Pipe:
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        break;
    case Found::LinkToPipe:
        QCOMPARE(::mkfifo("target", 0600), 0);
        QCOMPARE(::symlink("target", name.constData()), 0);
        break;
    case Found::LinkToZeroDevice:
        // A zero device of the test's own, so that nothing outside is used.
        if (::mknod("target", S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP(qPrintable(QStringLiteral("No device can be made here: ") + QString::fromLocal8Bit(std::strerror(errno))));
        QCOMPARE(::symlink("target", name.constData()), 0);
        break;
    case Found::DanglingLink:
        QCOMPARE(::symlink("nowhere/at/all", name.constData()), 0);
        break;
    case Found::KilledProgram:
        QVERIFY(writeAll(LOCK, lockOf(endedProcessId())));
        break;
    case Found::OtherMachine:
        QVERIFY(writeAll(LOCK, "999999\nquorvantel\nsome-other-host\n0123456789abcdef0123456789abcdef\n"
                               "01234567-89ab-cdef-0123-456789abcdef\n"));
        break;
    case Found::RunningProgramNotHeld:
        QVERIFY(writeAll(LOCK, lockOf(QCoreApplication::applicationPid())));
        break;
    case Found::ThisProgram:
    case Found::HeldByFolderLock:
    case Found::EmptyHeldLocked:
        QFAIL("not a row of this test");
    }
    const mode_t targetType = fileType(QStringLiteral("target"));

    QCOMPARE(lockInChild(), int(WorkingDirectoryLock::Taken));
    // The lock is now a regular file of the child's; whatever a link led to
    // is as it was.
    QCOMPARE(fileType(LOCK), mode_t(S_IFREG));
    QVERIFY(ownerOf(LOCK) > 0);
    QVERIFY(ownerOf(LOCK) != QCoreApplication::applicationPid());
    QCOMPARE(fileType(QStringLiteral("target")), targetType);
}

void TestProgramLock::lockOfRunningProgramRefusesTheStart_data()
{
    QTest::addColumn<Found>("found");
    // The lock of a program of an earlier version, which QLockFile made.
    QTest::newRow("a running program's lock") << Found::ThisProgram;
    QTest::newRow("a running program's lock, made by FolderLock") << Found::HeldByFolderLock;
    // The moment between the creation of a running program's lock and its
    // first write: the file is empty, and held locked.
    QTest::newRow("empty, held locked by its program") << Found::EmptyHeldLocked;
}

void TestProgramLock::lockOfRunningProgramRefusesTheStart()
{
    QFETCH(Found, found);
    QLockFile running(LOCK);
    FolderLock ours(LOCK);
    int held = -1;
    auto release = qScopeGuard([&] {
        if (held >= 0)
            ::close(held);
    });
    if (found == Found::ThisProgram) {
        QVERIFY(running.tryLock(0));
    } else if (found == Found::HeldByFolderLock) {
        int error = 0;
        QCOMPARE(ours.make(error), FolderLock::Made::Taken);
    } else {
        held = ::open(QFile::encodeName(LOCK).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    const QByteArray before = readFile(LOCK);

    QCOMPARE(lockInChild(), int(WorkingDirectoryLock::HeldByOther));
    QCOMPARE(fileType(LOCK), mode_t(S_IFREG));
    QCOMPARE(readFile(LOCK), before);
}

void TestProgramLock::lockNotTakenIsShown_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("a folder of that name") << "folder" << EISDIR;
    QTest::newRow("a folder the user may not write to") << "read-only folder" << EACCES;
    QTest::newRow("an empty lock the user may not remove") << "empty, not removable" << EACCES;
    QTest::newRow("a killed program's lock the user may not remove") << "killed, not removable" << EACCES;
}

void TestProgramLock::lockNotTakenIsShown()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    if (::geteuid() != 0 && kind != QLatin1String("folder"))
        QSKIP("Needs the super-user, to act as another user");
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(LOCK));
        QVERIFY(writeAll(LOCK + QStringLiteral("/inside"), "user data"));
    } else if (kind == QLatin1String("empty, not removable")) {
        QVERIFY(writeAll(LOCK, QByteArray()));
    } else if (kind == QLatin1String("killed, not removable")) {
        QVERIFY(writeAll(LOCK, lockOf(endedProcessId())));
    }
    // The folder belongs to the super-user; others may read it only.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswers answers;
    answers.then([&](QWidget *w) {
        title = w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            text = box->text();
            format = box->textFormat();
        }
        w->close();
    });
    WorkingDirectoryLock result = WorkingDirectoryLock::Taken;
    {
        std::optional<OrdinaryUser> user;
        if (kind != QLatin1String("folder"))
            user.emplace();
        FolderLock lock(LOCK);
        result = lockWorkingDirectory(lock);
    }
    QCOMPARE(result, WorkingDirectoryLock::Unavailable);
    QCOMPARE(answers.handled(), 1);
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(title, msg("FOLDER_NOT_LOCKED_TITLE"));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(text.startsWith(msg("FOLDER_NOT_LOCKED_MESSAGE")), qPrintable(text));
    QVERIFY2(text.contains(QFileInfo(LOCK).absoluteFilePath()), qPrintable(text));
    QVERIFY2(text.contains(msg("SETTINGS_NOT_SAVED_REASON") + u' ' + QString::fromLocal8Bit(std::strerror(error))),
             qPrintable(text));
    // Nothing there was changed.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (kind == QLatin1String("folder"))
        QCOMPARE(readFile(LOCK + QStringLiteral("/inside")), QByteArray("user data"));
}

void TestProgramLock::leftoversOfKilledRunGo_data()
{
    // What stands in the folder, of which kind (file, link, folder), whether
    // the lock file of the killed run lists it, and whether the start that
    // takes the lock over removes it.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a new settings file") << "options.xml.0123456789"
                                         << "file" << true << true;
    QTest::newRow("a new cache file") << "data.dat.abcdefghij"
                                      << "file" << true << true;
    QTest::newRow("a new update file") << "latest.exe.zzzzzzzzzz"
                                       << "file" << true << true;
    QTest::newRow("a user's file of that form, not listed") << "data.dat.backup2024"
                                                            << "file" << false << false;
    QTest::newRow("a kept copy of the settings") << "options.xml.bad"
                                                 << "file" << true << false;
    QTest::newRow("another file of the user") << "notes.txt.0123456789"
                                              << "file" << true << false;
    QTest::newRow("a link of that form") << "data.dat.0000000001"
                                         << "link" << true << false;
    QTest::newRow("a folder of that form") << "data.dat.0000000002"
                                           << "folder" << true << false;
    QTest::newRow("a file of that form in a folder inside") << "inside/data.dat.0000000003"
                                                            << "file" << true << false;
    QTest::newRow("a file of that form outside the folder") << "../data.dat.0000000004"
                                                            << "file" << true << false;
}

void TestProgramLock::leftoversOfKilledRunGo()
{
    // A run killed while a new file stood beside the settings, the cache or
    // an update left it and its lock file, which lists it. The next start
    // removes such a file once it holds the folder, and nothing else: not a
    // file the lock file does not list, nor one of another form, a link
    // (nor what it leads to), a folder, or a file elsewhere (a lock file is
    // anybody's to write).
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(bool, listed);
    QFETCH(bool, removed);
    const QByteArray bytes = QFile::encodeName(entry);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("target"));
    QVERIFY(writeAll(target, "the user's"));
    if (entry.startsWith(QLatin1String("inside/")))
        QVERIFY(QDir().mkdir(QStringLiteral("inside")));
    if (kind == QLatin1String("file"))
        QVERIFY(writeAll(entry, "partly written"));
    else if (kind == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), bytes.constData()), 0);
    else
        QVERIFY(QDir().mkdir(entry));
    auto removeOutside = qScopeGuard([&bytes] {
        if (bytes.startsWith("../"))
            ::unlink(bytes.constData());
    });
    QByteArray lock = lockOf(endedProcessId());
    lock += "data.dat.9999999999\n"; // gone already
    if (listed)
        lock += bytes + '\n';
    QVERIFY(writeAll(LOCK, lock));
    const mode_t type = fileType(entry);

    QCOMPARE(lockInChild(), int(WorkingDirectoryLock::Taken));
    QCOMPARE(fileType(entry), removed ? mode_t(0) : type);
    QCOMPARE(readFile(target), QByteArray("the user's"));
    if (kind == QLatin1String("file") && !removed)
        QCOMPARE(readFile(entry), QByteArray("partly written"));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestProgramLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_lock.moc"
