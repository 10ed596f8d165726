#include "store/sqlserver/EncryptionProbe.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

// The probe's own socket code (Winsock on Windows, POSIX elsewhere) against a server that answers
// a PRELOGIN packet with scripted bytes.
class TestEncryptionProbe : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void nobodyListening();
};

namespace {

// A PRELOGIN answer whose ENCRYPTION option holds `encryption`.
QByteArray preloginAnswer(unsigned char encryption)
{
    const QByteArray options = QByteArray("\x00\x00\x0b\x00\x06", 5) + QByteArray("\x01\x00\x11\x00\x01", 5) +
                               '\xff' + QByteArray(6, '\0') + char(encryption);
    const int length = 8 + options.size();
    return QByteArray("\x04\x01", 2) + char(length >> 8) + char(length & 0xff) +
           QByteArray("\x00\x00\x01\x00", 4) + options;
}

// Listens on a free local port in a thread of its own, because the probe blocks the test's thread;
// takes one connection, reads the request's header and answers with `answer`, then holds or closes.
class ScriptedServer : public QThread
{
public:
    ScriptedServer(QByteArray answer, bool holdOpen) : m_answer(std::move(answer)), m_holdOpen(holdOpen) {}
    ~ScriptedServer() override
    {
        release();
        wait();
    }
    // Starts listening; the port, or 0 when it cannot listen.
    quint16 listen()
    {
        start();
        m_ready.acquire();
        return m_port;
    }
    void release() { m_release.release(); }
    QByteArray requestType() const { return m_requestType; }

protected:
    void run() override
    {
        QTcpServer listener;
        m_port = listener.listen(QHostAddress::LocalHost) ? listener.serverPort() : 0;
        m_ready.release();
        if (!m_port || !listener.waitForNewConnection(20000))
            return;
        QTcpSocket* client = listener.nextPendingConnection();
        while (client->bytesAvailable() < 8 && client->waitForReadyRead(20000)) {
        }
        m_requestType = client->read(1);
        client->write(m_answer);
        client->waitForBytesWritten(5000);
        if (m_holdOpen)
            m_release.tryAcquire(1, 20000);
        client->close();
        delete client;
    }

private:
    QByteArray m_answer;
    bool m_holdOpen;
    quint16 m_port = 0;
    QByteArray m_requestType;
    QSemaphore m_ready;
    QSemaphore m_release;
};

} // namespace

void TestEncryptionProbe::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("holdOpen");
    QTest::addColumn<int>("expected");

    using A = EncryptionProbe::Answer;
    QTest::newRow("encryption for the login only") << preloginAnswer(0x00) << false << int(A::Offered);
    QTest::newRow("encryption on") << preloginAnswer(0x01) << false << int(A::Offered);
    QTest::newRow("encryption required") << preloginAnswer(0x03) << false << int(A::Offered);
    QTest::newRow("no encryption") << preloginAnswer(0x02) << false << int(A::NotOffered);
    QTest::newRow("an answer cut short") << preloginAnswer(0x02).left(10) << false << int(A::NoAnswer);
    QTest::newRow("not a PRELOGIN answer")
        << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << false << int(A::NoAnswer);
    QTest::newRow("closes without a word") << QByteArray() << false << int(A::NoAnswer);
    QTest::newRow("silent until the time is up") << QByteArray() << true << int(A::NoAnswer);
}

void TestEncryptionProbe::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, holdOpen);
    QFETCH(int, expected);
    ScriptedServer server(answer, holdOpen);
    const quint16 port = server.listen();
    QVERIFY(port != 0);
    const EncryptionProbe::Answer got = EncryptionProbe::ask(QStringLiteral("127.0.0.1"), port, 1);
    QCOMPARE(int(got), expected);
    server.release();
    QVERIFY(server.wait(30000));
    QCOMPARE(server.requestType(), QByteArray("\x12", 1)); // PRELOGIN, and nothing that carries a login
}

void TestEncryptionProbe::nobodyListening()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QCOMPARE(EncryptionProbe::ask(QStringLiteral("127.0.0.1"), port, 1), EncryptionProbe::Answer::NoAnswer);
}

QTEST_GUILESS_MAIN(TestEncryptionProbe)
#include "TestEncryptionProbe.moc"
