/*
 * Works out the host, with an optional port, at which each server is reached. An environment
 * variable named for each server overrides a default fixed at build time, and host() reads it
 * again on every call. An unset or empty variable gives the default without a word. A value that
 * fails the host-or-host:port check also gives the default, plus a console warning that is issued
 * once per variable and value, using a set shared by all threads under a mutex.
 */
#include "catalogue/ServerConfig.h"

#include <QSet>
#include <QtGlobal>
#include <mutex>

#ifndef QV_DEFAULT_CATALOGUE_HOST
// Each default can be replaced by defining the macro before this point, for example on the
// compiler's command line; the #ifndef keeps such a definition.
#define QV_DEFAULT_CATALOGUE_HOST "catalogue.quorvantel.tv"
#endif
#ifndef QV_DEFAULT_ORDER_HOST
#define QV_DEFAULT_ORDER_HOST "secure.quorvantel.tv"
#endif
#ifndef QV_DEFAULT_FORUM_HOST
#define QV_DEFAULT_FORUM_HOST "forum.quorvantel.tv"
#endif
#ifndef QV_DEFAULT_MAKER_HOST
#define QV_DEFAULT_MAKER_HOST "www.quorvantel.com"
#endif
#ifndef QV_DEFAULT_ICECAST_HOST
#define QV_DEFAULT_ICECAST_HOST "dir.xiph.org"
#endif

namespace ServerConfig {

namespace {

const char *defaultHost(Server server)
{
    switch (server) {
    case Server::Catalogue: return QV_DEFAULT_CATALOGUE_HOST;
    case Server::Order: return QV_DEFAULT_ORDER_HOST;
    case Server::Forum: return QV_DEFAULT_FORUM_HOST;
    case Server::Maker: return QV_DEFAULT_MAKER_HOST;
    case Server::Icecast: return QV_DEFAULT_ICECAST_HOST;
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Server; the
    // catalogue default is then used.
    return QV_DEFAULT_CATALOGUE_HOST;
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
           || u == u'.' || u == u'_';
}

bool isIpv6Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || (u >= u'0' && u <= u'9') || u == u':'
           || u == u'.';
}

bool isPort(QStringView port)
{
    // At most five digits keeps the value within int. "0" and "99999" pass the digit test but are
    // refused by the range check below.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (QChar c : port) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

// "host" or "host:port", host a DNS name, an IPv4 address or a bracketed
// IPv6 address. Anything that could change the meaning of the address it is
// put into (a path, query, fragment, user part or blank) is refused.
bool isPlainHostPort(const QString &value)
{
    QStringView rest;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        // close < 2 refuses a missing bracket (indexOf gives -1) and empty brackets "[]" (close is
        // 1). The text inside is only checked for hexadecimal digits, colons and dots.
        if (close < 2)
            return false;
        for (QChar c : QStringView(value).mid(1, close - 1)) {
            if (!isIpv6Char(c))
                return false;
        }
        rest = QStringView(value).mid(close + 1);
    } else {
        // Without brackets the first colon splits name from port, so an unbracketed "::1" is
        // refused: its name part is empty.
        const qsizetype colon = value.indexOf(u':');
        const QStringView name = colon < 0 ? QStringView(value) : QStringView(value).left(colon);
        if (name.isEmpty())
            return false;
        for (QChar c : name) {
            if (!isNameChar(c))
                return false;
        }
        rest = colon < 0 ? QStringView() : QStringView(value).mid(colon);
    }
    if (rest.isEmpty())
        return true;
    // Whatever follows the host must be ":" and a valid port. "host:" fails because isPort refuses
    // an empty port, and "[::1]x" fails because it does not start with ":".
    return rest.startsWith(u':') && isPort(rest.mid(1));
}

// Says once per variable and value that a setting was refused, so that an
// address built on every request does not flood the console.
void warnRejected(const char *variable, const QString &value, const char *fallback)
{
    // Function statics, shared by every thread that calls host(); the mutex guards only the set,
    // and the warning itself is printed outside the lock.
    static std::mutex mutex;
    static QSet<QString> reported;
    const QString key = QString::fromLatin1(variable) + u'=' + value;
    {
        std::lock_guard lock(mutex);
        if (reported.contains(key))
            return;
        reported.insert(key);
    }
    qWarning("Ignoring %s=\"%s\": not a host or host:port; using %s", variable, qPrintable(value), fallback);
}

} // namespace

const char *environmentVariable(Server server)
{
    switch (server) {
    case Server::Catalogue: return "QUORVANTEL_CATALOGUE_HOST";
    case Server::Order: return "QUORVANTEL_ORDER_HOST";
    case Server::Forum: return "QUORVANTEL_FORUM_HOST";
    case Server::Maker: return "QUORVANTEL_MAKER_HOST";
    case Server::Icecast: return "QUORVANTEL_ICECAST_HOST";
    }
    return "QUORVANTEL_CATALOGUE_HOST";
}

QString host(Server server)
{
    const char *variable = environmentVariable(server);
    const char *fallback = defaultHost(server);
    const QString value = qEnvironmentVariable(variable);
    // An unset variable and one set to an empty string both give the default without a warning.
    if (value.isEmpty())
        return QString::fromUtf8(fallback);
    if (isPlainHostPort(value))
        return value;
    warnRejected(variable, value, fallback);
    return QString::fromUtf8(fallback);
}

} // namespace ServerConfig
