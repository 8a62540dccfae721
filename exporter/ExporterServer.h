#pragma once

#include "exporter/ExporterOptions.h"
#include "exporter/WebConfig.h"
#include "platform/core/CoreServices.h"

#include <QAbstractHttpServer>
#include <QByteArray>

#include <set>
#include <string>

class ExporterLog;
class HttpListener;
class Prober;
class SiteScan;
class QHttpServerRequest;
class QTcpSocket;
class QSslConfiguration;

// The exporter's HTTP endpoints, answered in the engines' event loop: /probe?target=ADDRESS
// (deferred until the clock has answered or the scrape's time is up), /metrics (the site
// scan's last complete round, from memory, and the process's own metrics), the landing page
// /, /-/healthy and /-/ready. Every request but these, or one these cannot take, gets a 4xx
// with its reason; with basic_auth_users every request needs one of their passwords.
class ExporterServer final : public QAbstractHttpServer {
public:
    // Longest request target (path and query) taken, in bytes.
    static constexpr qsizetype kMaxTargetBytes = 4096;
    // Seconds a probe may take when the scrape does not say (no X-Prometheus-Scrape-Timeout-Seconds).
    static constexpr double kDefaultProbeSeconds = 10;
    static constexpr double kMostProbeSeconds = 120;

    // site: null when the site scan is off.
    ExporterServer(CoreServices services, ExporterLog& log, const ExporterOptions& options, WebConfig web,
                   Prober& prober, SiteScan* site);

    // Listens on the options' address, with TLS when the web configuration has it: false,
    // with the reason in why, when it cannot.
    bool Listen(std::string& why);
    // The TLS settings of a web configuration with TLS: its certificate chain and key read.
    // False, with the reason in why, when they cannot be read.
    static bool TlsConfiguration(const WebConfig& web, QSslConfiguration& out, std::string& why);
    quint16 Port() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void Reply(const QHttpServerRequest& request, QTcpSocket* socket, int status, const QByteArray& contentType,
               const QByteArray& body, const QByteArray& extraHeader = {}, const QByteArray& extraValue = {});
    void Refuse(const QHttpServerRequest& request, QTcpSocket* socket, int status, const std::string& reason);
    bool Authorised(const QHttpServerRequest& request);
    void Probe(const QHttpServerRequest& request, QTcpSocket* socket);
    QByteArray LandingPage() const;

    CoreServices services_;
    ExporterLog& log_;
    ExporterOptions options_;
    WebConfig web_;
    Prober& prober_;
    SiteScan* site_;
    HttpListener* listener_ = nullptr;
    // Credentials already checked against their bcrypt hash (a digest of each), so that a
    // scrape costs one bcrypt run per user and password, not one per request.
    std::set<QByteArray> accepted_;
};
