#include "TestDatabase.h"
#include "store/PackedFields.h"

#include <QTest>

class TestPackedFields : public QObject
{
    Q_OBJECT
private slots:
    void sqlText();
    void roundTrip_data();
    void roundTrip();
    void nullStaysNull();
};

void TestPackedFields::sqlText()
{
    const PackedFields packing(QStringLiteral("tRR4Kel"));
    QVariantList values;
    QCOMPARE(packing.packValue(QStringLiteral("O'Neil"), values),
             QStringLiteral(" dbo.Pack_Send(N'tRR4Kel', ?) "));
    QCOMPARE(values, QVariantList{QStringLiteral("O'Neil")});
    QCOMPARE(packing.unpackColumn(QStringLiteral("CustCode")),
             QStringLiteral(" dbo.Pack_Receive(N'tRR4Kel', CustCode) "));

    // A key from the settings cannot break out of its literal.
    const PackedFields quotedKey(QStringLiteral("a'b"));
    QCOMPARE(quotedKey.unpackColumn(QStringLiteral("x")), QStringLiteral(" dbo.Pack_Receive(N'a''b', x) "));
}

void TestPackedFields::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString("");
    QTest::newRow("two quotes") << QString("''");
    QTest::newRow("apostrophe") << QString("O'Neil Traders");
    QTest::newRow("statement end") << QString("x'); DROP TABLE tblUser; --");
    QTest::newRow("like wildcards and brackets") << QString("100% [a-z]_ok");
    QTest::newRow("unicode") << QString::fromUtf8("Zoë — ഹലോ 日本");
    QTest::newRow("blanks around") << QString("  padded  ");
    QTest::newRow("question mark") << QString("who? ?");
    QTest::newRow("long") << QString(500, QLatin1Char('k'));
}

void TestPackedFields::roundTrip()
{
    QFETCH(QString, value);
    TestDatabase t;
    const PackedFields& packing = TestDatabase::packing();
    Statement insert{QStringLiteral("INSERT INTO tblClientDetails (CDKey, CustName) VALUES (?, "),
                     {QStringLiteral("K1")}};
    insert.text += packing.packValue(value, insert.values) + QStringLiteral(")");
    t.run(insert.text, insert.values);

    QVERIFY(t.scalar(QStringLiteral("SELECT CustName FROM tblClientDetails")).toString() != value ||
            value.isEmpty());
    const QString unpacked = QStringLiteral("SELECT ") + packing.unpackColumn(QStringLiteral("CustName")) +
                             QStringLiteral(" AS Plain FROM tblClientDetails WHERE ") +
                             packing.unpackColumn(QStringLiteral("CustName")) + QStringLiteral("=?");
    QCOMPARE(t.scalar(unpacked, {value}).toString(), value);
}

void TestPackedFields::nullStaysNull()
{
    TestDatabase t;
    t.run(QStringLiteral("INSERT INTO tblClientDetails (CDKey) VALUES ('K1')"));
    const QString sql = QStringLiteral("SELECT ") +
                        TestDatabase::packing().unpackColumn(QStringLiteral("CustCode")) +
                        QStringLiteral(" AS c FROM tblClientDetails");
    QVERIFY(t.scalar(sql).isNull());
}

QTEST_GUILESS_MAIN(TestPackedFields)
#include "TestPackedFields.moc"
