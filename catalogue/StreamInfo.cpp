/*
 * Stores a stream record's texts and answers its queries. The name and the Url are packed into one
 * byte block; null and empty are told apart by flags, not by the bytes. setName and setUrl rebuild
 * the whole block through setTexts, reading the other text back first. A "WMP" format is kept as a
 * flag alone, while other formats and homepages go into a Rare block that is made the first time
 * one of them is set non-null. The file also holds the filter tests, the time texts of
 * pay-per-view records and the selector order.
 */
#include "catalogue/StreamInfo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

int compareIgnoreCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

namespace {
// Whether a text needs its UTF-16 units (some character beyond Latin-1).
bool isWide(const QString &text)
{
    return !QtPrivate::isLatin1(text);
}

std::size_t packedBytes(const QString &text, bool wide)
{
    // For example "Rock" takes 4 bytes, "Ål" (all Latin-1) takes 2, and "€1" takes 4 because each
    // UTF-16 unit takes two bytes.
    return std::size_t(text.size()) * (wide ? sizeof(char16_t) : 1);
}

// Writes text at out: one byte per character, or its UTF-16 units. (Reads
// through constData: utf16() would give a null text storage of its own.)
void pack(const QString &text, bool wide, char *out)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    if (wide) {
        std::memcpy(out, units, std::size_t(text.size()) * sizeof(char16_t));
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(units[i]);
}

QString unpack(const char *data, std::size_t bytes, bool wide)
{
    if (!wide)
        return QString::fromLatin1(data, qsizetype(bytes));
    QString text(qsizetype(bytes / sizeof(char16_t)), Qt::Uninitialized);
    std::memcpy(text.data(), data, bytes);
    return text;
}
} // namespace

void StreamInfo::setTexts(const QString &name, const QString &url)
{
    const bool nameNull = name.isNull();
    const bool urlNull = url.isNull();
    const bool nameWide = isWide(name);
    const bool urlWide = isWide(url);
    const std::size_t nameBytes = packedBytes(name, nameWide);
    const std::size_t urlBytes = packedBytes(url, urlWide);
    // Only the name's size is stored, in 32 bits; the Url's size is the block size minus it, so
    // only the name needs this limit.
    if (nameBytes > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("A stream name of more than 4 GB");
    QByteArray texts;
    // When both texts are null the block stays empty, and the null flags make both getters return
    // null.
    if (!nameNull || !urlNull) {
        texts = QByteArray(qsizetype(nameBytes + urlBytes), Qt::Uninitialized);
        pack(name, nameWide, texts.data());
        pack(url, urlWide, texts.data() + nameBytes);
    }
    // Fields change only after every step that can throw, so a length_error leaves the record as
    // it was.
    m_texts = std::move(texts);
    m_nameBytes = std::uint32_t(nameBytes);
    m_nameWide = nameWide;
    m_urlWide = urlWide;
    m_nameNull = nameNull;
    m_urlNull = urlNull;
}

void StreamInfo::setName(const QString &name)
{
    // getUrl unpacks its own copy before setTexts replaces the block, so the Url survives a new
    // name.
    setTexts(name, getUrl());
}

QString StreamInfo::getName() const
{
    if (m_nameNull)
        return QString();
    // A non-null empty name has m_nameBytes 0; returning an empty Latin-1 text keeps it distinct
    // from the null case above.
    if (m_nameBytes == 0)
        return QString(QLatin1String("")); // empty, not null
    return unpack(m_texts.constData(), m_nameBytes, m_nameWide);
}

void StreamInfo::setUrl(const QString &url)
{
    setTexts(getName(), url);
}

QString StreamInfo::getUrl() const
{
    if (m_urlNull)
        return QString();
    // The Url is the rest of the block: a 10-byte block with a 4-byte name leaves 6 Url bytes.
    const std::size_t urlBytes = std::size_t(m_texts.size()) - m_nameBytes;
    if (urlBytes == 0)
        return QString(QLatin1String(""));
    return unpack(m_texts.constData() + m_nameBytes, urlBytes, m_urlWide);
}

void StreamInfo::setFormat(const QString &format)
{
    m_formatWmp = format == QLatin1String("WMP") && !format.isNull();
    const QString rare = m_formatWmp ? QString() : format;
    // A Rare block is made only for a non-null format other than "WMP". Once it exists, the format
    // in it is overwritten even with null, so switching to "WMP" clears an earlier format.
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
    // Number 0 means any; categoryId 3 passes only records whose category number is 3.
    if (categoryId != 0 && categoryId != m_categoryId)
        return false;
    if (countryId != 0 && countryId != m_countryId)
        return false;
    // Types match ignoring case, and a null type on either side matches only through "ALL".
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
    // Only the time of day is shown. For s = 90061 (1 day, 1 h, 1 min, 1 s) the remainder 3661
    // gives 01:01:01, and getTimeLeft adds the day count on its own.
    const int h = (s % 86400) / 3600;
    const int m = (s % 3600) / 60;
    const int c = s % 60;
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(c);
}
} // namespace

QString PPVStreamInfo::getTimeLeft() const
{
    // For example 90061 seconds gives "Dager: 1--01:01:01".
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
    // Two entries that are both number 0 are each not less than the other, which keeps this a
    // strict weak ordering.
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
