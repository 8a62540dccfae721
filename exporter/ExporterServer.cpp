/*
 * Serves the exporter's HTTP endpoints on a QAbstractHttpServer bound to an HttpListener. Listen
 * builds that listener, with TLS when the web configuration has it. After that, each request goes
 * through handleRequest, which checks target size, URL validity, method and basic credentials, in
 * that order, before dispatching on the path. Replies go through Reply, which tells the listener a
 * response went out and closes the connection when the client asked. A /probe reply is written
 * later from the prober's callback, so that callback checks the socket is still there. accepted_
 * caches checked credentials across requests.
 */
#include "exporter/ExporterServer.h"

#include "client/ClockJobs.h"
#include "exporter/AllowList.h"
#include "exporter/ExporterLog.h"
#include "exporter/HttpListener.h"
#include "exporter/MetricsPage.h"
#include "exporter/ProcessMetrics.h"
#include "exporter/Prober.h"
#include "exporter/SiteScan.h"
#include "platform/core/HostInfo.h"
#include "protocol/TextParsers.h"
#include "transfer/Csv.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

using Status = QHttpServerResponder::StatusCode;

// This caps the accepted_ cache. When the cache is full it is emptied, not trimmed.
constexpr size_t kMostAcceptedCredentials = 1024;
// This caps the rows of down, missing or flagged clocks shown on the landing page. Rows beyond it
// are left off.
constexpr int kMostLandingRows = 100;

// Returns the value of the first header whose name matches case-insensitively. When none matches
// it returns an empty array, which looks the same as an empty value; HasHeader tells the two
// apart.
QByteArray HeaderValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HasHeader(const QHttpServerRequest& request, const QByteArray& name)
{
    const auto headers = request.headers();
    return std::any_of(headers.begin(), headers.end(),
                       [&name](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The client asked for the connection to end after the response (RFC 9112 9.6).
bool WantsClose(const QHttpServerRequest& request)
{
    // The Connection header may list several tokens, so "keep-alive, Close" counts as close. With
    // no Connection header, the split yields one empty token, which never matches.
    const QList<QByteArray> tokens = HeaderValue(request, "connection").split(',');
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const QByteArray& t) { return t.trimmed().compare("close", Qt::CaseInsensitive) == 0; });
}

QByteArray Html(const std::string& latin1)
{
    // Clock texts are Latin-1. They are turned into UTF-8 before HTML escaping, to match the
    // page's utf-8 charset.
    return QString::fromStdString(Utf8FromLatin1(latin1)).toHtmlEscaped().toUtf8();
}

std::optional<QSslKey> ReadKey(const QByteArray& pem)
{
    // Each algorithm is tried in turn, and the first that yields a non-null key wins. No
    // passphrase is passed.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

}  // namespace

ExporterServer::ExporterServer(CoreServices services, ExporterLog& log, const ExporterOptions& options, WebConfig web,
                               Prober& prober, SiteScan* site)
    : services_(services), log_(log), options_(options), web_(std::move(web)), prober_(prober), site_(site)
{
}

bool ExporterServer::TlsConfiguration(const WebConfig& web, QSslConfiguration& out, std::string& why)
{
    QFile certFile(QString::fromStdString(web.certFile));
    QFile keyFile(QString::fromStdString(web.keyFile));
    // Failures to open a file are reported before problems with content, and the certificate file
    // is checked first.
    if (!certFile.open(QIODevice::ReadOnly)) {
        why = web.certFile + ": " + certFile.errorString().toStdString();
        return false;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        why = web.keyFile + ": " + keyFile.errorString().toStdString();
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const std::optional<QSslKey> key = ReadKey(keyFile.readAll());
    if (chain.isEmpty()) {
        why = web.certFile + ": no PEM certificate";
        return false;
    }
    if (!key) {
        why = web.keyFile + ": no PEM private key (RSA, EC or DSA, unencrypted)";
        return false;
    }
    // Starts from the process defaults and overrides only what the web configuration sets. Clients
    // are not asked for a certificate. Any minimum version other than "TLS13" means TLS 1.2 or
    // later.
    out = QSslConfiguration::defaultConfiguration();
    out.setLocalCertificateChain(chain);
    out.setPrivateKey(*key);
    out.setPeerVerifyMode(QSslSocket::VerifyNone);
    out.setProtocol(web.minVersion == "TLS13" ? QSsl::TlsV1_3OrLater : QSsl::TlsV1_2OrLater);
    return true;
}

bool ExporterServer::Listen(std::string& why)
{
    std::optional<QSslConfiguration> tls;
    if (web_.Tls()) {
        QSslConfiguration c;
        if (!TlsConfiguration(web_, c, why))
            return false;
        tls = c;
    }
    // The listener exists before the address is checked. The unique_ptr frees it on every failure
    // path, and ownership passes on only after listen succeeds.
    auto listener = std::make_unique<HttpListener>(options_.maxConnections, tls, log_);
    // An empty host listens on every address. Any other host must parse as an IP address.
    QHostAddress address = QHostAddress::Any;
    if (!options_.listenHost.empty() && !address.setAddress(QString::fromStdString(options_.listenHost))) {
        why = "--web.listen-address: \"" + options_.listenHost + "\" is not an IP address";
        return false;
    }
    if (!listener->listen(address, options_.listenPort)) {
        why = "listen on " + options_.listenHost + ":" + std::to_string(options_.listenPort) + ": "
              + listener->errorString().toStdString();
        return false;
    }
    listener_ = listener.release();
    bind(listener_);
    return true;
}

quint16 ExporterServer::Port() const
{
    // Returns 0 until Listen has succeeded.
    return listener_ ? listener_->serverPort() : 0;
}

void ExporterServer::Reply(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                           const QByteArray& contentType, const QByteArray& body, const QByteArray& extraHeader,
                           const QByteArray& extraValue)
{
    // The extra header, such as Allow or WWW-Authenticate, is sent only when one is named.
    QHttpServerResponder responder = makeResponder(request, socket);
    if (extraHeader.isEmpty())
        responder.write(body, {{"Content-Type", contentType}, {"X-Content-Type-Options", "nosniff"}},
                        static_cast<Status>(status));
    else
        responder.write(body,
                        {{"Content-Type", contentType}, {"X-Content-Type-Options", "nosniff"}, {extraHeader, extraValue}},
                        static_cast<Status>(status));
    // The listener is told the response went out. The connection is then closed if the request
    // asked for that.
    listener_->ResponseSent(socket);
    if (WantsClose(request))
        socket->disconnectFromHost();
}

void ExporterServer::Refuse(const QHttpServerRequest& request, QTcpSocket* socket, int status, const std::string& reason)
{
    // Refusals are logged at debug level only, with the path cut to 256 characters.
    log_.Debug("request refused", {{"status", std::to_string(status)},
                                   {"path", request.url().path().left(256).toStdString()},
                                   {"reason", reason}});
    Reply(request, socket, status, "text/plain; charset=utf-8", QByteArray::fromStdString(reason) + "\n");
}

bool ExporterServer::Authorised(const QHttpServerRequest& request)
{
    // When no basic_auth users are configured, every request is let through.
    if (web_.users.empty())
        return true;
    const QByteArray header = HeaderValue(request, "authorization");
    // The scheme must read exactly "Basic ", and any base64 error rejects the header outright.
    if (!header.startsWith("Basic "))
        return false;
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(header.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    const QByteArray& decoded = result.decoded;
    // The first colon splits user from password, so a password may contain colons but a user name
    // may not. "ops:a:b" is user "ops" with password "a:b".
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    const std::string user = decoded.left(colon).toStdString();
    const std::string password = decoded.mid(colon + 1).toStdString();
    // An unknown user is refused before the cache is consulted.
    const auto it = web_.users.find(user);
    if (it == web_.users.end())
        return false;
    // The cache key is a SHA-256 of the whole "user:password" text. A new password for a cached
    // user therefore misses the cache and is checked afresh.
    const QByteArray digest = QCryptographicHash::hash(decoded, QCryptographicHash::Sha256);
    if (accepted_.count(digest) != 0)
        return true;
    // A cache miss costs one PasswordMatches run. Only a success is cached, so a wrong password is
    // checked again on every request.
    if (!PasswordMatches(password, it->second))
        return false;
    // At 1024 entries the whole set is dropped, so after the insert it holds one entry.
    if (accepted_.size() >= kMostAcceptedCredentials)
        accepted_.clear();
    accepted_.insert(digest);
    return true;
}

bool ExporterServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The listener is told of the request before any check can answer it.
    listener_->RequestTaken(socket);
    const QUrl url = request.url();
    // The limit counts the encoded path and query, without scheme or host.
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (target.size() > kMaxTargetBytes) {
        Refuse(request, socket, 414, "request target longer than " + std::to_string(kMaxTargetBytes) + " bytes");
        return true;
    }
    if (!url.isValid()) {
        Refuse(request, socket, 400, "malformed request target");
        return true;
    }
    // The method is checked before credentials, so a non-GET request gets 405 even without them.
    if (request.method() != QHttpServerRequest::Method::Get) {
        log_.Debug("request refused", {{"status", "405"}, {"reason", "only GET"}});
        Reply(request, socket, 405, "text/plain; charset=utf-8", "only GET is served\n", "Allow", "GET");
        return true;
    }
    if (!Authorised(request)) {
        log_.Debug("request refused", {{"status", "401"}, {"reason", "no valid credentials"}});
        Reply(request, socket, 401, "text/plain; charset=utf-8", "Unauthorized\n", "WWW-Authenticate",
              "Basic realm=\"qvclock-exporter\"");
        return true;
    }
    // Every branch answers at once except /probe, whose reply comes from the prober's callback.
    // This method returns true on every path.
    const QString path = url.path();
    if (path == "/probe") {
        Probe(request, socket);
    } else if (path == "/metrics") {
        // /metrics serves the site scan's last page, which is empty when the scan is off, followed
        // by the process's own families.
        std::string page = site_ ? site_->Page() : std::string();
        page += SerializePage(ProcessFamilies());
        Reply(request, socket, 200, kMetricsContentType, QByteArray::fromStdString(page));
    } else if (path == "/") {
        Reply(request, socket, 200, "text/html; charset=utf-8", LandingPage());
    } else if (path == "/-/healthy") {
        Reply(request, socket, 200, "text/plain; charset=utf-8", "Healthy.\n");
    } else if (path == "/-/ready") {
        // /-/ready answers 503 only while a site scan exists and its first round has not finished.
        if (!site_ || site_->Ready())
            Reply(request, socket, 200, "text/plain; charset=utf-8", "Ready.\n");
        else
            Reply(request, socket, 503, "text/plain; charset=utf-8", "Not ready: the first scan round is under way.\n");
    } else {
        // The echoed path is cut to 256 characters, and its control bytes are escaped.
        Refuse(request, socket, 404, "not found: " + EscapedControlChars(path.left(256).toStdString())
                                         + " (/probe, /metrics, /, /-/healthy and /-/ready are served)");
    }
    return true;
}

void ExporterServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Refuse(request, socket, 404, "not found");
}

void ExporterServer::Probe(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QUrlQuery query = request.query();
    // Repeated target parameters are refused rather than picking one of them.
    const QStringList targets = query.allQueryItemValues("target", QUrl::FullyDecoded);
    if (targets.size() > 1) {
        Refuse(request, socket, 400, "give one target parameter");
        return;
    }
    if (targets.empty() || targets[0].isEmpty()) {
        Refuse(request, socket, 400, "target parameter is missing");
        return;
    }
    // Only the first 64 characters of the target are used.
    const std::string target = targets[0].left(64).toStdString();
    // Without --probe.allow, the networks of this host's IPv4 interfaces are allowed. If the
    // interfaces cannot be listed, the list stays empty. The scan ranges are passed to
    // TargetRefusal as well.
    std::vector<Cidr> allowed = options_.probeAllow;
    if (allowed.empty()) {
        std::vector<NetInterface> interfaces;
        if (services_.host.Ipv4Interfaces(interfaces)) {
            for (const NetInterface& i : interfaces)
                allowed.push_back(InterfaceNetwork(i.address, i.netmask));
        }
    }
    std::string refusal = TargetRefusal(target, allowed, options_.ranges);
    if (refusal.empty()) {
        // The host's own check runs only after the allow list has let the target through. Either
        // reason, escaped, becomes the 400 reply.
        const std::string refused = RefusedClockAddress(services_.host, target);
        if (!refused.empty())
            refusal = "target refused: " + refused;
    }
    if (!refusal.empty()) {
        Refuse(request, socket, 400, EscapedControlChars(refusal));
        return;
    }
    // With the default offset of 0.5, a header of 10 gives 9.5 s, so the prober gets 9500 ms. A
    // header of 0.3 is clamped up to 0.1 s and one of 500 down to 120 s. With no header the probe
    // gets 9.5 s.
    double seconds = kDefaultProbeSeconds;
    // An absent header means the default. A header that is present but not wholly a positive
    // finite number, such as "" or "10s", is refused.
    if (HasHeader(request, "x-prometheus-scrape-timeout-seconds")) {
        const QByteArray header = HeaderValue(request, "x-prometheus-scrape-timeout-seconds").trimmed();
        double value = 0;
        const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), value);
        if (header.isEmpty() || error != std::errc() || end != header.data() + header.size() || !std::isfinite(value)
            || value <= 0) {
            Refuse(request, socket, 400, "X-Prometheus-Scrape-Timeout-Seconds is not a positive number of seconds");
            return;
        }
        seconds = value;
    }
    // The scrape's time less the offset, for the reply to reach Prometheus in time.
    seconds = std::clamp(seconds - options_.timeoutOffset, 0.1, kMostProbeSeconds);
    // The responder is made now, while the request is at hand, and shared so that the copied
    // callback can hold it. The QPointers turn null if the socket or the listener is destroyed
    // while the probe runs.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
    QPointer<HttpListener> listener(listener_);
    // Whether to close is decided now, because the callback does not keep the request.
    const bool close = WantsClose(request);
    prober_.Probe(target, static_cast<int>(std::lround(seconds * 1000)),
                  [responder, alive, listener, close](const std::string& page) {
                      // The scraper may have gone: its socket with it.
                      if (alive.isNull() || !alive->isOpen())
                          return;
                      responder->write(QByteArray::fromStdString(page),
                                       {{"Content-Type", kMetricsContentType}, {"X-Content-Type-Options", "nosniff"}},
                                       Status::Ok);
                      // The listener may have been destroyed while the probe ran.
                      if (listener)
                          listener->ResponseSent(alive);
                      if (close)
                          alive->disconnectFromHost();
                  });
}

QByteArray ExporterServer::LandingPage() const
{
    QByteArray html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>qvclock-exporter</title></head>\n<body>\n"
        "<h1>qvclock-exporter</h1>\n<ul>\n"
        "<li><a href=\"metrics\">/metrics</a>: every clock of the site scan's last round</li>\n"
        "<li><a href=\"probe?target=\">/probe?target=ADDRESS</a>: one clock, read when asked</li>\n"
        "<li><a href=\"-/healthy\">/-/healthy</a>, <a href=\"-/ready\">/-/ready</a></li>\n</ul>\n";
    // With the scan on but not ready, only a notice is shown, because the table needs a finished
    // round.
    if (!site_) {
        html += "<p>The site scan is off (--scan.interval=0).</p>\n";
    } else if (!site_->Ready()) {
        html += "<p>The first scan round is under way.</p>\n";
    } else {
        const RoundFigures& round = site_->Round();
        const std::vector<ClockSample>& clocks = site_->Clocks();
        // Clocks that were read count as up. All other samples, present or not, count as down or
        // missing.
        const auto up = std::count_if(clocks.begin(), clocks.end(), [](const ClockSample& c) { return c.up; });
        const auto flagged = std::count_if(clocks.begin(), clocks.end(), [](const ClockSample& c) { return c.flags.Any(); });
        // The round's end is lastSuccessSeconds, shown as UTC in ISO form. The duration is shown
        // with two decimals.
        html += "<h2>Last scan round</h2>\n<p>Ended "
                + QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(round.lastSuccessSeconds * 1000), Qt::UTC)
                      .toString(Qt::ISODate)
                      .toUtf8()
                + ", in " + QByteArray::number(round.durationSeconds, 'f', 2) + " s: "
                + QByteArray::number(round.clocks) + " clocks answered, " + QByteArray::number(static_cast<int>(up))
                + " read, " + QByteArray::number(static_cast<int>(clocks.size() - static_cast<size_t>(up)))
                + " down or missing, " + QByteArray::number(static_cast<int>(flagged)) + " flagged.</p>\n";
        html += "<table>\n<tr><th>IP</th><th>MAC</th><th>Name</th><th>State</th><th>Flags</th></tr>\n";
        int rows = 0;
        // Clocks that are up with no flag are left out. The table lists down, missing and flagged
        // clocks in the order of clocks, up to kMostLandingRows rows.
        for (const ClockSample& c : clocks) {
            if (c.up && !c.flags.Any())
                continue;
            if (++rows > kMostLandingRows)
                break;
            html += "<tr><td>" + Html(c.record.IPAddr) + "</td><td>" + Html(c.record.MacAddr) + "</td><td>"
                    + Html(c.record.DevName) + "</td><td>" + (c.up ? "up" : c.present ? "down" : "missing")
                    + "</td><td>" + Html(c.flags.Reasons("; ")) + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}
