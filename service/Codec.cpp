/*
 * Wraps zlib to compress and decompress whole buffers in gzip, raw-deflate or zlib framing. It
 * also maps each service Encoding to a body transform and to the Content-Encoding label sent with
 * that body. Compression returns an empty array on failure, and decompression returns an empty
 * optional.
 */
#include "service/ReferenceService.h"

#include <zlib.h>

namespace RefService {

namespace {

// windowBits: 16 + MAX_WBITS gzip, -MAX_WBITS raw deflate, MAX_WBITS zlib.
QByteArray deflateWith(const QByteArray &data, int level, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // The output is sized from deflateBound plus slack so that one deflate call with Z_FINISH can
    // write the whole stream. If that call still ends without Z_STREAM_END, the result is empty.
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const qsizetype produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    // total_out is the count actually written, so the unused tail of the buffer is cut away.
    out.truncate(produced);
    return out;
}

std::optional<QByteArray> inflateWith(const QByteArray &data, int windowBits)
{
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[65536];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    // Output is gathered through a 64 KiB stack buffer, appending whatever each inflate call
    // wrote. Empty input fails on the first call, because inflate can make no progress and answers
    // Z_BUF_ERROR. Any bytes after the end of the stream are ignored.
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        // All input is used and output room is left, yet the stream has not ended: the result is
        // rejected here instead of calling inflate again.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            // Input used up before the end of the stream: cut short.
            inflateEnd(&zs);
            return std::nullopt;
        }
    }
    inflateEnd(&zs);
    return out;
}

} // namespace

QByteArray gzipCompress(const QByteArray &data, int level)
{
    return deflateWith(data, level, 16 + MAX_WBITS);
}

QByteArray rawDeflate(const QByteArray &data, int level)
{
    return deflateWith(data, level, -MAX_WBITS);
}

QByteArray zlibDeflate(const QByteArray &data, int level)
{
    return deflateWith(data, level, MAX_WBITS);
}

std::optional<QByteArray> gzipDecompress(const QByteArray &data)
{
    return inflateWith(data, 16 + MAX_WBITS);
}

std::optional<QByteArray> rawInflate(const QByteArray &data)
{
    return inflateWith(data, -MAX_WBITS);
}

std::optional<QByteArray> zlibInflate(const QByteArray &data)
{
    return inflateWith(data, MAX_WBITS);
}

QByteArray encodeBody(const QByteArray &data, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Gzip:
    case Encoding::GzipUpper:
    case Encoding::XGzip:
        return gzipCompress(data);
    // Deflate and ZlibDeflate differ only in framing, raw versus zlib-wrapped, while
    // encodingHeader labels both "deflate".
    case Encoding::Deflate:
        return rawDeflate(data);
    case Encoding::ZlibDeflate:
        return zlibDeflate(data);
    // These three return the input unchanged.
    case Encoding::Plain:
    case Encoding::BogusGzip:
    case Encoding::Unknown:
        break;
    }
    return data;
}

QByteArray encodingHeader(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Gzip:
    case Encoding::BogusGzip:
        return QByteArrayLiteral("gzip");
    case Encoding::GzipUpper:
        return QByteArrayLiteral("GZIP");
    case Encoding::XGzip:
        return QByteArrayLiteral("x-gzip");
    case Encoding::Deflate:
    case Encoding::ZlibDeflate:
        return QByteArrayLiteral("deflate");
    case Encoding::Unknown:
        return QByteArrayLiteral("br");
    case Encoding::Plain:
        break;
    }
    return {};
}

} // namespace RefService
