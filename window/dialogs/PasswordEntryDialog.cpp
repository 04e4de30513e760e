/*
 * PasswordEntryDialog asks for the password that guards adult content. ok checks the field with
 * Options::evalPasswd, keeps the result in valid and accepts. cancel sets select to 1 and rejects,
 * and the caller reads valid and select after exec. Return in the field runs ok through the event
 * filter.
 */
#include "window/dialogs/PasswordEntryDialog.h"

#include "catalogue/LangMsg.h"
#include "catalogue/Options.h"
#include "window/dialogs/DialogFrame.h"
#include "window/dialogs/PlainText.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

PasswordEntryDialog::PasswordEntryDialog(QWidget *parent) : ModalDialog(parent)
{
    setWindowTitle(LangMsg::getMsg(QStringLiteral("PASSWORD_DIALOG_PASSWORD")));
    placeDialog(OFFSET_X, offsetY(monitorCount()), WIDTH, HEIGHT);

    QGridLayout *grid = makeEvenGrid(3);

    m_label = plainLabel(LangMsg::getMsg(QStringLiteral("PASSWORD_DIALOG_WRITE_IN_PASSWORD")), this);
    // Keeps the prompt no narrower than the field below it.
    setLeastWidth(m_label, 160);
    grid->addWidget(m_label, 0, 0, 1, 3);

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMinimumWidth(160);
    m_field->installEventFilter(this);
    grid->addWidget(m_field, 1, 0, 1, 3);

    m_ok = makeButton(QStringLiteral("OK"), this);
    m_cancel = makeButton(LangMsg::getMsg(QStringLiteral("CANCEL")), this);
    m_help = makeButton(LangMsg::getMsg(QStringLiteral("PASSWORD_DIALOG_HELP")), this);
    QPushButton *buttons[] = {m_ok, m_cancel, m_help};
    // One button per column of the three-column even grid, in the order OK, Cancel, Help.
    for (int column = 0; column < 3; ++column) {
        setLeastWidth(buttons[column], 95);
        grid->addWidget(buttons[column], 2, column);
    }
    connect(m_ok, &QPushButton::clicked, this, &PasswordEntryDialog::ok);
    connect(m_cancel, &QPushButton::clicked, this, &PasswordEntryDialog::cancel);
    connect(m_help, &QPushButton::clicked, this, [] { openHelpPage(); });

    m_field->setFocus();
    // Packed: the preferred size replaces the initial one, the corner stays.
    adjustSize();
}

bool PasswordEntryDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the password field does what OK does.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only Return is caught here; the keypad's Enter is left to the field and the dialog's own
        // key handling.
        if (key->key() == Qt::Key_Return) {
            ok();
            // Consumed, so the field never sees this Return.
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

void PasswordEntryDialog::ok()
{
    // The dialog is accepted whether or not the password matches: accept only means the user
    // confirmed, and valid holds the outcome.
    valid = Options::evalPasswd(m_field->text());
    select = 0;
    accept();
}

void PasswordEntryDialog::cancel()
{
    select = 1;
    // Escape and the close box reject through ModalDialog without running cancel, so they leave
    // select as it was.
    reject();
}
