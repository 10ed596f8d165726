#include "TdsRelay.h"
#include "UnderWine.h"
#include "WireServer.h"

#include "store/Database.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

// However slowly a server answers, or if it never does, the login ends within its time-out.
class TestLoginDeadline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slowServer_data();
    void slowServer();

private:
    QTemporaryDir m_certificates;
};

void TestLoginDeadline::initTestCase()
{
    QVERIFY(m_certificates.isValid());
    QVERIFY(WireServer::makeCertificates(m_certificates.path()));
}

void TestLoginDeadline::slowServer_data()
{
    QTest::addColumn<QString>("serverMode"); // of the test server behind the relay; empty: none at all
    QTest::addColumn<int>("encryption");
    QTest::addColumn<int>("passedPackets");

    const int off = int(Encryption::Off);
    const int required = int(Encryption::Required);
    QTest::newRow("silent server") << "" << off << 0;
    QTest::newRow("silent server, encryption required") << "" << required << 0;
    QTest::newRow("PRELOGIN answer a byte at a time") << "none" << off << 0;
    QTest::newRow("login answer a byte at a time") << "none" << off << 1;
    QTest::newRow("TLS handshake a byte at a time") << "offer" << required << 1;
}

void TestLoginDeadline::slowServer()
{
    QFETCH(QString, serverMode);
    QFETCH(int, encryption);
    QFETCH(int, passedPackets);
    SKIP_UNLESS_OUR_SERVER("a relay in front of the server slows its answers");
    if (encryption == int(Encryption::Required) && runningUnderWine())
        QSKIP("under Wine, FreeTDS runs on the Linux side and cannot see the private settings file that the "
              "Windows program names in its own environment (FREETDSCONF)");

    WireServer::Tls tls;
    tls.mode = serverMode.isEmpty() ? QStringLiteral("none") : serverMode;
    tls.certificateFile = m_certificates.filePath(QStringLiteral("server.pem"));
    tls.keyFile = m_certificates.filePath(QStringLiteral("server.key"));
    WireServer server(tls);
    TdsRelay::Behaviour behaviour;
    behaviour.toPort = serverMode.isEmpty() ? 0 : server.port();
    behaviour.passedPackets = passedPackets;
    behaviour.byteEveryMs = 700; // well within the time-out, so that no single wait runs out
    TdsRelay relay(behaviour);

    ConnectionSettings settings = server.settings();
    settings.port = relay.port();
    settings.encryption = Encryption(encryption);
    settings.caFile = m_certificates.filePath(QStringLiteral("ca.pem"));
    settings.loginTimeoutSeconds = 2;

    Database db(settings);
    QElapsedTimer waited;
    waited.start();
    QString error;
    QVERIFY(!db.open(&error));
    // The time-out and its one second of grace, and a margin for a machine under load.
    QVERIFY2(waited.elapsed() < (settings.loginTimeoutSeconds + 1) * 1000 + 1500,
             qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
    QVERIFY2(
        error.startsWith(QStringLiteral("The database server 127.0.0.1:%1 did not answer").arg(relay.port())),
        qPrintable(error));
}

QTEST_GUILESS_MAIN(TestLoginDeadline)
#include "TestLoginDeadline.moc"
