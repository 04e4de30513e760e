// The disk of StalledDisk.cpp for a run of the built program: its syncs of
// the catalogue cache's temporary file hang for good, so the job that
// writes the cache never returns and the load that waits for it does not
// stop when asked to. The tests that include this are built with
// QV_STALLED_DISK, the path of the library.
#pragma once

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace closetest {

class StalledDisk
{
public:
    bool isValid() const { return m_dir.isValid(); }
    // Preloads the library into a program started with env. A program built
    // with AddressSanitizer checks that its runtime comes first among the
    // libraries, which a preloaded library does not let it: that check goes.
    void apply(QProcessEnvironment &env) const
    {
        const QString library = QStringLiteral(QV_STALLED_DISK);
        const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
        env.insert(QStringLiteral("LD_PRELOAD"), preload.isEmpty() ? library : library + u':' + preload);
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("QV_STALLED_DISK_NOTICE"), notice());
    }
    // Whether a sync of the cache's temporary file hangs by now.
    bool hangs() const { return QFileInfo::exists(notice()); }

private:
    QString notice() const { return m_dir.filePath(QStringLiteral("stalled")); }

    // Holds the notice the library writes, outside the program's folder.
    QTemporaryDir m_dir;
};

} // namespace closetest
