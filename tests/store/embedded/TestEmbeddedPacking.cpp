#include "TestDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The embedded engine's packing on the table of cases that the test SQL Server answers from the
// T-SQL of the schema script (tests/sqlserver/test_packing.py): both must give the same answers.
class TestEmbeddedPacking : public QObject
{
    Q_OBJECT
private slots:
    void packSend_data();
    void packSend();
    void packReceive_data();
    void packReceive();
    void valueOfMoreThan4000Bytes();
};

namespace {

QJsonArray cases(const char* kind)
{
    QFile file(QStringLiteral(PELLMARK_SOURCE_DIR "/tests/fixtures/packing_cases.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(kind)).toArray();
}

// The table writes bytes as hex; they are bound as a blob, so that the functions get them as they are.
QVariant bytesOf(const QJsonValue& hex)
{
    return hex.isNull() ? QVariant() : QVariant(QByteArray::fromHex(hex.toString().toLatin1()));
}

// The bytes of a text expression as hex: Pack_Send with an empty key leaves them as they are (a case
// of the table).
QString asHex(const QString& expression)
{
    return QStringLiteral("dbo.Pack_Send(N'', ") + expression + QStringLiteral(")");
}

void compareText(const QVariant& actual, const QJsonValue& expected)
{
    QCOMPARE(actual.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(actual.toString(), expected.toString());
}

} // namespace

void TestEmbeddedPacking::packSend_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("packed");
    QTest::addColumn<QJsonValue>("valueHex");
    for (const QJsonValue& entry : cases("send")) {
        const QJsonObject c = entry.toObject();
        QTest::newRow(qPrintable(c.value(QLatin1String("name")).toString()))
            << bytesOf(c.value(QLatin1String("key"))) << bytesOf(c.value(QLatin1String("value")))
            << c.value(QLatin1String("packed")) << c.value(QLatin1String("value"));
    }
}

void TestEmbeddedPacking::packSend()
{
    QFETCH(QVariant, key);
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, packed);
    QFETCH(QJsonValue, valueHex);
    TestDatabase t;
    compareText(t.scalar(QStringLiteral("SELECT dbo.Pack_Send(?, ?)"), {key, value}), packed);
    if (!value.isNull())
        compareText(t.scalar(QStringLiteral("SELECT ") +
                                 asHex(QStringLiteral("dbo.Pack_Receive(?, dbo.Pack_Send(?, ?))")),
                             {key, key, value}),
                    valueHex);
}

void TestEmbeddedPacking::packReceive_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<QVariant>("packed");
    QTest::addColumn<QJsonValue>("plain");
    for (const QJsonValue& entry : cases("receive")) {
        const QJsonObject c = entry.toObject();
        QTest::newRow(qPrintable(c.value(QLatin1String("name")).toString()))
            << bytesOf(c.value(QLatin1String("key"))) << bytesOf(c.value(QLatin1String("packed")))
            << c.value(QLatin1String("plain"));
    }
}

void TestEmbeddedPacking::packReceive()
{
    QFETCH(QVariant, key);
    QFETCH(QVariant, packed);
    QFETCH(QJsonValue, plain);
    TestDatabase t;
    const QString unpacked = QStringLiteral("dbo.Pack_Receive(?, ?)");
    compareText(
        t.scalar(QStringLiteral("SELECT ") + (plain.isNull() ? unpacked : asHex(unpacked)), {key, packed}),
        plain);
}

void TestEmbeddedPacking::valueOfMoreThan4000Bytes()
{
    // As the T-SQL: up to 4000 bytes pack to 8000 hex digits; a longer value is refused, not cut.
    TestDatabase t;
    const QString sql = QStringLiteral("SELECT dbo.Pack_Send(N'k', ?)");
    QCOMPARE(t.scalar(sql, {QString(4000, QLatin1Char('x'))}).toString().size(), 8000);
    const QueryOutcome refused = t.db().query({sql, {QString(4001, QLatin1Char('x'))}});
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().text.contains(QLatin1String("dbo.Pack_Send packs at most 4000 bytes")),
             qPrintable(refused.error().text));
}

QTEST_GUILESS_MAIN(TestEmbeddedPacking)
#include "TestEmbeddedPacking.moc"
