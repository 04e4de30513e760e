/*
 * ModalDialog fixes its window flags and modality when it is built. keyPressEvent takes over
 * Escape and Return from QDialog. Helpers make buttons that never become default, even grids and
 * least widths. The free functions place dialogs, show plain message boxes and open the help
 * pages.
 */
#include "window/dialogs/ModalDialog.h"

#include "catalogue/Options.h"
#include "window/dialogs/DialogFrame.h"
#include "window/dialogs/PlainText.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>

QRect dialogBounds(const QRect &displayBounds, const QRect &primaryBounds, int monitorCount, int a, int b,
                   int width, int height)
{
    return QRect(dialogPosition(displayBounds, primaryBounds, monitorCount, a, b), QSize(width, height));
}

ModalDialog::ModalDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
}

void ModalDialog::setDefaultButton(QPushButton *button)
{
    m_defaultButton = button;
}

void ModalDialog::placeDialog(int a, int b, int width, int height)
{
    // The top-left corner is that of the frame, the size that of the dialog.
    move(dialogPosition(a, b));
    resize(width, height);
}

QPushButton *ModalDialog::makeButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // With autoDefault and default off, no button claims Return through QDialog's own rule, so
    // keyPressEvent alone decides which button Return presses.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QGridLayout *ModalDialog::makeEvenGrid(int columns)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

void ModalDialog::setLeastWidth(QWidget *widget, int width)
{
    // Example: a least width of 75 with a text needing 90 pixels gives a minimum of 90.
    widget->setMinimumWidth(std::max(width, widget->minimumSizeHint().width()));
}

void ModalDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
        return;
    }
    // The keypad modifier is masked out so the keypad's Enter counts as Return; Shift+Return and
    // other combinations fall through to ignore.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        QPushButton *target = focused ? focused : m_defaultButton;
        // A hidden or disabled target is not pressed, but the key is still consumed.
        if (target && target->isVisible() && target->isEnabled())
            target->click();
        return;
    }
    // QDialog::keyPressEvent is not called, so its own Escape and Return handling never runs;
    // other keys go on to the parent.
    event->ignore();
}

void showMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    const auto box = plainMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // exec blocks until the box closes; the unique_ptr deletes it when the function returns.
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
}

void openHelpPage()
{
    const QString address = Options::getManualUrl();
    if (!QDesktopServices::openUrl(QUrl(address)))
        std::fprintf(stderr, "Could not open the help page %s\n", qPrintable(address));
}
