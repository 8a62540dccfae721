/*
 * Starts the exporter. It parses the arguments, checks the web configuration and the named scan
 * interfaces, and raises the descriptor limit. It then builds the prober, the optional site scan
 * and the server, and runs the Qt event loop until a signal quits it. Argument and interface
 * errors exit with 2, and a bad web configuration or a failed listen exits with 1. A configuration
 * check ends with 0 once the checks pass.
 */
#include "cli/Interruption.h"
#include "exporter/ExporterLog.h"
#include "exporter/ExporterOptions.h"
#include "exporter/ExporterServer.h"
#include "exporter/Prober.h"
#include "exporter/SiteScan.h"
#include "exporter/WebConfig.h"
#include "platform/core/CoreServices.h"
#include "platform/core/HostInfo.h"
#include "platform/core/NetInterfaces.h"

#include <QCoreApplication>
#include <QSslConfiguration>

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

// Descriptors kept for the site scan, the log and the libraries, besides two per probe.
constexpr int kReservedDescriptors = 64;

// Every held connection and every clock talked to is a descriptor: as many as allowed. The
// connections held at once, within what is left once the probes have theirs.
int RaiseDescriptorLimit(const ExporterOptions& options)
{
    // If the limit cannot be read, the configured connection count is kept.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return options.maxConnections;
    // The soft limit goes up to the hard one. Reading it again gives the value in force even if
    // setrlimit failed.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t reserved = static_cast<rlim_t>(kReservedDescriptors + 2 * options.probeParallel);
    // Example: a limit of 1024 with 8 probes reserves 64 + 16 = 80, leaving 944, and the smaller
    // of that and the configured count is returned. A limit at or below the reserve gives 1.
    const rlim_t room = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 1;
    return static_cast<int>(std::min<rlim_t>(room, static_cast<rlim_t>(options.maxConnections)));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedExporterArguments parsed = ParseExporterArguments(args);
    switch (parsed.action) {
    case ParsedExporterArguments::Action::Help:
    case ParsedExporterArguments::Action::Version:
        std::cout << parsed.text;
        return 0;
    case ParsedExporterArguments::Action::Error:
        std::cerr << "qvclock-exporter: " << parsed.text << "\nTry 'qvclock-exporter --help' for more information.\n";
        return 2;
    case ParsedExporterArguments::Action::Run:
        break;
    }
    ExporterOptions options = parsed.options;
    QCoreApplication app(argc, argv);
    ExporterLog log(std::cerr, options.logLevel, options.logFormat);

    WebConfig web;
    if (!options.webConfigFile.empty()) {
        std::string why;
        std::optional<WebConfig> read = ReadWebConfig(options.webConfigFile, why);
        QSslConfiguration tls;
        // A file that parses but whose TLS settings TlsConfiguration refuses is also treated as
        // invalid, before anything listens.
        if (read && read->Tls() && !ExporterServer::TlsConfiguration(*read, tls, why))
            read.reset();
        if (!read) {
            log.Error("invalid web configuration", {{"file", options.webConfigFile}, {"reason", why}});
            return 1;
        }
        web = *read;
    }
    CoreServices& services = SystemCoreServices();
    if (!options.interfaces.empty()) {
        std::vector<NetInterface> listed;
        if (!services.host.Ipv4Interfaces(listed))
            listed.clear();
        // Each named interface must be among those BroadcastInterfaces keeps. If the host's list
        // cannot be read, the list is empty and every named interface fails.
        const std::vector<NetInterface> usable = BroadcastInterfaces(listed);  // the scan's rule
        for (const std::string& name : options.interfaces) {
            if (std::none_of(usable.begin(), usable.end(), [&name](const NetInterface& i) { return i.name == name; })) {
                std::cerr << "qvclock-exporter: --scan.interface " << name << ": no such interface that can broadcast\n";
                return 2;
            }
        }
    }
    if (options.configCheck) {
        log.Info("configuration is valid", {{"web_config", options.webConfigFile}});
        return 0;
    }
    const int connections = RaiseDescriptorLimit(options);
    if (connections < options.maxConnections) {
        log.Warn("fewer connections held at once than --web.max-connections: the descriptor limit is lower",
                 {{"connections", std::to_string(connections)}});
        // The option is lowered so that the server holds no more connections than the descriptors
        // allow.
        options.maxConnections = connections;
    }
    Prober prober(services, log, options.probeParallel);
    std::unique_ptr<SiteScan> site;
    // With an interval of zero or less there is no site scan, and the server gets a null pointer.
    if (options.scanInterval > 0)
        site = std::make_unique<SiteScan>(services, log, options);
    ExporterServer server(services, log, options, web, prober, site.get());
    std::string why;
    if (!server.Listen(why)) {
        log.Error("cannot listen", {{"reason", why}});
        return 1;
    }
    log.Info("listening", {{"address", options.listenHost.empty() ? std::string("*") : options.listenHost},
                           {"port", std::to_string(server.Port())},
                           {"tls", web.Tls() ? "true" : "false"},
                           {"basic_auth", web.users.empty() ? "false" : "true"},
                           {"version", ExporterVersionLine()}});
    Interruption interruption;
    interruption.onSignal = [&log](int signal) {
        log.Info("stopping", {{"signal", std::to_string(signal)}});
        QCoreApplication::quit();
    };
    // The scan starts only once the server is listening and the signal handler is set.
    if (site)
        site->Start();
    return app.exec();
}
