#pragma once

// Whether a text the window shows can be read whole: it fits where it is
// drawn, or it is drawn cut with an ellipsis and the whole text shows as a
// tooltip (as plain text) when the mouse rests on it. The whole text is the
// part of it the window shows of any text (shownText's).

#include "window/dialogs/ElidedLabel.h"
#include "window/dialogs/PlainText.h"
#include "window/dialogs/WrappedLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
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

// The label of the tooltip on the screen, if any.
inline QLabel *toolTipLabel()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel *>(w);
    }
    return nullptr;
}

// How many lines the tooltip on the screen takes.
inline int toolTipLines()
{
    const QLabel *label = toolTipLabel();
    if (!label)
        return 0;
    const QFontMetrics metrics = label->fontMetrics();
    const int inside = label->contentsRect().height() - 2 * label->margin();
    return (inside + metrics.leading()) / metrics.lineSpacing();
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

// A widget as a failure message names it.
inline QString named(const QWidget *widget)
{
    const QString name = widget->objectName().isEmpty() ? QString() : QStringLiteral(" ") + widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) + name + QStringLiteral(" (")
           + sizeText(widget->size()) + QStringLiteral(")");
}

// Whether widget lies in a scroll area (other than a table) that scrolls
// over it, below window.
inline bool scrolls(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QAbstractItemView *>(w))
            return true;
    }
    return false;
}

// A button's text as it reads: without the mnemonic marks.
inline QString buttonText(const QAbstractButton *button)
{
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

inline QString labelProblem(const QLabel *label)
{
    if (qobject_cast<const ElidedLabel *>(label))
        return oneLineProblem(label, false);
    if (!label->wordWrap() || qobject_cast<const WrappedLabel *>(label))
        return linesProblem(label);
    // Qt's wrapping: between words only.
    const QFontMetrics metrics = label->fontMetrics();
    const int room = label->contentsRect().width() - 2 * label->margin();
    for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")))) {
        if (metrics.horizontalAdvance(word) > room)
            return QStringLiteral("the word %1 is wider than the label").arg(quoted(word));
    }
    if (label->heightForWidth(label->width()) > label->height())
        return QStringLiteral("the wrapped text needs %1 pixels of height").arg(label->heightForWidth(label->width()));
    return QString();
}

inline QString buttonProblem(const QAbstractButton *button)
{
    const QString text = buttonText(button);
    if (text.isEmpty())
        return QString();
    QStyleOptionButton option;
    option.initFrom(button);
    QRect room = button->rect();
    if (qobject_cast<const QPushButton *>(button))
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    else if (qobject_cast<const QRadioButton *>(button))
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    else if (qobject_cast<const QCheckBox *>(button))
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    int needed = button->fontMetrics().horizontalAdvance(text);
    if (!button->icon().isNull())
        needed += button->iconSize().width();
    if (needed > room.width())
        return QStringLiteral("%1 needs %2 pixels, has %3").arg(quoted(text)).arg(needed).arg(room.width());
    return QString();
}

// A text box that the user cannot scroll (disabled, or without scroll
// bars) has to show all of its text.
template<typename Edit>
QString editProblem(const Edit *edit, const QString &text)
{
    const bool fixed = !edit->isEnabled()
                       || (edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                           && edit->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
    if (fixed && (edit->verticalScrollBar()->maximum() > 0 || edit->horizontalScrollBar()->maximum() > 0))
        return QStringLiteral("%1 does not fit and cannot be scrolled").arg(quoted(text));
    return QString();
}

inline QString tabBarProblem(const QTabBar *bar)
{
    bool scrollButtons = false;
    for (const QToolButton *button : bar->findChildren<QToolButton *>())
        scrollButtons = scrollButtons || button->isVisible();
    for (int i = 0; i < bar->count(); ++i) {
        const QRect rect = bar->tabRect(i);
        if (rect.width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
            return QStringLiteral("the tab %1 is narrower than its title").arg(quoted(bar->tabText(i)));
        if (rect.right() > bar->width() && !scrollButtons)
            return QStringLiteral("the tab %1 passes the bar's end").arg(quoted(bar->tabText(i)));
    }
    return QString();
}

inline QString headerProblem(const QHeaderView *header)
{
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString text = header->model()->headerData(i, header->orientation()).toString();
        if (header->orientation() == Qt::Horizontal
            && header->fontMetrics().horizontalAdvance(text) > header->sectionSize(i))
            return QStringLiteral("the column title %1 is wider than its column").arg(quoted(text));
    }
    return QString();
}

// Every text shown in window that cannot be read whole where it stands
// (cut at a side, or lines cut off below), as "widget: why". A text that
// scrolls, or is cut with an ellipsis by an eliding label, can be read.
inline QStringList cutTexts(QWidget *window)
{
    QStringList found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
            continue;
        QString problem;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->text().isEmpty() && !scrolls(label, window))
                problem = labelProblem(label);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            problem = buttonProblem(button);
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            if (!group->title().isEmpty() && (title.left() < 0 || title.right() >= group->width()))
                problem = QStringLiteral("the title %1 is wider than the box").arg(quoted(group->title()));
        } else if (auto *edit = qobject_cast<QPlainTextEdit *>(w)) {
            problem = editProblem(edit, edit->toPlainText());
        } else if (auto *edit = qobject_cast<QTextEdit *>(w)) {
            problem = editProblem(edit, edit->toPlainText());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (!combo->isEditable() && !combo->currentText().isEmpty()) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                const QRect field =
                    combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                if (combo->fontMetrics().horizontalAdvance(combo->currentText()) > field.width())
                    problem = QStringLiteral("the choice %1 is wider than the box").arg(quoted(combo->currentText()));
            }
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            problem = tabBarProblem(bar);
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            problem = headerProblem(header);
        }
        if (!problem.isEmpty())
            found << named(w) + QStringLiteral(": ") + problem;
    }
    return found;
}

} // namespace WholeText
