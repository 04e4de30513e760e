// Figures for the stream views at catalogue size: rebuilding a view's rows
// after one more search character, after a change of sort column and after a
// tab switch, with 100,000 catalogue streams, and reading an Icecast
// directory of 20,000 entries. A frame is 16 ms.
#include "bench/BenchSupport.h"
#include "catalogue/IcecastFetcher.h"
#include "catalogue/IcecastView.h"
#include "catalogue/Options.h"
#include "catalogue/StreamOrderIndex.h"
#include "catalogue/StreamsManager.h"
#include "catalogue/StreamsView.h"
#include "service/ReferenceService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {
// The catalogue size every view case runs on; the check after the load ends the run with 1 when
// fewer streams than this come back.
constexpr int STREAMS = 100000;
// Size of the generated Icecast directory, and also the count printed as rows for the parse case,
// whatever the parse itself yields.
constexpr int DIRECTORY_ENTRIES = 20000;
// Rounds per case; as the sort comment below says, the first round of a column builds its order,
// so that round is the one that sets the maximum.
constexpr int ROUNDS = 15;

using bench::Figure;

// frame: work of the UI thread, which must fit in a frame.
void print(const char *what, const Figure &f, bool frame = true)
{
    // The label is padded to 62 columns, and a frame case over 16 ms is flagged: a max of 17.3 ms
    // prints "(over one frame)" while 16.0 ms does not. Cases printed with frame false are never
    // flagged.
    std::printf("%-62s median %7.2f ms  max %7.2f ms  rows %zu%s\n", what, f.medianMs, f.maxMs, f.count,
                !frame || f.maxMs <= 16.0 ? "" : "  (over one frame)");
}

// Times a single call of work and turns nanoseconds into milliseconds: 2,500,000 ns gives 2.5.
double once(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace

// The cases run in an order that matters. The views are made after the load, the all-streams view
// is read before the TV view, and each case leaves its view in the state the next one starts from.
int main(int argc, char **argv)
{
    // A core application is enough, since the views and the fetcher are used without any window.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Files written by relative path during the run land in the temporary directory, which is
    // removed with dir when main returns.
    QDir::setCurrent(dir.path());

    // The real load path: a catalogue in the cache file, every stream in the
    // one format the reader keeps.
    {
        auto entries = RefService::generateCatalogueEntries(STREAMS, QStringLiteral("127.0.0.1:1"));
        for (auto &e : entries)
            e.format = QStringLiteral("WMP");
        // A failed cache write ends the run with 1 before anything is timed.
        if (!bench::cacheCatalogue(entries))
            return 1;
    }
    StreamsManager manager;
    // Called before fetchStreams, so the count checked just below is taken with adult streams
    // shown.
    manager.setAdultVisible(true);
    const double loadMs = once([&] { manager.fetchStreams(); });
    const auto all = manager.getAllStreams();
    std::printf("catalogue: %zu streams loaded from data.dat in %.1f ms\n\n", all ? all->size() : 0, loadMs);
    // A null list or a short load, for example 99,000 of 100,000, ends the run, since every figure
    // below assumes the full catalogue.
    if (!all || all->size() < std::size_t(STREAMS))
        return 1;

    {
        // The same catalogue as a new list, its order index prepared the way
        // a load with views prepares it on the catalogue worker.
        auto copy = std::make_shared<const StreamList>(*all);
        // The copy and its index live only in this block, so both are destroyed before any view is
        // made.
        StreamOrderIndex index(copy);
        const double prepareMs = once([&] { index.prepareAll(); });
        std::printf("%-62s %7.2f ms\n", "order index of 100,000 streams prepared (worker thread)", prepareMs);
    }

    // Four views over the same manager, one per filter; none has read its rows yet.
    StreamsView allView(&manager, StreamsView::FILTER_ALL);
    StreamsView tvView(&manager, StreamsView::FILTER_TV);
    StreamsView radioView(&manager, StreamsView::FILTER_RADIO);
    StreamsView movieView(&manager, StreamsView::FILTER_MOVIES);

    // allView has to be read first: this call pays for the name order, and the TV view's read
    // below shows a second view sharing that order.
    const double firstMs = once([&] { allView.getActiveStreams(); });
    std::printf("%-62s %7.2f ms (once per catalogue load)\n", "first rows of the first view (name order computed)",
                firstMs);
    const double secondMs = once([&] { tvView.getActiveStreams(); });
    std::printf("%-62s %7.2f ms\n\n", "first rows of a second view (order shared)", secondMs);

    // One more search character: "ra" -> "rad" and "r" -> "ra".
    print("search: one more character (\"ra\" -> \"rad\"), all streams", bench::measure(
                                                                             ROUNDS,
                                                                             [&] {
                                                                                 // Each search case works the same way. The first
                                                                                 // function sets the shorter text, reads the rows so
                                                                                 // the view holds them, then sets the next text. The
                                                                                 // second function's getActiveStreams does the
                                                                                 // rebuild and returns the row count.
                                                                                 allView.searchForString(QStringLiteral("ra"));
                                                                                 allView.getActiveStreams();
                                                                                 allView.searchForString(QStringLiteral("rad"));
                                                                             },
                                                                             [&] { return allView.getActiveStreams().size(); }));
    print("search: one more character (\"r\" -> \"ra\"), all streams", bench::measure(
                                                                           ROUNDS,
                                                                           [&] {
                                                                               allView.searchForString(QStringLiteral("r"));
                                                                               allView.getActiveStreams();
                                                                               allView.searchForString(QStringLiteral("ra"));
                                                                           },
                                                                           [&] { return allView.getActiveStreams().size(); }));
    // Starts from an empty search, so the view holds the whole catalogue's rows before the first
    // character.
    print("search: first character (\"\" -> \"r\"), all streams", bench::measure(
                                                                      ROUNDS,
                                                                      [&] {
                                                                          allView.searchForString(QString());
                                                                          allView.getActiveStreams();
                                                                          allView.searchForString(QStringLiteral("r"));
                                                                      },
                                                                      [&] { return allView.getActiveStreams().size(); }));
    // The other direction: the view last held the rows for "rad" and rebuilds for the shorter
    // "ra".
    print("search: character removed (\"rad\" -> \"ra\"), all streams", bench::measure(
                                                                            ROUNDS,
                                                                            [&] {
                                                                                allView.searchForString(QStringLiteral("rad"));
                                                                                allView.getActiveStreams();
                                                                                allView.searchForString(QStringLiteral("ra"));
                                                                            },
                                                                            [&] { return allView.getActiveStreams().size(); }));
    // Clears the search and reads the rows, so the sort cases start from the unfiltered
    // all-streams view.
    allView.searchForString(QString());
    allView.getActiveStreams();
    std::printf("\n");

    // Sort column changes, each column's order used for the first time in
    // the first round (the maximum) and from then on shared.
    const int columns[] = {StreamsView::SORT_CATEGORY, StreamsView::SORT_COUNTRY, StreamsView::SORT_LANGUAGE,
                           StreamsView::SORT_BITRATE, StreamsView::SORT_ID, StreamsView::SORT_NAME};
    // SORT_NAME comes last, which leaves the view on name order for the direction flip that
    // follows.
    for (int column : columns) {
        char label[96];
        std::snprintf(label, sizeof label, "sort column change to %d, all streams", column);
        print(label, bench::measure(
                         ROUNDS, [&] {
            // Switches first to another column so the change in the next step is a real one. For
            // SORT_COUNTRY the view goes to SORT_NAME and back to SORT_COUNTRY; for SORT_NAME it
            // goes to SORT_ID instead.
            allView.selectSorter(column == StreamsView::SORT_NAME ? StreamsView::SORT_ID : StreamsView::SORT_NAME, true);
            allView.getActiveStreams();
            allView.selectSorter(column, true); },
                         [&] { return allView.getActiveStreams().size(); }));
    }
    print("sort direction flip, all streams", bench::measure(
                                                  ROUNDS, [&] { allView.selectSorter(StreamsView::SORT_NAME, true);
                                                         allView.getActiveStreams();
                                                         allView.selectSorter(StreamsView::SORT_NAME, false); },
                                                  [&] { return allView.getActiveStreams().size(); }));
    std::printf("\n");

    // A tab switch: the new tab's view is reset to all categories and
    // countries and searched with the emptied text, after it had a search.
    print("tab switch: another view after a search (\"ra\" -> \"\")", bench::measure(
                                                                          ROUNDS,
                                                                          [&] {
                                                                              // The radio view gets a search and reads its rows.
                                                                              // Then the steps of a tab switch (category 0,
                                                                              // country 0, emptied search) leave it to rebuild in
                                                                              // the second function.
                                                                              radioView.searchForString(QStringLiteral("ra"));
                                                                              radioView.getActiveStreams();
                                                                              radioView.selectCategory(0);
                                                                              radioView.selectCountry(0);
                                                                              radioView.searchForString(QString());
                                                                          },
                                                                          [&] { return radioView.getActiveStreams().size(); }));
    print("tab switch: another view, nothing changed", bench::measure(
                                                           ROUNDS,
                                                           [&] {
                                                               // The movie view is never searched, so each round's
                                                               // reset repeats the state it is already in.
                                                               movieView.getActiveStreams();
                                                               movieView.selectCategory(0);
                                                               movieView.selectCountry(0);
                                                               movieView.searchForString(QString());
                                                           },
                                                           [&] { return movieView.getActiveStreams().size(); }));
    print("tab switch: another view, search cleared on the whole catalogue", bench::measure(
                                                                                 ROUNDS,
                                                                                 [&] {
                                                                                     // The whole-catalogue view is used here, so clearing
                                                                                     // the search brings back the full catalogue rather
                                                                                     // than the radio subset above.
                                                                                     allView.searchForString(QStringLiteral("zzz-no-match"));
                                                                                     allView.getActiveStreams();
                                                                                     allView.selectCategory(0);
                                                                                     allView.selectCountry(0);
                                                                                     allView.searchForString(QString());
                                                                                 },
                                                                                 [&] { return allView.getActiveStreams().size(); }));
    std::printf("\n");

    // The Icecast directory.
    const QByteArray directory = RefService::generateDirectory(DIRECTORY_ENTRIES, QStringLiteral("127.0.0.1:1"));
    IcecastFetcher fetcher;
    std::size_t entries = 0;
    std::printf("Icecast directory (worker thread):\n");
    print("directory: parse 20,000 entries", bench::measure(
                                                 ROUNDS, [] {}, [&] {
              // Nothing is set up between rounds, and each round parses the same document again.
              // The row count returned is DIRECTORY_ENTRIES, not a count from the parse.
              fetcher.parse(directory);
              return std::size_t(DIRECTORY_ENTRIES); }),
          false);
    print("directory: records of 20,000 entries", bench::measure(
                                                      ROUNDS, [] {}, [&] {
              // Every round asks for the list from the last parse of the same document; nothing is
              // parsed between rounds.
              entries = fetcher.getStreamList()->size();
              return entries; }),
          false);
    // Size in decimal megabytes: 12,500,000 bytes prints 12.5.
    std::printf("directory document: %.1f MB\n", double(directory.size()) / 1e6);
    return 0;
}
