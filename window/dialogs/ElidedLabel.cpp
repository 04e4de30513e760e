/*
 * ElidedLabel draws its text itself and keeps no state of its own; each result is worked out again
 * from the current text, font and size. textRect places the text as QLabel would. wholeLine cuts
 * the text to shownText's bound and to its first line. visibleText then elides that line to
 * textRect's width. The size hints measure the same line and rect, paintEvent draws visibleText,
 * and event shows the whole text as a tooltip whenever isElided.
 */
#include "window/dialogs/ElidedLabel.h"

#include "window/dialogs/PlainText.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace {

// Used by both wholeLine and minimumSizeHint, so the narrowest label is exactly one of these
// characters wide.
const QChar ELLIPSIS(0x2026);

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // Plain text is set before any text arrives, so the label never builds a rich-text form of it.
    makePlain(this);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QRect ElidedLabel::textRect() const
{
    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int indent = this->indent();
    // QLabel's rule: a framed label without an indent of its own keeps half
    // an "x" between its frame and its text.
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    // Example: a framed label with no indent of its own, an "x" 7 pixels wide and no margin gets
    // an indent of 3, so left-aligned text starts 3 pixels inside the frame.
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            rect.setLeft(rect.left() + indent);
        if (align & Qt::AlignRight)
            rect.setRight(rect.right() - indent);
        if (align & Qt::AlignTop)
            rect.setTop(rect.top() + indent);
        if (align & Qt::AlignBottom)
            rect.setBottom(rect.bottom() - indent);
    }
    return rect;
}

QString ElidedLabel::wholeLine() const
{
    const QString shown = shownText(text());
    // Example: "ab\ncd" gives "ab" followed by the ellipsis.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isLineBreak(shown.at(i)))
            return shown.left(i) + ELLIPSIS;
    }
    return shown;
}

QString ElidedLabel::visibleText() const
{
    const QString line = wholeLine();
    // A label narrower than its frame and margins gives a negative width; clamping it to 0 gives
    // elidedText no room instead.
    const int room = std::max(textRect().width(), 0);
    if (fontMetrics().horizontalAdvance(line) <= room)
        return line;
    return fontMetrics().elidedText(line, Qt::ElideRight, room);
}

bool ElidedLabel::isElided() const
{
    // Compared with text() rather than wholeLine(), so a text cut by shownText or one of several
    // lines counts as elided, and gets its tooltip, even when the visible line fits.
    return visibleText() != text();
}

QSize ElidedLabel::sizeHint() const
{
    // The room around the text, whatever the label's size.
    const QSize around = size() - textRect().size();
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(wholeLine()), metrics.height()) + around;
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize around = size() - textRect().size();
    const QFontMetrics metrics = fontMetrics();
    // Only the ellipsis and the room around it, so a layout may squeeze the label until nothing
    // but the ellipsis is left.
    return QSize(metrics.horizontalAdvance(ELLIPSIS), metrics.height()) + around;
}

bool ElidedLabel::event(QEvent *event)
{
    // A tooltip set on the label takes precedence and goes through QLabel as usual.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The whole text, while the label shows only its start.
        auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), plainToolTip(text()), this, rect());
        else
            QToolTip::hideText();
        // Handled in both cases, so QLabel never shows a tooltip of its own here.
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine;
    style()->drawItemText(&painter, textRect(), flags, option.palette, isEnabled(), visibleText(), foregroundRole());
}
