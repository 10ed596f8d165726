#include "TestDatabase.h"
#include "WireServer.h"

#include "desk/DeskStatements.h"
#include "reports/ReportStatements.h"
#include "search/SearchStatements.h"
#include "shell/DealerChoiceStatements.h"
#include "shell/LoginStatements.h"
#include "shell/MainWindowStatements.h"
#include "shell/PasswordStatements.h"
#include "shell/RecentKeysView.h"
#include "store/Lookups.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

// Every statement the windows send, run on the embedded database and over the wire on the test
// SQL Server holding the same rows: the same columns, column types and values on both. On the
// server they run as the program's own login, with the rights of the shipped role script.
class TestEngineParity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queries_data();
    void queries();
    void changes_data();
    void changes();

private:
    std::unique_ptr<TestDatabase> m_embedded;
    std::unique_ptr<WireServer> m_server;
    std::unique_ptr<Database> m_sqlServer;
};

namespace {

const PackedFields& packing()
{
    return TestDatabase::packing();
}

Statement key(const QString& cdKey, const QString& product, int dealerId, int distributorId,
              const QVariant& expiry, const QDateTime& created, const std::optional<QStringList>& client = {})
{
    Statement s{
        QStringLiteral("INSERT INTO tblClientDetails (CDKey, ProductName, ApplicationID, LIcenseDetails, "
                       "CreationDate, ExpiryDate, DealerID, DistributorID, OLDCDKEY, TotalPendingBalance, "
                       "CustCode, OrganisationName, CustName, address, MobileNo, Status) VALUES (?, ?, 7, "
                       "?, ?, ?, ?, ?, ?, ?, "),
        {cdKey, product, QStringLiteral("PO-") + cdKey, created, expiry, dealerId, distributorId,
         cdKey.endsWith(QLatin1Char('2')) ? QVariant(QStringLiteral("ABC-1"))
                                          : QVariant(QMetaType::fromType<QString>()),
         cdKey.size() * 10.25}};
    QStringList marks;
    for (int i = 0; i < 5; ++i) {
        if (client)
            marks << packing().packValue(client->at(i), s.values);
        else
            marks << QStringLiteral("NULL");
    }
    s.text += marks.join(QStringLiteral(", ")) + QStringLiteral(", ?)");
    s.values << (client ? QVariant(QStringLiteral("WAITING FOR AUTHORISATION"))
                        : QVariant(QMetaType::fromType<QString>()));
    return s;
}

QList<Statement> sharedRows()
{
    const QDateTime jan(QDate(2026, 1, 5), QTime(9, 30, 15), Qt::UTC);
    const QDateTime feb(QDate(2026, 2, 14), QTime(17, 0), Qt::UTC);
    return {
        TestDatabase::user(QStringLiteral("dealer1"), QStringLiteral("pw'1"), 101, 100,
                           QStringLiteral("DEALER")),
        TestDatabase::user(QStringLiteral("dist1"), QStringLiteral("pw2"), 100, 100,
                           QStringLiteral("DISTRIBUTOR"), QVariant(QMetaType::fromType<QString>())),
        TestDatabase::dealer(100, QStringLiteral("Malabar Distributors")),
        TestDatabase::dealer(101, QStringLiteral("Cochin Computers")),
        TestDatabase::dealer(102, QStringLiteral("D'Souza Traders")),
        TestDatabase::dealer(103, QStringLiteral("Closed Shop"), 0),
        {QStringLiteral(
             "INSERT INTO tblCities (City, state) VALUES ('Alappuzha', 'Kerala'), ('Kochi', 'Kerala'), "
             "('Madurai', 'Tamil Nadu')"),
         {}},
        {QStringLiteral("INSERT INTO tblActiveVersion (ActiveVersionID) VALUES (107)"), {}},
        key(QStringLiteral("ABC-1"), QStringLiteral("Accounts"), 101, 100, QDate(2027, 6, 30), jan),
        key(QStringLiteral("ABC-2"), QStringLiteral("Accounts"), 101, 100, QDate(2027, 6, 30), feb,
            QStringList{"C001", "Café € Ltd", "Anna", "Line 1\r\nLine 2", "9847012345"}),
        key(QStringLiteral("INV-1"), QStringLiteral("Inventory"), 101, 100, {}, feb),
        key(QStringLiteral("INV-2"), QStringLiteral("inventory"), 102, 100, QDate(2026, 12, 31), jan,
            QStringList{"C002", "Ravi & Sons", "", "Kochi", "0484 2345678"}),
        key(QStringLiteral("DIST-1"), QStringLiteral("Accounts"), 100, 100, QDate(2027, 1, 1), jan),
    };
}

QString describe(const QueryResult& result)
{
    QStringList lines;
    QStringList header;
    for (const ColumnInfo& column : result.columns)
        header << column.name.toLower() + QLatin1Char(':') +
                      column.typeName; // names match without regard to case
    lines << header.join(QLatin1String(" | "));
    for (int r = 0; r < result.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < result.columnCount(); ++c) {
            const QVariant value = result.value(r, c);
            const bool clock =
                result.columns[c].name.compare(QLatin1String("MyDay"), Qt::CaseInsensitive) == 0 ||
                result.columns[c].name.compare(QLatin1String("ServDate"), Qt::CaseInsensitive) == 0;
            if (clock)
                cells << QStringLiteral("<clock>");
            else if (value.isNull())
                cells << QStringLiteral("NULL");
            else if (value.typeId() == QMetaType::QDateTime)
                cells << value.toDateTime().toString(Qt::ISODateWithMs);
            else
                cells << value.toString();
        }
        lines << cells.join(QLatin1String(" | "));
    }
    return lines.join(QLatin1Char('\n'));
}

// A statement without ORDER BY gets its rows in an order of the engine's own (SQL Server promises
// none), and so do the rows that its ORDER BY leaves equal: the desk's key lists order by an
// organisation name that is NULL in every row (or in the free keys among all of a dealer's). Their
// rows are compared as a set, sorted the same way on both sides.
QString inComparableOrder(const QString& described, const Statement& statement)
{
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QStringList orderLeavesTies = {
        QStringLiteral("free keys"), QStringLiteral("free keys of product"),
        QStringLiteral("free keys containing"), QStringLiteral("all keys of dealer")};
    if (orderBy.match(statement.text).hasMatch() &&
        !orderLeavesTies.contains(QString::fromLatin1(QTest::currentDataTag())))
        return described;
    QStringList lines = described.split(QLatin1Char('\n'));
    const QString header = lines.takeFirst();
    lines.sort();
    lines.prepend(header);
    return lines.join(QLatin1Char('\n'));
}

// Windows-1252 by its table: Qt without ICU (Windows) has no converter for it.
QString fromWindows1252(const QByteArray& bytes)
{
    static const char16_t upper128To159[] = u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";
    QString text;
    for (const char byte : bytes) {
        const uchar b = uchar(byte);
        text += (b >= 0x80 && b < 0xA0) ? QChar(upper128To159[b - 0x80]) : QChar(b);
    }
    return text;
}

// A packed value as stored: SQL Server packs the text's bytes in its code page, the embedded
// database its UTF-8 bytes, so the two stored forms of one text differ where it is not ASCII.
QString unpackedText(const QString& cell, bool sqlServer)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-F]{2})+$"));
    if (!hex.match(cell).hasMatch())
        return cell;
    QByteArray bytes = QByteArray::fromHex(cell.toLatin1());
    const QByteArray key = QByteArrayLiteral("tRR4Kel");
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return sqlServer ? fromWindows1252(bytes) : QString::fromUtf8(bytes);
}

// Line by line, so that a difference shows the row and the cell where it is.
void compareLines(const QString& server, const QString& embedded)
{
    const QStringList serverLines = server.split(QLatin1Char('\n'));
    const QStringList embeddedLines = embedded.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < qMin(serverLines.size(), embeddedLines.size()); ++i) {
        const QStringList a = serverLines[i].split(QLatin1String(" | "));
        const QStringList b = embeddedLines[i].split(QLatin1String(" | "));
        for (qsizetype c = 0; c < qMin(a.size(), b.size()); ++c) {
            if (a[c] != b[c] && unpackedText(a[c], true) != unpackedText(b[c], false))
                QFAIL(qPrintable(
                    QStringLiteral("line %1, cell %2: SQL Server gives \"%3\", the embedded database "
                                   "\"%4\"\n%5")
                        .arg(i)
                        .arg(c)
                        .arg(a[c], b[c], serverLines[0])));
        }
        QCOMPARE(a.size(), b.size());
    }
    QCOMPARE(serverLines.size(), embeddedLines.size());
}

} // namespace

void TestEngineParity::initTestCase()
{
    m_embedded = std::make_unique<TestDatabase>(sharedRows());
    m_server = std::make_unique<WireServer>();
    Database administrator(m_server->settings()); // the program's login adds no rows
    QString error;
    QVERIFY2(administrator.open(&error), qPrintable(error));
    const ExecOutcome filled = administrator.executeAll(sharedRows());
    QVERIFY2(filled.ok(), qPrintable(filled.error().text));
    m_sqlServer = std::make_unique<Database>(m_server->programSettings());
    QVERIFY2(m_sqlServer->open(&error), qPrintable(error));
    QVERIFY(recreateRecentKeysView(m_embedded->db(), packing()));
    QVERIFY(recreateRecentKeysView(*m_sqlServer, packing()));
}

void TestEngineParity::queries_data()
{
    using namespace SearchStatements;
    QTest::addColumn<Statement>("statement");

    QTest::newRow("active version") << LoginStatements::activeVersion();
    QTest::newRow("user by credentials")
        << LoginStatements::userByCredentials(QStringLiteral("dealer1"), QStringLiteral("pw'1"));
    QTest::newRow("user without display name")
        << LoginStatements::userByCredentials(QStringLiteral("DIST1"), QStringLiteral("pw2"));
    QTest::newRow("dealer of user") << LoginStatements::dealerOfUser(101);
    QTest::newRow("server date") << Lookups::serverDateStatement();
    QTest::newRow("dealer name") << Lookups::dealerNameStatement(102);
    QTest::newRow("active dealers") << DealerChoiceStatements::activeDealers();
    QTest::newRow("recent keys") << MainWindowStatements::recentKeys(101, QString());
    QTest::newRow("recent keys filtered") << MainWindowStatements::recentKeys(101, QStringLiteral("c0"));
    QTest::newRow("recent keys by old key's client")
        << MainWindowStatements::recentKeys(101, QStringLiteral("abc-1"));
    QTest::newRow("product counts of dealer") << DeskStatements::productCounts(StockScope::Dealer, 101);
    QTest::newRow("product counts of distribution")
        << DeskStatements::productCounts(StockScope::Distributor, 100);
    QTest::newRow("cities") << DeskStatements::keralaCities();
    QTest::newRow("free keys") << DeskStatements::freeKeysOfProduct(StockScope::Dealer, 101, std::nullopt);
    QTest::newRow("free keys of product")
        << DeskStatements::freeKeysOfProduct(StockScope::Distributor, 100, QStringLiteral("INVENTORY"));
    QTest::newRow("free keys containing")
        << DeskStatements::freeKeysContaining(StockScope::Distributor, 100, QStringLiteral("c-"));
    QTest::newRow("all keys of dealer") << DeskStatements::allKeysOfDealer(packing(), 101);
    QTest::newRow("dealer names of a distribution's free keys") << DeskStatements::dealerNamesOfList(
        DeskStatements::freeKeysOfProduct(StockScope::Distributor, 100, {}));
    QTest::newRow("dealer names of a product's free keys") << DeskStatements::dealerNamesOfList(
        DeskStatements::freeKeysOfProduct(StockScope::Distributor, 100, QStringLiteral("acc")));
    QTest::newRow("key row") << DeskStatements::keyRow(packing(), QStringLiteral("ABC-2"));
    QTest::newRow("client code holder")
        << DeskStatements::clientCodeHolder(packing(), QStringLiteral("c002"), QStringLiteral("ABC-1"));
    QTest::newRow("search by key") << clientDetails(packing(), {SearchKind::CdKey, QStringLiteral("inv")});
    QTest::newRow("search by client code")
        << clientDetails(packing(), {SearchKind::ClientCode, QStringLiteral("anna")});
    QTest::newRow("search by mobile")
        << clientDetails(packing(), {SearchKind::MobileNumber, QStringLiteral("9847")});
    QTest::newRow("pending keys") << ReportStatements::pendingKeys(101);
    QTest::newRow("recent keys report") << ReportStatements::recentKeys(packing(), 101, false);
    QTest::newRow("recent registrations") << ReportStatements::recentKeys(packing(), 101, true);
}

void TestEngineParity::queries()
{
    QFETCH(Statement, statement);
    const QueryOutcome embedded = m_embedded->db().query(statement);
    const QueryOutcome server = m_sqlServer->query(statement);
    QVERIFY2(embedded.ok(), qPrintable(embedded.error().text));
    QVERIFY2(server.ok(), qPrintable(server.error().text));
    compareLines(inComparableOrder(describe(server.value()), statement),
                 inComparableOrder(describe(embedded.value()), statement));
    QVERIFY2(server.value().rowCount() > 0 || QByteArray(QTest::currentDataTag()) == "none",
             "each statement is tried on rows");
}

void TestEngineParity::changes_data()
{
    QTest::addColumn<Statement>("change");
    QTest::addColumn<Statement>("readBack");

    RecordingContext context;
    context.warningNote = QStringLiteral("Online by dealer1");
    context.computerName = QStringLiteral("COUNTER-1");
    context.dealerId = 101;
    context.dealerName = QStringLiteral("Cochin Computers");
    context.serverDate = QDate(2026, 12, 13);
    ClientDetails client{QStringLiteral("C777"),       QStringLiteral("Ünal's Café"),
                         QStringLiteral("Mr. O'Neil"), QStringLiteral("Street 1\r\nTown"),
                         QStringLiteral("0484 111"),   QStringLiteral("R-1"),
                         QStringLiteral("RETAIL"),     QStringLiteral("a@b.in"),
                         QStringLiteral("9847000000"), QStringLiteral("Kochi")};

    QTest::newRow("first active version")
        << LoginStatements::insertActiveVersion(108) << LoginStatements::activeVersion();
    QTest::newRow("password change") << PasswordStatements::updatePassword(QStringLiteral("dealer1"),
                                                                           QStringLiteral("new'pw"))
                                     << LoginStatements::userByCredentials(QStringLiteral("dealer1"),
                                                                           QStringLiteral("new'pw"));
    QTest::newRow("recording") << DeskStatements::recordClient(packing(), client, context,
                                                               QStringLiteral("ABC-1"))
                               << DeskStatements::keyRow(packing(), QStringLiteral("ABC-1"));
    QTest::newRow("recording over a registered key refused")
        << DeskStatements::recordClient(packing(), client, context, QStringLiteral("INV-2"))
        << DeskStatements::keyRow(packing(), QStringLiteral("INV-2"));
    context.overwriteRegistered = true;
    QTest::newRow("recording over a registered key by the vendor")
        << DeskStatements::recordClient(packing(), client, context, QStringLiteral("ABC-2"))
        << DeskStatements::keyRow(packing(), QStringLiteral("ABC-2"));
}

void TestEngineParity::changes()
{
    QFETCH(Statement, change);
    QFETCH(Statement, readBack);
    const ExecOutcome embedded = m_embedded->db().execute(change);
    const ExecOutcome server = m_sqlServer->execute(change);
    QVERIFY2(embedded.ok(), qPrintable(embedded.error().text));
    QVERIFY2(server.ok(), qPrintable(server.error().text));
    QCOMPARE(server.value(), embedded.value());
    compareLines(inComparableOrder(describe(m_sqlServer->query(readBack).value()), readBack),
                 inComparableOrder(describe(m_embedded->db().query(readBack).value()), readBack));
}

QTEST_GUILESS_MAIN(TestEngineParity)
#include "TestEngineParity.moc"
