#pragma once

#include "catalogue/CatalogueDocument.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <stop_token>

// The cache file: the last catalogue that loaded, gzip-compressed.
namespace CatalogueCache {

// What became of one cache write.
struct WriteOutcome
{
    bool written = false; // the cache file now holds the body
    // Why the file could not be written (a full disk, a folder that cannot
    // be written to); null when it was written, or dropped because the body
    // did not load or the stop was requested.
    QString problem;
};

// Writes body, gzip-compressed (or gzip as it stands: the body's own gzip
// form when given), to a temporary file and renames it over cacheFile;
// when parsed is given, only once it gives the body's document and that
// follows the rules. replaced runs right after the rename (see
// JobFiles::NewFile::commit). A stop request, or the program's end
// (JobFiles::close), drops the write at whatever step it is (the temporary
// file goes, the cache file stays as it was). A cache that cannot be
// written is also reported on standard error.
WriteOutcome write(const QString &cacheFile, const QByteArray &body, const QByteArray &gzipped,
                   std::future<std::shared_ptr<const CatalogueDocument>> *parsed, std::stop_token stop = {},
                   const std::function<void()> &replaced = {});

// The decoded text of the gzip file at path, at most maxBytes. Throws
// std::runtime_error when it is missing, unreadable, not a file (a device or
// a named pipe), larger than such a text compresses to, or not a complete
// gzip stream.
QByteArray read(const QString &path, qint64 maxBytes);

} // namespace CatalogueCache
