#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Files the program replaces whole (the settings file, the catalogue
// cache, a program update): the new content goes to a new file beside the
// old one, which is then renamed over it, so that a write that fails or is
// cut short never leaves a broken file in its place.
//
// Paths are the system's bytes (QFile::encodeName of a name of the
// program's), used as they stand: a relative path is taken in the working
// directory by the system itself, so it names the file even where the
// folder's own name is no valid text in the locale's encoding (and a path
// made absolute through the decoded folder name would not).
namespace FileReplace {

// Makes a new file beside path, named path + "." + ten random letters and
// digits (NEW_NAME_LENGTH), and opens it for writing: never an existing
// file or a link put in its place, with the permissions of the file at path
// when that is a file of its own. Returns its descriptor, with its name in
// name; -1 when it could not be made, with the system's reason in reason.
// The name is kept (setNameKeeper) before the file exists, until the file
// is renamed (replace) or removed (removeNew).
int createBeside(const QByteArray &path, QByteArray &name, QString &reason);

constexpr int NEW_NAME_LENGTH = 10;

// Whether name has the form of a new file made beside target: target, a
// dot and NEW_NAME_LENGTH lower-case letters and digits.
bool isNewFileName(const QByteArray &name, const QByteArray &target);

// The names of the new files that exist (made and not yet renamed or
// removed), given to keeper each time they change, before a file is made
// and after one goes, from whichever thread made the change (one call at a
// time). The program's lock of its folder keeps them, so that the next
// start removes what a run that was killed left. An empty keeper stops it.
using NameKeeper = std::function<void(const QList<QByteArray> &names)>;
void setNameKeeper(NameKeeper keeper);

// Removes a new file made by createBeside and not renamed, and forgets it.
void removeNew(const QByteArray &name);

// Writes all of data to fd, without a buffer, so that a write that fails (a
// full disk, a file size limit) is noticed here. Returns the system's
// reason when it failed, null when all was written.
QString writeAll(int fd, const char *data, qint64 size);

// Syncs the file at fd to the disk (where the file system cannot sync, it
// is kept all the same) and closes fd. Returns the system's reason when
// closing failed, null otherwise.
QString finish(int fd);

// Writes data to a new file beside path (createBeside, writeAll, finish).
// Returns the system's reason when it could not be written, null when it
// was; name gets the new file's name as soon as the file exists (remove it
// when it is not renamed over path).
QString writeBeside(const QByteArray &path, const QByteArray &data, QByteArray &name);

// Renames the file written beside over path (which forgets its name).
// Returns the system's reason when it could not, null when done.
QString replace(const QByteArray &written, const QByteArray &path);

} // namespace FileReplace
