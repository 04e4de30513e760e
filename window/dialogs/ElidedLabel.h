#pragma once

#include <QLabel>
#include <QString>

// A one-line label for a text that may be wider than the room it gets, such
// as the status line's. The text is shown as plain text on one line: when
// it does not fit, its start is shown with an ellipsis at the end, and
// resting the mouse on the label shows the whole text in a tooltip. A text
// of several lines shows its first line and the ellipsis. The label asks
// its layout for the width of the whole line and can be made as narrow as
// the ellipsis.
//
// The text is set with setText (or setShownText) as for any label. What the
// label lays out, draws and puts in the tooltip is never more than the part
// shownText keeps of it, so a text from outside cannot hold up the window
// whatever its length.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as the label draws it at its present width: the whole text,
    // or the start of its first line followed by an ellipsis.
    QString visibleText() const;
    // Whether the label shows less than its whole text.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The part of the label the text is drawn in, as QLabel places it:
    // inside the frame and the margin, indented from the side the text is
    // aligned to.
    QRect textRect() const;
    // The line the label shows when it has room: the first line of the
    // text, with an ellipsis when more lines follow.
    QString wholeLine() const;
};
