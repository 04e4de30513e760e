#include "catalogue/StreamInfo.h"

#include <algorithm>

int compareIgnoreCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

namespace {
// A text in one byte per character when it is all Latin-1 (not wide),
// else as its UTF-16 units; null for null, empty for empty.
bool isWide(const QString &text)
{
    return !QtPrivate::isLatin1(text);
}

QByteArray packText(const QString &text, bool wide)
{
    if (wide)
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return text.toLatin1();
}

QString unpackText(const QByteArray &bytes, bool wide)
{
    if (wide)
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / qsizetype(sizeof(char16_t)));
    return QString::fromLatin1(bytes);
}
} // namespace

void StreamInfo::setName(const QString &name)
{
    m_nameWide = isWide(name);
    m_name = packText(name, m_nameWide);
}

QString StreamInfo::getName() const
{
    return unpackText(m_name, m_nameWide);
}

void StreamInfo::setUrl(const QString &url)
{
    m_urlWide = isWide(url);
    m_url = packText(url, m_urlWide);
}

QString StreamInfo::getUrl() const
{
    return unpackText(m_url, m_urlWide);
}

void StreamInfo::setFormat(const QString &format)
{
    m_formatWmp = format == QLatin1String("WMP") && !format.isNull();
    const QString rare = m_formatWmp ? QString() : format;
    if (m_rare || !rare.isNull()) {
        if (!m_rare)
            m_rare = std::make_unique<Rare>();
        m_rare->format = rare;
    }
}

QString StreamInfo::getFormat() const
{
    if (m_formatWmp)
        return QStringLiteral("WMP");
    return m_rare ? m_rare->format : QString();
}

void StreamInfo::setHomepageUrl(const QString &homepage)
{
    if (!m_rare && homepage.isNull())
        return;
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    m_rare->homepage = homepage;
}

QString StreamInfo::getHomepageUrl() const
{
    return m_rare ? m_rare->homepage : QString();
}

bool StreamInfo::matchQueryCountry(const QString &type, int categoryId, int countryId, const QString &query) const
{
    if (categoryId != 0 && categoryId != m_categoryId)
        return false;
    if (countryId != 0 && countryId != m_countryId)
        return false;
    const bool typeMatches = (!m_type.isNull() && !type.isNull() && compareIgnoreCase(type, m_type) == 0)
        || type == QLatin1String("ALL");
    if (!typeMatches)
        return false;
    // Every text contains the empty text (the upper case of an empty text is
    // empty), so a null or empty query matches without case conversion.
    if (query.isEmpty())
        return true;
    const QString q = query.toUpper();
    return getName().toUpper().contains(q) || m_category.toUpper().contains(q) || m_country.toUpper().contains(q);
}

bool StreamInfo::matchQuery(const QString &query) const
{
    if (query.isEmpty())
        return true;
    return getName().toUpper().contains(query.toUpper());
}

int StreamInfo::compareTo(const StreamInfo &other) const
{
    return compareIgnoreCase(getName(), other.getName());
}

namespace {
QString twoDigits(int n)
{
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

QString clock(int s)
{
    const int h = (s % 86400) / 3600;
    const int m = (s % 3600) / 60;
    const int c = s % 60;
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(c);
}
} // namespace

QString PPVStreamInfo::getTimeLeft() const
{
    return QStringLiteral("Dager: ") + QString::number(m_timeLeft / 86400) + QStringLiteral("--") + clock(m_timeLeft);
}

QString PPVStreamInfo::getLength() const
{
    return clock(m_length);
}

int StreamFilter::compareTo(const StreamFilter &other) const
{
    if (m_id == 0)
        return -1;
    if (other.getId() == 0)
        return 1;
    return compareIgnoreCase(m_text, other.getText());
}

bool StreamFilter::selectorLess(const StreamFilter &a, const StreamFilter &b)
{
    if (a.getId() == 0)
        return b.getId() != 0;
    if (b.getId() == 0)
        return false;
    return compareIgnoreCase(a.getText(), b.getText()) < 0;
}

void sortSelectorEntries(std::vector<StreamFilterPtr> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StreamFilterPtr &a, const StreamFilterPtr &b) { return StreamFilter::selectorLess(*a, *b); });
}
