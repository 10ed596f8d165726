#include "store/sqlserver/ConnectionString.h"

#include <QTest>

// The connection string in each driver's own words: FreeTDS on Linux (and under Wine), Microsoft's
// ODBC Driver 18 on a dealer's Windows PC.
class TestConnectionString : public QObject
{
    Q_OBJECT

private slots:
    void wordsOfEachDriver_data();
    void wordsOfEachDriver();
};

namespace {

ConnectionSettings settingsFor(const QString& driver, Encryption encryption, bool trust)
{
    ConnectionSettings s;
    s.host = QStringLiteral("sql.pellmark.example");
    s.port = 3300;
    s.catalog = QStringLiteral("PELLMARKONLINE");
    s.login = QStringLiteral("dealerclient");
    s.password = QStringLiteral("Pa}ss");
    s.odbcDriver = driver;
    s.loginTimeoutSeconds = 15;
    s.connectionTimeoutSeconds = 30;
    s.encryption = encryption;
    s.trustServerCertificate = trust;
    return s;
}

} // namespace

void TestConnectionString::wordsOfEachDriver_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const QString microsoft = QStringLiteral("ODBC Driver 18 for SQL Server");
    const QString freeTds = QStringLiteral("FreeTDS");
    // Microsoft's driver: server and port in one value, its own encryption words, "}" doubled.
    QTest::newRow("driver 18, required")
        << microsoft << Encryption::Required << false
        << QStringList{"DRIVER={ODBC Driver 18 for SQL Server};", "SERVER=sql.pellmark.example,3300;",
                       "Encrypt=Mandatory;", "TrustServerCertificate=no;", "PWD={Pa}}ss};"}
        << QStringList{"TDS_Version", "ClientCharset", "PORT=", "Servername="};
    QTest::newRow("driver 18, required, trusted")
        << microsoft << Encryption::Required << true
        << QStringList{"Encrypt=Mandatory;", "TrustServerCertificate=yes;"} << QStringList{};
    QTest::newRow("driver 18, preferred")
        << microsoft << Encryption::Preferred << false << QStringList{"Encrypt=Optional;"}
        << QStringList{"Encrypt=Mandatory"};
    QTest::newRow("driver 18, off") << microsoft << Encryption::Off << false << QStringList{"Encrypt=no;"}
                                    << QStringList{};
    // FreeTDS: its own keys; a required connection goes through the private file's section.
    QTest::newRow("FreeTDS, required")
        << freeTds << Encryption::Required << false
        << QStringList{"Servername=pellmark;", "Encryption=require;", "TDS_Version=7.4;",
                       "LoginTimeout=15;",     "Timeout=30;",         "PWD={Pa}ss};"}
        << QStringList{"SERVER=", "Encrypt=", "TrustServerCertificate"};
    QTest::newRow("FreeTDS, preferred")
        << freeTds << Encryption::Preferred << false
        << QStringList{"SERVER=sql.pellmark.example;PORT=3300;", "Encryption=request;"}
        << QStringList{"Servername="};
}

void TestConnectionString::wordsOfEachDriver()
{
    QFETCH(QString, driver);
    QFETCH(Encryption, encryption);
    QFETCH(bool, trust);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString text = ConnectionString::of(settingsFor(driver, encryption, trust));
    for (const QString& word : present)
        QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in ") + text));
    for (const QString& word : absent)
        QVERIFY2(!text.contains(word), qPrintable(word + QStringLiteral(" in ") + text));
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "TestConnectionString.moc"
