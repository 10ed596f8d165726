#include "ExternalServer.h"

#include <QTest>

// PELLMARK_TEST_SQLSERVER, which names a SQL Server of the tester's own for the wire tests: the
// values as an ODBC connection string writes them, and a clear word on the key at fault.
class TestExternalServerVariable : public QObject
{
    Q_OBJECT

private slots:
    void readable_data();
    void readable();
    void refused_data();
    void refused();
};

namespace {

const QString readableFile = QStringLiteral(PELLMARK_SOURCE_DIR "/README.md");

} // namespace

void TestExternalServerVariable::readable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // host, port, catalog, login, password, ca_file

    QTest::newRow("plain") << "host=localhost;port=1433;catalog=STAGING;login=tester;password=Pw-1"
                           << QStringList{"localhost", "1433", "STAGING", "tester", "Pw-1", ""};
    QTest::newRow("braces hold ';', '=' and a doubled '}'")
        << "host=127.0.0.1;port=1433;catalog={Pell;mark};login=tester;password={a;b=}}c}"
        << QStringList{"127.0.0.1", "1433", "Pell;mark", "tester", "a;b=}c", ""};
    QTest::newRow("keys in any case, spaces around, a last ';'")
        << " HOST = ::1 ; Port=1433;CATALOG=C;login=t; password = { sp ace } ;"
        << QStringList{"::1", "1433", "C", "t", " sp ace ", ""};
    QTest::newRow("a distant server with its authority")
        << "host=db.example.org;port=1433;catalog=C;login=t;password=p;ca_file=" + readableFile
        << QStringList{"db.example.org", "1433", "C", "t", "p", readableFile};
}

void TestExternalServerVariable::readable()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const ExternalServer::Parsed parsed = ExternalServer::parse(text);
    QVERIFY2(parsed.server, qPrintable(parsed.error));
    const ExternalServer& s = *parsed.server;
    QCOMPARE((QStringList{s.host, QString::number(s.port), s.catalog, s.login, s.password, s.caFile}),
             expected);
    QCOMPARE(s.settings().encryption, s.caFile.isEmpty() ? Encryption::Off : Encryption::Required);
}

void TestExternalServerVariable::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");

    const QString rest = QStringLiteral(";catalog=C;login=t;password=Secret-9");
    QTest::newRow("a key missing") << "host=localhost;port=1433;catalog=C;login=t"
                                   << "the key password is missing or empty";
    QTest::newRow("a key empty") << "host=;port=1433" + rest << "the key host is missing or empty";
    QTest::newRow("a port that is no number")
        << "host=localhost;port=14x3" + rest << "the value of port is not a TCP port (1 to 65535): \"14x3\"";
    QTest::newRow("a port out of range")
        << "host=localhost;port=70000" + rest << "the value of port is not a TCP port";
    QTest::newRow("an unknown key") << "host=localhost;port=1433;server=x" + rest
                                    << "the key server is not known";
    QTest::newRow("a key twice") << "host=localhost;port=1433;port=1434" + rest
                                 << "the key port is given twice";
    QTest::newRow("a brace that does not close")
        << "host=localhost;port=1433;catalog=C;login=t;password={Secret;9"
        << "the value of password opens a brace that does not close";
    QTest::newRow("text after the closing brace")
        << "host=localhost;port=1433;catalog=C;login=t;password={Secret}9"
        << "the value of password opens a brace";
    QTest::newRow("a brace inside a bare value")
        << "host=localhost;port=1433;catalog=C;login=t;password=Se}cret"
        << "the value of password holds a brace";
    QTest::newRow("a pair without '='") << "host=localhost;port;catalog=C"
                                        << "\"port\" is not key=value";
    QTest::newRow("another computer without an authority")
        << "host=db.example.org;port=1433" + rest << "without ca_file the tests connect unencrypted";
    QTest::newRow("an authority that cannot be read")
        << "host=db.example.org;port=1433;ca_file=/nonexistent/ca.pem" + rest
        << "the file that ca_file names cannot be read: /nonexistent/ca.pem";
}

void TestExternalServerVariable::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    const ExternalServer::Parsed parsed = ExternalServer::parse(text);
    QVERIFY(!parsed.server);
    QVERIFY2(parsed.error.startsWith(says), qPrintable(parsed.error));
    QVERIFY2(!parsed.error.contains(QLatin1String("Secret")), qPrintable(parsed.error));
}

QTEST_GUILESS_MAIN(TestExternalServerVariable)
#include "TestExternalServerVariable.moc"
