// ASX metafiles as a server sends them: the input is the answer of every
// address the reader asks for, so every EntryRef leads back to it. What must
// hold for any answer:
// - the text gives at most MAX_ITEMS items, each entry at least one and at
//   most MAX_REFS Refs, an EntryRef none;
// - the reading asks for at most MAX_READS answers, each of an http or
//   https address, and yields at most MAX_ENTRIES entries, none empty,
//   whose every address is an accepted stream address;
// - an answer that is no metafile yields nothing, one that is yields a list.

#include "platform/AsxMetafile.h"
#include "platform/StreamAddress.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer = fuzz::bytes(data, size);
    const QString text = Asx::decode(answer);
    const bool metafile = Asx::isMetafile(text);

    const QList<Asx::Item> items = Asx::items(text);
    FUZZ_CHECK(items.size() <= Asx::MAX_ITEMS, "%lld items", qlonglong(items.size()));
    for (const Asx::Item &item : items) {
        if (item.entryRef.isEmpty())
            FUZZ_CHECK(!item.refs.isEmpty() && item.refs.size() <= Asx::MAX_REFS, "%lld refs",
                       qlonglong(item.refs.size()));
        else
            FUZZ_CHECK(item.refs.isEmpty(), "an EntryRef with refs");
    }

    int reads = 0;
    bool onlyHttp = true;
    const Asx::Fetch fetch = [&](const QString &address, std::stop_token, const Asx::FetchLimits &,
                                 int *) -> std::optional<QByteArray> {
        ++reads;
        onlyHttp = onlyHttp && Asx::isReadable(address);
        return answer;
    };
    const std::optional<Asx::Entries> entries = Asx::read(QStringLiteral("http://127.0.0.1/list.asx"), {}, fetch);
    FUZZ_CHECK(reads >= 1 && reads <= Asx::MAX_READS, "%d reads", reads);
    FUZZ_CHECK(onlyHttp, "a read of an address that is not http or https");
    FUZZ_CHECK(entries.has_value() == (metafile && answer.size() <= Asx::MAX_BYTES), "metafile %d, read %d",
               int(metafile), int(entries.has_value()));
    if (entries) {
        FUZZ_CHECK(entries->size() <= Asx::MAX_ENTRIES, "%lld entries", qlonglong(entries->size()));
        for (const QStringList &entry : *entries) {
            FUZZ_CHECK(!entry.isEmpty(), "an empty entry");
            for (const QString &address : entry)
                FUZZ_CHECK(StreamAddress::isAccepted(address), "refused address %s", fuzz::show(address).c_str());
        }
    }
    return 0;
}
