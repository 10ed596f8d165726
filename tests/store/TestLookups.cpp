#include "TestDatabase.h"
#include "store/Lookups.h"

#include <QTest>

class TestLookups : public QObject
{
    Q_OBJECT
private slots:
    void serverDate_data();
    void serverDate();
    void serverDateWithoutUsersIsLocalDate();
    void serverDateQueryFailing();
    void dealerName();
    void dealerNameStatement();
    void machineName();
};

void TestLookups::serverDate_data()
{
    QTest::addColumn<QDateTime>("serverNow");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("last second of the day")
        << QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)) << QDate(2026, 3, 31);
    QTest::newRow("first second of the next")
        << QDateTime(QDate(2026, 4, 1), QTime(0, 0, 0)) << QDate(2026, 4, 1);
    QTest::newRow("far from the local clock")
        << QDateTime(QDate(2001, 1, 2), QTime(12, 0)) << QDate(2001, 1, 2);
}

void TestLookups::serverDate()
{
    QFETCH(QDateTime, serverNow);
    QFETCH(QDate, expected);
    TestDatabase t({TestDatabase::user("u", "p", 1, 1, "DEALER")});
    t.now = serverNow;
    const DbOutcome<QDate> today = Lookups::serverDate(t.db());
    QVERIFY(today.ok());
    QCOMPARE(today.value(), expected);
}

void TestLookups::serverDateWithoutUsersIsLocalDate()
{
    TestDatabase t;
    t.now = QDateTime(QDate(2001, 1, 2), QTime(12, 0));
    const DbOutcome<QDate> today = Lookups::serverDate(t.db());
    QVERIFY(today.ok());
    QCOMPARE(today.value(), QDate::currentDate());
}

void TestLookups::serverDateQueryFailing()
{
    TestDatabase t;
    t.run(QStringLiteral("DROP TABLE tblUser"));
    const DbOutcome<QDate> today = Lookups::serverDate(t.db());
    QVERIFY(!today.ok());
    QVERIFY2(today.error().text.contains(QLatin1String("tblUser")), qPrintable(today.error().text));

    t.db().close();
    QVERIFY(!Lookups::serverDate(t.db()).ok());
}

void TestLookups::dealerName()
{
    TestDatabase t(
        {TestDatabase::dealer(5, QStringLiteral("D'Souza Traders")), TestDatabase::dealer(6, QVariant())});
    const DbOutcome<QString> known = Lookups::dealerName(t.db(), 5);
    QVERIFY(known.ok());
    QCOMPARE(known.value(), QStringLiteral("D'Souza Traders"));

    const DbOutcome<QString> missing = Lookups::dealerName(t.db(), 99);
    QVERIFY(missing.ok());
    QCOMPARE(missing.value(), QString());

    QVERIFY(!Lookups::dealerName(t.db(), 6).ok()); // a NULL name is an error for the caller
}

void TestLookups::dealerNameStatement()
{
    QCOMPARE(Lookups::dealerNameStatement(0).text,
             QStringLiteral("Select DealerName from tblDealer where DealerID=0"));
    QCOMPARE(Lookups::dealerNameStatement(-7).text,
             QStringLiteral("Select DealerName from tblDealer where DealerID=-7"));
}

void TestLookups::machineName()
{
    const QString name = Lookups::machineName();
    QVERIFY(name.size() <= 20);
    QVERIFY(!name.contains(QLatin1Char('.')));
}

QTEST_GUILESS_MAIN(TestLookups)
#include "TestLookups.moc"
