#include "TdsRelay.h"
#include "UnderWine.h"
#include "WireServer.h"

#include "store/Database.h"
#include "store/StatementLog.h"
#include "store/sqlserver/FreeTdsConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>

// The connection to SQL Server over TLS, as database/encrypt, database/ca_file and
// database/trust_server_certificate ask, against the test server with and without encryption.
class TestEncryption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connection_data();
    void connection();
    void handshakeRewrittenOnThePath_data();
    void handshakeRewrittenOnThePath();
    void offToAnotherHostIsRefusedBeforeConnecting();
    void driverSettingsFileHoldsNoPassword();

private:
    QTemporaryDir m_certificates;
};

namespace {

const QString clientName = QStringLiteral("Thekkady Spice Traders");

// LOGIN7 scrambles each byte of the UTF-16LE password: nibbles swapped, then XOR 0xA5.
QByteArray scrambled(const QString& text)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    for (char& c : bytes) {
        const uchar b = uchar(c);
        c = char(uchar(((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
    }
    return bytes;
}

QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Which forms of the text crossed the socket readable.
bool crossedInClear(const QByteArray& raw, const QString& text)
{
    return raw.contains(text.toUtf8()) || raw.contains(utf16(text)) || raw.contains(scrambled(text));
}

} // namespace

void TestEncryption::initTestCase()
{
    QVERIFY(m_certificates.isValid());
    QVERIFY(WireServer::makeCertificates(m_certificates.path()));
}

void TestEncryption::connection_data()
{
    QTest::addColumn<QString>("serverMode");  // none, offer, require
    QTest::addColumn<QString>("certificate"); // of the server: server, stranger, elsewhere
    QTest::addColumn<int>("encryption");      // Encryption
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("testCaFile"); // ca_file: the test's authority; otherwise empty (the system's store)
    QTest::addColumn<QString>("refusal"); // empty: the login succeeds
    QTest::addColumn<bool>("statementsEncrypted");

    const int required = int(Encryption::Required);
    const QString noEncryption = QStringLiteral("The database server 127.0.0.1:%1 does not offer an encrypted "
                                                "connection, which database/encrypt=required in %2 asks for.");
    const QString unverified = QStringLiteral("The database server 127.0.0.1:%1 offers encryption, but its "
                                              "certificate could not be verified");
    // clang-format off
    QTest::newRow("required, CA file, server requires") << "require" << "server" << required << false << true << "" << true;
    QTest::newRow("required, CA file, server offers") << "offer" << "server" << required << false << true << "" << true;
    QTest::newRow("required, trusted, unknown authority") << "offer" << "stranger" << required << true << false << "" << true;
    QTest::newRow("required, server without encryption") << "none" << "" << required << false << true << noEncryption << false;
    QTest::newRow("required, unknown authority") << "offer" << "stranger" << required << false << true << unverified << false;
    QTest::newRow("required, test authority not in the system store") << "offer" << "server" << required << false << false << unverified << false;
    QTest::newRow("required, certificate for another host") << "offer" << "elsewhere" << required << false << true << unverified << false;
    QTest::newRow("off, this computer") << "none" << "" << int(Encryption::Off) << false << false << "" << false;
    QTest::newRow("preferred: the login packet alone") << "offer" << "server" << int(Encryption::Preferred) << false << false << "" << false;
    // clang-format on
}

void TestEncryption::connection()
{
    QFETCH(QString, serverMode);
    QFETCH(QString, certificate);
    QFETCH(int, encryption);
    QFETCH(bool, trust);
    QFETCH(bool, testCaFile);
    QFETCH(QString, refusal);
    QFETCH(bool, statementsEncrypted);
    SKIP_UNLESS_OUR_SERVER("it chooses the server's TLS mode and reads the bytes that crossed its socket");
    if (encryption == int(Encryption::Required) && runningUnderWine())
        QSKIP("under Wine, FreeTDS runs on the Linux side and cannot see the private settings file that the "
              "Windows program names in its own environment (FREETDSCONF)");

    WireServer::Tls tls;
    tls.mode = serverMode;
    if (!certificate.isEmpty()) {
        tls.certificateFile = m_certificates.filePath(certificate + QStringLiteral(".pem"));
        tls.keyFile = m_certificates.filePath(certificate + QStringLiteral(".key"));
    }
    WireServer server(tls);
    ConnectionSettings settings = server.settings();
    settings.encryption = Encryption(encryption);
    settings.trustServerCertificate = trust;
    settings.caFile = testCaFile ? m_certificates.filePath(QStringLiteral("ca.pem")) : QString();
    settings.loginTimeoutSeconds = 5;

    Database db(settings);
    QString error;
    const bool opened = db.open(&error);
    QStringList kinds;
    for (const QJsonObject& request : server.requests())
        kinds << request.value("kind").toString();

    if (!refusal.isEmpty()) {
        QVERIFY(!opened);
        const QString expected = QString(refusal)
                                     .replace(QLatin1String("%1"), QString::number(server.port()))
                                     .replace(QLatin1String("%2"), settings.settingsFile);
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        QVERIFY2(!kinds.contains(QStringLiteral("login7")), qPrintable(kinds.join(' ')));
        QVERIFY(!error.contains(settings.password));
        QVERIFY(!crossedInClear(server.rawBytes(), settings.password));
        return;
    }
    QVERIFY2(opened, qPrintable(error));
    // A dealer's statements: one with a client's name bound, one that reads it back.
    QVERIFY(db.execute({QStringLiteral("INSERT INTO tblDealer (DealerID, DealerName, sTATE, Active) "
                                       "VALUES (201, ?, 'Kerala', 1)"),
                        {clientName}})
                .ok());
    const QueryOutcome read =
        db.query({QStringLiteral("Select DealerName from tblDealer where DealerID=?"), {201}});
    QVERIFY(read.ok());
    QCOMPARE(read.value().rowCount(), 1);
    QCOMPARE(read.value().value(0, 0).toString(), clientName);

    QList<QJsonObject> sent = server.requests();
    QVERIFY(sent.size() >= 4);
    QCOMPARE(sent.at(0).value("kind").toString(), QStringLiteral("prelogin"));
    QCOMPARE(sent.at(1).value("kind").toString(), QStringLiteral("login7"));
    // The login travels encrypted whenever the server offers it; the statements only when required.
    QCOMPARE(sent.at(1).value("tls").toBool(), serverMode != QLatin1String("none"));
    for (qsizetype i = 2; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).value("tls").toBool(), statementsEncrypted);

    // What crossed the socket: the detector finds both texts where nothing hides them.
    const QByteArray raw = server.rawBytes();
    QCOMPARE(crossedInClear(raw, settings.password), serverMode == QLatin1String("none"));
    QCOMPARE(crossedInClear(raw, clientName), !statementsEncrypted);
}

void TestEncryption::handshakeRewrittenOnThePath_data()
{
    QTest::addColumn<QString>("serverMode");
    QTest::addColumn<bool>("statementsEncrypted");
    QTest::addColumn<bool>("noted");

    // FreeTDS 1.3, told to require encryption, takes the answer OFF that its own OFF (put there on
    // the path) draws, and encrypts the login packet alone: only a server that insists is safe. A
    // later FreeTDS that refuses such an answer makes the first row fail; the documents then change.
    QTest::newRow("server offers encryption") << "offer" << false << true;
    QTest::newRow("server insists on encryption") << "require" << true << false;
}

void TestEncryption::handshakeRewrittenOnThePath()
{
    QFETCH(QString, serverMode);
    QFETCH(bool, statementsEncrypted);
    QFETCH(bool, noted);
    SKIP_UNLESS_OUR_SERVER("it chooses the server's TLS mode and puts a relay in front of it");
    if (runningUnderWine())
        QSKIP("under Wine, FreeTDS runs on the Linux side and cannot see the private settings file that the "
              "Windows program names in its own environment (FREETDSCONF)");

    WireServer::Tls tls;
    tls.mode = serverMode;
    tls.certificateFile = m_certificates.filePath(QStringLiteral("server.pem"));
    tls.keyFile = m_certificates.filePath(QStringLiteral("server.key"));
    WireServer server(tls);
    TdsRelay::Behaviour onThePath;
    onThePath.toPort = server.port();
    onThePath.rewriteEncryption = true;
    TdsRelay relay(onThePath);

    ConnectionSettings settings = server.settings();
    settings.port = relay.port();
    settings.encryption = Encryption::Required;
    settings.caFile = m_certificates.filePath(QStringLiteral("ca.pem"));
    QTemporaryDir logDir;
    StatementLog log(logDir.filePath(QStringLiteral("statements.log")));
    Database db(settings, &log);
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    QVERIFY(
        db.query({QStringLiteral("Select DealerName from tblDealer where DealerID=?"), {clientName}}).ok());

    QList<QJsonObject> sent = server.requests();
    QVERIFY(sent.size() >= 3);
    QCOMPARE(sent.at(1).value("kind").toString(), QStringLiteral("login7"));
    QVERIFY(sent.at(1).value("tls").toBool());
    QCOMPARE(sent.last().value("tls").toBool(), statementsEncrypted);
    QCOMPARE(crossedInClear(server.rawBytes(), clientName), !statementsEncrypted);
    QVERIFY(!crossedInClear(server.rawBytes(), settings.password));

    QFile logFile(log.path());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(logFile.readAll());
    QCOMPARE(logged.count(QStringLiteral("does not insist on encryption")), noted ? 1 : 0);
}

void TestEncryption::offToAnotherHostIsRefusedBeforeConnecting()
{
    // 127.0.0.2 is this machine's loopback too, but not a name the setting allows: a stand-in for a
    // distant server that shows whether anything tried to connect.
    QTcpServer listener;
    if (!listener.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
        QSKIP("127.0.0.2 cannot be listened on here");
    WireServer server;
    ConnectionSettings settings = server.settings();
    settings.host = QStringLiteral("127.0.0.2");
    settings.port = listener.serverPort();
    settings.encryption = Encryption::Off;
    Database db(settings);
    QString error;
    QVERIFY(!db.open(&error));
    QVERIFY2(error.contains(QStringLiteral("database/encrypt=off in ") + QDir::toNativeSeparators(settings.settingsFile)), qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("Nothing was sent to the database server 127.0.0.2:%1")
                                  .arg(settings.port)),
             qPrintable(error));
    QVERIFY(!listener.waitForNewConnection(0));
}

void TestEncryption::driverSettingsFileHoldsNoPassword()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/freetds.conf"));
    ConnectionSettings settings;
    settings.host = QStringLiteral("db.pellmark.example");
    settings.port = 3300;
    settings.password = QStringLiteral("Se cret}pw");
    settings.caFile = QStringLiteral("/etc/pellmark/ca.pem");
    qputenv("FREETDSCONF", "/earlier/freetds.conf");
    {
        FreeTdsConfig config(path);
        QString error;
        QVERIFY2(config.install(settings, &error), qPrintable(error));
        QCOMPARE(qgetenv("FREETDSCONF"), QFile::encodeName(path));
#ifndef Q_OS_WIN // there the ACL of the user's profile folder keeps it private
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
#endif
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(!text.contains(settings.password.toUtf8()));
        QVERIFY(text.contains(("[" + FreeTdsConfig::section + "]").toUtf8()));
        QVERIFY(text.contains("host = db.pellmark.example"));
        QVERIFY(text.contains("encryption = require"));
        QVERIFY(text.contains("ca file = /etc/pellmark/ca.pem"));
    }
    QVERIFY(!QFile::exists(path));
    QCOMPARE(qgetenv("FREETDSCONF"), QByteArray("/earlier/freetds.conf"));
    qunsetenv("FREETDSCONF");

    // Trusting any certificate means no CA file; an empty one means the system's store.
    settings.trustServerCertificate = true;
    QVERIFY(!FreeTdsConfig::text(settings).contains(QStringLiteral("ca file")));
    settings.trustServerCertificate = false;
    settings.caFile.clear();
    QVERIFY(FreeTdsConfig::text(settings).contains(QStringLiteral("ca file = system")));
}

QTEST_GUILESS_MAIN(TestEncryption)
#include "TestEncryption.moc"
