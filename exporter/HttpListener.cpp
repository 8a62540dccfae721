/*
 * Accepts TCP connections for the exporter's HTTP server and polices them before the server reads
 * them. incomingConnection refuses a connection over the limit with a 503 written straight to the
 * raw descriptor. Otherwise it wraps the descriptor in a plain or server-side TLS socket, records
 * it in connections_ and queues it as pending. Received counts request bytes and answers 431 past
 * kMaxRequestBytes, while RequestTaken and ResponseSent, called by the owner, move the owed count
 * and reset the byte count and quiet timer. Sweep runs each second and before any refusal,
 * dropping destroyed entries and aborting idle ones that owe nothing.
 */
#include "exporter/HttpListener.h"

#include "exporter/ExporterLog.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kSweepMs = 1000;
constexpr int kListenBacklog = 1024;
constexpr qint64 kRefusalLogMs = 60000;

// Detaches every readyRead slot first, so neither the size check nor the HTTP server parses more
// of this socket, then writes a whole response whose Content-Length covers the reason plus its
// newline, and closes once the write drains.
void Refuse(QTcpSocket* socket, const char* statusLine, const char* reason)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const QByteArray body = QByteArray(reason) + "\n";
    socket->write(QByteArray("HTTP/1.1 ") + statusLine + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

}  // namespace

HttpListener::HttpListener(int maxConnections, std::optional<QSslConfiguration> tls, ExporterLog& log, QObject* parent)
    : QTcpServer(parent), maxConnections_(maxConnections), tls_(std::move(tls)), log_(log)
{
    // A scrape burst, or many connections opened at once, waits in the kernel's queue rather
    // than in SYN retries.
    setListenBacklogSize(kListenBacklog);
    // The queue of accepted sockets not yet taken by the server is capped at the same number, so
    // beyond it further connections wait in the kernel backlog.
    setMaxPendingConnections(maxConnections);
    sweep_.callOnTimeout([this] { Sweep(); });
    sweep_.start(kSweepMs);
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    // At the limit a sweep runs first, so a destroyed or idle connection frees its place before
    // anyone is refused.
    if (Connections() >= maxConnections_) {
        Sweep();
        if (Connections() >= maxConnections_) {
            // The refusal goes out on the raw descriptor with a nonblocking send and no SIGPIPE,
            // so no socket object is made for a connection closed at once; a short or failed write
            // is ignored.
            static const std::string kBody = "too many connections held open\n";
            static const std::string kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                + std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + kBody;
            (void)::send(static_cast<int>(descriptor), kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(static_cast<int>(descriptor));
            // refused_ counts refusals since the last warning line; it is reported with that line
            // and then reset to 0.
            ++refused_;
            // One line a minute at most, however many come.
            if (!warned_.isValid() || warned_.elapsed() >= kRefusalLogMs) {
                log_.Warn("connections refused: too many held open",
                          {{"limit", std::to_string(maxConnections_)}, {"refused", std::to_string(refused_)}});
                warned_.start();
                refused_ = 0;
            }
            return;
        }
    }
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* secure = new QSslSocket(this);
        secure->setSslConfiguration(*tls_);
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
    }
    // A descriptor that cannot be adopted belongs to no object, so it is closed here after the
    // socket is deleted.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    // Reassigning gives a fresh record even if an entry already exists under this pointer value.
    Connection& c = connections_[socket];
    c = Connection{};
    c.socket = socket;
    c.quiet.start();
    // Before the HTTP server's own handler, so that an oversized request never reaches it.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Received(socket); });
    // Whoever deletes the socket, the HTTP server or Sweep's deleteLater, its entry is erased; the
    // pointer serves only as a key.
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.erase(socket); });
    if (tls_)
        static_cast<QSslSocket*>(socket)->startServerEncryption();
    addPendingConnection(socket);
}

void HttpListener::Received(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // received adds the bytes waiting at each readyRead since the last RequestTaken; e.g. 10000
    // then 7000 gives 17000, over 16384, so the connection is refused.
    it->second.received += socket->bytesAvailable();
    if (it->second.received > kMaxRequestBytes) {
        log_.Debug("request refused: larger than the limit", {{"limit", std::to_string(kMaxRequestBytes)}});
        Refuse(socket, "431 Request Header Fields Too Large",
               "request larger than 16384 bytes without its end");
    }
}

void HttpListener::RequestTaken(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // Each whole request owes one response, and the byte count restarts so a kept-alive connection
    // is judged per request.
    ++it->second.owed;
    it->second.received = 0;
}

void HttpListener::ResponseSent(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    --it->second.owed;
    // The idle clock runs from the last answer, not from the last bytes received.
    it->second.quiet.restart();
}

void HttpListener::Sweep()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = it->second;
        if (c.socket.isNull()) {
            it = connections_.erase(it);
            continue;
        }
        // Only a connection with nothing owed and quiet for more than kIdleMs (30 s) is aborted;
        // one waiting on a slow response is kept.
        if (c.owed <= 0 && c.quiet.elapsed() > kIdleMs) {
            QTcpSocket* socket = c.socket;
            // The entry is erased before abort, so the iterator stays valid whatever abort emits;
            // the later destroyed handler then finds nothing to erase.
            it = connections_.erase(it);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++it;
    }
}
