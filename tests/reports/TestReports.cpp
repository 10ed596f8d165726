/*
 * Drives the reports window against a seeded test database and compares what its grid, message
 * boxes and spreadsheet export end up holding. The seed rows follow simple arithmetic on InstID,
 * and the expected key lists are computed from the same arithmetic, so the two must change
 * together. Apart from the check of raw SQL text, each test builds its own fixture, picks a report
 * in the combo box, clicks the show button and reads the grid back. Messages and exports go to
 * recording objects, which the tests inspect afterwards.
 */
#include "GridTexts.h"
#include "RecordedExports.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WorkbookReader.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "reports/ReportStatements.h"
#include "reports/frmreports.h"
#include "store/LoginState.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Dealer 101 holds 80 keys, InstID 1 the newest; every third has a client. Dealer 102 holds one.
Statement key(int instId, int dealerId, bool registered)
{
    // The text stops inside the VALUES list, with seven placeholders matched in order by seven
    // bound values; the three client columns and the closing bracket are added below. CreationDate
    // falls by one day per InstID, so ascending InstID means newest first. Every tenth key gets a
    // NULL ExpiryDate, which gives the grid a NULL to display.
    Statement s{QStringLiteral("INSERT INTO tblClientDetails (InstID, CDKey, ProductName, LIcenseDetails, "
                               "CreationDate, ExpiryDate, DealerID, InstallationDate, OrganisationName, "
                               "CustCode, MobileNo) VALUES (?, ?, 'Pellmark Billing', ?, ?, ?, ?, ?"),
                {instId, QStringLiteral("K%1-%2").arg(dealerId).arg(instId, 3, 10, QLatin1Char('0')),
                 QStringLiteral("PO %1").arg(instId),
                 QDateTime(QDate(2026, 12, 1).addDays(-instId), QTime(9, 0)),
                 instId % 10 == 0 ? QVariant(QMetaType(QMetaType::QDateTime))
                                  : QVariant(QDateTime(QDate(2027, 12, 1), QTime(0, 0))),
                 dealerId,
                 registered ? QVariant(QDateTime(QDate(2026, 12, 2).addDays(-instId), QTime(0, 0)))
                            : QVariant(QMetaType(QMetaType::QDateTime))}};
    if (registered) {
        // Same order as the last three columns of the INSERT: OrganisationName, CustCode,
        // MobileNo.
        const QString client[] = {QStringLiteral("Client %1").arg(instId),
                                  QStringLiteral("CL-%1").arg(instId),
                                  QStringLiteral("0984701%1").arg(instId, 4, 10, QLatin1Char('0'))};
        // packValue returns the SQL fragment for one value and adds what it binds to s.values, so
        // the fragments must be appended in column order, after the seven plain values.
        for (const QString& value : client)
            s.text += QStringLiteral(",") + TestDatabase::packing().packValue(value, s.values);
        s.text += QStringLiteral(")");
    } else {
        // A NULL OrganisationName is what makes a key pending in the report queries.
        s.text += QStringLiteral(", NULL, NULL, NULL)");
    }
    return s;
}

QList<Statement> keyRows()
{
    QList<Statement> rows;
    for (int i = 1; i <= 80; ++i)
        rows << key(i, 101, i % 3 == 0);
    // A registered key of another dealer. Dealer 101 has only 26 registered keys, so the limit of
    // 50 would not keep this row out if the dealer filter were lost.
    rows << key(200, 102, true);
    return rows;
}

struct ReportsFixture
{
    // Members are initialised in declaration order: the session needs the database, login state
    // and messages, and the window needs the session, so keep that order below. The dealer is set
    // after the window exists, which works because the reports use the dealer current when they
    // are shown.
    ReportsFixture()
        : t(keyRows()), session{t.db(), state, messages, TestDatabase::packing()}, window(session)
    {
        state.currentDealerId = 101;
        window.setSpreadsheetOutput(exports.output);
        window.show();
    }

    ResultGrid& grid() { return *window.findChild<ResultGrid*>(QStringLiteral("msg")); }
    QComboBox* combo() { return window.findChild<QComboBox*>(QStringLiteral("cboReport")); }
    // Goes through the real controls. Choosing a combo entry alone loads nothing; the click does.
    void show(const QString& report)
    {
        combo()->setCurrentText(report);
        window.findChild<QPushButton*>(QStringLiteral("cmdShow"))->click();
    }
    // CDKey is grid column 1 in all three reports, after InstID in column 0.
    QStringList keys() { return shownTexts(grid(), 1, 1); }
    QStringList header() { return rowTexts(grid(), 0); }

    TestDatabase t;
    LoginState state;
    ScriptedMessages messages;
    Session session;
    RecordedExports exports;
    frmreports window;
};

// Must produce the same format as the CDKey built in key(), for example K101-007 for InstID 7.
QString keyName(int instId)
{
    return QStringLiteral("K101-%1").arg(instId, 3, 10, QLatin1Char('0'));
}

QStringList keyNames(const QList<int>& instIds)
{
    QStringList names;
    for (int id : instIds)
        names << keyName(id);
    return names;
}

// Collects at most `last` matching ids in ascending order, which is also the reports' newest-first
// order. Here `last` is a count, not an id: with 50 and multiples of 3 it runs out at 78, after 26
// ids.
QList<int> idsWhere(int last, const std::function<bool(int)>& take)
{
    QList<int> ids;
    for (int i = 1; i <= 80 && ids.size() < last; ++i) {
        if (take(i))
            ids << i;
    }
    return ids;
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT
private slots:
    void statementTexts();
    void opensOnPendingWithAnEmptyGrid();
    void reports_data();
    void reports();
    void registeredKeyLeavesPending();
    void dealerWithoutPendingKeys();
    void comingSoonKeepsTheGrid();
    void lostConnectionKeepsTheGrid();
    void exportUnderTheChosenReportsName();
};

// Compares the SQL character for character, including its irregular spacing. The empty value lists
// show that the dealer id is written into the text rather than bound.
void TestReports::statementTexts()
{
    QCOMPARE(
        ReportStatements::pendingKeys(101),
        (Statement{QStringLiteral("  SELECT     InstID, CDKey, ProductName, CreationDate, ExpiryDate,"
                                  "LIcenseDetails as PODetails From tblClientDetails WHERE     "
                                  "(ISNULL(OrganisationName, 'NULL') = 'NULL') and dealerID=101 ORDER BY "
                                  "CreationDate DESC"),
                   {}}));
    const QString columns = QStringLiteral(
        "  SELECT   top 50  InstID, CDKey, ProductName,LIcenseDetails as PODetails , CreationDate, "
        "dbo.Pack_Receive(N'tRR4Kel', CustCode) as CustCode ,  dbo.Pack_Receive(N'tRR4Kel', "
        "OrganisationName)  as "
        "OrganisationName,  dbo.Pack_Receive(N'tRR4Kel', CustName)  as CustName, "
        "dbo.Pack_Receive(N'tRR4Kel', "
        "address)  as address,  dbo.Pack_Receive(N'tRR4Kel', Phone)  as Phone,  dbo.Pack_Receive(N'tRR4Kel', "
        "MobileNo) as MobileNo");
    QCOMPARE(
        ReportStatements::recentKeys(TestDatabase::packing(), 7, false),
        (Statement{columns + QStringLiteral(",InstallationDate From tblClientDetails WHERE    dealerID=7 "
                                            "ORDER BY CreationDate DESC"),
                   {}}));
    // The flag changes only the WHERE clause, adding the test that OrganisationName is not NULL;
    // columns, limit and order stay the same.
    QCOMPARE(
        ReportStatements::recentKeys(TestDatabase::packing(), 7, true),
        (Statement{columns + QStringLiteral(",InstallationDate From tblClientDetails WHERE     "
                                            "(ISNULL(OrganisationName, 'NULL') <> 'NULL') and dealerID=7 "
                                            "ORDER BY CreationDate DESC"),
                   {}}));
}

void TestReports::opensOnPendingWithAnEmptyGrid()
{
    ReportsFixture f;
    QCOMPARE(f.combo()->currentText(), QStringLiteral("Pending CD Keys"));
    QCOMPARE(f.combo()->count(), 4);
    QCOMPARE(f.combo()->itemText(3), QStringLiteral("AMC Keys List"));
    // Before any report the grid has two blank columns, which matters for the fixed column count
    // checked in comingSoonKeepsTheGrid.
    QCOMPARE(f.header(), QStringList({"", ""}));
    QVERIFY(f.keys().isEmpty());
}

// Qt Test runs reports() once per row added here. The column names and types must match the QFETCH
// calls there.
void TestReports::reports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("keys");
    // The final empty entry is a spare blank column that the grid shows after the query's twelve.
    const QStringList recentHeader = {
        "InstID",   "CDKey",   "ProductName", "PODetails", "CreationDate",     "CustCode", "OrganisationName",
        "CustName", "address", "Phone",       "MobileNo",  "InstallationDate", ""};
    // Of the 80 keys 54 are pending, more than 50, so this row also proves that the pending report
    // is not cut at 50 like the others.
    QTest::newRow("every pending key")
        << "Pending CD Keys"
        << QStringList{"InstID", "CDKey", "ProductName", "CreationDate", "ExpiryDate", "PODetails", ""}
        << keyNames(idsWhere(80, [](int i) { return i % 3 != 0; }));
    QTest::newRow("the 50 newest keys")
        << "Recent PO CD Keys" << recentHeader << keyNames(idsWhere(50, [](int) { return true; }));
    QTest::newRow("registered keys") << "Recent Registered CD Keys" << recentHeader
                                     << keyNames(idsWhere(50, [](int i) { return i % 3 == 0; }));
}

void TestReports::reports()
{
    QFETCH(QString, report);
    QFETCH(QStringList, header);
    QFETCH(QStringList, keys);
    ReportsFixture f;
    f.show(report);
    QCOMPARE(f.header(), header);
    QCOMPARE(f.keys(), keys);
    // Column 0 holds InstID and is hidden by a zero width, yet it still counts as one of the two
    // fixed columns.
    QCOMPARE(f.grid().colWidth(0), 0);
    QCOMPARE(f.grid().fixedCols(), 2);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join(" | ")));
    // Key 10 has no ExpiryDate, which is column 4 here. It is the seventh pending key (1, 2, 4, 5,
    // 7, 8, 10), so its index 6 plus the header row gives grid row 7.
    if (report == QLatin1String("Pending CD Keys"))
        QCOMPARE(f.grid().textMatrix(keys.indexOf(keyName(10)) + 1, 4), QStringLiteral("<NULL>"));
    if (report == QLatin1String("Recent Registered CD Keys")) {
        // Key 3 is the newest registered key. Its client values were stored packed and must come
        // back as plain text; the mobile number ends in 0003, the id padded to four digits.
        QCOMPARE(f.grid().textMatrix(1, 6), QStringLiteral("Client 3"));
        QCOMPARE(f.grid().textMatrix(1, 10), QStringLiteral("09847010003"));
    }
}

void TestReports::registeredKeyLeavesPending()
{
    ReportsFixture f;
    f.show(QStringLiteral("Pending CD Keys"));
    QVERIFY(f.keys().contains(keyName(1)));
    QVariantList values;
    const QString packed = TestDatabase::packing().packValue(QStringLiteral("New Client"), values);
    // Only OrganisationName is filled in; CustCode and InstallationDate stay NULL. That alone must
    // move the key from one report to the other.
    f.t.run(QStringLiteral("UPDATE tblClientDetails SET OrganisationName = ") + packed +
                QStringLiteral(" WHERE InstID = 1"),
            values);
    f.show(QStringLiteral("Pending CD Keys"));
    QVERIFY(!f.keys().contains(keyName(1)));
    f.show(QStringLiteral("Recent Registered CD Keys"));
    // Key 1 has the newest CreationDate, so it now comes ahead of key 3.
    QCOMPARE(f.keys().first(), keyName(1));
    QCOMPARE(f.grid().textMatrix(1, 6), QStringLiteral("New Client"));
}

void TestReports::dealerWithoutPendingKeys()
{
    ReportsFixture f;
    // Fills the grid first, so that the empty result below has old rows and headings to clear.
    f.show(QStringLiteral("Pending CD Keys"));
    f.state.currentDealerId = 102; // holds one registered key only
    f.show(QStringLiteral("Pending CD Keys"));
    QCOMPARE(f.keys(), QStringList());
    QCOMPARE(f.grid().textMatrix(0, 1), QString()); // the loader blanks every cell
    QCOMPARE(f.grid().colWidth(0), 0);
    QCOMPARE(f.grid().fixedCols(), 2);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestReports::comingSoonKeepsTheGrid()
{
    ReportsFixture f;
    f.show(QStringLiteral("AMC Keys List")); // before any report: too few columns for two fixed ones
    QCOMPARE(f.messages.texts(), QStringList{"Coming Soon"});
    QCOMPARE(f.messages.shown[0].icon, MessageIcon::Information);
    QCOMPARE(f.messages.shown[0].parent, &f.window);
    QCOMPARE(f.grid().colWidth(0), 0);
    QCOMPARE(f.grid().fixedCols(), 1);

    f.show(QStringLiteral("Recent PO CD Keys"));
    // Undoes the layout on purpose, so the checks below pass only if the show button applies it
    // again even when no report is loaded.
    f.grid().setFixedCols(0);
    f.grid().setColWidth(0, 900);
    f.show(QStringLiteral("AMC Keys List"));
    // Messages accumulate over the test, so this counts the earlier one too.
    QCOMPARE(f.messages.texts().size(), 2);
    QCOMPARE(f.keys().size(), 50);
    QCOMPARE(f.grid().colWidth(0), 0);
    QCOMPARE(f.grid().fixedCols(), 2);
}

void TestReports::lostConnectionKeepsTheGrid()
{
    ReportsFixture f;
    f.show(QStringLiteral("Recent Registered CD Keys"));
    const QStringList before = f.keys();
    // Closes the connection under the open window, so the next report fails while the grid still
    // holds the previous one.
    f.t.db().close();
    f.grid().setColWidth(0, 900);
    f.show(QStringLiteral("Pending CD Keys"));
    QCOMPARE(f.messages.texts(), QStringList({"The connection to the database is closed.",
                                              "Connection Resumed. Please try again."}));
    // The pending report is not retried by itself: the old rows stay until the user shows a report
    // again, while the hidden column is restored despite the failure.
    QCOMPARE(f.keys(), before);
    QCOMPARE(f.grid().colWidth(0), 0);
    QCOMPARE(f.grid().fixedCols(), 2);
}

void TestReports::exportUnderTheChosenReportsName()
{
    ReportsFixture f;
    f.show(QStringLiteral("Pending CD Keys"));
    f.combo()->setCurrentText(QStringLiteral("Recent PO CD Keys")); // chosen, not shown
    // The cell position and the mouse events depend on the window being laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QTableView* view = f.grid().view();
    const QPoint cell = view->visualRect(view->model()->index(0, 3)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell); // a double click starts with a click
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    // The click and double click together must give exactly one export.
    QCOMPARE(f.exports.opened.size(), 1);
    const WorkbookReader book(f.exports.opened[0]);
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.value("A1").toString(), QStringLiteral("Recent PO CD Keys"));
    // Headings are in sheet row 4 and keys start in row 5. Grid column 4 becomes E, where the
    // recent report would have CreationDate, so this tells the loaded data apart from the chosen
    // title.
    QCOMPARE(book.value("E4").toString(), QStringLiteral("ExpiryDate")); // the pending keys' grid
    QCOMPARE(book.value("B5").toString(), keyName(1));
    // The grid's zero-width InstID column is exported as a hidden column rather than dropped,
    // which is why the keys are in B.
    QVERIFY(book.column("A").value("hidden").toBool());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestReports)
#include "TestReports.moc"
