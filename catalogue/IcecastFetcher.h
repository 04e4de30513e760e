#pragma once

#include "catalogue/StreamInfo.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

struct CatalogueDocument;

// Small rules shared by the directory and pay-per-view readers.
namespace FeedText {
// What one directory or pay-per-view list may take at most; a document that
// needs more is too large to hold and is refused. The decoded document
// (which also bounds the texts of the records):
inline constexpr qint64 MAX_DOCUMENT_BYTES = 16ll << 20;
// its object model (the parser's allocations, counted):
inline constexpr std::size_t MAX_MODEL_BYTES = 32u << 20;
// and the records (streams of the directory, movies of the pay-per-view
// list):
inline constexpr std::size_t MAX_RECORDS = 100000;

// Removes leading and trailing characters whose code is at most 32 (blanks
// and control characters), as the documents' texts are taken.
QString trimmed(const QString &text);
// A decimal integer: an optional sign, then decimal digits only; nothing
// when the text is not one or the value does not fit in 32 bits.
std::optional<int> parseInt(const QString &text);
// The bit rate of a directory entry: the decimal value, 0 when the text is
// not a decimal integer or the value is above 1000 (1000 itself and negative
// values stay).
int directoryBitrate(const QString &text);
// Downloads the document at address, decoded. Throws TulException:
// "ConnectError" when the download fails or is stopped, tooLargeKey when the
// document passes MAX_DOCUMENT_BYTES. Nothing (and the reason in
// invalidReason) when the address is not a valid URL.
std::optional<QByteArray> download(const QString &address, std::stop_token stop, const QString &tooLargeKey,
                                   QString *invalidReason = nullptr);
// Parses body, decoded by the encoding its XML declaration names, as the
// catalogue reader does (the same documents are well-formed). Throws
// TulException: "ParseError" when it is not a well-formed document with one
// root element or names an encoding that cannot be decoded here,
// tooLargeKey when its object model would pass MAX_MODEL_BYTES. No
// document type is processed and nothing external is loaded.
std::shared_ptr<CatalogueDocument> parse(QByteArray body, const QString &tooLargeKey);
// Throws TulException(key) for a list past MAX_RECORDS.
void checkRecords(std::size_t records, const QString &key);
// Throws TulException("ConnectError") when the stop is requested; checked
// every few thousand items of a list (item counts them).
void checkStop(std::size_t item, const std::stop_token &stop);
} // namespace FeedText

// Reader of the public Icecast stream directory ("yp.xml"): a root element
// of any name with one "entry" per stream. Of each entry it takes the texts
// of "server_name" (name), "genre" (category), "bitrate" and "listen_url"
// (URL). An entry without "listen_url" has nothing to play and is left out;
// a missing "server_name", "genre" or "bitrate" gives an empty text or 0.
// A directory too large to hold (past one of the FeedText limits) is refused
// with "ICECAST_TOO_LARGE".
//
// Thread-safe: a download parses into a new document outside the lock and
// then replaces the kept one, and lists are built from the document kept at
// the time of the call.
class IcecastFetcher
{
public:
    IcecastFetcher();
    virtual ~IcecastFetcher();
    IcecastFetcher(const IcecastFetcher &) = delete;
    IcecastFetcher &operator=(const IcecastFetcher &) = delete;

    // Downloads and parses the directory at directoryUrl(). Throws
    // TulException: "ConnectError" when the download fails (the server cannot
    // be reached, answers with an error status or sends a broken coding),
    // "ParseError" when the document is not well-formed XML. An address that
    // is not a valid URL changes nothing. The earlier document stays kept on
    // every failure. A directory too large to hold is refused with
    // "ICECAST_TOO_LARGE". A stop request ends the download and the checks
    // after it ("ConnectError").
    virtual void openDatabase(std::stop_token stop = {});
    // A new list with one record per "entry", in document order; none while
    // no directory was parsed. Each call builds new records. A stop request
    // ends it within a few thousand entries (TulException "ConnectError").
    virtual std::optional<StreamList> getStreamList(std::stop_token stop = {});

    // The same for a given address and for a body already in memory.
    void openUrl(const QString &url, std::stop_token stop = {});
    void parse(QByteArray body, std::stop_token stop = {});

    // "http://" + the configured directory host + "/yp.xml".
    static QString directoryUrl();

private:
    struct Document;
    std::mutex m_mutex;
    std::shared_ptr<const Document> m_doc;
};
