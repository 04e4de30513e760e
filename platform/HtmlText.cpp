/*
 * Escapes the five characters that are special in HTML and reverses a limited set of character
 * references. unescape copies the text, replacing the named references amp, quot, apos, lt, gt and
 * nbsp, and decimal or hex numeric ones through numericReference. Anything else, including an "&"
 * with no ";" close after it, stays as written.
 */
#include "platform/HtmlText.h"

namespace HtmlText {

QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The character of a numeric reference body ("#65", "#x41"), or -1.
char32_t numericReference(QStringView body, bool *ok)
{
    *ok = false;
    // A "#" alone is not numeric. Eight digits at most always fit in a uint, so toUInt cannot
    // overflow here.
    if (body.size() < 2 || body.at(0) != u'#')
        return 0;
    const bool hex = body.at(1) == u'x' || body.at(1) == u'X';
    const QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    for (const QChar c : digits) {
        const bool digit = hex ? QStringView(u"0123456789abcdefABCDEF").contains(c) : c.isDigit();
        // isDigit also accepts non-ASCII digits; the 0x7f check keeps only ASCII ones.
        if (!digit || c.unicode() > 0x7f)
            return 0;
    }
    bool parsed = false;
    const uint value = digits.toUInt(&parsed, hex ? 16 : 10);
    if (!parsed)
        return 0;
    *ok = true;
    // A well-formed reference to 0, a surrogate or a value past 0x10FFFF still counts, but yields
    // U+FFFD: "&#xD800;" gives U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return char32_t(value);
}

} // namespace

QString unescape(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // The longest reference we accept is "&#x10FFFF;" (10 characters):
        // the semicolon is looked for that far only, so that a text of
        // many "&" without one is read in linear time.
        const qsizetype found = QStringView(text).mid(i + 1, 12).indexOf(u';');
        const qsizetype semicolon = found < 0 ? -1 : i + 1 + found;
        if (semicolon < 0) {
            out += c;
            ++i;
            continue;
        }
        const QStringView body = QStringView(text).mid(i + 1, semicolon - i - 1);
        bool known = true;
        if (body == u"amp")
            out += u'&';
        else if (body == u"quot")
            out += u'"';
        else if (body == u"apos")
            out += u'\'';
        else if (body == u"lt")
            out += u'<';
        else if (body == u"gt")
            out += u'>';
        else if (body == u"nbsp")
            out += QChar(0xA0);
        else {
            bool numeric = false;
            const char32_t ch = numericReference(body, &numeric);
            // fromUcs4 turns a character above U+FFFF into a surrogate pair.
            if (numeric)
                out += QString::fromUcs4(&ch, 1);
            else
                known = false;
        }
        // An unknown reference keeps its "&", and scanning resumes just after it, so "&foo;" stays
        // literal and "&&amp;" gives "&&".
        if (known) {
            i = semicolon + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace HtmlText
