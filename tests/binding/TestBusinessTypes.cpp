#include "binding/BusinessTypes.h"

#include <QComboBox>
#include <QTest>

class TestBusinessTypes : public QObject
{
    Q_OBJECT
private slots:
    void catalogueInItsOwnOrder();
    void entriesReadExactly_data();
    void entriesReadExactly();
    void fillAppendsWithoutSelecting();
};

void TestBusinessTypes::catalogueInItsOwnOrder()
{
    const QStringList& types = businessTypes();
    QCOMPARE(types.size(), 247);
    QCOMPARE(types.first(), QStringLiteral("TEXTILE RETAIL"));
    QCOMPARE(types.last(), QStringLiteral("TOURISTS AND TRAVELS"));
    QCOMPARE(QSet<QString>(types.begin(), types.end()).size(), 245);
    // Positions counted from 1, as the user counts the entries.
    QCOMPARE(types.at(2 - 1), QStringLiteral("ENGINEERING WORKS"));
    QCOMPARE(types.at(90 - 1), QStringLiteral("ENGINEERING WORKS"));
    QCOMPARE(types.at(58 - 1), QStringLiteral("CHURCH"));
    QCOMPARE(types.at(190 - 1), QStringLiteral("CHURCH"));
    QCOMPARE(types.count(QStringLiteral("ENGINEERING WORKS")), 2);
    QCOMPARE(types.count(QStringLiteral("CHURCH")), 2);
}

void TestBusinessTypes::entriesReadExactly_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("head") << 6 << "1 GM GOLD MATERIALS";
    QTest::newRow("out of order") << 11 << "WHEEL ALIGNMENT SHOP";
    QTest::newRow("ampersand without blank") << 16 << "ATHAR &OODH SHOP";
    QTest::newRow("mixed case") << 23 << "AYURVEDA Products";
    QTest::newRow("misspelt as written") << 24 << "BABY SHOPE";
    QTest::newRow("near the end") << 243 << "TAX CONSULTANT";
    QTest::newRow("mixed case elsewhere") << 112 << "General TRADING";
    QTest::newRow("small letters") << 187 << "Paint MANUFACTURERS";
    QTest::newRow("And in a name") << 203 << "PLY WOOD And GLASS";
    QTest::newRow("two blanks after the ampersand") << -1 << "LIGHT &  SOUND";
}

void TestBusinessTypes::entriesReadExactly()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    const QStringList& types = businessTypes();
    if (position > 0)
        QCOMPARE(types.at(position - 1), text);
    else
        QVERIFY2(types.contains(text), qPrintable(text));
    QCOMPARE(types.filter(QStringLiteral("LIGHT &")), QStringList{"LIGHT &  SOUND"});
}

void TestBusinessTypes::fillAppendsWithoutSelecting()
{
    QComboBox combo;
    FillBusinessTypes(&combo);
    QCOMPARE(combo.count(), 247);
    QCOMPARE(combo.currentIndex(), -1);
    QCOMPARE(combo.itemData(0), QVariant());

    combo.setCurrentIndex(3);
    FillBusinessTypes(&combo); // appends, empties nothing
    QCOMPARE(combo.count(), 494);
    QCOMPARE(combo.itemText(247), QStringLiteral("TEXTILE RETAIL"));
    QCOMPARE(combo.currentIndex(), 3);
}

QTEST_MAIN(TestBusinessTypes)
#include "TestBusinessTypes.moc"
