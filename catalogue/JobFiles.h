#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The files that background jobs write in the working directory (the
// catalogue cache, a program update). A job writes a NewFile under a
// temporary name and renames it over its target once complete. Making,
// renaming and removing such a file are done under one lock, and only while
// the program is not ending.
//
// When the program ends, close() refuses every later one and removes the
// temporary files that jobs have made and not yet renamed or removed: from
// then on no job touches a file, whatever it is still doing, and none of
// their temporary files is left in the folder. A job may go on writing into
// a file that close() removed; nothing of it reaches the folder.
namespace JobFiles {

// The program is ending: waits for a file being made, renamed or removed,
// then refuses every later one and removes the temporary files of the jobs.
// Safe to call more than once, from any thread.
void close();
// Whether close() was called (and not undone by reopen()).
bool isClosed();
// The jobs may write again: for a new window run in the same process (the
// tests), once the jobs of the one before have ended.
void reopen();

// A new file beside target, named target + "." + random letters, that
// replaces target when committed (see FileReplace, whose steps it takes;
// target is the system's bytes, a relative path taken in the working
// directory). Neither copyable nor movable; one thread uses it at a time.
class NewFile
{
public:
    explicit NewFile(const QByteArray &target);
    // A file not committed goes.
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Makes the file (never an existing file, nor through a link put in its
    // place) with the permissions of target when that is a file of its own.
    // False when it cannot be made (errorString() says why) or the program
    // is ending (errorString() is null).
    bool create();
    // Writes all of data, past any buffer, so that a write that fails (a full
    // disk, a file size limit) is noticed here: false, with the system's
    // reason.
    bool write(const char *data, qint64 size);
    // Syncs the file to the disk (where the file system cannot sync, it is
    // kept all the same) and closes it.
    void finish();
    // Renames the file over target (finishing it first), and runs alongWith
    // right after, before the program can end: what has to change together
    // with the file. False when that fails (errorString() says why) or the
    // program is ending (errorString() is null); the file goes then.
    bool commit(const std::function<void()> &alongWith = {});
    // Removes the file now.
    void discard();

    // The file's name once made; empty before, and after commit or discard.
    QByteArray fileName() const { return m_name; }
    QString errorString() const { return m_error; }

private:
    QByteArray m_target;
    QByteArray m_name;
    QString m_error;
    int m_fd = -1;
};

} // namespace JobFiles
