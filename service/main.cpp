// quorvantel-service: the local reference service as a program. Serves the
// demo data set on 127.0.0.1 until SIGTERM or SIGINT.

#include "service/ReferenceService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace RefService;

namespace {

// Maps an --encoding name, ignoring case, to an Encoding. Any other name gives nullopt, so main()
// can reject it before the service starts.
std::optional<Encoding> parseEncoding(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("plain"))
        return Encoding::Plain;
    if (n == QLatin1String("gzip"))
        return Encoding::Gzip;
    if (n == QLatin1String("gzip-upper"))
        return Encoding::GzipUpper;
    if (n == QLatin1String("x-gzip"))
        return Encoding::XGzip;
    if (n == QLatin1String("deflate"))
        return Encoding::Deflate;
    if (n == QLatin1String("zlib"))
        return Encoding::ZlibDeflate;
    if (n == QLatin1String("bogus"))
        return Encoding::BogusGzip;
    if (n == QLatin1String("unknown"))
        return Encoding::Unknown;
    return std::nullopt;
}

// Prints the message with the program's prefix on stderr and returns 2, so every option or startup
// error ends main() with the same exit status.
int fail(const QString &message)
{
    std::fprintf(stderr, "quorvantel-service: %s\n", qPrintable(message));
    return 2;
}

} // namespace

// Turns the options into a Config, starts the service and prints its addresses on stdout. It then
// blocks until SIGTERM or SIGINT and stops the service. Errors return 2 through fail(); a normal
// stop returns 0.
int main(int argc, char *argv[])
{
    // SIGTERM and SIGINT are taken by sigwait below; every thread started
    // from here on inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The mask must be set before the service starts its threads. Otherwise a thread with these
    // signals unblocked could receive one and be killed by the default action before stop() runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a client that already closed its connection would otherwise raise SIGPIPE and end
    // the process. With SIGPIPE ignored, the write just fails.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvantel-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local reference service for Quorvantel: serves a demo catalogue, "
                                                    "pay-per-view, Icecast directory, service requests and media on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("HTTP port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption httpsOption(QStringLiteral("https"), QStringLiteral("Also serve HTTPS (order server) with a generated certificate."));
    const QCommandLineOption httpsPortOption(QStringLiteral("https-port"), QStringLiteral("HTTPS port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QStringLiteral("Directory for media and certificate."), QStringLiteral("dir"));
    const QCommandLineOption noMediaOption(QStringLiteral("no-media"), QStringLiteral("Do not generate the demo media."));
    const QCommandLineOption mediaSecondsOption(QStringLiteral("media-seconds"), QStringLiteral("Length of the generated clips."), QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption revisionOption(QStringLiteral("revision"), QStringLiteral("Catalogue revision."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption updateOption(QStringLiteral("update"),
                                          QStringLiteral("Announce this service's update file in the catalogue "
                                                         "(its https address with --https, else its http one)."));
    const QCommandLineOption updateUrlOption(QStringLiteral("update-url"), QStringLiteral("Announce this update address in the catalogue."), QStringLiteral("url"));
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"), QStringLiteral("Serve this catalogue file instead of the demo one."), QStringLiteral("file"));
    const QCommandLineOption countOption(QStringLiteral("catalogue-count"), QStringLiteral("Serve a generated catalogue of n streams."), QStringLiteral("n"));
    const QCommandLineOption encodingOption(QStringLiteral("encoding"), QStringLiteral("Catalogue coding: plain, gzip, gzip-upper, x-gzip, deflate, zlib, bogus, unknown."), QStringLiteral("name"), QStringLiteral("gzip"));
    const QCommandLineOption directoryCountOption(QStringLiteral("directory-count"), QStringLiteral("Serve a generated Icecast directory of n entries."), QStringLiteral("n"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    parser.addOptions({portOption, httpsOption, httpsPortOption, dataDirOption, noMediaOption, mediaSecondsOption, revisionOption,
                       updateOption, updateUrlOption, catalogueOption, countOption, encodingOption, directoryCountOption, quietOption});
    // process() handles --help and unknown options itself and exits before any of the checks
    // below.
    parser.process(app);

    ReferenceService::Config config;
    bool ok = true;
    // toUInt reports negatives and non-numbers through ok. The range check keeps larger values
    // from wrapping in the quint16 cast: 70000 would become 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("bad --port"));
    config.port = quint16(port);
    config.https = parser.isSet(httpsOption);
    const uint httpsPort = parser.value(httpsPortOption).toUInt(&ok);
    if (!ok || httpsPort > 65535)
        return fail(QStringLiteral("bad --https-port"));
    config.httpsPort = quint16(httpsPort);
    config.dataDir = parser.value(dataDirOption);
    // The default is 10; zero, negative or non-numeric lengths are rejected.
    config.mediaSeconds = parser.value(mediaSecondsOption).toInt(&ok);
    if (!ok || config.mediaSeconds < 1)
        return fail(QStringLiteral("bad --media-seconds"));
    // Any integer is accepted as the revision, including a negative one.
    config.revision = parser.value(revisionOption).toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("bad --revision"));
    config.updateUrl = parser.value(updateUrlOption);
    config.logToStderr = !parser.isSet(quietOption);
    // When --encoding is absent, its default of gzip is parsed here.
    const std::optional<Encoding> encoding = parseEncoding(parser.value(encodingOption));
    if (!encoding)
        return fail(QStringLiteral("unknown --encoding %1").arg(parser.value(encodingOption)));

    ReferenceService service(config);
    service.setCatalogueEncoding(*encoding);
    // The file replaces the demo catalogue before start(). An unreadable file ends the program
    // before any port is opened.
    if (parser.isSet(catalogueOption)) {
        QFile file(parser.value(catalogueOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        service.setCatalogue(file.readAll());
    }
    if (parser.isSet(directoryCountOption)) {
        const int n = parser.value(directoryCountOption).toInt(&ok);
        // 0 is allowed; only negatives and non-numbers fail.
        if (!ok || n < 0)
            return fail(QStringLiteral("bad --directory-count"));
        service.setDirectoryCount(n);
    }
    // -1 means no count was given, because 0 is a valid number of streams.
    int catalogueCount = -1;
    if (parser.isSet(countOption)) {
        catalogueCount = parser.value(countOption).toInt(&ok);
        if (!ok || catalogueCount < 0)
            return fail(QStringLiteral("bad --catalogue-count"));
    }

    if (!service.start())
        return fail(QStringLiteral("cannot start"));
    // The generated catalogue is built after start() because it is given hostPort(). With --port
    // 0, that value depends on the port actually bound.
    if (catalogueCount >= 0)
        service.setCatalogue(generateCatalogue(catalogueCount, service.hostPort()));
    // The program downloads an update only over https: with the HTTPS
    // listener the catalogue names the file there.
    if (parser.isSet(updateOption) && config.updateUrl.isEmpty())
        service.setUpdateUrl(service.httpsRunning() ? service.httpsBaseUrl() + service.updatePath()
                                                    : service.updateFileUrl());

    std::printf("quorvantel-service listening on %s\n", qPrintable(service.hostPort()));
    if (service.httpsRunning())
        std::printf("quorvantel-service https on %s (certificate %s)\n", qPrintable(service.httpsHostPort()),
                    qPrintable(service.certificatePath()));
    // When stdout is a pipe it is fully buffered. Without the flush, a reader waiting for the
    // address line could block until the program exits.
    std::fflush(stdout);

    // A media failure is reported but not fatal: the service keeps serving without the media.
    if (!parser.isSet(noMediaOption)) {
        const MediaSet media = service.ensureMedia();
        if (media.ok)
            std::fprintf(stderr, "quorvantel-service: media in %s\n", qPrintable(media.dir));
        else
            std::fprintf(stderr, "quorvantel-service: %s; serving without media\n", qPrintable(media.error));
    }

    int received = 0;
    // The signals are blocked in every thread, so this is the only place they are taken. The call
    // returns with the signal number in received.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "quorvantel-service: signal %d, stopping\n", received);
    // stop() runs on the main thread once a signal arrives, ending the service before main returns
    // 0.
    service.stop();
    return 0;
}
