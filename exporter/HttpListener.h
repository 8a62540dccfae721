#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <optional>
#include <unordered_map>

class ExporterLog;
class QTcpSocket;

// The exporter's listening socket, in front of the HTTP server: it holds at most
// maxConnections connections (one more is answered 503 and closed at once), ends a connection
// that has sent more than kMaxRequestBytes without a whole request (431) or stays silent for
// kIdleMs with no response owed, and with TLS makes each connection a server-side TLS socket.
class HttpListener final : public QTcpServer {
public:
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;
    static constexpr int kIdleMs = 30000;

    HttpListener(int maxConnections, std::optional<QSslConfiguration> tls, ExporterLog& log, QObject* parent = nullptr);

    // A whole request came on socket: a response is owed.
    void RequestTaken(QTcpSocket* socket);
    // The response to a request on socket has been written.
    void ResponseSent(QTcpSocket* socket);
    int Connections() const { return static_cast<int>(connections_.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QElapsedTimer quiet;  // since it opened or last had a response
        int owed = 0;         // responses owed
        qint64 received = 0;  // bytes since its last whole request
    };
    void Received(QTcpSocket* socket);
    void Sweep();

    int maxConnections_;
    std::optional<QSslConfiguration> tls_;
    ExporterLog& log_;
    std::unordered_map<QTcpSocket*, Connection> connections_;
    QElapsedTimer warned_;  // since connections refused were last logged
    int refused_ = 0;       // since then
    QTimer sweep_;
};
