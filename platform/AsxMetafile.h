#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

// ASX metafiles (.asx, .wax, .wvx): the small XML-like texts a Windows Media
// address often answers with instead of the media, naming the streams to
// play. They are read as Windows Media Player reads them, not as XML:
// element and attribute names in any case, values in double, single or no
// quotes, character references decoded where they are well formed and a
// bare "&" taken as it stands, an entry left open closed by the next one or
// by the end of the text.
//
// What a metafile lists is taken in order: each entry (its Ref addresses,
// to be tried in turn until one plays) and each EntryRef, the address of
// another metafile whose entries stand in its place. Every address is held
// to the accepted stream schemes (StreamAddress); relative ones resolve
// against the metafile's own address.
namespace Asx {

// A metafile is read up to this size; a longer answer is not one.
inline constexpr qsizetype MAX_BYTES = 64 * 1024;
// Metafiles in a chain of EntryRefs, the first included.
inline constexpr int MAX_DEPTH = 4;
// Metafiles read for one address, the first included.
inline constexpr int MAX_READS = 8;
// Entries and EntryRefs taken from one metafile, Refs from one entry, and
// entries in the whole list.
inline constexpr int MAX_ITEMS = 64;
inline constexpr int MAX_REFS = 16;
inline constexpr int MAX_ENTRIES = 64;

// One entry or EntryRef of a metafile, addresses as written.
struct Item
{
    QString entryRef; // the EntryRef's href; empty for an entry
    QStringList refs; // the entry's Ref hrefs, in order
};

// The text of a metafile's bytes: UTF-16 or UTF-8 by their byte-order mark,
// else UTF-8 when valid, else Latin-1.
QString decode(const QByteArray &bytes);
// True when the text is a metafile: its first element, after blanks, an XML
// declaration and comments, is ASX (in any case).
bool isMetafile(const QString &text);
// The entries and EntryRefs of a metafile's text, in order (at most
// MAX_ITEMS, each with at most MAX_REFS Refs).
QList<Item> items(const QString &text);
// An href of a metafile as the address to open: trimmed, relative ones
// resolved against the metafile's address. Empty when the result is not an
// accepted stream address.
QString resolve(const QString &href, const QString &base);

// The entries to play, each the addresses to try in turn.
using Entries = QList<QStringList>;

// True for an address whose answer can be read here: http and https.
bool isReadable(const QString &address);

// What one read of an address may take: redirects followed at most, and
// its time in all.
struct FetchLimits
{
    int maxRedirects = 10;
    int timeLimitMs = 10000;
};
// Reads the answer of an address within the limits: the bytes, or nothing
// when it cannot be read (or the stop was requested); redirects, when
// given, receives the redirects followed either way.
using Fetch = std::function<std::optional<QByteArray>(const QString &address, std::stop_token stop,
                                                      const FetchLimits &limits, int *redirects)>;
// The answer of an http or https address, at most MAX_BYTES, with short
// timeouts, through the program's HTTP layer.
std::optional<QByteArray> fetch(const QString &address, std::stop_token stop, const FetchLimits &limits,
                                int *redirects);

// What a whole reading may take: the steps away from the first address
// (each metafile read and each redirect followed counts one) and the time
// of all its reads together. A reading past either keeps what it has
// found so far.
struct ReadLimits
{
    int steps = 10;
    int timeLimitMs = 10000;
};
// Milliseconds on a steady clock.
using Clock = std::function<qint64()>;
qint64 steadyNow();

// What the answer of address lists when it is a metafile, EntryRefs
// followed (up to MAX_DEPTH deep and MAX_READS reads; one naming a
// metafile already read is skipped) within the limits: the entries with at
// least one accepted address, possibly none. Nothing when the answer is no
// metafile or could not be read. steps, when given, receives the steps the
// reading took. Blocking: for a worker thread.
std::optional<Entries> read(const QString &address, std::stop_token stop, const Fetch &fetcher = fetch,
                            const ReadLimits &limits = {}, int *steps = nullptr, const Clock &clock = steadyNow);

} // namespace Asx
