#include "TestDatabase.h"
#include "store/embedded/DemoData.h"

#include <QTest>

class TestDemoData : public QObject
{
    Q_OBJECT
private slots:
    void fillsEveryTable();
    void registeredKeysAreStoredPacked();
    void upgradeChainFindsPaddedOldKey();
};

namespace {
QList<Statement> demo()
{
    return DemoData::statements(TestDatabase::packing(), QDate(2026, 12, 12));
}
} // namespace

void TestDemoData::fillsEveryTable()
{
    TestDatabase t(demo());
    QVERIFY(t.scalar(QStringLiteral("SELECT count(*) FROM tblClientDetails")).toInt() >= 200);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblActiveVersion")).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(DISTINCT Role) FROM tblUser WHERE Role IN "
                                     "('DEALER','DISTRIBUTOR','COMPANY')"))
                 .toInt(),
             3);
    QVERIFY(t.scalar(QStringLiteral("SELECT count(*) FROM tblDealer WHERE Active=0")).toInt() >= 1);
    QVERIFY(t.scalar(QStringLiteral("SELECT count(*) FROM tblDealer WHERE DealerName IS NULL")).toInt() >= 1);
    QVERIFY(t.scalar(QStringLiteral("SELECT count(*) FROM tblCities WHERE state<>'Kerala'")).toInt() >= 1);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblClientDetails WHERE CreationDate > ?"),
                      {QDateTime(QDate(2026, 12, 12), QTime(23, 59))})
                 .toInt(),
             0);
}

void TestDemoData::registeredKeysAreStoredPacked()
{
    TestDatabase t(demo());
    const PackedFields& p = TestDatabase::packing();
    const QueryOutcome rows = t.db().query(
        {QStringLiteral("SELECT OrganisationName, ") + p.unpackColumn(QStringLiteral("OrganisationName")) +
             QStringLiteral(" AS Plain FROM tblClientDetails WHERE OrganisationName IS NOT NULL"),
         {}});
    QVERIFY(rows.ok() && rows.value().rowCount() >= 50);
    bool apostrophe = false;
    for (int r = 0; r < rows.value().rowCount(); ++r) {
        const QString plain = rows.value().value(r, 1).toString();
        QVERIFY(rows.value().value(r, 0).toString() != plain);
        apostrophe = apostrophe || plain.contains(QLatin1Char('\''));
    }
    QVERIFY(apostrophe);
}

void TestDemoData::upgradeChainFindsPaddedOldKey()
{
    TestDatabase t(demo());
    const QString oldCode =
        QStringLiteral("(SELECT ") + TestDatabase::packing().unpackColumn("CustCode") +
        QStringLiteral(" From tblClientDetails WHERE (CDKey = RTRIM(LTRIM(c.OLDCDKEY))))");
    const QueryOutcome padded =
        t.db().query({QStringLiteral("SELECT ") + oldCode +
                          QStringLiteral(" AS OldCode FROM tblClientDetails AS c WHERE OLDCDKEY LIKE ' %'"),
                      {}});
    QVERIFY(padded.ok() && padded.value().rowCount() >= 1);
    QVERIFY(!padded.value().isNull(0, 0));
}

QTEST_GUILESS_MAIN(TestDemoData)
#include "TestDemoData.moc"
