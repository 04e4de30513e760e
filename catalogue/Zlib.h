#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

struct z_stream_s;

// The catalogue's use of zlib: a streaming inflater for compressed HTTP
// bodies, and gzip compression and decompression of whole buffers for the
// cache file.
namespace Zlib {

// Streaming decoder for gzip or deflate data (raw, or wrapped in a zlib
// header as some servers send it). Output is appended to the caller's buffer
// as input arrives, so the compressed data is never held whole; the buffer
// never holds more than maxBytes + 1 bytes.
class Inflater
{
public:
    enum class Format {
        Gzip,
        Deflate,
    };
    enum class Failure {
        None,
        Start,     // the decoder could not be started
        TooLarge,  // the output passed maxBytes
        Invalid,   // the data is not valid; detail() may say why
        Truncated, // finish() came before the end marker
    };

    Inflater(Format format, QByteArray &out, qint64 maxBytes);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Feeds a chunk; returns false with failure() set on failure.
    bool feed(const char *data, size_t size);
    // Called at the end of the data.
    bool finish();

    Failure failure() const { return m_failure; }
    // Whether the gzip data fed so far is one member with nothing after its
    // end: no further member, no trailing byte. After a successful finish(),
    // whether the whole data was exactly one member.
    bool singleMember() const { return m_format == Format::Gzip && !m_pastFirstEnd; }
    // zlib's own message for an Invalid failure, when it gave one.
    const std::optional<std::string> &detail() const { return m_detail; }

private:
    bool start(int windowBits);
    bool inflateChunk(const char *data, size_t size);
    bool afterEnd(const char *data, size_t size);
    bool restartRaw();
    bool fail(Failure failure);

    Format m_format;
    QByteArray &m_out;
    qint64 m_max;
    std::unique_ptr<z_stream_s> m_z;
    bool m_zInit = false;
    bool m_done = false;
    bool m_zlibWrapped = false;
    QByteArray m_head;
    QByteArray m_saved;
    bool m_keepInput = true;
    QByteArray m_probe;
    bool m_ignoreRest = false;
    bool m_pastFirstEnd = false; // a byte came after the end of a member
    size_t m_produced = 0;
    Failure m_failure = Failure::None;
    std::optional<std::string> m_detail;
};

// Thrown by gzipCompress when its stop is requested.
struct Cancelled : std::runtime_error
{
    Cancelled() : std::runtime_error("The compression was cancelled") {}
};

// The most bytes one gzip member of size bytes takes as zlib compresses it
// at its default settings: the bound of the deflate data, with the 18 bytes
// of the gzip header and trailer.
qint64 gzipBound(qint64 size);

// One gzip member at the default level. A stop request ends a long
// compression within a few megabytes of input (Cancelled).
QByteArray gzipCompress(const QByteArray &data, std::stop_token stop = {});
// Every gzip member of data; throws std::runtime_error for data that is not
// gzip, is cut short or decodes to more than maxBytes.
QByteArray gzipDecompress(const QByteArray &data, qint64 maxBytes);

} // namespace Zlib
