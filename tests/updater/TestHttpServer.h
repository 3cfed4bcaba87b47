#pragma once

// A small HTTP/1.1 server on loopback for the updater's tests. Runs on the test's thread: it answers
// only while the test spins the event loop. Unknown paths get 404.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class TestHttpServer {
public:
    enum class Mode {
        Serve,  // the whole body
        Stall,  // headers and half of the body, then silence until DropStalled()
        Drop,   // headers and half of the body, then the connection closes
    };
    struct Route {
        int status = 200;
        QByteArray body;
        Mode mode = Mode::Serve;
    };

    TestHttpServer();
    ~TestHttpServer();

    QString Url(const QString& path) const;
    void Set(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    void Set(const QString& path, const QByteArray& body) { Set(path, Route{200, body, Mode::Serve}); }
    void Remove(const QString& path) { m_routes.remove(path); }

    int Hits(const QString& path) const { return m_hits.value(path); }
    int StalledCount() const;
    void DropStalled();

private:
    void Answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    QList<QPointer<QTcpSocket>> m_stalled;
};
