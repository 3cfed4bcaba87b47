/*
 * Serves scripted routes on a loopback port chosen by the system. Each accepted socket accumulates
 * its request across readyRead signals in a dynamic property until the blank line that ends the
 * headers. Answer then counts the hit by decoded path and replies according to that path's Route.
 * Stalled sockets are held through QPointer, so a socket deleted after its peer disconnects reads
 * as null. DropStalled, also run by the destructor, disconnects them.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QUrl>

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system choose a free port; Url reads it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // The loop drains every pending connection, since one newConnection signal may stand for
        // several.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
            // Each socket deletes itself once disconnected, which also nulls its QPointer in
            // m_stalled.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

TestHttpServer::~TestHttpServer()
{
    DropStalled();
}

QString TestHttpServer::Url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

int TestHttpServer::StalledCount() const
{
    int count = 0;
    for (const auto& socket : m_stalled)
        count += socket && socket->state() == QAbstractSocket::ConnectedState;
    return count;
}

void TestHttpServer::DropStalled()
{
    for (const auto& socket : m_stalled) {
        if (socket) socket->disconnectFromHost();
    }
    m_stalled.clear();
}

void TestHttpServer::Answer(QTcpSocket* socket)
{
    // There is only one answer per socket: bytes arriving after the headers are ignored.
    if (socket->property("answered").toBool()) return;
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    socket->setProperty("answered", true);

    // A request line such as "GET /a%20b HTTP/1.1" splits into three words; the second,
    // percent-decoded, gives the route key "/a b".
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QUrl::fromPercentEncoding(words[1]) : QString();
    m_hits[path] += 1;

    const Route route = m_routes.value(path, Route{404, "not found", Mode::Serve});
    // Any status other than 200 gets the reason "Error".
    const QByteArray reason = route.status == 200 ? "OK" : "Error";
    // Content-Length always gives the full body length, also in Stall and Drop, so a client can
    // tell the body ended early. For example, a 64 KiB body declares 65536 but sends only 32768
    // bytes.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (route.mode == Mode::Serve) {
        socket->write(response + route.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(response + route.body.left(route.body.size() / 2));
    // The flush pushes the half body out now, before the socket is either closed or left silent.
    socket->flush();
    if (route.mode == Mode::Drop) {
        socket->disconnectFromHost();
    } else {
        m_stalled << socket;
    }
}
