/*
 * Turns the answer of a Windows Media address into the list of entries to play. decode picks a
 * text encoding from the bytes, isMetafile checks that the first element is ASX, and items walks
 * the tags with a forgiving hand-written scanner (skipMarkup, readTag) rather than an XML parser.
 * read drives a Reading that holds the fetcher, the limits, a clock deadline, the step count, the
 * addresses already read and the entries found so far. readInto fetches one address, appends its
 * resolved entries and recurses into each EntryRef where it appears, so the entries keep the order
 * in which the metafiles list them.
 */
#include "platform/AsxMetafile.h"

#include "catalogue/Http.h"
#include "platform/HtmlText.h"
#include "platform/StreamAddress.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace Asx {

namespace {

// Characters taken into a tag name; any other ends it, so "<ref/>" yields "ref".
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u':' || c == u'.';
}

// Skips a comment, a declaration or a processing instruction starting at
// from; returns where the text goes on, or -1 when none starts there.
qsizetype skipMarkup(const QString &text, qsizetype from)
{
    // A comment runs to its "-->"; one never closed swallows the rest, returning text.size(), so
    // both callers stop there.
    if (QStringView(text).mid(from).startsWith(u"<!--")) {
        const qsizetype end = text.indexOf(QLatin1String("-->"), from + 4);
        return end < 0 ? text.size() : end + 3;
    }
    // "<!" that is not a comment, such as a DOCTYPE, and "<?" end at the first ">", with no regard
    // to quotes inside them.
    if (from + 1 < text.size() && (text.at(from + 1) == u'!' || text.at(from + 1) == u'?')) {
        const qsizetype end = text.indexOf(u'>', from + 2);
        return end < 0 ? text.size() : end + 1;
    }
    return -1;
}

struct Tag
{
    QString name; // lower case
    bool closing = false;
    QList<QPair<QString, QString>> attributes; // names in lower case

    // Returns the first attribute of that name, so a repeated attribute keeps its first value;
    // name must already be lower case to match.
    QString attribute(const QString &name) const
    {
        for (const auto &[key, value] : attributes) {
            if (key == name)
                return value;
        }
        return QString();
    }
};

// Reads the tag whose "<" stands at from; returns where the text goes on.
// A tag left open ends where the next one begins.
qsizetype readTag(const QString &text, qsizetype from, Tag &tag)
{
    const qsizetype n = text.size();
    qsizetype j = from + 1;
    if (j < n && text.at(j) == u'/') {
        tag.closing = true;
        ++j;
    }
    const qsizetype nameStart = j;
    while (j < n && isNameChar(text.at(j)))
        ++j;
    tag.name = text.mid(nameStart, j - nameStart).toLower();
    // A "<" followed by no name character, as in "a < b", gives an empty name; returning from + 1
    // lets the caller scan on just after it.
    if (tag.name.isEmpty())
        return from + 1;
    while (j < n) {
        while (j < n && text.at(j).isSpace())
            ++j;
        if (j >= n)
            break;
        const QChar c = text.at(j);
        if (c == u'>')
            return j + 1;
        // Example: in "<ref href=a <entry>", the bare value stops at the blank, and the tag
        // returns here at "<entry", which the caller reads next.
        if (c == u'<')
            return j;
        // Stray slashes, quotes and equals signs between attributes are passed one at a time, so a
        // self-closing "/>" ends at its ">" and a lone quote never starts a key.
        if (c == u'/' || c == u'"' || c == u'\'' || c == u'=') {
            ++j;
            continue;
        }
        const qsizetype keyStart = j;
        while (j < n && !text.at(j).isSpace() && text.at(j) != u'=' && text.at(j) != u'>' && text.at(j) != u'<'
               && text.at(j) != u'/')
            ++j;
        const QString key = text.mid(keyStart, j - keyStart).toLower();
        qsizetype k = j;
        while (k < n && text.at(k).isSpace())
            ++k;
        QString value;
        // A key with no "=" after it, as in "<ref href>", is kept with an empty value, and j stays
        // at the end of the key.
        if (k < n && text.at(k) == u'=') {
            ++k;
            while (k < n && text.at(k).isSpace())
                ++k;
            if (k < n && (text.at(k) == u'"' || text.at(k) == u'\'')) {
                // The value runs to its closing quote; one left open ends
                // with its tag, at the first ">" (or where the next tag
                // begins).
                const QChar quote = text.at(k);
                qsizetype end = k + 1;
                qsizetype firstGt = -1;
                // The scan stops at the closing quote or at "<", noting the first ">" on the way
                // so an unclosed value can end there.
                while (end < n && text.at(end) != quote && text.at(end) != u'<') {
                    if (firstGt < 0 && text.at(end) == u'>')
                        firstGt = end;
                    ++end;
                }
                if (end < n && text.at(end) == quote) {
                    value = text.mid(k + 1, end - k - 1);
                    j = end + 1;
                } else {
                    // Example: for '<ref href="a.asf>' followed by "<entry>", the scan stops at
                    // "<", firstGt is the ">", the value is "a.asf", and the next pass returns at
                    // that ">".
                    const qsizetype stop = firstGt >= 0 ? firstGt : end;
                    value = text.mid(k + 1, stop - k - 1).trimmed();
                    // A value cut at its tag's end can carry the self-closing slash: '<ref href="x
                    // />' gives "x /", which becomes "x".
                    if (value.endsWith(QLatin1String(" /")))
                        value = value.chopped(1).trimmed();
                    j = stop;
                }
            } else {
                const qsizetype valueStart = k;
                while (k < n && !text.at(k).isSpace() && text.at(k) != u'>' && text.at(k) != u'<')
                    ++k;
                value = text.mid(valueStart, k - valueStart);
                j = k;
            }
        }
        // References are decoded after scanning, so an "&gt;" in a value never ends the tag.
        tag.attributes.append({key, HtmlText::unescape(value)});
    }
    // Text that ends inside a tag closes the tag at the end of the text.
    return n;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    // The byte-order mark is dropped before decoding, so it never stands before the "<" that
    // isMetafile looks for.
    if (bytes.startsWith("\xff\xfe"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xfe\xff"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    // Any invalid UTF-8 sequence sends the whole body to Latin-1, which maps every byte to a
    // character.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

bool isMetafile(const QString &text)
{
    qsizetype i = 0;
    // Blanks, comments, declarations and processing instructions are passed in turn; any other
    // text before the first element means no metafile.
    while (true) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size() || text.at(i) != u'<')
            return false;
        const qsizetype next = skipMarkup(text, i);
        if (next < 0)
            break;
        i = next;
    }
    // A view shorter than three characters fails the test. The character after "asx" must end the
    // name, so "<asxfoo>" is rejected while '<ASX version="3">' and "<asx/>" pass.
    if (!QStringView(text).mid(i + 1, 3).startsWith(u"asx", Qt::CaseInsensitive))
        return false;
    const qsizetype after = i + 4;
    return after >= text.size() || text.at(after).isSpace() || text.at(after) == u'>' || text.at(after) == u'/';
}

QList<Item> items(const QString &text)
{
    QList<Item> result;
    bool entryOpen = false;
    // Drops the entry being closed when it got no Ref. It relies on entryOpen being true only
    // while result.last() is that entry.
    auto closeEntry = [&] {
        if (entryOpen && result.last().refs.isEmpty())
            result.removeLast();
        entryOpen = false;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0)
            break;
        const qsizetype skipped = skipMarkup(text, lt);
        if (skipped >= 0) {
            i = skipped;
            continue;
        }
        Tag tag;
        i = readTag(text, lt, tag);
        if (tag.name.isEmpty())
            continue; // a "<" in text
        // Tags after the closing ASX tag are ignored.
        if (tag.name == QLatin1String("asx") && tag.closing)
            break;
        // Any tag named entry first closes the open entry, so an entry left open ends at the next
        // one. At MAX_ITEMS no entry is opened, and its Refs, taken as stray, are refused by the
        // same limit.
        if (tag.name == QLatin1String("entry")) {
            closeEntry();
            if (!tag.closing && result.size() < MAX_ITEMS) {
                result.append(Item());
                entryOpen = true;
            }
        } else if (tag.name == QLatin1String("ref") && !tag.closing) {
            const QString href = tag.attribute(QStringLiteral("href"));
            if (href.trimmed().isEmpty())
                continue;
            if (entryOpen) {
                // Refs past MAX_REFS in one entry are dropped.
                if (result.last().refs.size() < MAX_REFS)
                    result.last().refs.append(href);
            } else if (result.size() < MAX_ITEMS) {
                // A Ref outside any entry stands as an entry of its own.
                result.append(Item{QString(), {href}});
            }
        } else if (tag.name == QLatin1String("entryref") && !tag.closing) {
            // An EntryRef closes any open entry and becomes an item of its own, keeping its place
            // between the entries.
            closeEntry();
            const QString href = tag.attribute(QStringLiteral("href"));
            if (!href.trimmed().isEmpty() && result.size() < MAX_ITEMS)
                result.append(Item{href, {}});
        }
    }
    // An entry still open at the end of the text is closed here, and dropped when it has no Ref.
    closeEntry();
    return result;
}

QString resolve(const QString &href, const QString &base)
{
    QString address = href.trimmed();
    if (address.isEmpty())
        return QString();
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(address).hasMatch()) {
        const QUrl relative(address, QUrl::TolerantMode);
        if (!relative.isValid())
            return QString();
        address = QUrl(base, QUrl::TolerantMode).resolved(relative).toString(QUrl::FullyEncoded);
    }
    // Both kinds pass through StreamAddress::isAccepted; a rejected address becomes empty, which
    // callers skip.
    return StreamAddress::isAccepted(address) ? address : QString();
}

bool isReadable(const QString &address)
{
    // Only these two schemes, in any case, are fetched; for any other, readInto gives up on the
    // address.
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<QByteArray> fetch(const QString &address, std::stop_token stop, const FetchLimits &limits,
                                int *redirects)
{
    Http::Request request;
    request.decode = true;
    request.maxBytes = MAX_BYTES;
    // Connect time is the limit capped at 5000 ms and at least 1 ms: a limit of 10000 gives 5000,
    // a limit of 0 gives 1. A negative redirect limit becomes 0.
    request.connectTimeoutMs = std::min(5000, std::max(1, limits.timeLimitMs));
    request.stallTimeoutMs = 5000;
    request.totalTimeoutMs = std::max(1, limits.timeLimitMs);
    request.maxRedirects = std::max(0, limits.maxRedirects);
    request.redirectsFollowed = redirects;
    request.stop = stop;
    try {
        return Http::get(address, request).body;
    } catch (const Http::HttpError &) {
        return std::nullopt;
    }
}

qint64 steadyNow()
{
    // Only differences of these values mean anything; readInto compares them with a deadline.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// One read of a metafile takes at most this long, whatever time the
// reading as a whole has left.
constexpr int kReadTimeLimitMs = 10000;
// A read is begun only with this much of the reading's time left: less is
// no time to read anything (and a read begun with a millisecond left would
// still ask the server).
constexpr int kLeastReadTimeMs = 100;

struct Reading
{
    const Fetch &fetcher;
    std::stop_token stop;
    const ReadLimits &limits;
    const Clock &clock;
    // The clock value past which no read begins, set once in read().
    qint64 deadline = 0;
    // Reads plus redirects followed so far, counted against limits.steps.
    int steps = 0;
    // Each address whose fetch was begun, whatever its result; EntryRefs naming one are skipped,
    // and its size is what MAX_READS limits.
    QSet<QString> read;
    Entries entries;
};

// The metafile at address, when it is one: its entries appended to the
// reading's, EntryRefs read in turn while depth, steps and time allow.
bool readInto(Reading &reading, const QString &address, int depth)
{
    // These checks come before any fetch, so a stop, MAX_READS addresses tried or a non-http
    // address ends this branch without a network request.
    if (reading.stop.stop_requested() || reading.read.size() >= MAX_READS || !isReadable(address))
        return false;
    // The read itself is a step; the redirects it may follow are the steps
    // left after it.
    const int stepsLeft = reading.limits.steps - reading.steps;
    const qint64 timeLeft = reading.deadline - reading.clock();
    if (stepsLeft < 1 || timeLeft < kLeastReadTimeMs)
        return false;
    // The address is marked and its step counted before the fetch, so a failed read still uses
    // both.
    reading.read.insert(address);
    ++reading.steps;
    int redirects = 0;
    // Example: with limits.steps 10 and 3 already taken, stepsLeft is 7, so this read may follow 6
    // redirects. With 4000 ms left it gets 4000 ms; with 30000 left it gets 10000.
    const FetchLimits limits{stepsLeft - 1, int(std::min<qint64>(timeLeft, kReadTimeLimitMs))};
    const std::optional<QByteArray> bytes = reading.fetcher(address, reading.stop, limits, &redirects);
    // Clamping keeps a fetcher that reports too many redirects, or a negative count, from moving
    // steps outside the limit.
    reading.steps += std::clamp(redirects, 0, limits.maxRedirects);
    // The size is checked again because the fetcher is supplied by the caller and may return more
    // than MAX_BYTES.
    if (!bytes || bytes->size() > MAX_BYTES)
        return false;
    const QString text = decode(*bytes);
    if (!isMetafile(text))
        return false;
    // An EntryRef is read at its place in the list, so its entries land between those of the items
    // around it.
    for (const Item &item : items(text)) {
        if (reading.stop.stop_requested() || reading.entries.size() >= MAX_ENTRIES)
            break;
        if (item.entryRef.isEmpty()) {
            QStringList addresses;
            for (const QString &href : item.refs) {
                const QString resolved = resolve(href, address);
                if (!resolved.isEmpty())
                    addresses.append(resolved);
            }
            // An entry whose Refs all fail to resolve adds nothing.
            if (!addresses.isEmpty())
                reading.entries.append(addresses);
            continue;
        }
        const QString next = resolve(item.entryRef, address);
        // depth starts at 1, so a chain holds at most MAX_DEPTH (4) metafiles. The nested result
        // is ignored: an EntryRef that fails is simply skipped.
        if (depth < MAX_DEPTH && !next.isEmpty() && !reading.read.contains(next))
            readInto(reading, next, depth + 1);
    }
    // True whenever the answer was a metafile, even one that listed nothing usable.
    return true;
}

} // namespace

std::optional<Entries> read(const QString &address, std::stop_token stop, const Fetch &fetcher,
                            const ReadLimits &limits, int *steps, const Clock &clock)
{
    // A negative time limit counts as 0, which puts the deadline at now, so readInto refuses even
    // the first read.
    Reading reading{fetcher, stop, limits, clock, clock() + std::max(0, limits.timeLimitMs), 0, {}, {}};
    const bool isOne = readInto(reading, address.trimmed(), 1);
    if (steps)
        *steps = reading.steps;
    // A stop requested at any point discards what was found, while running out of steps or time
    // keeps it.
    if (!isOne || stop.stop_requested())
        return std::nullopt;
    return reading.entries;
}

} // namespace Asx
