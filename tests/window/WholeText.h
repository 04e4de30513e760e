#pragma once

// Whether a text the window shows can be read whole: it fits where it is
// drawn, or it is drawn cut with an ellipsis and the whole text shows as a
// tooltip (as plain text) when the mouse rests on it. The whole text is the
// part of it the window shows of any text (shownText's).

#include "window/dialogs/ElidedLabel.h"
#include "window/dialogs/PlainText.h"
#include "window/dialogs/WrappedLabel.h"

#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace WholeText {

const QChar ELLIPSIS(0x2026);

inline QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// A text as a failure message quotes it: its start, when it is long.
inline QString quoted(const QString &text)
{
    return QLatin1Char('"') + (text.size() > 80 ? text.left(80) + ELLIPSIS : text) + QLatin1Char('"');
}

// What the label draws: an eliding label its visible part, any other label
// its whole text.
inline QString drawnText(const QLabel *label)
{
    if (const auto *elided = qobject_cast<const ElidedLabel *>(label))
        return elided->visibleText();
    return label->text();
}

// The tooltip's text as it reads on the screen: rich text as its plain
// text, anything else as it stands.
inline QString shownToolTip()
{
    const QString text = QToolTip::text();
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Rests the mouse on the middle of widget and returns the tooltip that
// shows then, or nothing when none shows.
inline QString hoverToolTip(QWidget *widget)
{
    // A tooltip still on the screen takes a moment to go.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(an earlier tooltip stays)");
    QWidget *window = widget->window();
    // From a corner of the window onto the widget, so that the move is one.
    QTest::mouseMove(window, QPoint(0, 0));
    QTest::mouseMove(widget, widget->rect().center());
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }))
        return QString();
    return shownToolTip();
}

// Why the one-line label does not show its text whole or cut with a mark,
// or nothing. It lies inside its window, and draws no more than its width
// holds; whole says that it must show all of its text.
inline QString oneLineProblem(const QLabel *label, bool whole)
{
    if (!label->isVisible())
        return QStringLiteral("the label is not shown");
    const QWidget *window = label->window();
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    if (!window->rect().contains(inWindow))
        return QStringLiteral("the label %1 lies outside its window %2").arg(sizeText(label->size()), sizeText(window->size()));
    const QString drawn = drawnText(label);
    const int room = label->contentsRect().width();
    const int needed = label->fontMetrics().horizontalAdvance(drawn);
    if (needed > room)
        return QStringLiteral("%1 needs %2 pixels, the label has %3").arg(quoted(drawn)).arg(needed).arg(room);
    if (drawn == label->text())
        return QString();
    if (whole)
        return QStringLiteral("%1 is shown as %2").arg(quoted(label->text()), quoted(drawn));
    if (!drawn.endsWith(ELLIPSIS) || !label->text().startsWith(drawn.chopped(1)))
        return QStringLiteral("%1 is shown as %2, not its start and an ellipsis")
            .arg(quoted(label->text()), quoted(drawn));
    return QString();
}

// The lines the label draws at its width: a wrapping label's lines, any
// other label's text split at its line breaks.
inline QStringList drawnLines(const QLabel *label)
{
    if (const auto *wrapped = qobject_cast<const WrappedLabel *>(label))
        return wrapped->linesForWidth(label->width());
    QString text = shownText(label->text());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        if (c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    }
    return text.split(u'\n');
}

// Why the label does not show all of its text, or nothing: every line it
// draws fits its width, the lines fit its height, and together they are the
// whole text (its line breaks apart).
inline QString linesProblem(const QLabel *label)
{
    if (!label->isVisible())
        return QStringLiteral("the label is not shown");
    const QStringList lines = drawnLines(label);
    const QFontMetrics metrics = label->fontMetrics();
    const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    for (const QString &line : lines) {
        // Blanks at the end of a wrapped line are not drawn.
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        const int needed = metrics.horizontalAdvance(line.left(end));
        if (needed > inside.width())
            return QStringLiteral("the line %1 needs %2 pixels, the label has %3").arg(quoted(line)).arg(needed).arg(inside.width());
    }
    const int height = int(lines.size()) * metrics.lineSpacing() - metrics.leading();
    if (height > inside.height())
        return QStringLiteral("%1 lines need %2 pixels, the label is %3 high").arg(lines.size()).arg(height).arg(inside.height());
    QString whole = shownText(label->text());
    for (const QString &lineBreak : {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
                                     QString(QChar::LineSeparator), QString(QChar::ParagraphSeparator)})
        whole.remove(lineBreak);
    if (lines.join(QString()) != whole)
        return QStringLiteral("the lines %1 are not the text %2").arg(quoted(lines.join(u'|')), quoted(whole));
    return QString();
}

} // namespace WholeText
