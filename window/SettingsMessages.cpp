/*
 * Builds the texts of the settings, cache and folder-lock messages from language messages looked
 * up by key, and shows them in warning boxes. Failures during the run show in a modal box over the
 * given parent. Messages while the program ends go through showEndingMessage: the text always goes
 * to standard error first, and a parentless box follows only when the Application instance exists
 * and no end signal has come yet. That box is rejected by a timer or by Application::endRequested,
 * whichever comes first.
 */
#include "window/SettingsMessages.h"

#include "catalogue/LangMsg.h"
#include "window/Application.h"
#include "window/dialogs/PlainText.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Looks up the language message for an ASCII key; the key is read as Latin-1.
QString msg(const char *key)
{
    return LangMsg::getMsg(QString::fromLatin1(key));
}

} // namespace

QString saveFailureText(const Options::WriteFailure &failure)
{
    // Layout: the message, a blank line, then the reason label, a space and the reason itself; for
    // example a reason "disk full" ends the text with the label followed by " disk full".
    QString text = msg("SETTINGS_NOT_SAVED_MESSAGE") + QLatin1String("\n\n") + msg("SETTINGS_NOT_SAVED_REASON")
                   + u' ' + failure.reason;
    // An empty keptFile leaves out the whole paragraph about the kept file, so the text ends with
    // the reason.
    if (!failure.keptFile.isEmpty())
        text += QLatin1String("\n\n") + msg("SETTINGS_NOT_SAVED_KEPT") + u'\n' + failure.keptFile;
    return text;
}

void showSaveFailure(const Options::WriteFailure &failure, QWidget *parent)
{
    const auto box = plainMessageBox(QMessageBox::Warning, msg("SETTINGS_NOT_SAVED_TITLE"), saveFailureText(failure),
                                     QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("settingsNotSaved"));
    box->exec();
}

void showCacheFailure(const QString &reason, QWidget *parent)
{
    // The cache text borrows the settings message's reason label, so both read alike.
    const QString text =
        msg("CACHE_NOT_SAVED_MESSAGE") + QLatin1String("\n\n") + msg("SETTINGS_NOT_SAVED_REASON") + u' ' + reason;
    const auto box = plainMessageBox(QMessageBox::Warning, msg("CACHE_NOT_SAVED_TITLE"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("cacheNotSaved"));
    box->exec();
}

void showEndingMessage(const QString &title, const QString &text, int timeoutMs)
{
    // Printed before any check, so standard error gets the text even when no box is shown; the
    // flush puts it out before exec blocks.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    auto *application = qobject_cast<Application *>(QCoreApplication::instance());
    // Without an Application (another QCoreApplication or none) or once an end signal was seen,
    // standard error is the only place the message goes.
    if (!application || application->endSignalled())
        return;
    const auto box = plainMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, nullptr);
    box->setObjectName(QStringLiteral("endingMessage"));
    // The box is the timer's context, so the single shot is dropped if the box goes first; reject
    // ends exec as Cancel would.
    QTimer::singleShot(timeoutMs, box.get(), &QMessageBox::reject);
    // An end request closes the box at once; the connection ends with the box.
    QObject::connect(application, &Application::endRequested, box.get(), &QMessageBox::reject);
    box->exec();
}

void showEndingSaveFailure(const Options::WriteFailure &failure)
{
    showEndingMessage(msg("SETTINGS_NOT_SAVED_TITLE"), saveFailureText(failure));
}

void showAlreadyRunning()
{
    showEndingMessage(msg("ALREADY_RUNNING_TITLE"), msg("ALREADY_RUNNING_MESSAGE"));
}

QString folderNotLockedText(const QString &lockFile, const QString &reason)
{
    // Order: message, the file label and path on its own line, then the reason label and reason,
    // each block split by a blank line.
    return msg("FOLDER_NOT_LOCKED_MESSAGE") + QLatin1String("\n\n") + msg("FOLDER_NOT_LOCKED_FILE") + u'\n' + lockFile
           + QLatin1String("\n\n") + msg("SETTINGS_NOT_SAVED_REASON") + u' ' + reason;
}

void showFolderNotLocked(const QString &lockFile, const QString &reason)
{
    showEndingMessage(msg("FOLDER_NOT_LOCKED_TITLE"), folderNotLockedText(lockFile, reason));
}
