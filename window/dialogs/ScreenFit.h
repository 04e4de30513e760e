#pragma once

#include <QMessageBox>
#include <QScrollArea>
#include <QString>
#include <functional>

class QLabel;

// Boxes that show a text from outside fit on the screen they are on.
//
// A text from outside may be up to SHOWN_TEXT_LIMIT characters of line breaks
// or of one line without blanks, and a label lays it out whole: hundreds of
// lines high or a screen wide. Such a label is shown in a TextScroller, which
// is as large as the label while that fits and scrolls the label beyond;
// fitOnScreen gives the scroller the room the screen leaves beside the rest
// of the box. A text that fits is shown exactly as before.

// A scroll area around a label: as large as the label wants to be, at most
// maximumTextHeight high; a taller label scrolls. It takes the label's place
// in its layout and shows no frame of its own.
class TextScroller : public QScrollArea
{
public:
    // Moves label into a new scroller that takes the label's place in the
    // layout of the label's parent.
    explicit TextScroller(QLabel *label);

    QLabel *label() const { return m_label; }

    // The most height the text takes; beyond it the text scrolls.
    void setMaximumTextHeight(int height);
    int maximumTextHeight() const { return m_maximumHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    // A change of the label (its text, its wrapping) changes the scroller's
    // size too.
    bool viewportEvent(QEvent *event) override;

private:
    // The label's height at this width of the scroller.
    int labelHeightForWidth(int width) const;
    int verticalBarWidth() const;

    QLabel *m_label;
    int m_maximumHeight = QWIDGETSIZE_MAX;
};

// Fits window on its screen. label shows a text from outside in window;
// size(maximumWidth) makes the window take its size from its contents, no
// wider than maximumWidth (it is called again after each change below). A
// window that fits the screen's available area (its frame included) is left
// as size made it. Otherwise label is moved into a TextScroller, made once
// and kept in text, which gets the height the rest of the window leaves of
// the area. Returns whether the text is in a scroller.
bool fitOnScreen(QWidget *window, QLabel *label, TextScroller *&text,
                 const std::function<void(int maximumWidth)> &size);

// Moves the window, when its frame would pass an edge of the available area
// of its screen, just so far that it lies inside (its top-left corner first,
// when the window is larger than the area). A window that lies inside stays.
void keepOnScreen(QWidget *window);

// A message box that fits on its screen: a text too large for the screen is
// shown in a TextScroller and the box is sized around it. It adds no Qt
// meta-object of its own, so it is a QMessageBox to everyone.
class ScreenFittedMessageBox : public QMessageBox
{
public:
    ScreenFittedMessageBox(Icon icon, const QString &title, StandardButtons buttons, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Fits the box on its screen, once the message box has sized itself;
    // true when the box was moved or resized.
    bool fit();

    TextScroller *m_scroller = nullptr;
    int m_naturalWidth = 0; // the width the message box gave itself
    bool m_fitting = false;
};
