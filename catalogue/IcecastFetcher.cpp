/*
 * Implements the FeedText helpers and the Icecast directory reader built on them. A load downloads
 * the decoded body, parses it into a CatalogueDocument, then walks the root's "entry" children to
 * enforce MAX_RECORDS, and only then publishes the new Document into m_doc under m_mutex.
 * getStreamList copies that shared pointer under the lock and walks the tree without it, so a
 * reload cannot free a tree that a list is being built from.
 */
#include "catalogue/IcecastFetcher.h"

#include "catalogue/CatalogueDocument.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Http.h"
#include "catalogue/ServerConfig.h"
#include "catalogue/TulException.h"

#include <pugixml.hpp>

#include <climits>
#include <stdexcept>
#include <string>

using namespace CatalogueText;

QString FeedText::trimmed(const QString &text)
{
    // Scans inward from both ends. For example " ab\t" gives begin 1 and end 3, so mid(1, 2) is
    // "ab"; when nothing is cut, the same string is returned.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

std::optional<int> FeedText::parseInt(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (n > 0 && (text.at(0) == u'-' || text.at(0) == u'+')) {
        negative = text.at(0) == u'-';
        i = 1;
    }
    if (i >= n)
        return std::nullopt;
    long long value = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        const int digit = c.isDigit() ? c.digitValue() : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 10 + digit;
        // The bound is 2^31, the magnitude of INT_MIN, and it is checked at each digit, so value
        // never overflows. "-2147483648" passes and becomes INT_MIN; "2147483648" passes here but
        // is refused by the INT_MAX test below.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return int(value);
}

int FeedText::directoryBitrate(const QString &text)
{
    const std::optional<int> value = parseInt(text);
    // For example "128" gives 128 and "1000" gives 1000, "1001" and "abc" give 0, and "-5" stays
    // -5.
    if (!value || *value > 1000)
        return 0;
    return *value;
}

std::optional<QByteArray> FeedText::download(const QString &address, std::stop_token stop, const QString &tooLargeKey,
                                             QString *invalidReason)
{
    try {
        Http::Request request;
        request.decode = true;
        request.maxBytes = MAX_DOCUMENT_BYTES;
        request.stop = stop;
        return std::move(Http::get(address, request).body);
    } catch (const Http::HttpError &e) {
        // An invalid URL is the only failure that returns nothing instead of throwing. TooLarge
        // maps to the caller's key, and every other kind (Connect, Status, Decode) maps to
        // "ConnectError".
        switch (e.kind()) {
        case Http::HttpError::Kind::InvalidUrl:
            if (invalidReason)
                *invalidReason = QString::fromLocal8Bit(e.what());
            return std::nullopt;
        case Http::HttpError::Kind::TooLarge:
            throw TulException(tooLargeKey, e);
        default:
            throw TulException(QStringLiteral("ConnectError"), e);
        }
    }
}

std::shared_ptr<CatalogueDocument> FeedText::parse(QByteArray body, const QString &tooLargeKey)
{
    try {
        // The size refusal is caught before the general std::exception handler, so it keeps its
        // own key.
        return CatalogueDocument::parse(std::move(body), MAX_MODEL_BYTES);
    } catch (const CatalogueDocument::TooLarge &) {
        throw TulException(tooLargeKey, std::runtime_error("The document is too large to hold: its object model "
                                                           "would take more than "
                                                           + std::to_string(MAX_MODEL_BYTES >> 20) + " MiB"));
    } catch (const std::exception &e) {
        throw TulException(QStringLiteral("ParseError"), std::runtime_error(std::string("XML parse error: ") + e.what()));
    }
}

void FeedText::checkRecords(std::size_t records, const QString &key)
{
    if (records > MAX_RECORDS)
        throw TulException(key, std::runtime_error("More than " + std::to_string(MAX_RECORDS) + " records"));
}

void FeedText::checkStop(std::size_t item, const std::stop_token &stop)
{
    // The token is read only at items 4095, 8191 and so on, so a stop requested earlier is noticed
    // at the next such item.
    if (item % 4096 == 4095 && stop.stop_requested())
        throw TulException(QStringLiteral("ConnectError"), std::runtime_error("The load was stopped"));
}

namespace {

// The trimmed text of an element (its text and CDATA children joined); empty
// for a missing element.
QString trimmedText(const pugi::xml_node &node, ElementText &text)
{
    elementText(node, text);
    return trimmedQString(text.begin, text.end);
}

const QString TOO_LARGE = QStringLiteral("ICECAST_TOO_LARGE");

} // namespace

struct IcecastFetcher::Document
{
    std::shared_ptr<CatalogueDocument> parsed;
    pugi::xml_node root;
};

IcecastFetcher::IcecastFetcher() = default;

IcecastFetcher::~IcecastFetcher() = default;

QString IcecastFetcher::directoryUrl()
{
    return QStringLiteral("http://") + ServerConfig::host(ServerConfig::Server::Icecast) + QStringLiteral("/yp.xml");
}

void IcecastFetcher::openDatabase(std::stop_token stop)
{
    openUrl(directoryUrl(), stop);
}

void IcecastFetcher::openUrl(const QString &url, std::stop_token stop)
{
    if (std::optional<QByteArray> body = FeedText::download(url, stop, TOO_LARGE))
        parse(std::move(*body), stop);
}

void IcecastFetcher::parse(QByteArray body, std::stop_token stop)
{
    auto parsed = std::make_shared<Document>();
    parsed->parsed = FeedText::parse(std::move(body), TOO_LARGE);
    parsed->root = parsed->parsed->root;
    // The records it would give, counted before the document replaces the
    // one kept: a directory with too many leaves it.
    std::size_t item = 0;
    std::size_t records = 0;
    // This pass only counts the entries with listen_url, the same ones getStreamList keeps. It
    // throws before m_doc is touched, so an oversize or stopped load keeps the previous document.
    for (pugi::xml_node entry = parsed->root.child("entry"); entry; entry = entry.next_sibling("entry")) {
        FeedText::checkStop(item++, stop);
        if (entry.child("listen_url"))
            FeedText::checkRecords(++records, TOO_LARGE);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_doc = std::move(parsed);
}

std::optional<StreamList> IcecastFetcher::getStreamList(std::stop_token stop)
{
    std::shared_ptr<const Document> doc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copying the pointer under the lock keeps this document alive for the unlocked walk
        // below, even if parse replaces m_doc meanwhile.
        doc = m_doc;
    }
    if (!doc)
        return std::nullopt;
    StreamList list;
    ElementText text;
    std::size_t item = 0;
    for (pugi::xml_node entry = doc->root.child("entry"); entry; entry = entry.next_sibling("entry")) {
        FeedText::checkStop(item++, stop);
        const pugi::xml_node listenUrl = entry.child("listen_url");
        if (!listenUrl)
            continue;
        auto stream = std::make_shared<StreamInfo>();
        stream->setName(trimmedText(entry.child("server_name"), text));
        stream->setCategory(trimmedText(entry.child("genre"), text));
        stream->setBitrate(FeedText::directoryBitrate(trimmedText(entry.child("bitrate"), text)));
        stream->setUrl(trimmedText(listenUrl, text));
        stream->setFormat(QStringLiteral("Icecast"));
        list.push_back(std::move(stream));
    }
    return list;
}
