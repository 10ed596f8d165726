#include "UnderWine.h"
#include "WireServer.h"

#include "store/Database.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// A SQL Server that answers the login with a refusal of its own: the user reads which refusal it
// was and what to do, never that the server cannot be reached; over an encrypted connection, as the
// program makes it, so that the question about encryption would show if it were asked.
class TestLoginRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusalSaysWhichItIs_data();
    void refusalSaysWhichItIs();

private:
    QTemporaryDir m_certificates;
    std::unique_ptr<WireServer> m_server;
};

void TestLoginRefusals::initTestCase()
{
    if (runningUnderWine())
        QSKIP("under Wine, FreeTDS runs on the Linux side and cannot see the private settings file that the "
              "Windows program names in its own environment (FREETDSCONF)");
    if (!WireServer::isOurs()) {
        // A real server: the refusals that its own settings draw (a wrong password, a missing
        // database), over the encryption the tester's settings give.
        m_server = std::make_unique<WireServer>();
        return;
    }
    QVERIFY(m_certificates.isValid());
    QVERIFY(WireServer::makeCertificates(m_certificates.path()));
    WireServer::Tls tls;
    tls.mode = QStringLiteral("require");
    tls.certificateFile = m_certificates.filePath(QStringLiteral("server.pem"));
    tls.keyFile = m_certificates.filePath(QStringLiteral("server.key"));
    m_server = std::make_unique<WireServer>(tls);
}

void TestLoginRefusals::refusalSaysWhichItIs_data()
{
    QTest::addColumn<int>("refusal");        // the server's error number; 0: the settings themselves draw it
    QTest::addColumn<QString>("password");   // empty: the right one
    QTest::addColumn<QString>("catalog");    // empty: the server's
    QTest::addColumn<QString>("firstWords"); // %host, %port, %login, %file

    const QString head = QStringLiteral("The program did not log in to the database server %host:%port: ");
    QTest::newRow("18456 wrong password")
        << 0 << "wrong"
        << ""
        << head + "the server refused the login %login with its password. Check database/login and "
                  "database/password in %file.";
    QTest::newRow("4060 database it cannot open")
        << 0 << ""
        << "NOSUCHDB"
        << head + "it cannot open the database NOSUCHDB for the login %login: the database does not "
                  "exist there, or the login has no user in it. Check database/catalog in %file, or ask "
                  "the server's administrator to give the login a user in that database.";
    QTest::newRow("18486 locked out")
        << 18486 << ""
        << ""
        << head + "the server has locked the login %login out, after too many tries with a wrong "
                  "password. Ask the server's administrator to unlock it, and check that "
                  "database/password in %file is the login's password, so that it is not locked again.";
    QTest::newRow("18487 password expired")
        << 18487 << ""
        << ""
        << head + "the password of the login %login has expired. Ask the server's administrator to set a "
                  "new one, then put it in database/password in %file.";
    QTest::newRow("18488 password must be changed")
        << 18488 << ""
        << ""
        << head + "the server requires the password of the login %login to be changed before it is used, "
                  "which the program does not do. Ask the server's administrator to set a new password, "
                  "then put it in database/password in %file.";
    QTest::newRow("911 database does not exist")
        << 911 << ""
        << "PELLMARKONLINE"
        << head + "the database PELLMARKONLINE does not exist on it. Check database/catalog in %file.";
    QTest::newRow("4064 default database")
        << 4064 << ""
        << ""
        << head + "it cannot open the default database of the login %login. Set database/catalog in %file "
                  "to the program's database, or ask the server's administrator to give the login a "
                  "default database it can open.";
}

void TestLoginRefusals::refusalSaysWhichItIs()
{
    QFETCH(int, refusal);
    QFETCH(QString, password);
    QFETCH(QString, catalog);
    QFETCH(QString, firstWords);

    if (refusal != 0)
        SKIP_UNLESS_OUR_SERVER("a login refused with a chosen error");
    ConnectionSettings settings = m_server->settings();
    if (WireServer::isOurs()) {
        settings.encryption = Encryption::Required;
        settings.caFile = m_certificates.filePath(QStringLiteral("ca.pem"));
    }
    settings.loginTimeoutSeconds = 5;
    if (!password.isEmpty())
        settings.password = password;
    if (!catalog.isEmpty())
        settings.catalog = catalog;
    m_server->refuseLogins(refusal);
    m_server->markRequests();
    Database db(settings);
    QString error;
    const bool opened = db.open(&error);
    m_server->refuseLogins(0);

    QVERIFY(!opened);
    const QString expected = WireServer::withSettings(firstWords, settings);
    QVERIFY2(error.startsWith(expected + QStringLiteral("\n\n")), qPrintable(error));
    QVERIFY2(error.size() > expected.size() + 2, "the server's own words follow");
    QVERIFY(!error.contains(settings.password));
    // The server answered the login, so the program asks it nothing about encryption: no PRELOGIN
    // of its own follows the login.
    if (!WireServer::isOurs())
        return; // the handshake is in our server's log alone
    QStringList kinds;
    for (const QJsonObject& request : m_server->requests())
        kinds << request.value(QStringLiteral("kind")).toString();
    QCOMPARE(kinds.mid(kinds.indexOf(QStringLiteral("login7"))), QStringList{QStringLiteral("login7")});
}

QTEST_GUILESS_MAIN(TestLoginRefusals)
#include "TestLoginRefusals.moc"
