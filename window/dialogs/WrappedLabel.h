#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// A label whose plain text wraps at the label's width: between words, and
// inside a word too wide for a line of its own (an address, a path, a long
// run without blanks), so that no part of the text is cut off at the side.
// Its height follows its width (heightForWidth). Line breaks in the text
// (LF, CR, CR LF, U+2028, U+2029) end a line.
//
// As with the window's other labels, only the part of the text that
// shownText keeps is laid out and drawn.
class WrappedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget *parent = nullptr);

    // The lines of the text as the label draws them at this width of the
    // label.
    QStringList linesForWidth(int width) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room around the text in the label (frame, margin).
    QSize around() const;
    // Lays the text out in lines of at most width pixels; their heights
    // together go to height.
    QStringList layOut(int width, int *height) const;

    // The height of the text last laid out, by text, font and width.
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};
