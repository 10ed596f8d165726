/*
 * Checks that text the server's code page cannot hold is caught before sending, and that the
 * message names the field and the character. A table of code pages and fields drives one test,
 * which asks for the structured result and the plain message with the same input and expects them
 * to agree. A second test gives an embedded database similar text and expects no refusal.
 */
#include "binding/StorableText.h"
#include "store/Database.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A SQL Server database that is never opened: the check needs only its code page.
ConnectionSettings server(int codePage)
{
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = 1;
    settings.codePage = codePage;
    return settings;
}

QString refusal(const QString& caption, const QString& character, const QString& codePage = "Windows-1252")
{
    return QStringLiteral("The %1 cannot be sent to the database server: its character \"%2\" is not in the "
                          "server's code page (%3). Please remove or replace it.")
        .arg(caption, character, codePage);
}

} // namespace

// QTest columns carry this list as a metatype, and the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(QList<FieldText>)

class TestStorableText : public QObject
{
    Q_OBJECT
private slots:
    void firstUnstorableField_data();
    void firstUnstorableField();
    void embeddedDatabaseTakesAnyText();
};

void TestStorableText::firstUnstorableField_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QList<FieldText>>("fields");
    QTest::addColumn<int>("index"); // -1: every text can be sent
    QTest::addColumn<QString>("message");

    // €, „, “ and Œ are in Windows-1252 but not in Latin-1, so a check against Latin-1 would
    // wrongly refuse this text.
    const FieldText plain{QStringLiteral("Client Code"), QString::fromUtf8("Café €5 „ß“ Œ")};
    QTest::newRow("Windows-1252 text") << 1252 << QList<FieldText>{plain, {"Password", "x"}} << -1 << "";
    // The message shows the bare consonant without the vowel sign that follows it: one code point,
    // not the whole visible cluster.
    QTest::newRow("Malayalam in the second field")
        << 1252 << QList<FieldText>{plain, {"Organisation Name", QString::fromUtf8("കൊച്ചി Traders")}} << 1
        << refusal("Organisation Name", QString::fromUtf8("ക"));
    QTest::newRow("the first of two fields wins")
        << 1252
        << QList<FieldText>{{"User Name", QString::fromUtf8("a λ")}, {"Password", QString::fromUtf8("ക")}}
        << 0 << refusal("User Name", QString::fromUtf8("λ"));
    // QString holds the emoji as two UTF-16 units, and the message needs both.
    QTest::newRow("an emoji is shown whole")
        << 1252 << QList<FieldText>{{"Password", QString::fromUtf8("pw😀x")}} << 0
        << refusal("Password", QString::fromUtf8("😀"));
    // Under 1252 the И would be refused first; under 1251 it passes and é is the one left.
    QTest::newRow("the code page of the settings")
        << 1251 << QList<FieldText>{{"Contact Person", QString::fromUtf8("Иван é")}} << 0
        << refusal("Contact Person", QString::fromUtf8("é"), "Windows-1251");
    QTest::newRow("UTF-8 takes everything")
        << 65001 << QList<FieldText>{{"Password", QString::fromUtf8("കൊച്ചി 😀")}} << -1 << "";
}

void TestStorableText::firstUnstorableField()
{
    QFETCH(int, codePage);
    QFETCH(QList<FieldText>, fields);
    QFETCH(int, index);
    QFETCH(QString, message);
    const Database db(server(codePage));

    // The leading :: is needed, because the slot of the same name hides the free function here.
    const std::optional<UnstorableField> refused = ::firstUnstorableField(db, fields);

    QCOMPARE(refused.has_value(), index >= 0);
    // No refusal becomes an empty string, which equals the empty message of the -1 rows.
    QCOMPARE(unstorableTextMessage(db, fields).value_or(QString()), message);
    if (refused) {
        QCOMPARE(refused->index, index);
        QCOMPARE(refused->message, message);
    }
}

void TestStorableText::embeddedDatabaseTakesAnyText()
{
    QTemporaryDir dir;
    ConnectionSettings embedded;
    embedded.embeddedPath = dir.filePath(QStringLiteral("demo.db"));
    const Database db(embedded);
    QVERIFY(!unstorableTextMessage(db, {{QStringLiteral("Organisation Name"), QString::fromUtf8("കൊച്ചി 😀")}}));
}

QTEST_MAIN(TestStorableText)
#include "TestStorableText.moc"
