#include "catalogue/StreamsFetcher.h"

#include "catalogue/CatalogueCache.h"
#include "catalogue/CatalogueDocument.h"
#include "catalogue/CatalogueRecords.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Http.h"
#include "catalogue/Options.h"
#include "catalogue/TulException.h"

#include <stdexcept>
#include <string>
#include <system_error>

using namespace CatalogueText;

namespace {

// What a failed parse of a downloaded catalogue is reported as: too large to
// hold, or not well-formed.
TulException parseFailure(const std::exception &e)
{
    if (dynamic_cast<const CatalogueDocument::TooLarge *>(&e))
        return TulException(QStringLiteral("CATALOGUE_TOO_LARGE"), e);
    return TulException(QStringLiteral("ParseError"), e);
}

} // namespace

StreamsFetcher::StreamsFetcher() = default;

StreamsFetcher::~StreamsFetcher()
{
    finishCacheWrite();
}

void StreamsFetcher::finishCacheWrite()
{
    if (m_pendingWrite.valid())
        m_cacheOutcome = m_pendingWrite.get();
}

bool StreamsFetcher::cacheWritten()
{
    finishCacheWrite();
    return m_cacheOutcome.written;
}

QString StreamsFetcher::cacheProblem()
{
    finishCacheWrite();
    return m_cacheOutcome.problem;
}

void StreamsFetcher::setAdultVisible(bool visible)
{
    m_adultVisible.store(visible);
}

void StreamsFetcher::openURL(const QString &address, std::stop_token stop, std::function<void()> cacheReplaced)
{
    finishCacheWrite();
    Http::Response response;
    try {
        Http::Request request;
        request.decode = true;
        request.keepGzip = true;
        request.maxBytes = m_maxBytes;
        request.stop = stop;
        response = Http::get(address, request);
    } catch (const Http::HttpError &e) {
        // A body that decodes to more than a catalogue may have is refused
        // as one too large to hold, not as a failed connection.
        if (e.kind() == Http::HttpError::Kind::TooLarge)
            throw TulException(QStringLiteral("CATALOGUE_TOO_LARGE"), e);
        throw TulException(QStringLiteral("ConnectError"), e);
    }
    // A load stopped once its body had come (the program is closing)
    // leaves the cache file as it was.
    if (stop.stop_requested())
        throw TulException(QStringLiteral("ConnectError"), std::runtime_error("The download was cancelled"));
    QByteArray body = std::move(response.body);
    // A body the server sent as one gzip member of its text, and nothing
    // else, is stored in the cache file as it came: nothing to compress, and
    // the parser may take the body in place, as the cache writer does not
    // read it. Any other body (another coding, or gzip data with more around
    // it than its text needs) is compressed afresh by the writer from a
    // shared copy, and parsed from a copy of its own.
    const QByteArray gzipped = std::move(response.gzipped);
    const bool inPlace = !gzipped.isEmpty();
    // The cache is written on its own thread while the body is parsed and
    // its records are built; it replaces the cache file only when the body
    // parsed and passes the catalogue's rules.
    m_cacheOutcome = CatalogueCache::WriteOutcome();
    std::promise<std::shared_ptr<const CatalogueDocument>> parsed;
    bool writing = false;
    try {
        m_pendingWrite = std::async(std::launch::async, [plain = inPlace ? QByteArray() : body, gzipped,
                                                         document = parsed.get_future(), stop, cacheReplaced]() mutable {
            return CatalogueCache::write(QString::fromLatin1(CACHE_FILE), plain, gzipped, &document, stop,
                                         cacheReplaced);
        });
        writing = true;
    } catch (const std::system_error &) {
        // No thread to spare: written below, once the body has loaded.
    }
    std::shared_ptr<CatalogueDocument> document;
    try {
        document = inPlace ? CatalogueDocument::parse(std::move(body)) : CatalogueDocument::parse(body);
    } catch (const std::exception &e) {
        if (writing) {
            parsed.set_value(nullptr);
            finishCacheWrite(); // its temporary file is gone when this throws
        }
        throw parseFailure(e);
    }
    if (writing) {
        parsed.set_value(document);
    } else if (followsRules(*document, stop)) {
        m_cacheOutcome =
            CatalogueCache::write(QString::fromLatin1(CACHE_FILE), body, gzipped, nullptr, stop, cacheReplaced);
    }
    keepDocument(std::move(document));
}

void StreamsFetcher::openGZipFile(const QString &path)
{
    finishCacheWrite();
    QByteArray text;
    try {
        text = CatalogueCache::read(path, m_maxBytes);
    } catch (const std::exception &e) {
        throw TulException(path, QStringLiteral("FileNotFoundError"), e);
    }
    try {
        keepDocument(CatalogueDocument::parse(std::move(text)));
    } catch (const std::exception &e) {
        throw TulException(path, QStringLiteral("FileReadError"), e);
    }
}

void StreamsFetcher::keepDocument(std::shared_ptr<CatalogueDocument> document)
{
    m_doc = std::move(document);
    m_updateUrl = infoText("UpdateUrl");
    m_motd = infoText("MOTD");
}

void StreamsFetcher::releaseDocument()
{
    m_doc.reset();
}

QString StreamsFetcher::infoText(const char *name) const
{
    if (!m_doc)
        return QString();
    const pugi::xml_node info = m_doc->root.child("Info");
    if (!info)
        return QString();
    const pugi::xml_node child = info.child(name);
    if (!child)
        return QString();
    ElementText text;
    elementText(child, text);
    return trimmedQString(text.begin, text.end);
}

QString StreamsFetcher::getUpdateUrl() const
{
    return m_updateUrl;
}

QString StreamsFetcher::getMOTD() const
{
    return m_motd;
}

std::shared_ptr<StreamList> StreamsFetcher::getStreamList(CatalogueIndexes &indexes, int &latestStreamId,
                                                          std::stop_token stop) const
{
    if (!m_doc)
        return nullptr;
    return buildStreamList(*m_doc, m_adultVisible, indexes, latestStreamId, stop);
}

int StreamsFetcher::getCacheRevision(std::stop_token stop) const
{
    QByteArray body;
    try {
        Http::Request request;
        request.totalTimeoutMs = Http::SMALL_REQUEST_TIMEOUT_MS;
        request.maxBytes = Http::SMALL_ANSWER_BYTES;
        request.stop = stop;
        body = Http::get(Options::getCacheRevisionUrl(), request).body;
    } catch (const Http::HttpError &) {
        return Options::getCacheRevision();
    }
    return parseRevision(body).value_or(Options::getCacheRevision());
}

std::optional<int> StreamsFetcher::parseRevision(const QByteArray &body)
{
    // The last line, as a line reader gives it: lines end in LF, CR or
    // CR LF; a body without any line gives "0".
    const char *data = body.constData();
    const char *end = data + body.size();
    const char *lastBegin = nullptr, *lastEnd = nullptr;
    const char *p = data;
    while (p < end) {
        const char *lineBegin = p;
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        lastBegin = lineBegin;
        lastEnd = p;
        if (p < end) {
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            ++p;
        }
    }
    if (!lastBegin) {
        lastBegin = "0";
        lastEnd = lastBegin + 1;
    }
    trimBytes(lastBegin, lastEnd);
    int revision = 0;
    if (!parseInt(lastBegin, lastEnd, revision))
        return std::nullopt;
    return revision;
}

void StreamsFetcher::parseDocument(const QByteArray &body)
{
    try {
        keepDocument(CatalogueDocument::parse(body));
    } catch (const std::exception &e) {
        throw parseFailure(e);
    }
}
