#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>

// The lock file of the working directory as this program holds it. The file
// holds its owner's process id, program name, host name and the machine's
// and the boot's identifiers, one to a line (the layout QLockFile writes,
// so that a program of an earlier version reads it as before), and the
// owner keeps a lock of the system (flock) on it for as long as it holds
// the folder. That lock, not what the file says, tells a running owner: the
// system lets it go when the process ends, however it ends, on this machine
// or another one sharing the folder.
//
// Below the owner's lines the file lists the new files that the program has
// made beside its own files and not yet renamed or removed (FileReplace),
// so that the next start removes exactly those when this run was killed.
class FolderLock
{
public:
    explicit FolderLock(const QString &fileName);
    // Releases the lock.
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    QString fileName() const { return m_fileName; }

    enum class Made {
        // The file was made and is held.
        Taken,
        // Something stands at its name already.
        Exists,
        // It could not be made: the system's reason is in error.
        Failed,
    };
    // Makes the lock file, locked from its first moment on, and holds it.
    Made make(int &error);
    bool isLocked() const;
    // From now on, while the lock is held, the file lists the new files
    // that exist (FileReplace::setNameKeeper).
    void keepNewFileNames();
    // Lists names below the owner's lines in place of those listed before,
    // and syncs the file; nothing once the lock is released.
    void keepNames(const QList<QByteArray> &names);
    // Removes the lock file, then lets its lock of the system go: a start
    // that gets that lock finds the name free or taken by a newer file.
    void unlock();

private:
    QString m_fileName;
    QByteArray m_name;
    QByteArray m_owner;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    bool m_keeping = false;
};
