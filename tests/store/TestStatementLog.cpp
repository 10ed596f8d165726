#include "store/Statement.h"
#include "store/StatementLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

class TestStatementLog : public QObject
{
    Q_OBJECT

private slots:
    void driverMessagesHideSecrets_data();
    void driverMessagesHideSecrets();
    void everyQuotingIsHidden_data();
    void everyQuotingIsHidden();
    void logStaysPrivate_data();
    void logStaysPrivate();
};

void TestStatementLog::driverMessagesHideSecrets_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");

    QTest::newRow("short value quoted")
        << QVariantList{QStringLiteral("ab")}
        << QStringLiteral("Conversion failed when converting the nvarchar value 'ab' to data type int.")
        << QStringLiteral("Conversion failed when converting the nvarchar value '?' to data type int.");
    QTest::newRow("one letter leaves the words alone")
        << QVariantList{QStringLiteral("e")}
        << QStringLiteral("Conversion failed when converting the value 'e' to data type int.")
        << QStringLiteral("Conversion failed when converting the value '?' to data type int.");
    QTest::newRow("short value as a word")
        << QVariantList{QStringLiteral("K7")}
        << QStringLiteral("Violation of PRIMARY KEY constraint 'PK_Keys'. The duplicate key value is (K7).")
        << QStringLiteral("Violation of PRIMARY KEY constraint 'PK_Keys'. The duplicate key value is (?).");
    QTest::newRow("start of a value that was cut")
        << QVariantList{QStringLiteral("Anand Krishnan, Thrissur Road 14")}
        << QStringLiteral("String or binary data would be truncated in table 'PELLMARKONLINE.dbo.Customers', "
                          "column 'CustName'. Truncated value: 'Anand Krishnan, Th'.")
        << QStringLiteral("String or binary data would be truncated in table 'PELLMARKONLINE.dbo.Customers', "
                          "column 'CustName'. Truncated value: '?'.");
    QTest::newRow("number") << QVariantList{42}
                            << QStringLiteral("The conversion of the value 42 overflowed an int column.")
                            << QStringLiteral("The conversion of the value ? overflowed an int column.");
    QTest::newRow("long value inside a word")
        << QVariantList{QStringLiteral("secretword")} << QStringLiteral("near 'xsecretwordx'")
        << QStringLiteral("near 'x?x'");
    QTest::newRow("packing key") << QVariantList{}
                                 << QStringLiteral(
                                        "Invalid argument 'tRR4Kel' for dbo.Pack_Receive, key tRR4Kel.")
                                 << QStringLiteral("Invalid argument '?' for dbo.Pack_Receive, key ?.");
    QTest::newRow("quote inside a value")
        << QVariantList{QStringLiteral("O'Neil")} << QStringLiteral("Truncated value: 'O''Ne'.")
        << QStringLiteral("Truncated value: '?'.");
}

void TestStatementLog::driverMessagesHideSecrets()
{
    QFETCH(QVariantList, values);
    QFETCH(QString, message);
    QFETCH(QString, logged);

    QTemporaryDir dir;
    StatementLog log(dir.filePath(QStringLiteral("statements.log")), QStringLiteral("tRR4Kel"));
    const Statement statement{QStringLiteral("UPDATE Customers SET CustName = ? WHERE Id = ?"), values};
    log.record(statement, 1000, QStringLiteral("failed:"), message);

    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(file.readAll());
    QVERIFY2(line.contains(QStringLiteral("failed: ") + logged), qPrintable(line));
}

void TestStatementLog::everyQuotingIsHidden_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged"); // the driver's message, a tab, the text

    const QString key = QStringLiteral("tRR4Kel");
    const QString quotedKey = QStringLiteral("tR'R4Kel");
    QTest::newRow("key in a statement")
        << key << "Select dbo.Pack_Receive(N'tRR4Kel', CustCode) from t" << QVariantList{} << QString()
        << "\tSelect dbo.Pack_Receive(N'***', CustCode) from t";
    QTest::newRow("key inside an EXEC's text")
        << key << "EXEC(N'ALTER view V as SELECT dbo.Pack_Receive(N''tRR4Kel'', C) AS C FROM t')"
        << QVariantList{}
        << "Cannot alter the view 'V', because it does not exist or you do not have permission."
        << "Cannot alter the view 'V', because it does not exist or you do not have permission.\t"
           "EXEC(N'ALTER view V as SELECT dbo.Pack_Receive(N''***'', C) AS C FROM t')";
    QTest::newRow("key inside a nested EXEC")
        << key << "EXEC(N'EXEC(N''SELECT dbo.Pack_Receive(N''''tRR4Kel'''', C) FROM t'')')" << QVariantList{}
        << "Incorrect syntax near 'N''tRR4Kel'''."
        << "Incorrect syntax near 'N''?'''.\t"
           "EXEC(N'EXEC(N''SELECT dbo.Pack_Receive(N''''***'''', C) FROM t'')')";
    QTest::newRow("key with a quote, plain and inside an EXEC")
        << quotedKey << "SELECT dbo.Pack_Receive(N'tR''R4Kel', C) FROM t; EXEC(N'SELECT N''tR''''R4Kel''')"
        << QVariantList{} << "Invalid argument 'tR''R4Kel'."
        << "Invalid argument '?'.\tSELECT dbo.Pack_Receive(N'***', C) FROM t; EXEC(N'SELECT N''***''')";
    QTest::newRow("key with a quote inside a nested EXEC")
        << quotedKey << "EXEC(N'EXEC(N''SELECT N''''tR''''''''R4Kel'''''')')" << QVariantList{} << QString()
        << "\tEXEC(N'EXEC(N''SELECT N''''***'''''')')";
    QTest::newRow("key as a parameter")
        << key << "Select dbo.Pack_Receive(?, CustCode) from t" << QVariantList{key}
        << "Invalid argument 'tRR4Kel' for dbo.Pack_Receive."
        << "Invalid argument '?' for dbo.Pack_Receive.\tSelect dbo.Pack_Receive(?, CustCode) from t";
    QTest::newRow("value in an EXEC's text and in the message, quotes doubled twice")
        << key << "EXEC(N'UPDATE t SET n = N''O''''Neil & Sons''')"
        << QVariantList{QStringLiteral("O'Neil & Sons")} << "Incorrect syntax near 'O''''Neil & Sons'."
        << "Incorrect syntax near '?'.\tEXEC(N'UPDATE t SET n = N''?''')";
    QTest::newRow("value with doubled quotes as a word of the message")
        << key << "UPDATE t SET n = ?" << QVariantList{QStringLiteral("D'Cruz & Sons")}
        << "The duplicate key value is (D''Cruz & Sons)."
        << "The duplicate key value is (?).\tUPDATE t SET n = ?";
    QTest::newRow("numbers of the program's own text stay")
        << key << "Select TOP (100) * from v Where (DealerID = 101 and n like ?)" << QVariantList{100, 101}
        << QString() << "\tSelect TOP (100) * from v Where (DealerID = 101 and n like ?)";
}

void TestStatementLog::everyQuotingIsHidden()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(QString, message);
    QFETCH(QString, logged);

    QTemporaryDir dir;
    StatementLog log(dir.filePath(QStringLiteral("statements.log")), key);
    log.record({text, values}, 1000, QStringLiteral("failed:"), message);
    log.note(QStringLiteral("The view was not altered: ") + text);

    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString outcome = message.isEmpty() ? QStringLiteral("failed:") : QStringLiteral("failed: ");
    QVERIFY2(lines.first().endsWith(outcome + logged), qPrintable(lines.first()));
    // The program's own notes may quote a statement: the key is hidden there as well.
    QVERIFY2(lines.at(1).contains(QLatin1String("\tnote\tThe view was not altered: ")),
             qPrintable(lines.at(1)));
    QVERIFY2(!lines.at(1).contains(QLatin1String("R4Kel")), qPrintable(lines.at(1)));
}

void TestStatementLog::logStaysPrivate_data()
{
    QTest::addColumn<bool>("existedBefore");
    QTest::newRow("new file") << false;
    QTest::newRow("file readable by all") << true;
}

void TestStatementLog::logStaysPrivate()
{
    QFETCH(bool, existedBefore);
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the log private by the ACL of the user's profile folder; Qt reads a Windows file's "
          "mode from its read-only flag alone");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statements.log"));
    const mode_t oldMask = umask(0);
    if (existedBefore) {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QVERIFY(earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                       QFile::ReadOther));
    }
    StatementLog log(path);
    log.record({QStringLiteral("SELECT 1"), {}}, 10, QStringLiteral("ok"));
    umask(oldMask);
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
#endif
}

QTEST_GUILESS_MAIN(TestStatementLog)
#include "TestStatementLog.moc"
