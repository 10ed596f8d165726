/*
 * Pins down the SQL texts with their bound values, the list entries shown for products and keys,
 * and the order in which missing client fields are reported. Statements are compared as text and
 * values and are not run here. The entry tests also go the other way, reading a product name or a
 * key back out of the line that was shown. Most cases come from tables, where the slot ending in
 * _data fills the rows for the slot of the same name.
 */
#include "TestDatabase.h"
#include "desk/ClientRecording.h"
#include "desk/DeskStatements.h"
#include "desk/StockEntries.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

namespace {

// Typed but without a value, so isNull() is true while the type is still known, as with a NULL
// read from a text column.
const QVariant null{QMetaType::fromType<QString>()};
const QVariant nullDate{QMetaType::fromType<QDateTime>()};

// Follows the machine's own locale, so the expected entries hold whatever date format the system
// uses.
QString shortDate(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

// The values go in by position, so their order has to follow the fields of ClientDetails. The
// quote and the line break are there to show that such text reaches a statement unchanged.
ClientDetails everyFieldFilled()
{
    return {"CL-1",   "O'Neil and Sons", "Mary", "Street\r\nKochi", "0484", "RG-1", "BANK",
            "a@b.in", "98470",           "Kochi"};
}

} // namespace

class TestDeskStatements : public QObject
{
    Q_OBJECT
private slots:
    void scopeByRole_data();
    void scopeByRole();
    void stockListTexts();
    void selectionTexts();
    void recordingText();
    void productEntry_data();
    void productEntry();
    void keyEntries_data();
    void keyEntries();
    void cdKeyOfEntry_data();
    void cdKeyOfEntry();
    void requiredFieldsInOrder_data();
    void requiredFieldsInOrder();
};

void TestDeskStatements::scopeByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("distribution");
    QTest::newRow("dealer") << "DEALER" << false;
    QTest::newRow("distributor") << "DISTRIBUTOR" << true;
    QTest::newRow("the vendor's staff") << "COMPANY" << true;
    // Roles are matched by exact case. Any text that is not known, the empty one included, must
    // not give the wider distributor scope.
    QTest::newRow("small letters are no known role") << "company" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDeskStatements::scopeByRole()
{
    QFETCH(QString, role);
    QFETCH(bool, distribution);
    QCOMPARE(stockScopeOf(role) == StockScope::Distributor, distribution);
}

void TestDeskStatements::stockListTexts()
{
    using namespace DeskStatements;
    // The comparison is exact down to the blanks: the dealer text has one blank after CountOF, the
    // distributor text two. The id is a number and stands in the text, while typed text is bound.
    // The parentheses around Statement keep the commas inside its braces from splitting the
    // macro's arguments.
    QCOMPARE(
        productCounts(StockScope::Dealer, 101),
        (Statement{"Select tblClientDetails.ProductName, COUNT(tblClientDetails.ProductName) AS CountOF from "
                   "tblClientDetails where  DealerID=101 and OrganisationName IS NULL group by "
                   "tblClientDetails.ProductName Order by ProductName ",
                   {}}));
    QCOMPARE(productCounts(StockScope::Distributor, 100),
             (Statement{
                 "Select tblClientDetails.ProductName, COUNT(tblClientDetails.ProductName) AS CountOF  from "
                 "tblClientDetails where  DistributorID=100 and OrganisationName IS NULL group by "
                 "tblClientDetails.ProductName Order by ProductName ",
                 {}}));
    QCOMPARE(
        keralaCities(),
        (Statement{"Select 0 as ID ,City from tblCities where state='Kerala' Order by State,City ", {}}));
    // Without a product the name condition is left out altogether, and so nothing is bound.
    QCOMPARE(freeKeysOfProduct(StockScope::Dealer, 101, std::nullopt),
             (Statement{
                 "Select * from tblClientDetails where  DealerID=101 and OrganisationName IS NULL  Order by "
                 "OrganisationName ",
                 {}}));
    // The name is bound between percent signs, so it matches anywhere in the product name. Its
    // quote is not doubled, since a bound value is not parsed as SQL.
    QCOMPARE(freeKeysOfProduct(StockScope::Distributor, 100, QStringLiteral("O'Neil")),
             (Statement{
                 "Select * from tblClientDetails where  DistributorID=100 and OrganisationName IS NULL  and "
                 "productname LIke ?  Order by OrganisationName ",
                 {"%O'Neil%"}}));
    QCOMPARE(freeKeysContaining(StockScope::Dealer, 101, QStringLiteral("ab'c")),
             (Statement{
                 "Select * from tblClientDetails where  DealerID=101 and OrganisationName IS NULL and CDkey "
                 "like ?  Order by OrganisationName ",
                 {"%ab'c%"}}));
    // An empty search keeps the condition and binds "%%", which matches any key that is not NULL.
    // The dealer text above has two blanks before Order, this one has one.
    QCOMPARE(
        freeKeysContaining(StockScope::Distributor, 100, QString()),
        (Statement{"Select * from tblClientDetails where  DistributorID=100 and OrganisationName IS NULL and "
                   "CDkey like ? Order by OrganisationName ",
                   {"%%"}}));
    // This list has no IS NULL condition, so registered keys are in it too. The sort repeats the
    // function call, so rows are ordered by what Pack_Receive returns and not by the stored
    // column.
    QCOMPARE(allKeysOfDealer(TestDatabase::packing(), 0),
             (Statement{"Select  dbo.Pack_Receive(N'tRR4Kel', OrganisationName)  as OrganisationName1,* from "
                        "tblClientDetails where  DealerID=0 Order by  dbo.Pack_Receive(N'tRR4Kel', "
                        "OrganisationName) ",
                        {}}));
}

void TestDeskStatements::selectionTexts()
{
    using namespace DeskStatements;
    // The star also returns the stored columns, so the results of Pack_Receive get names ending in
    // 1 to stay apart from them: RegCode1 beside RegCode. Getdate() puts the server's own time in
    // the same row as the expiry date.
    QCOMPARE(
        keyRow(TestDatabase::packing(), QStringLiteral("K'1")),
        (Statement{
            " Select Getdate() as MyDay,ExpiryDate, dbo.Pack_Receive(N'tRR4Kel', RegCode)  as RegCode1,  "
            "dbo.Pack_Receive(N'tRR4Kel', CustCode)  as CustCode1,  dbo.Pack_Receive(N'tRR4Kel', "
            "OrganisationName)  as OrganisationName1,  dbo.Pack_Receive(N'tRR4Kel', CustName)  as CustName1, "
            " "
            "dbo.Pack_Receive(N'tRR4Kel', address)  as address1 ,  dbo.Pack_Receive(N'tRR4Kel', Phone)  as "
            "Phone1, dbo.Pack_Receive(N'tRR4Kel', emailID)  as emailID1,  dbo.Pack_Receive(N'tRR4Kel', "
            "MobileNo)  as  MobileNo1, * from tblClientDetails where CDKey=?",
            {"K'1"}}));
    // Here the results keep the plain column names, as there is no star to clash with. The second
    // condition leaves out the key being worked on, so a client code already stored under K1
    // itself is not reported as held by another key. The code is bound first, the key second.
    QCOMPARE(
        clientCodeHolder(TestDatabase::packing(), QStringLiteral("O'Neil"), QStringLiteral("K1")),
        (Statement{
            "SELECT  top 1  instID,  dbo.Pack_Receive(N'tRR4Kel', CustCode) as CustCode ,  "
            "dbo.Pack_Receive(N'tRR4Kel', OrganisationName)  as OrganisationName,  "
            "dbo.Pack_Receive(N'tRR4Kel', CustName)  as CustName, dbo.Pack_Receive(N'tRR4Kel', address)  as "
            "address,  dbo.Pack_Receive(N'tRR4Kel', Phone)  as Phone, InstallationDate,  ProductName, CDKey, "
            " dbo.Pack_Receive(N'tRR4Kel', MobileNo)  as MobileNo ,  dbo.Pack_Receive(N'tRR4Kel', emailID)  "
            "as emailID,TotalPendingBalance , AMCCharges, WarningStartDate, BlockStartDate, WarningMessage, "
            "BlockMessage, OLDCDKEY, Status From tblClientDetails where  dbo.Pack_Receive(N'tRR4Kel', "
            "CustCode) =? and CDKey <> ?",
            {"O'Neil", "K1"}}));
}

void TestDeskStatements::recordingText()
{
    RecordingContext context{"Online by o'neil", "DESK-PC",          101,
                             "D'Souza Traders",  QDate(2026, 12, 1), false};
    // The arg() call below puts this in all eight places marked %1, each bringing one question
    // mark and so one bound value.
    const QString pack = QStringLiteral(" dbo.Pack_Send(N'tRR4Kel', ?) ");
    const QString text =
        QStringLiteral(
            "  update tblClientDetails set WarningNote=?, ComputerName=?,DealerID=101,DealerName=?,"
            "CustCode=%1, OrganisationName=%1, CustName=%1, address=%1, Phone=%1, InstallationDate=?, "
            "RegCode=%1,BusinessType=? , emailID=%1, MobileNo=%1, PurchaseDate=?,Status='WAITING FOR "
            "AUTHORISATION',Area=?  where CDKey=?")
            .arg(pack);
    const ClientDetails client = everyFieldFilled();
    // These must follow the question marks from left to right: three plain ones, eight packed ones
    // mixed with the dates and the business type, then the area and the key, sixteen in all. The
    // dealer id 101 has no entry, being part of the text. The date stands twice, for installation
    // and for purchase.
    const QVariantList values{"Online by o'neil",
                              "DESK-PC",
                              "D'Souza Traders",
                              client.clientCode,
                              client.organisationName,
                              client.contactPerson,
                              client.address,
                              client.landPhone,
                              QDate(2026, 12, 1),
                              client.regCode,
                              client.businessType,
                              client.email,
                              client.mobileNumber,
                              QDate(2026, 12, 1),
                              client.area,
                              "K-1"};
    // With the extra condition, a key that already has an organisation matches no row, so the
    // update leaves that registration as it is.
    QCOMPARE(DeskStatements::recordClient(TestDatabase::packing(), client, context, QStringLiteral("K-1")),
             (Statement{text + QStringLiteral(" and OrganisationName IS NULL"), values}));
    // Overwriting drops that condition and leaves one trailing blank; the bound values stay the
    // same.
    context.overwriteRegistered = true;
    QCOMPARE(DeskStatements::recordClient(TestDatabase::packing(), client, context, QStringLiteral("K-1")),
             (Statement{text + QStringLiteral(" "), values}));
}

void TestDeskStatements::productEntry_data()
{
    QTest::addColumn<QVariant>("name");
    // A cell must have exactly the type of its column or QTest stops the run, hence the qint64
    // casts in the rows.
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("readBack");
    // Name, four blanks, then the count in parentheses.
    QTest::newRow("named") << QVariant("ABC") << qint64(3) << "ABC    (3)"
                           << "ABC";
    QTest::newRow("no name") << null << qint64(0) << "    (0)"
                             << "";
    // Reading back must not stop at the first parenthesis, which here belongs to the name.
    QTest::newRow("a quote and a parenthesis")
        << QVariant("O'Neil (Pro)") << qint64(12) << "O'Neil (Pro)    (12)"
        << "O'Neil (Pro)";
    // The outer blanks are shown but lost on reading back, so such a name does not come back
    // exactly as stored.
    QTest::newRow("blanks around the name") << QVariant(" ABC ") << qint64(1) << " ABC     (1)"
                                            << "ABC";
}

void TestDeskStatements::productEntry()
{
    QFETCH(QVariant, name);
    QFETCH(qint64, count);
    QFETCH(QString, entry);
    QFETCH(QString, readBack);
    QCOMPARE(StockEntries::productEntry(name, count), entry);
    QCOMPARE(StockEntries::productOfEntry(entry), readBack);
    // The entry for all keys yields no product name, the same result as an entry whose name is
    // empty.
    QCOMPARE(StockEntries::productOfEntry(StockEntries::allKeys), QString());
}

void TestDeskStatements::keyEntries_data()
{
    QTest::addColumn<QVariant>("expiry");
    QTest::addColumn<QVariant>("organisation");
    QTest::addColumn<QVariant>("details");
    QTest::addColumn<QVariant>("created");
    QTest::addColumn<QString>("shortForm");
    QTest::addColumn<QString>("fullForm");
    // Two moments, one at midnight and one not: a time of exactly 0:00 is left out of the entry,
    // any other is added as hours, minutes and seconds. Both are in UTC, so the local time zone
    // cannot shift them.
    const QDateTime midnight(QDate(2027, 3, 31), QTime(0, 0), Qt::UTC);
    const QDateTime afternoon(QDate(2026, 1, 2), QTime(14, 5, 9), Qt::UTC);
    const QString day = shortDate(midnight.date());
    const QString withTime = shortDate(afternoon.date()) + QStringLiteral(" 14:05:09");
    // A missing expiry reads as Expired and a missing organisation as NOT REGISTERED. Missing
    // order details and creation date stay blank but keep their separators, so the full form ends
    // in one.
    QTest::newRow("free, no expiry, no order details")
        << nullDate << null << null << nullDate << "K1 <> Expired <> NOT REGISTERED <> NOT ASSIGNED"
        << "K1 <> Expired <> NOT REGISTERED <> NOT ASSIGNED <>  <> ";
    // The words Valid Till stand in the full form and not in the short one, and a missing expiry
    // does not get them.
    QTest::newRow("a date at midnight and one with a time of day")
        << QVariant(midnight) << null << QVariant("PO-1") << QVariant(afternoon)
        << "K1 <> " + day + " <> NOT REGISTERED <> NOT ASSIGNED"
        << "K1 <> Valid Till " + day + " <> NOT REGISTERED <> NOT ASSIGNED <> PO-1 <> " + withTime;
    QTest::newRow("an expiry with a time of day")
        << QVariant(afternoon) << QVariant("O'Neil") << null << QVariant(midnight)
        << "K1 <> " + withTime + " <> O'Neil <> NOT ASSIGNED"
        << "K1 <> Valid Till " + withTime + " <> O'Neil <> NOT ASSIGNED <>  <> " + day;
}

void TestDeskStatements::keyEntries()
{
    QFETCH(QVariant, expiry);
    QFETCH(QVariant, organisation);
    QFETCH(QVariant, details);
    QFETCH(QVariant, created);
    QFETCH(QString, shortForm);
    QFETCH(QString, fullForm);
    const QVariant key(QStringLiteral("K1"));
    QCOMPARE(StockEntries::shortEntry(key, expiry, organisation, StockEntries::notAssigned), shortForm);
    QCOMPARE(StockEntries::fullEntry(key, expiry, organisation, StockEntries::notAssigned, details, created),
             fullForm);
    // Four parts need three separators and six parts need five, whichever of them are blank. This
    // guards the expected texts in the table as well.
    QCOMPARE(shortForm.count(QStringLiteral(" <> ")), 3);
    QCOMPARE(fullForm.count(QStringLiteral(" <> ")), 5);
}

void TestDeskStatements::cdKeyOfEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QVariant>("key"); // invalid: no key at all
    QTest::newRow("short entry") << "PACC-1 <> Expired <> NOT REGISTERED <> NOT ASSIGNED"
                                 << QVariant("PACC-1");
    // The key is what precedes the <> sign, trimmed and with its case kept. The sign counts even
    // without a blank after it.
    QTest::newRow("blanks around") << "  pacc-1   <>x" << QVariant("pacc-1");
    // Text without a separator gives no key at all, rather than being taken whole as one.
    QTest::newRow("no separator") << "PACC-1" << QVariant();
    QTest::newRow("nothing selected") << "" << QVariant();
}

void TestDeskStatements::cdKeyOfEntry()
{
    QFETCH(QString, entry);
    QFETCH(QVariant, key);
    const std::optional<QString> read = StockEntries::cdKeyOfEntry(entry);
    // Compared before the value is read, so an absent result fails here or matches an invalid key.
    QCOMPARE(read.has_value(), key.isValid());
    if (read)
        QCOMPARE(*read, key.toString());
}

void TestDeskStatements::requiredFieldsInOrder_data()
{
    QTest::addColumn<int>("emptied"); // the fields emptied, as bits in the order asked
    QTest::addColumn<bool>("businessTypeChosen");
    QTest::addColumn<QString>("message");
    QTest::newRow("all filled") << 0 << true << "";
    // From here on the rows clear the bits from the lowest up, so the first field still empty
    // moves on by one: 0x1ff starts at bit 0, the client code, and 0x1fe at bit 1, the
    // organisation.
    QTest::newRow("everything missing") << 0x1ff << false << "Please enter client code";
    QTest::newRow("organisation") << 0x1fe << true << "Please enter Organisation Name";
    QTest::newRow("contact") << 0x1fc << true << "Please enter contact person";
    QTest::newRow("address") << 0x1f8 << true << "Please enter address";
    QTest::newRow("land phone") << 0x1f0 << true << "Please enter Landphone";
    // 0x1e0 empties bits 5 to 8 and no business type is chosen either, yet the registration code
    // is asked for first.
    QTest::newRow("registration code") << 0x1e0 << false << "Please enter RegCode ";
    // This row and the next empty the same two fields, bits 7 and 8. The flag alone decides
    // whether the business type or the e-mail is reported.
    QTest::newRow("business type") << 0x180 << false << "Please enter Business Type";
    QTest::newRow("e-mail") << 0x180 << true << "Please enter emailID";
    QTest::newRow("mobile") << 0x100 << true << "Please enter Mobile Number";
}

void TestDeskStatements::requiredFieldsInOrder()
{
    QFETCH(int, emptied);
    QFETCH(bool, businessTypeChosen);
    QFETCH(QString, message);
    ClientDetails client = everyFieldFilled();
    // The position in this array is the bit number in the table. The null at position 6 stands for
    // the business type, which is judged by the flag: its text stays filled even in the rows where
    // none is chosen.
    QString* fields[] = {&client.clientCode,
                         &client.organisationName,
                         &client.contactPerson,
                         &client.address,
                         &client.landPhone,
                         &client.regCode,
                         nullptr,
                         &client.email,
                         &client.mobileNumber};
    // The limit must match the length of the array above. Odd positions such as the organisation
    // get blanks and even ones an empty string, so both kinds of empty are tried.
    for (int i = 0; i < 9; ++i) {
        if (fields[i] && (emptied & (1 << i)))
            *fields[i] = i % 2 ? QStringLiteral("   ") : QString(); // blanks only count as empty
    }
    client.area.clear(); // the city is not required
    QCOMPARE(ClientRecording::missingField(client, businessTypeChosen), message);
}

QTEST_MAIN(TestDeskStatements)
#include "TestDeskStatements.moc"
