#include "catalogue/Options.h"

#include "catalogue/FileReplace.h"
#include "catalogue/OptionsState.h"
#include "catalogue/OptionsXml.h"
#include "catalogue/XmlEncoding.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <pugixml.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using OptionsState::fileMutex;
using OptionsState::State;
using OptionsState::state;
using OptionsState::stateMutex;
using OptionsXml::appendText;
using OptionsXml::boolText;
using OptionsXml::elementText;
using OptionsXml::parseDecimal;
using OptionsXml::trimLow;

namespace {

const QString FILE_NAME = QStringLiteral("options.xml");
// Where a settings file that could not be read is kept when the program
// writes a new one, so the user's data in it is not lost: the first free one
// of "options.xml.bad", "options.xml.bad-2" ... "options.xml.bad-100". A
// kept copy is never replaced or removed; once all those names are taken,
// the unreadable file stays where it is and the save fails until the user
// makes room.
const QString UNREADABLE_FILE_NAME = QStringLiteral("options.xml.bad");
constexpr int MAX_KEPT_COPIES = 100;

QString keptCopyName(int number)
{
    return number == 1 ? UNREADABLE_FILE_NAME : UNREADABLE_FILE_NAME + QStringLiteral("-%1").arg(number);
}
// Larger files are not settings files of this program.
constexpr qint64 MAX_FILE_SIZE = 64ll * 1024 * 1024;

struct StringWriter : pugi::xml_writer
{
    QByteArray bytes;
    void write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    }
};

QByteArray documentBytes(const State &s)
{
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");

    pugi::xml_node root = doc.append_child("Settings");
    pugi::xml_node options = root.append_child("Options");
    appendText(options, "Serial", s.serial);
    appendText(options, "UpdateEnabled", boolText(s.updateEnabled));
    appendText(options, "Mode", s.mode ? boolText(*s.mode) : QString());
    appendText(options, "UserWizardEnabled", boolText(s.userWizardEnabled));
    appendText(options, "CacheRevision", QString::number(s.cacheRevision));
    appendText(options, "Password", s.passwd);
    appendText(options, "Language", s.language);
    appendText(options, "LastStreamId", QString::number(s.lastStreamId));

    pugi::xml_node favorites = root.append_child("Favorites");
    s.favorites.appendTo(favorites);

    StringWriter writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // The declaration on a line of its own, and a line end after the root.
    const qsizetype close = writer.bytes.indexOf("?>");
    if (close >= 0)
        writer.bytes.insert(close + 2, '\n');
    writer.bytes.append('\n');
    return writer.bytes;
}

void readOptionsLocked(State &s, pugi::xml_node options)
{
    if (pugi::xml_node serial = options.child("Serial"))
        s.serial = trimLow(elementText(serial));
    if (pugi::xml_node mode = options.child("Mode")) {
        // An empty "Mode" is what is written while no mode has been chosen.
        const QString text = trimLow(elementText(mode));
        if (text.isEmpty())
            s.mode.reset();
        else
            s.mode = (text == QLatin1String("true"));
    }
    if (pugi::xml_node update = options.child("UpdateEnabled"))
        s.updateEnabled = trimLow(elementText(update)) == QLatin1String("true");
    if (pugi::xml_node wizard = options.child("UserWizardEnabled"))
        s.userWizardEnabled = trimLow(elementText(wizard)) == QLatin1String("true");
    if (const std::optional<int> last = parseDecimal(elementText(options.child("LastStreamId"))))
        s.lastStreamId = *last;
    if (const std::optional<int> revision = parseDecimal(elementText(options.child("CacheRevision"))))
        s.cacheRevision = *revision;
    if (pugi::xml_node password = options.child("Password"))
        s.passwd = trimLow(elementText(password));
    // The language is taken as it stands, blanks included.
    s.language = elementText(options.child("Language"));
}

// A settings file that exists but cannot be used: say so, and keep it aside
// when the next save replaces it (an empty file holds nothing to keep).
void unreadable(const QString &reason, bool keep)
{
    qWarning("Could not read %s: %s", qPrintable(FILE_NAME), qPrintable(reason));
    std::lock_guard lock(stateMutex());
    state().keepAside = keep;
}

// Whether the settings file's place holds something other than a regular
// file (after following links): a named pipe would block an open, a device
// would give endless data or take the written bytes. A dangling link is
// nothing yet.
bool notRegularFile()
{
    const QFileInfo info(FILE_NAME);
    return info.exists() && !info.isFile();
}

// The file that path leads to when it is a link (or a chain of links), as
// the system's bytes: the target of a relative link is taken beside the
// link. A chain that does not end leads to path itself.
QByteArray linkedFile(const QByteArray &path)
{
    QByteArray current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st
        {
        };
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t size = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (size <= 0 || size >= target.size())
            return current;
        target.truncate(size);
        const qsizetype slash = current.lastIndexOf('/');
        if (!target.startsWith('/') && slash >= 0)
            target.prepend(current.left(slash + 1));
        current = target;
    }
    return path;
}

} // namespace

void OptionsState::readFile()
{
    if (!QFileInfo(FILE_NAME).exists())
        return;
    if (notRegularFile())
        return unreadable(QStringLiteral("it is not a regular file"), true);
    // Opened without waiting, and checked again once open: a named pipe put
    // in its place after the check neither blocks nor is read.
    const int fd = ::open(QFile::encodeName(FILE_NAME).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)), true);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadable(file.errorString(), true);
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return unreadable(QStringLiteral("it is not a regular file"), true);
    if (file.size() > MAX_FILE_SIZE)
        return unreadable(QStringLiteral("the file is larger than %1 bytes").arg(MAX_FILE_SIZE), true);
    // Bounded even when the file grows while it is read.
    const QByteArray bytes = file.read(MAX_FILE_SIZE + 1);
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString(), true);
    file.close();
    if (bytes.size() > MAX_FILE_SIZE)
        return unreadable(QStringLiteral("the file is larger than %1 bytes").arg(MAX_FILE_SIZE), true);
    if (bytes.isEmpty())
        return unreadable(QStringLiteral("the file is empty"), false);

    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default,
                         pugi::encoding_auto);
    if (!parsed)
        return unreadable(QStringLiteral("%1 at byte %2").arg(QString::fromLatin1(parsed.description())).arg(parsed.offset),
                          true);
    if (!isValidText(bytes, parsed.encoding))
        return unreadable(parsed.encoding == pugi::encoding_utf8
                              ? QStringLiteral("the file is not valid UTF-8 text")
                              : QStringLiteral("the file is not valid text in its encoding"),
                          true);
    const pugi::xml_node root = doc->document_element();
    if (!root)
        return unreadable(QStringLiteral("no root element"), true);

    Favorites stored = Favorites::fromSection(doc, root.child("Favorites"));

    std::lock_guard lock(stateMutex());
    State &s = state();
    if (const pugi::xml_node options = root.child("Options"))
        readOptionsLocked(s, options);

    // The file's favourites come first, then those added in this run before
    // the file was read (without the ones the file already holds).
    s.favorites.takeFromFile(std::move(stored));
    s.fileRead = true;
    s.keepAside = false;
}

namespace {

// Remembers why a save failed and where the earlier file stays (in its
// place, or as the copy keptAs), says so on standard error, and gives false.
bool failed(const QString &reason, const QString &keptAs)
{
    qWarning("Could not write %s: %s", qPrintable(FILE_NAME), qPrintable(reason));
    Options::WriteFailure failure;
    failure.reason = reason;
    const QFileInfo earlier(FILE_NAME);
    if (earlier.exists() || earlier.isSymLink())
        failure.keptFile = earlier.absoluteFilePath();
    else if (!keptAs.isEmpty())
        failure.keptFile = QFileInfo(keptAs).absoluteFilePath();
    std::lock_guard lock(stateMutex());
    state().lastWriteFailure = failure;
    return false;
}

// Renames the settings file to the first free name of a kept copy, never
// over anything that has that name. Gives the copy's name, or a null text
// and the reason.
QString keepAsCopy(QString &reason)
{
    const QByteArray from = QFile::encodeName(FILE_NAME);
    for (int number = 1; number <= MAX_KEPT_COPIES; ++number) {
        const QString name = keptCopyName(number);
        const QByteArray to = QFile::encodeName(name);
        int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot refuse to replace: the name is
            // checked first.
            struct stat existing
            {
            };
            if (::lstat(to.constData(), &existing) == 0)
                continue;
            rc = std::rename(from.constData(), to.constData());
        }
        if (rc == 0)
            return name;
        if (errno != EEXIST) {
            reason = QStringLiteral("cannot keep the unreadable file as %1 (%2)")
                         .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }
    }
    reason = QStringLiteral("cannot keep the unreadable file: %1 to %2 are all taken")
                 .arg(keptCopyName(1), keptCopyName(MAX_KEPT_COPIES));
    return QString();
}

} // namespace

bool Options::writeToDisk()
{
    QByteArray bytes;
    {
        std::lock_guard lock(stateMutex());
        bytes = documentBytes(state());
    }
    std::lock_guard fileLock(fileMutex());
    bool keepAside = false;
    {
        std::lock_guard lock(stateMutex());
        keepAside = state().keepAside;
    }
    // A named pipe or a device in the file's place (or a link to one) is
    // moved aside too: the save must neither block on it nor write into it,
    // and a link is not followed to write beside its target.
    QString keptAs;
    if ((keepAside && QFileInfo(FILE_NAME).exists()) || notRegularFile()) {
        // The unreadable file still holds the user's data: keep it under a
        // name of its own rather than replace it. The rename moves the link
        // or the pipe itself and opens nothing.
        QString reason;
        keptAs = keepAsCopy(reason);
        if (keptAs.isNull())
            return failed(reason, QString());
        qWarning("Kept the unreadable %s as %s", qPrintable(FILE_NAME), qPrintable(keptAs));
        std::lock_guard lock(stateMutex());
        state().keepAside = false;
    }
    // Written beside the file a link in its place leads to, and renamed
    // over that: the link stays. A file the user made read-only is left
    // alone.
    const QByteArray target = linkedFile(QFile::encodeName(FILE_NAME));
    if (::access(target.constData(), F_OK) == 0 && ::access(target.constData(), W_OK) != 0)
        return failed(QStringLiteral("Existing file %1 is not writable").arg(FILE_NAME), keptAs);
    // A failed write leaves the earlier file in place and no new file
    // beside it.
    QByteArray written;
    QString problem = FileReplace::writeBeside(target, bytes, written);
    if (problem.isNull())
        problem = FileReplace::replace(written, target);
    if (!problem.isNull()) {
        if (!written.isEmpty())
            FileReplace::removeNew(written);
        return failed(problem, keptAs);
    }
    std::lock_guard stateLock(stateMutex());
    state().lastWriteFailure = WriteFailure();
    return true;
}
