#include "catalogue/CatalogueCache.h"

#include "catalogue/CatalogueRecords.h"
#include "catalogue/JobFiles.h"
#include "catalogue/Zlib.h"

#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <stdexcept>
#include <string>

namespace CatalogueCache {

WriteOutcome write(const QString &cacheFile, const QByteArray &body, const QByteArray &gzipped,
                   std::future<std::shared_ptr<const CatalogueDocument>> *parsed, std::stop_token stop,
                   const std::function<void()> &replaced)
{
    // The new cache is written to a temporary file beside the cache file
    // and renamed over it, so an interrupted write never leaves a broken
    // cache, and a symbolic link in its place is replaced rather than
    // written through. The rename waits until the body has loaded (parsed
    // and passed the catalogue's rules); a body that does not load leaves
    // the cache file as it was, and so does a stop request or the program's
    // end (the program is closing: nothing is written after that).
    WriteOutcome outcome;
    JobFiles::NewFile file(QFile::encodeName(cacheFile));
    QString problem;
    bool stopped = false;
    try {
        const QByteArray compressed = gzipped.isEmpty() ? Zlib::gzipCompress(body, stop) : gzipped;
        if (stop.stop_requested()) {
            stopped = true;
        } else if (!file.create()) {
            stopped = file.errorString().isNull(); // the program is ending
            problem = file.errorString();
        } else if (!file.write(compressed.constData(), compressed.size())) {
            problem = file.errorString();
        } else {
            file.finish(); // synced while the body is parsed
        }
    } catch (const Zlib::Cancelled &) {
        stopped = true;
    } catch (const std::exception &e) {
        problem = QString::fromLocal8Bit(e.what());
    }
    bool keep = true;
    if (parsed) {
        // The rules are checked here, beside the records being built on the
        // worker thread from the same document (both only read it).
        try {
            const std::shared_ptr<const CatalogueDocument> document = parsed->get();
            keep = document && !stop.stop_requested() && followsRules(*document, stop);
        } catch (const std::future_error &) {
            keep = false; // the load ended without a document
        }
    }
    if (stopped || stop.stop_requested())
        keep = false;
    if (keep && problem.isNull()) {
        if (file.commit(replaced)) {
            outcome.written = true;
            return outcome;
        }
        // A null reason: the program is ending, which drops the write.
        if (file.errorString().isNull())
            keep = false;
        problem = file.errorString();
    }
    file.discard();
    if (keep) {
        if (problem.isEmpty())
            problem = QStringLiteral("The file could not be written");
        std::cerr << "Cannot write the catalogue cache " << cacheFile.toLocal8Bit().constData() << ": "
                  << problem.toLocal8Bit().constData() << std::endl;
        outcome.problem = problem;
    }
    return outcome;
}

QByteArray read(const QString &path, qint64 maxBytes)
{
    // Only a file is read: a device or a named pipe in the cache's place
    // (or a link to one) could give endless data or block the open.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw std::runtime_error("Not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // Compressed data is never larger than what it holds by more than
    // a little: a bigger file is no cache of ours.
    if (file.size() > maxBytes + (maxBytes >> 6) + 4096)
        throw std::runtime_error("The file is larger than a catalogue can be");
    const QByteArray compressed = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    file.close();
    return Zlib::gzipDecompress(compressed, maxBytes);
}

} // namespace CatalogueCache
