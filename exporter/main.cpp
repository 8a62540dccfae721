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

// Every held connection and every clock talked to is a descriptor: as many as allowed.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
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
    const ExporterOptions& options = parsed.options;
    QCoreApplication app(argc, argv);
    ExporterLog log(std::cerr, options.logLevel, options.logFormat);

    WebConfig web;
    if (!options.webConfigFile.empty()) {
        std::string why;
        std::optional<WebConfig> read = ReadWebConfig(options.webConfigFile, why);
        QSslConfiguration tls;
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
    RaiseDescriptorLimit();
    Prober prober(services, log, options.probeParallel);
    std::unique_ptr<SiteScan> site;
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
    if (site)
        site->Start();
    return app.exec();
}
