/*
 * Downloads and parses the pay-per-view catalogue, keeps the parsed document behind a mutex, and
 * builds movie records from it on request. parse checks the new document first: it needs a PPV
 * element, an entry count within the limit and no stop request. Only then does it replace the kept
 * document, so a failed parse leaves the previous one in use. getStreamList takes a shared copy of
 * the document under the lock and works without the lock. It drops adult entries according to the
 * switch as read at that moment and attaches rental times from the Inventory section.
 */
#include "catalogue/PPVFetcher.h"

#include "catalogue/CatalogueDocument.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/IcecastFetcher.h"
#include "catalogue/Options.h"
#include "catalogue/TulException.h"

#include <QDebug>
#include <pugixml.hpp>

#include <stdexcept>
#include <unordered_map>

using namespace CatalogueText;

namespace {

// The caller's ElementText buffer is reused across calls; the child's text is trimmed to give the
// value.
QString childText(const pugi::xml_node &node, const char *name, ElementText &text)
{
    elementText(node.child(name), text);
    return trimmedQString(text.begin, text.end);
}

std::optional<int> attributeInt(const pugi::xml_node &node, const char *name)
{
    // An absent attribute gives pugixml's empty value, which is trimmed and handed to parseInt
    // like any other text.
    return FeedText::parseInt(FeedText::trimmed(QString::fromUtf8(node.attribute(name).value())));
}

const QString TOO_LARGE = QStringLiteral("PPV_TOO_LARGE");

} // namespace

struct PPVFetcher::Document
{
    // ppv points into this parsed document, so the shared pointer must keep the document alive as
    // long as the node is used.
    std::shared_ptr<CatalogueDocument> parsed;
    pugi::xml_node ppv;
};

PPVFetcher::PPVFetcher() = default;

PPVFetcher::~PPVFetcher() = default;

void PPVFetcher::setAdultVisible(bool visible)
{
    m_adultVisible = visible;
}

bool PPVFetcher::getAdultVisible() const
{
    return m_adultVisible;
}

void PPVFetcher::openURL(const QString &address, std::stop_token stop)
{
    QString invalid;
    std::optional<QByteArray> body = FeedText::download(address, stop, TOO_LARGE, &invalid);
    // An address that cannot be fetched only logs a warning; the document kept earlier stays in
    // use.
    if (!body) {
        qWarning().noquote() << "Pay-per-view catalogue address not valid:" << address << "-" << invalid;
        return;
    }
    parse(std::move(*body), stop);
}

void PPVFetcher::parse(QByteArray body, std::stop_token stop)
{
    auto parsed = std::make_shared<Document>();
    parsed->parsed = FeedText::parse(std::move(body), TOO_LARGE);
    parsed->ppv = parsed->parsed->root.child("PPV");
    // The exception leaves m_doc unchanged, because the replacement happens only at the end.
    if (!parsed->ppv) {
        const std::runtime_error cause("the pay-per-view document has no PPV element");
        throw TulException(QStringLiteral("ParseError"), cause);
    }
    // The records it would give, adult movies included (the switch may
    // change before the list is built again), counted before the document
    // replaces the one kept: a list with too many leaves it.
    std::size_t item = 0;
    std::size_t records = 0;
    const pugi::xml_node catalog = parsed->ppv.child("Catalog");
    for (pugi::xml_node entry = catalog.child("Entry"); entry; entry = entry.next_sibling("Entry")) {
        FeedText::checkStop(item++, stop);
        // Only entries with a parsable id are counted, the same ones getStreamList would keep
        // before adult filtering.
        if (attributeInt(entry, "id"))
            FeedText::checkRecords(++records, TOO_LARGE);
    }
    // Readers that already hold the old document keep it through their own shared pointer.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_doc = std::move(parsed);
}

std::optional<std::vector<PPVStreamInfoPtr>> PPVFetcher::getStreamList(std::stop_token stop)
{
    std::shared_ptr<const Document> doc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        doc = m_doc;
    }
    if (!doc)
        return std::nullopt;
    // Read once, so the whole list follows one setting even if setAdultVisible is called
    // meanwhile.
    const bool adultVisible = m_adultVisible;
    std::vector<PPVStreamInfoPtr> list;
    ElementText text;
    std::size_t item = 0;
    const pugi::xml_node catalog = doc->ppv.child("Catalog");
    for (pugi::xml_node entry = catalog.child("Entry"); entry; entry = entry.next_sibling("Entry")) {
        FeedText::checkStop(item++, stop);
        const std::optional<int> id = attributeInt(entry, "id");
        if (!id)
            continue;
        // Only "true" in any letter case marks adult content; a missing or other value counts as
        // not adult.
        const bool adult =
            QString::fromUtf8(entry.attribute("adult").value()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (adult && !adultVisible)
            continue;
        auto movie = std::make_shared<PPVStreamInfo>();
        movie->setId(*id);
        movie->setName(childText(entry, "Name", text));
        // A missing or unparsable bitrate, and likewise the length below, becomes 0.
        movie->setBitrate(FeedText::parseInt(childText(entry, "Bitrate", text)).value_or(0));
        movie->setCategory(childText(entry, "Category", text));
        movie->setLength(FeedText::parseInt(childText(entry, "Length", text)).value_or(0));
        movie->setAdult(adult);
        movie->setUrl(Options::getPpvMovieUrl(*id));
        movie->setFormat(QStringLiteral("WMP"));
        movie->setType(QStringLiteral("PPV"));
        list.push_back(std::move(movie));
    }
    // The rental time of each movie: that of the last "Purchased" naming it,
    // found through a table of the last time per movie, so that matching
    // takes one pass over the rentals and one over the movies.
    std::unordered_map<int, int> timeLeft;
    const pugi::xml_node inventory = doc->ppv.child("Inventory");
    for (pugi::xml_node rental = inventory.child("Purchased"); rental; rental = rental.next_sibling("Purchased")) {
        FeedText::checkStop(item++, stop);
        const std::optional<int> videoId = attributeInt(rental, "videoid");
        const std::optional<int> time = attributeInt(rental, "timeleft");
        // A later rental of the same movie overwrites an earlier one: videoid 7 with timeleft 30,
        // then videoid 7 with timeleft 90, gives 90.
        if (videoId && time)
            timeLeft[*videoId] = *time;
    }
    // With no usable rentals the second pass is skipped, and every movie keeps its default time
    // left.
    if (!timeLeft.empty()) {
        for (const PPVStreamInfoPtr &movie : list) {
            FeedText::checkStop(item++, stop);
            const auto found = timeLeft.find(movie->getId());
            if (found != timeLeft.end())
                movie->setTimeLeft(found->second);
        }
    }
    return list;
}
