// Memory figures of a loaded catalogue: resident memory per stream once a
// catalogue of N streams is loaded and shown the way the window shows it
// (the views of the stream tabs, their rows held by the tables), and the
// peak during the load, each as the growth over the process before the
// load. This program runs the reference service and writes the cache file;
// each measurement runs in a fresh process of its own (this program again,
// with arguments): a download from the service, a load from the cache file,
// and the records alone built as the reader builds them. "bench_memory"
// measures 100,000 and 400,000 streams, "bench_memory N" N streams. A
// catalogue too large to hold (400,000 of these streams) is refused: then
// the resident memory after the refusal and the peak of the attempt show.
//
// After the load from the cache file comes what the heap holds per stream,
// part by part: the records and their texts, the list, the identifier map,
// the order index and the rows of the views and tables.
//
// Last come the worst cases of each list, each as large as its limits let
// it be and still be taken: the catalogue (streams up to its object model's
// limit, its name and address texts and its category, language, country
// and type texts each up to their limits, the document padded to the
// decoded limit), the Icecast directory and the pay-per-view list (their
// most records, their object models near the limit, their documents padded
// to the decoded limit). Each is loaded alone in a fresh process, then all
// three in one, as the window loads them (the catalogue, then the
// directory, then the pay-per-view list, all three views' rows held), and
// the peak of the process is printed. "bench_memory worst" runs these
// alone.
#include "bench/BenchSupport.h"
#include "catalogue/CatalogueRecords.h"
#include "catalogue/IcecastFetcher.h"
#include "catalogue/IcecastView.h"
#include "catalogue/Options.h"
#include "catalogue/PPVView.h"
#include "catalogue/StreamOrderIndex.h"
#include "catalogue/StreamsFetcher.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "catalogue/TulException.h"
#include "service/ReferenceService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

// VmRSS and VmHWM of this process, in bytes.
struct Resident
{
    double rss = 0;
    double hwm = 0;
};

// Bytes handed out by malloc, the large blocks mapped on their own
// included.
double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

Resident resident()
{
    malloc_trim(0);
    Resident r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            r.rss = parts[1].toDouble() * 1024;
        else if (parts[0] == "VmHWM:")
            r.hwm = parts[1].toDouble() * 1024;
    }
    return r;
}

// Sets the peak (VmHWM) back to the resident size of now; false where the
// kernel does not allow it.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Entries shaped like a real catalogue: names of 20 to 40 characters, Urls
// of about 60, a few dozen categories, countries and languages; every one
// in the format the reader keeps.
std::vector<RefService::CatalogueEntry> realisticEntries(int count)
{
    static const char *const words[] = {"Nordlys", "Fjord", "Blåbær", "Aurora", "Harbour", "Summit", "Metro",
                                        "Coast", "Valley", "Øya", "Delta", "Pulse", "Echo", "Zenith",
                                        "Ærfugl", "Classic", "Hits", "Jazz", "Lounge", "Radio", "Channel",
                                        "Live", "Nation", "City", "Beat", "Wave", "Sound", "Vision"};
    static const char *const hosts[] = {"streaming", "media", "live", "cdn", "broadcast", "edge"};
    auto entries = RefService::generateCatalogueEntries(count, QStringLiteral("127.0.0.1:1"));
    std::mt19937 rng(7);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    constexpr int wordCount = int(sizeof words / sizeof *words);
    for (auto &e : entries) {
        QString name;
        const int target = 20 + pick(21);
        while (name.size() < target - 7)
            name += QString::fromUtf8(words[pick(wordCount)]) + QLatin1Char(' ');
        name += QString::number(e.id);
        e.name = name;
        e.category = QStringLiteral("Category %1").arg(pick(36));
        e.country = QStringLiteral("Country %1").arg(pick(48));
        e.language = QStringLiteral("Language %1").arg(pick(30));
        e.url = QStringLiteral("http://%1%2.example.net:8080/live/%3/stream-%4.asx")
                    .arg(QString::fromLatin1(hosts[pick(6)]))
                    .arg(pick(40))
                    .arg(QString::fromUtf8(words[pick(wordCount)]).toLower())
                    .arg(e.id, 7, 10, QLatin1Char('0'));
        e.format = QStringLiteral("WMP");
    }
    return entries;
}

// The heap chunk glibc gives a request of bytes.
std::size_t chunk(std::size_t bytes)
{
    return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t(15));
}

// The chunk of a string's heap block; 0 for an unset or static text.
std::size_t stringChunk(const QString &s)
{
    const QArrayData *d = const_cast<QString &>(s).data_ptr().d_ptr();
    if (!d)
        return 0;
    return chunk(sizeof(QArrayData) + (std::size_t(s.capacity()) + 1) * sizeof(char16_t));
}

template<typename T>
std::size_t bytesOf(const std::vector<T> &v)
{
    return v.capacity() ? chunk(v.capacity() * sizeof(T)) : 0;
}

// What the heap holds per stream, part by part.
// viewHeap: what the views and tables took from the heap together.
void printParts(const StreamsManager::Snapshot &snapshot, std::size_t viewHeap,
                const std::vector<std::vector<StreamInfoPtr>> &tables)
{
    const StreamList &list = *snapshot.streams;
    const double n = double(list.size());
    std::unordered_set<const void *> seen;
    std::size_t texts = 0, shared = 0, other = 0;
    auto own = [&](const QString &s, std::size_t &into) {
        const void *d = const_cast<QString &>(s).data_ptr().d_ptr();
        if (d && seen.insert(d).second)
            into += stringChunk(s);
    };
    for (const StreamInfoPtr &s : list) {
        // The name and the Url share one block, each in one byte per
        // character when every character is Latin-1, else as UTF-16.
        auto packed = [](const QString &text) -> std::size_t {
            const std::size_t units = std::size_t(text.size());
            return QtPrivate::isLatin1(text) ? units : units * 2;
        };
        const QString n = s->getName(), u = s->getUrl();
        if (!n.isNull() || !u.isNull())
            texts += chunk(sizeof(QArrayData) + packed(n) + packed(u) + 1);
        own(s->getCategory(), shared);
        own(s->getLanguage(), shared);
        own(s->getCountry(), shared);
        own(s->getType(), shared);
        own(s->getFormat(), shared);
        own(s->getHomepageUrl(), other);
    }
    // make_shared: the record and its control block (vtable and two counts)
    // in one chunk.
    const std::size_t record = chunk(sizeof(StreamInfo) + 16);
    // A map entry: the key and the pointer, in one array.
    const std::size_t mapEntry = sizeof(StreamMap::value_type);
    std::size_t orders = 0;
    std::unordered_set<const void *> distinctOrders; // columns may share one
    for (int column = 0; column <= StreamsView::SORT_ID; ++column) {
        const std::vector<std::uint32_t> &order = snapshot.order->order(column);
        if (distinctOrders.insert(&order).second)
            orders += bytesOf(order);
    }
    const StreamOrderIndex::Fields &f = snapshot.order->fields();
    const std::size_t fields = bytesOf(f.id) + bytesOf(f.category) + bytesOf(f.country) + bytesOf(f.type);
    const StreamOrderIndex::Texts &t = snapshot.order->texts();
    const std::size_t search = bytesOf(t.names) + bytesOf(t.nameStart) + bytesOf(t.category) + bytesOf(t.country);
    std::size_t tableRows = 0;
    for (const auto &rows : tables)
        tableRows += bytesOf(rows);
    const std::size_t viewRows = viewHeap > tableRows ? viewHeap - tableRows : 0;

    std::printf("  heap per stream, by part (bytes):\n");
    auto line = [&](const char *what, double bytes) { std::printf("    %-52s %8.1f\n", what, bytes / n); };
    double sum = 0;
    auto part = [&](const char *what, double bytes) {
        line(what, bytes);
        sum += bytes;
    };
    std::printf("    %-52s %8zu\n", "sizeof(StreamInfo)", sizeof(StreamInfo));
    part("record with its control block (make_shared)", double(record) * n);
    part("name and url texts (one block)", double(texts));
    part("shared texts (category, language, country, type, format)", double(shared));
    part("other texts", double(other));
    part("list (shared pointers)", double(bytesOf(list)));
    part("identifier map", double(mapEntry * snapshot.streamMap->size()));
    part("order index: orders", double(orders));
    part("order index: filter fields", double(fields));
    part("order index: search texts", double(search));
    part("views: rows held", double(viewRows));
    part("tables: rows held", double(tableRows));
    line("sum", sum);
}

// The records alone, built with the calls the catalogue reader makes: the
// texts shared between records made once, each name and Url a text of its
// own.
void recordsAlone(int count)
{
    // The entries stay while the records are built, so that the records
    // do not fill the holes they would leave.
    const auto entries = realisticEntries(count);
    std::vector<QByteArray> names, urls;
    std::vector<QString> categories, languages, countries, types;
    QHash<QString, QString> interned;
    auto intern = [&](const QString &t) {
        auto it = interned.find(t);
        if (it == interned.end())
            it = interned.insert(t, QString::fromUtf8(t.toUtf8()));
        return it.value();
    };
    for (const auto &e : entries) {
        names.push_back(e.name.toUtf8());
        urls.push_back(e.url.toUtf8());
        categories.push_back(intern(e.category));
        languages.push_back(intern(e.language));
        countries.push_back(intern(e.country));
        types.push_back(intern(e.type));
    }
    const QString wmp = QStringLiteral("WMP");
    const Resident before = resident();
    const double heapBefore = heapInUse();
    StreamList records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<StreamInfo>();
        record->setId(i + 1);
        record->setAdult(false);
        record->setTopStream(false);
        record->setBitrate(128);
        record->setFormat(wmp);
        record->setNameAndUrl(QString::fromUtf8(names[std::size_t(i)]), QString::fromUtf8(urls[std::size_t(i)]));
        record->setType(types[std::size_t(i)]);
        record->setLive(true);
        record->setCategory(categories[std::size_t(i)]);
        record->setLanguage(languages[std::size_t(i)]);
        record->setCountry(countries[std::size_t(i)]);
        record->setIndexIds(1, 1, 1);
        records.push_back(std::move(record));
    }
    const Resident built = resident();
    const double heapBuilt = heapInUse();
    std::printf("\nrecords alone, in a list: resident per stream %7.1f   heap in use per stream %7.1f\n",
                (built.rss - before.rss) / count, (heapBuilt - heapBefore) / count);
}

// One load in this process, fresh: from the service (download) or from
// the cache file in the working directory.
int measureLoad(int count, bool download)
{
    Options::resetToDefaults();
    // The service answers revision 2: a stored revision 2 makes the load
    // read the cache file.
    Options::setCacheRevision(download ? -1 : 2);
    const Resident before = resident();
    const double heapBefore = heapInUse();
    const bool peak = resetPeak();
    StreamsManager manager;
    manager.setAdultVisible(true);
    manager.prepareOrderOnLoad();
    try {
        if (!manager.fetchStreams() || manager.getAllStreams()->size() != std::size_t(count)) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
    } catch (const TulException &e) {
        // A catalogue too large to hold: what the refusal cost.
        const Resident refused = resident();
        std::printf("\n%s: refused: %s (%s)\n", download ? "download from the service" : "load from the cache file",
                    qPrintable(e.getMsg()), qPrintable(e.getMessage()));
        std::printf("  resident per stream after the refusal %7.1f, peak %.1f MB over %.1f MB before the load\n",
                    (refused.rss - before.rss) / count, (refused.hwm - before.rss) / 1e6, before.rss / 1e6);
        std::fflush(stdout);
        return 0;
    }
    const Resident loaded = resident();
    const double heapLoaded = heapInUse();

    // The views of the stream tabs, and their rows as the tables hold them.
    StreamsView latest(&manager, StreamsView::FILTER_LATEST);
    StreamsView tv(&manager, StreamsView::FILTER_TV);
    StreamsView radio(&manager, StreamsView::FILTER_RADIO);
    StreamsView movies(&manager, StreamsView::FILTER_MOVIES);
    StreamsView erotic(&manager, StreamsView::FILTER_EROTIC);
    StreamsView all(&manager, StreamsView::FILTER_ALL);
    const std::vector<StreamsView *> views{&latest, &tv, &radio, &movies, &erotic, &all};
    std::vector<std::vector<StreamInfoPtr>> tables;
    tables.reserve(views.size());
    for (StreamsView *view : views)
        tables.push_back(view->getActiveStreams());
    const Resident shown = resident();
    const double heapShown = heapInUse();

    // A sort by every column and a search in each view, the rows replaced in
    // the tables.
    for (int column = 0; column < StreamsView::NUM_SORTERS; ++column) {
        for (std::size_t v = 0; v < views.size(); ++v) {
            views[v]->selectSorter(column, column % 2 == 0);
            tables[v] = views[v]->getActiveStreams();
        }
    }
    for (std::size_t v = 0; v < views.size(); ++v) {
        views[v]->searchForString(QStringLiteral("ra"));
        tables[v] = views[v]->getActiveStreams();
        views[v]->searchForString(QString());
        tables[v] = views[v]->getActiveStreams();
    }
    const Resident used = resident();

    std::size_t rows = 0;
    for (const auto &t : tables)
        rows += t.size();
    auto perStream = [&](double bytes) { return bytes / count; };
    std::printf("\n%s (%zu views, %zu rows in the tables):\n",
                download ? "download from the service" : "load from the cache file", views.size(), rows);
    std::printf("  resident per stream: loaded %7.1f   views and tables %7.1f   after sorts and searches %7.1f\n",
                perStream(loaded.rss - before.rss), perStream(shown.rss - before.rss), perStream(used.rss - before.rss));
    std::printf("  heap in use per stream: loaded %7.1f   views and tables %7.1f\n", perStream(heapLoaded - heapBefore),
                perStream(heapShown - heapBefore));
    if (peak)
        std::printf("  peak per stream: %7.1f   (%.1f MB over %.1f MB before the load)\n",
                    perStream(used.hwm - before.rss), (used.hwm - before.rss) / 1e6, before.rss / 1e6);
    else
        std::printf("  peak per stream: unknown (the peak cannot be reset here)\n");
    if (!download)
        printParts(manager.snapshot(), std::size_t(heapShown - heapLoaded), tables);
    std::fflush(stdout);
    return 0;
}

// Runs this program in dir with the arguments, its output passed on.
bool runChild(const QString &dir, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setWorkingDirectory(dir);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// One catalogue size: the service and the cache file in this process, each
// measurement in a process of its own.
bool measureSize(int count, ReferenceService &service, const QString &dir)
{
    {
        const QByteArray xml = RefService::catalogueDocument(realisticEntries(count));
        std::printf("%d streams: document %.1f MB, %.0f bytes per stream\n", count, double(xml.size()) / 1e6,
                    double(xml.size()) / count);
        std::fflush(stdout);
        service.setCatalogue(xml);
        QDir(dir).mkpath(QStringLiteral("cache"));
        QDir(dir).mkpath(QStringLiteral("download"));
        QFile cache(dir + QStringLiteral("/cache/data.dat"));
        if (!cache.open(QIODevice::WriteOnly) || cache.write(RefService::gzipCompress(xml)) < 0)
            return false;
    }
    const QString n = QString::number(count);
    return runChild(dir + QStringLiteral("/download"), {QStringLiteral("download"), n})
           && runChild(dir + QStringLiteral("/cache"), {QStringLiteral("cache"), n})
           && runChild(dir, {QStringLiteral("records"), n});
}

// --- The worst case of each list ---------------------------------------------

// text, then fill up to size bytes.
QByteArray filled(const QByteArray &text, std::size_t size, char fill)
{
    QByteArray out = text;
    if (std::size_t(out.size()) < size)
        out.append(qsizetype(size) - out.size(), fill);
    return out;
}

// A comment that brings a document of used bytes (its end tag of tail bytes
// still to come) to total bytes.
QByteArray padding(qint64 total, qint64 used)
{
    const qint64 room = total - used - 7;
    return room > 0 ? "<!--" + QByteArray(qsizetype(room), 'p') + "-->" : QByteArray();
}

// The largest catalogue taken: 262,000 streams (near the object model's
// limit), names and addresses taking their limit, category, language,
// country and type texts taking theirs, each stream's texts its own.
QByteArray worstCatalogue()
{
    constexpr int count = 262000;
    const std::size_t own = (MAX_RECORD_TEXT_BYTES - 4096) / count;
    const std::size_t shared = (MAX_SHARED_TEXT_BYTES - 4096) / count;
    const std::size_t quarter = shared / 4;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Catalogue><Streams>";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<Stream id=\"" + n + "\" adult=\"false\" topstream=\"false\"><Name>" + filled("N" + n + ' ', own / 2, 'n')
               + "</Name><Language>" + filled("L" + n + ' ', quarter, 'l') + "</Language><Country>"
               + filled("O" + n + ' ', quarter, 'o') + "</Country><Bitrate>128</Bitrate><Format>WMP</Format><Type>"
               + filled("T" + n + ' ', shared - 3 * quarter, 't') + "</Type><Live>True</Live><Category>"
               + filled("C" + n + ' ', quarter, 'c') + "</Category><Url>"
               + filled("http://127.0.0.1:1/" + n + '/', own - own / 2, 'u') + "</Url></Stream>";
    }
    const QByteArray tail = "</Streams></Catalogue>";
    return xml + padding(StreamsFetcher::MAX_CATALOGUE_BYTES - 64, xml.size() + tail.size()) + tail;
}

// The largest directory taken: its most streams, texts filling the
// document, empty elements bringing the object model near its limit.
QByteArray worstDirectory()
{
    const int count = int(FeedText::MAX_RECORDS);
    QByteArray xml = "<directory>";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<entry><server_name>" + filled("S" + n + ' ', 27, 's') + "</server_name><genre>"
               + filled("G" + n + ' ', 27, 'g') + "</genre><listen_url>" + filled("http://127.0.0.1:1/" + n + '/', 29, 'u')
               + "</listen_url></entry>";
    }
    xml += QByteArray("<a/>").repeated(65000);
    const QByteArray tail = "</directory>";
    return xml + padding(FeedText::MAX_DOCUMENT_BYTES - 64, xml.size() + tail.size()) + tail;
}

// The largest pay-per-view list taken: its most movies, texts filling the
// document, rentals bringing the object model near its limit.
QByteArray worstPayPerView()
{
    const int count = int(FeedText::MAX_RECORDS);
    QByteArray xml = "<Root><PPV><Catalog>";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<Entry id=\"" + n + "\"><Name>" + filled("M" + n + ' ', 41, 'm') + "</Name><Category>"
               + filled("C" + n + ' ', 42, 'c') + "</Category></Entry>";
    }
    xml += "</Catalog><Inventory>";
    for (int i = 0; i < 55000; ++i)
        xml += "<Purchased videoid=\"" + QByteArray::number(i % count) + "\" timeleft=\"" + QByteArray::number(i) + "\"/>";
    xml += "</Inventory>";
    const QByteArray tail = "</PPV></Root>";
    return xml + padding(FeedText::MAX_DOCUMENT_BYTES - 64, xml.size() + tail.size()) + tail;
}

// One worst case in this process, fresh: the catalogue, the directory and
// the pay-per-view list loaded from the service as the window loads them,
// the rows of every view held. which names the list served at its worst
// (the others are small) or "all".
int measureWorst(const QByteArray &which)
{
    Options::resetToDefaults();
    Options::setCacheRevision(-1);
    const Resident before = resident();
    const bool peak = resetPeak();
    auto manager = std::make_unique<StreamsManager>();
    manager->setAdultVisible(true);
    StreamsView all(manager.get(), StreamsView::FILTER_ALL);
    IcecastView directory;
    PPVView payPerView;
    payPerView.setAdultVisible(true);
    std::size_t streams = 0;
    try {
        manager->fetchStreams();
        streams = manager->getAllStreams()->size();
    } catch (const TulException &e) {
        std::printf("  catalogue refused: %s (%s)\n", qPrintable(e.getMsg()), qPrintable(e.getMessage()));
    }
    const std::shared_ptr<const StreamList> stations = directory.load();
    const std::shared_ptr<const StreamList> movies = payPerView.reload();
    std::vector<std::vector<StreamInfoPtr>> tables;
    tables.push_back(all.getActiveStreams());
    tables.push_back(directory.getActiveStreams());
    tables.push_back(payPerView.getActiveStreams());
    for (DownloadedView *view : {static_cast<DownloadedView *>(&directory), static_cast<DownloadedView *>(&payPerView)})
        if (const std::optional<TulException> refusal = view->takeRefusal())
            std::printf("  refused: %s (%s)\n", qPrintable(refusal->getMsg()), qPrintable(refusal->getMessage()));
    const Resident used = resident();
    std::printf("worst %s: %zu streams, %zu directory streams, %zu pay-per-view movies\n", which.constData(), streams,
                stations ? stations->size() : 0, movies ? movies->size() : 0);
    if (peak)
        std::printf("  peak %.1f MB (%.1f MB over %.1f MB before the load), resident after %.1f MB\n", used.hwm / 1e6,
                    (used.hwm - before.rss) / 1e6, before.rss / 1e6, used.rss / 1e6);
    else
        std::printf("  peak unknown (the peak cannot be reset here), resident after %.1f MB\n", used.rss / 1e6);
    std::fflush(stdout);
    return 0;
}

// The worst cases, each in a process of its own.
bool measureWorstCases(ReferenceService &service, const QString &dir)
{
    const QByteArray catalogue = worstCatalogue();
    const QByteArray directory = worstDirectory();
    const QByteArray payPerView = worstPayPerView();
    std::printf("worst cases: catalogue %.1f MB, directory %.1f MB, pay-per-view list %.1f MB decoded\n",
                catalogue.size() / 1e6, directory.size() / 1e6, payPerView.size() / 1e6);
    std::fflush(stdout);
    const QByteArray smallCatalogue = RefService::catalogueDocument(realisticEntries(100));
    for (const QByteArray which : {"catalogue", "directory", "pay-per-view", "all"}) {
        const bool every = which == "all";
        service.setCatalogue(every || which == "catalogue" ? catalogue : smallCatalogue);
        service.setDirectory(every || which == "directory" ? directory : QByteArray());
        service.setPpvDocument(every || which == "pay-per-view" ? payPerView : QByteArray());
        QDir(dir).mkpath(QString::fromLatin1(which));
        if (!runChild(dir + u'/' + QString::fromLatin1(which), {QStringLiteral("worst"), QString::fromLatin1(which)}))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2) {
        const QByteArray mode = argv[1];
        if (mode == "worst")
            return measureWorst(argv[2]);
        const int count = std::atoi(argv[2]);
        if (mode == "records") {
            recordsAlone(count);
            return 0;
        }
        return measureLoad(count, mode == "download");
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::unique_ptr<ReferenceService> service = bench::startService();
    if (!service)
        return 1;
    service->setCatalogueEncoding(RefService::Encoding::Gzip);
    service->setRevision(2);
    qputenv("QUORVANTEL_CATALOGUE_HOST", service->hostPort().toLatin1());
    qputenv("QUORVANTEL_ICECAST_HOST", service->hostPort().toLatin1());
    const bool worstOnly = argc > 1 && qstrcmp(argv[1], "worst") == 0;
    const QList<int> sizes = worstOnly ? QList<int>{} : argc > 1 ? QList<int>{std::atoi(argv[1])}
                                                                 : QList<int>{100000, 400000};
    for (int count : sizes) {
        if (!measureSize(count, *service, dir.path()))
            return 1;
        std::printf("\n");
    }
    if (argc == 1 || worstOnly)
        return measureWorstCases(*service, dir.path()) ? 0 : 1;
    return 0;
}
