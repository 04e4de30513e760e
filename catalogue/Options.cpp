/*
 * Implements the Options settings over one process-wide OptionsState::State guarded by stateMutex;
 * each getter and setter locks it for its field. Of the setters here, only setSerial and setMode
 * save to the file at once, through saveNow. The write-failure callback sits behind its own mutex
 * and is called with no lock held. Password hashing runs outside stateMutex, so the password steps
 * lock, read, unlock, hash and then lock again.
 */
#include "catalogue/Options.h"

#include "catalogue/OptionsState.h"
#include "catalogue/OptionsXml.h"
#include "catalogue/PasswordHash.h"
#include "catalogue/StreamsManager.h"

#include <QtGlobal>

#include <mutex>
#include <utility>

using OptionsState::State;
using OptionsState::state;
using OptionsState::stateMutex;
using OptionsXml::trimLow;

std::mutex &OptionsState::stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

OptionsState::State &OptionsState::state()
{
    // Function-local statics give the state and its mutexes thread-safe construction on first use.
    static State s;
    return s;
}

// Serialises the writers of the file (the state lock is not held while the
// file is written).
std::mutex &OptionsState::fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const Options::WriteFailure &)> &writeFailureHandler()
{
    static std::function<void(const Options::WriteFailure &)> handler;
    return handler;
}

// Saves the settings at once; a failure goes to the handler.
void saveNow()
{
    // A true result from writeToDisk leaves nothing to report. Otherwise the handler is copied
    // under its mutex and called without it, so the handler may call setWriteFailureHandler
    // without deadlock.
    if (Options::writeToDisk())
        return;
    std::function<void(const Options::WriteFailure &)> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = writeFailureHandler();
    }
    if (handler)
        handler(Options::lastWriteFailure());
}

// The password that limited mode locks adult content with.
const QString LIMITED_MODE_PASSWORD = QStringLiteral("qelmorvintashk");

void applyLimitedPassword()
{
    {
        std::lock_guard lock(stateMutex());
        const State &s = state();
        // Skips rehashing when the stored password already is the limited-mode hash. A null
        // limitedModeHash means none was made for this state yet.
        if (!s.limitedModeHash.isNull() && s.passwd == s.limitedModeHash)
            return;
    }
    // Both fields get the same hash, which is how the check above recognises a password set here.
    const QString hash = PasswordHash::storedFormOf(LIMITED_MODE_PASSWORD);
    std::lock_guard lock(stateMutex());
    state().passwd = hash;
    state().limitedModeHash = hash;
}

} // namespace

// ---- Reading ----------------------------------------------------------------------

void Options::readFromDisk(StreamsManager *manager, PPVView *ppvView, bool withFavorites, bool fromFile)
{
    Q_UNUSED(ppvView);
    if (fromFile) {
        OptionsState::readFile();
        return;
    }
    StreamsManager *remembered = nullptr;
    bool limited = false;
    {
        std::lock_guard lock(stateMutex());
        State &s = state();
        // Only the first non-null manager is remembered; later calls use it, not the one passed,
        // until forgetManager clears it.
        if (!s.manager)
            s.manager = manager;
        remembered = s.manager;
        // Limited means the mode was set and is false; an unset mode is not limited.
        limited = s.mode.has_value() && !*s.mode;
    }
    if (limited) {
        applyLimitedPassword();
        if (remembered)
            remembered->setAdultVisible(false);
    }
    if (withFavorites)
        OptionsState::bindStored(remembered);
}

void Options::forgetManager(const StreamsManager *manager)
{
    std::lock_guard lock(stateMutex());
    State &s = state();
    // Null, or a manager other than the remembered one, leaves it in place.
    if (manager && s.manager == manager)
        s.manager = nullptr;
}

Options::WriteFailure Options::lastWriteFailure()
{
    std::lock_guard lock(stateMutex());
    return state().lastWriteFailure;
}

void Options::setWriteFailureHandler(std::function<void(const WriteFailure &)> handler)
{
    std::lock_guard lock(handlerMutex());
    writeFailureHandler() = std::move(handler);
}

// ---- Settings -------------------------------------------------------------------

QString Options::getSerial()
{
    std::lock_guard lock(stateMutex());
    const QString &serial = state().serial;
    if (serial.isNull())
        return QStringLiteral("");
    return serial;
}

void Options::setSerial(const QString &key)
{
    {
        std::lock_guard lock(stateMutex());
        state().serial = key;
    }
    saveNow();
}

bool Options::getUpdateEnabled()
{
    std::lock_guard lock(stateMutex());
    return state().updateEnabled;
}

void Options::setUpdateEnabled(bool enabled)
{
    std::lock_guard lock(stateMutex());
    state().updateEnabled = enabled;
}

std::optional<bool> Options::getMode()
{
    std::lock_guard lock(stateMutex());
    return state().mode;
}

void Options::setMode(bool full)
{
    // Full mode first stores the hashed form of an empty entry as the password. setPasswd takes
    // the lock itself, so the mode is set under a separate lock.
    if (full)
        setPasswd(QString());
    {
        std::lock_guard lock(stateMutex());
        state().mode = full;
    }
    saveNow();
}

std::optional<bool> Options::getModeNotPersistent()
{
    std::lock_guard lock(stateMutex());
    return state().notPersistentMode;
}

void Options::setModeNotPersistent(bool full)
{
    std::lock_guard lock(stateMutex());
    state().notPersistentMode = full;
}

bool Options::getUserWizardEnabled()
{
    std::lock_guard lock(stateMutex());
    return state().userWizardEnabled;
}

void Options::setUserWizardEnabled(bool enabled)
{
    std::lock_guard lock(stateMutex());
    state().userWizardEnabled = enabled;
}

int Options::getCacheRevision()
{
    std::lock_guard lock(stateMutex());
    return state().cacheRevision;
}

void Options::setCacheRevision(int revision)
{
    std::lock_guard lock(stateMutex());
    state().cacheRevision = revision;
}

void Options::setPasswd(const QString &password)
{
    // Hashing is slow: done without the lock.
    const QString stored = PasswordHash::storedFormOf(trimLow(password));
    std::lock_guard lock(stateMutex());
    state().passwd = stored;
}

bool Options::evalPasswd(const QString &entry)
{
    QString stored;
    {
        std::lock_guard lock(stateMutex());
        State &s = state();
        if (s.passwd.isEmpty())
            return true;
        stored = trimLow(s.passwd);
        // The stored text is normalised with trimLow and written back, so the comparison and the
        // upgrade check below start from the same value.
        s.passwd = stored;
    }
    const QString trimmed = trimLow(entry);
    const PasswordHash::Verdict verdict = PasswordHash::verify(stored, trimmed);
    if (verdict != PasswordHash::Verdict::RightOldForm)
        return verdict == PasswordHash::Verdict::Right;
    // A password from an older file: keep it in the new form from now on.
    const QString upgraded = PasswordHash::storedFormOf(trimmed);
    std::lock_guard lock(stateMutex());
    State &s = state();
    // The password is upgraded only if no other thread changed it while the lock was released for
    // hashing; the entry was right either way.
    if (s.passwd == stored)
        s.passwd = upgraded;
    return true;
}

QString Options::getLanguage()
{
    std::lock_guard lock(stateMutex());
    const QString &language = state().language;
    if (language.isNull())
        return QStringLiteral("");
    return language;
}

void Options::setLanguage(const QString &code)
{
    std::lock_guard lock(stateMutex());
    state().language = code;
}

int Options::getLastStreamId()
{
    std::lock_guard lock(stateMutex());
    return state().lastStreamId;
}

void Options::setLastStreamId(int id)
{
    std::lock_guard lock(stateMutex());
    state().lastStreamId = id;
}

QString Options::getVersion()
{
    return QString::number(MAJOR_VERSION) + u'.' + QString::number(MINOR_VERSION) + u'.'
           + QString::number(REVISION);
}

void Options::resetToDefaults()
{
    std::lock_guard lock(stateMutex());
    // Every field returns to its default, including the remembered manager and the last write
    // failure.
    state() = State();
}
