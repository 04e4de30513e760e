#include "window/dialogs/WrappedLabel.h"

#include "window/dialogs/PlainText.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// A label that may wrap this many average characters to a line asks for
// no more width, as Qt's own wrapping labels do.
constexpr int PREFERRED_LINE_CHARACTERS = 80;
// The least width it is given room for, in average characters.
constexpr int LEAST_LINE_CHARACTERS = 10;

// The text with every kind of line break as the one a text layout ends a
// line at.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (QChar &c : text) {
        if (isLineBreak(c))
            c = QChar::LineSeparator;
    }
    return text;
}

} // namespace

WrappedLabel::WrappedLabel(QWidget *parent) : QLabel(parent)
{
    makePlain(this);
    // Qt's own wrapping would only break between words; the flag makes the
    // label's size policy ask for a height for its width.
    setWordWrap(true);
}

QSize WrappedLabel::around() const
{
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return size() - inside.size();
}

QStringList WrappedLabel::layOut(int width, int *height) const
{
    const QString text = withLineSeparators(shownText(this->text()));
    QTextLayout layout(text, font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetrics metrics = fontMetrics();
    // Tabs as a label draws them, so that a line is as wide drawn as laid
    // out.
    option.setTabStopDistance(8 * metrics.horizontalAdvance(u'x'));
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        QString part = text.mid(line.textStart(), line.textLength());
        if (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (height)
        *height = text.isEmpty() ? 0 : int(lines.size()) * metrics.lineSpacing() - metrics.leading();
    return lines;
}

QStringList WrappedLabel::linesForWidth(int width) const
{
    return layOut(width - around().width(), nullptr);
}

bool WrappedLabel::hasHeightForWidth() const
{
    return true;
}

int WrappedLabel::heightForWidth(int width) const
{
    const QSize room = around();
    const int inside = width - room.width();
    if (inside != m_measuredWidth || text() != m_measuredText || font() != m_measuredFont) {
        int height = 0;
        layOut(inside, &height);
        m_measuredText = text();
        m_measuredFont = font();
        m_measuredWidth = inside;
        m_measuredHeight = std::max(height, fontMetrics().height());
    }
    return m_measuredHeight + room.height();
}

QSize WrappedLabel::sizeHint() const
{
    // The longest line unwrapped, up to the width of a usual line of text.
    int natural = 0;
    const QFontMetrics metrics = fontMetrics();
    for (const QString &line : layOut(QWIDGETSIZE_MAX / 2, nullptr))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    const int width = std::min(natural, PREFERRED_LINE_CHARACTERS * metrics.averageCharWidth()) + around().width();
    return QSize(width, heightForWidth(width));
}

QSize WrappedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSize hint = sizeHint();
    const int width = std::min(hint.width(), LEAST_LINE_CHARACTERS * metrics.averageCharWidth() + around().width());
    return QSize(width, metrics.height() + around().height());
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int height = 0;
    const QStringList lines = layOut(inside.width(), &height);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int top = inside.top();
    if (align & Qt::AlignVCenter)
        top += (inside.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        top += inside.height() - height;
    QStyleOption option;
    option.initFrom(this);
    const QFontMetrics metrics = fontMetrics();
    const int flags = int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs;
    for (const QString &line : lines) {
        const QRect lineRect(inside.left(), top, inside.width(), metrics.height());
        style()->drawItemText(&painter, lineRect, flags, option.palette, isEnabled(), line, foregroundRole());
        top += metrics.lineSpacing();
    }
}
