/*
 * Every label, tooltip and message box in these helpers passes its text through shownText, so one
 * bound limits all they lay out. The display format is plain text and is set before the text
 * itself.
 */
#include "window/dialogs/PlainText.h"

#include "window/dialogs/ScreenFit.h"

#include <QLabel>

QString shownText(const QString &text)
{
    if (text.size() <= SHOWN_TEXT_LIMIT)
        return text;
    qsizetype length = SHOWN_TEXT_LIMIT;
    // Example: with the limit of 1000, a high surrogate at index 999 would lose its low half, so
    // 999 units are kept and the ellipsis makes 1000.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + QChar(0x2026);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    makePlain(label);
    setShownText(label, text);
    return label;
}

void setShownText(QLabel *label, const QString &text)
{
    label->setText(shownText(text));
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString plainToolTip(const QString &text)
{
    const QString shown = shownText(text);
    // A tooltip wraps rich text at about this many characters, and narrows
    // a short text to a fraction of that: lines no longer than it keep to
    // one line each, longer ones wrap.
    constexpr qsizetype WRAP_AFTER = 80;
    qsizetype lineLength = 0;
    bool wraps = false;
    for (const QChar c : shown) {
        // Each line break resets the count. Example: one run of 81 characters with no break sets
        // wraps, and so does any longer line anywhere in the text.
        lineLength = isLineBreak(c) ? 0 : lineLength + 1;
        wraps = wraps || lineLength > WRAP_AFTER;
    }
    // Escaping shows markup literally; "pre" keeps blanks and breaks on one line each, "pre-wrap"
    // also lets long lines wrap.
    return QStringLiteral("<p style=\"white-space:%1\">").arg(wraps ? QStringLiteral("pre-wrap") : QStringLiteral("pre"))
           + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

void makePlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

std::unique_ptr<QMessageBox> plainMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons, QWidget *parent)
{
    // The title is bounded as well as the text.
    auto box = std::make_unique<ScreenFittedMessageBox>(icon, shownText(title), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(shownText(text));
    return box;
}
