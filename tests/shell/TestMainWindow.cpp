/*
 * Checks the main window over a database with a known set of keys. MainFixture puts dealer and
 * role straight into the shared LoginState, so no login is needed, and then calls load(), which
 * defines the view VwCustDetails and fills the grid from it. The tests click labels or search with
 * Return and compare the grid, the state and the scripted message boxes. A changed state reaches
 * the grid only with the next query, and handlers for modal windows must be registered before the
 * click that opens them.
 */
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WhenModalShows.h"
#include "binding/ClickableLabel.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "shell/MainWindowStatements.h"
#include "store/LoginState.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Builds the insert for one key. A larger daysOld means an older key: 1 gives 30 November 2026,
// 400 a day in the year before. Arguments left out are stored as NULL, except po, which becomes
// "PO 1".
Statement key(int instId, const QString& cdKey, int dealerId, int daysOld, const QVariant& custCode = {},
              const QVariant& oldKey = {}, const QVariant& po = QStringLiteral("PO 1"))
{
    Statement s{
        QStringLiteral("INSERT INTO tblClientDetails (InstID, CDKey, LIcenseDetails, CreationDate, DealerID, "
                       "OLDCDKEY, CustCode) VALUES (?, ?, ?, ?, ?, ?, "),
        {instId, cdKey, po, QDateTime(QDate(2026, 12, 1).addDays(-daysOld), QTime(9, 0)), dealerId,
         oldKey.isValid() ? oldKey : QVariant(QMetaType(QMetaType::QString))}};
    // CustCode is the last column because its SQL comes from packValue, which gets s.values as
    // well: what it binds has to follow the six values already there. Without a client code a
    // plain NULL is written.
    if (custCode.isValid())
        s.text += TestDatabase::packing().packValue(custCode.toString(), s.values) + QStringLiteral(")");
    else
        s.text += QStringLiteral("NULL)");
    return s;
}

// 105 keys of dealer 101 (InstID 1 newest), a few of dealer 102, an upgrade chain and quotes.
QList<Statement> keyRows()
{
    QList<Statement> rows;
    // Key i is i + 10 days old, so K101-001 is the newest. With 105 keys the last five must fall
    // out of a list limited to 100.
    for (int i = 1; i <= 105; ++i)
        rows << key(i, QStringLiteral("K101-%1").arg(i, 3, 10, QLatin1Char('0')), 101, i + 10,
                    QStringLiteral("CL-%1").arg(i), QStringLiteral("OLD-%1").arg(i));
    // The old key has blanks on both sides, so it finds K102-B only if the view trims it. The
    // quote in the client code has to survive packing and unpacking.
    rows << key(201, QStringLiteral("K102-A"), 102, 1, QStringLiteral("D'Cruz & Sons"),
                QStringLiteral("  K102-B  "));
    // By far the oldest key of dealer 102, and its own old key does not exist, so it has no old
    // client.
    rows << key(202, QStringLiteral("K102-B"), 102, 400, QStringLiteral("CL-OLD"),
                QStringLiteral("NOSUCHKEY"));
    rows << key(203, QStringLiteral("K102-C"), 102, 2); // no client code, no old key
    // Contains both LIKE wildcards as ordinary characters.
    rows << key(204, QStringLiteral("K102_50%"), 102, 3, QStringLiteral("CL-W"), QStringLiteral("K102-B"));
    rows << key(205, QStringLiteral("K102-D"), 102, 5, QStringLiteral("CL-D"), {},
                QVariant(QMetaType(QMetaType::QString))); // no purchase order details

    rows << TestDatabase::user(QStringLiteral("u"), QStringLiteral("p"), 101, 100, QStringLiteral("COMPANY"));
    rows << TestDatabase::dealer(101, QStringLiteral("Cochin Computers"))
         << TestDatabase::dealer(102, QStringLiteral("Trivandrum Systems"));
    return rows;
}

// Ends the message when a query is tried on a database that was never opened.
const QString closed = QStringLiteral("The connection to the database is closed.");

struct MainFixture
{
    // The window is built first, but dealer, role and date must be in the state before load(),
    // which queries the keys of the current dealer.
    explicit MainFixture(int dealerId = 101, const QString& role = QStringLiteral("DEALER"))
        : t(keyRows()), session{t.db(), state, messages, TestDatabase::packing()}, window(session)
    {
        state.currentDealerId = dealerId;
        state.currentRole = role;
        state.serverDate = QDate(2026, 12, 1);
        window.load();
        window.show();
    }

    ResultGrid& grid() { return *window.findChild<ResultGrid*>(QStringLiteral("msg")); }
    ClickableLabel* label(const char* name) { return window.findChild<ClickableLabel*>(QLatin1String(name)); }
    // These controls are labels, so they get a mouse event where a button would get click().
    void click(const char* name) { QTest::mouseClick(label(name), Qt::LeftButton); }
    // The texts of a column's rows; a query without rows leaves the old rows blank.
    QStringList column(int c)
    {
        QStringList texts;
        for (int r = 1; r < grid().rows(); ++r) {
            // A row counts if it has a key in column 1, whatever column c holds. This drops the
            // empty last row but keeps rows whose wanted cell is blank.
            if (!grid().textMatrix(r, 1).isEmpty())
                texts << grid().textMatrix(r, c);
        }
        return texts;
    }
    // Typing alone does not search; the Return key starts the query.
    void search(const QString& text)
    {
        auto* box = window.findChild<QLineEdit*>(QStringLiteral("TXTSEARCH"));
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The window and the session use the members above them, so they come last and are destroyed
    // first.
    TestDatabase t;
    LoginState state;
    ScriptedMessages messages;
    Session session;
    FrmMain window;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void statementTexts();
    void loadShowsNewestHundredKeys();
    void viewColumnsAndUpgradeChain();
    void viewIsReplacedNotLost();
    void search_data();
    void search();
    void refreshAfterDealerChange();
    void openerIsGreyedWhileOpen();
    void changeDistributorOnlyForOtherRoles();
    void cdKeyAllocationGreysItself();
    void reconnect();
    void closeAndExit();
    void filterTheServerCannotStoreIsNotSent_data();
    void filterTheServerCannotStoreIsNotSent();
};

// The view looks up the client of the replaced key in its inner SELECT and trims OLDCDKEY for
// that. Create and ALTER share one text and differ in the verb.
void TestMainWindow::statementTexts()
{
    QCOMPARE(MainWindowStatements::dropView().text, QStringLiteral(" DROP VIEW VwCustDetails  "));
    QCOMPARE(
        MainWindowStatements::defineView(TestDatabase::packing(), QStringLiteral("Create")).text,
        QStringLiteral(
            " Create view VwCustDetails  as SELECT      InstID, CDKey, LIcenseDetails AS PODetails, "
            "dbo.Pack_Receive(N'tRR4Kel', CustCode) AS CustCode, OLDCDKEY, CreationDate, (SELECT     "
            "dbo.Pack_Receive(N'tRR4Kel', CustCode) AS CustCode From tblClientDetails  WHERE      "
            "(CDKey = RTRIM(LTRIM(tblClientDetails_1.OLDCDKEY)))) AS OLDclientNAme,DealerID FROM         "
            "tblClientDetails AS tblClientDetails_1  "));
    QVERIFY(MainWindowStatements::defineView(TestDatabase::packing(), QStringLiteral("ALTER"))
                .text.startsWith(QStringLiteral(" ALTER view VwCustDetails  as SELECT      InstID, CDKey,")));
    // An empty filter adds neither a condition nor a value.
    QCOMPARE(
        MainWindowStatements::recentKeys(101, QString()),
        (Statement{QStringLiteral(" Select TOP (100) * from  VwCustDetails Where (DealerID = 101 )  ORDER BY "
                                  "CreationDate DESC"),
                   {}}));
    // The columns are joined into one text and searched with a single LIKE. ISNULL is needed
    // around each because in SQL Server a NULL would make the whole joined text NULL and hide the
    // row. The filter is bound with a percent sign on either side.
    QCOMPARE(MainWindowStatements::recentKeys(7, QStringLiteral("O'Neil")),
             (Statement{QStringLiteral(" Select TOP (100) * from  VwCustDetails Where (DealerID = 7 and "
                                       "ISNULL(CdKey, '') + ISNULL(PODetails, '') + ISNULL(CustCode, '') + "
                                       "ISNULL(OLDCDKEY, '') + ISNULL(OLDclientNAme, '') like ? )  ORDER BY "
                                       "CreationDate DESC"),
                        {QStringLiteral("%O'Neil%")}}));
}

void TestMainWindow::loadShowsNewestHundredKeys()
{
    MainFixture f;
    QCOMPARE(f.grid().rows(), 102); // header, 100 keys, the empty row
    QCOMPARE(f.grid().textMatrix(1, 1), QStringLiteral("K101-001"));
    QCOMPARE(f.grid().textMatrix(100, 1), QStringLiteral("K101-100"));
    // The row carries its InstID as data, and column 0, which also holds it, has no width and is
    // not seen.
    QCOMPARE(f.grid().rowData(1), 1);
    QCOMPARE(f.grid().colWidth(0), 0);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestMainWindow::viewColumnsAndUpgradeChain()
{
    MainFixture f(102);
    QStringList header;
    for (int c = 0; c < f.grid().cols(); ++c)
        header << f.grid().textMatrix(0, c);
    // The view's eight columns, followed by one without a title.
    QCOMPARE(header, QStringList({"InstID", "CDKey", "PODetails", "CustCode", "OLDCDKEY", "CreationDate",
                                  "OLDclientNAme", "DealerID", ""}));
    // Newest first: the ages in days are 1, 2, 3, 5 and 400.
    QCOMPARE(f.column(1), QStringList({"K102-A", "K102-C", "K102_50%", "K102-D", "K102-B"}));
    QCOMPARE(f.column(3).first(), QStringLiteral("D'Cruz & Sons")); // unpacked
    // K102-A and K102_50% both replaced K102-B, whose client is CL-OLD. K102-C and K102-D have no
    // old key, and the old key of K102-B matches nothing; such cells show "<NULL>".
    QCOMPARE(f.column(6),
             QStringList({"CL-OLD", "<NULL>", "CL-OLD", "<NULL>", "<NULL>"})); // blanks around the old key
}

// Starts with a view of the same name that has only three columns. Loading must replace it, and a
// second load must cope with the view left by the first.
void TestMainWindow::viewIsReplacedNotLost()
{
    TestDatabase t(keyRows());
    t.run(QStringLiteral(
        "CREATE VIEW VwCustDetails AS SELECT InstID, DealerID, CreationDate FROM tblClientDetails"));
    LoginState state;
    state.currentDealerId = 102;
    ScriptedMessages messages;
    Session session{t.db(), state, messages, TestDatabase::packing()};
    FrmMain first(session);
    first.load();
    FrmMain second(session); // another copy loading later
    second.load();
    // Eight columns of the view and the untitled one; the three-column view would not reach nine.
    QCOMPARE(second.findChild<ResultGrid*>(QStringLiteral("msg"))->cols(), 9);
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='VwCustDetails'")).toInt(), 1);
    QVERIFY(messages.shown.isEmpty());
}

void TestMainWindow::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    // K102-C has no client code, old key or old client; K102-D no purchase order details or old
    // key; K102-B no old client: a NULL column counts as empty text in the joined text.
    QTest::newRow("a quote") << "D'Cruz" << QStringList{"K102-A"};
    // K102-B is found by its own client code, the other two through the client of the key they
    // replaced.
    QTest::newRow("an old key's client code") << "CL-OLD" << QStringList{"K102-A", "K102_50%", "K102-B"};
    // A literal underscore would find K102_50% alone; as a wildcard it also stands for the dash.
    QTest::newRow("underscore is any one character")
        << "K102_" << QStringList{"K102-A", "K102-C", "K102_50%", "K102-D", "K102-B"};
    QTest::newRow("a key without client, by its key") << "02-C" << QStringList{"K102-C"};
    QTest::newRow("a key without details, by its key") << "102-D" << QStringList{"K102-D"};
    QTest::newRow("a key without details, by its client code") << "CL-D" << QStringList{"K102-D"};
    QTest::newRow("a key without old client, by its old key") << "NOSUCH" << QStringList{"K102-B"};
    QTest::newRow("a key and the keys it replaced")
        << "K102-B" << QStringList{"K102-A", "K102_50%", "K102-B"};
    // The wildcard may span several columns, since they are searched as one text. In K102-B it
    // runs from the key across "PO 1" to its client code CL-OLD.
    QTest::newRow("percent is any text") << "K102%OLD" << QStringList{"K102-A", "K102_50%", "K102-B"};
    // The filter is not trimmed, and no joined text has three blanks in a row: the widest gap,
    // around the old key of K102-A, is two.
    QTest::newRow("blanks are a filter") << "   " << QStringList{};
    // Sent as a value, this is just a text that no key contains. The empty search at the end of
    // the test would fail if the view had been dropped.
    QTest::newRow("statement end") << "x'); DROP VIEW VwCustDetails; --" << QStringList{};
    QTest::newRow("unicode") << QString::fromUtf8("ഹലോ") << QStringList{};
}

void TestMainWindow::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    MainFixture f(102);
    f.search(text);
    QCOMPARE(f.column(1), keys);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join(" | ")));
    f.search(QString());
    QCOMPARE(f.column(1).size(), 5); // the view is still there
}

// The window does not watch the state; it reads the dealer number when the refresh is clicked.
void TestMainWindow::refreshAfterDealerChange()
{
    MainFixture f;
    f.state.currentDealerId = 102;
    QCOMPARE(f.grid().textMatrix(1, 1), QStringLiteral("K101-001")); // not reloaded by itself
    f.click("cmdRefresh");
    QCOMPARE(f.column(1).size(), 5);
    QCOMPARE(f.grid().textMatrix(1, 1), QStringLiteral("K102-A"));
}

void TestMainWindow::openerIsGreyedWhileOpen()
{
    MainFixture f;
    bool seen = false;
    // The handler runs inside the click below, while the dialog is open. A failed QCOMPARE in it
    // leaves only the handler, and seen tells whether it ran at all.
    whenModalShows([&](QWidget* modal) {
        seen = true;
        QCOMPARE(modal->objectName(), QStringLiteral("frmchangepwd"));
        QVERIFY(!f.label("cmdchangePwd")->isEnabled());
        // The dialog sits flush with the left edge of the main window and 51 pixels below its top.
        QCOMPARE(modal->frameGeometry().top(), f.window.frameGeometry().top() + 51);
        QCOMPARE(modal->frameGeometry().left(), f.window.frameGeometry().left());
    });
    f.click("cmdchangePwd");
    QVERIFY(seen);
    QVERIFY(f.label("cmdchangePwd")->isEnabled());
}

void TestMainWindow::changeDistributorOnlyForOtherRoles()
{
    MainFixture dealer;
    dealer.click("cmdChangeDistributor");
    QVERIFY(!QApplication::activeModalWidget()); // a dealer gets no choice

    MainFixture company(101, QStringLiteral("COMPANY"));
    bool seen = false;
    whenModalShows([&](QWidget* modal) {
        seen = true;
        QCOMPARE(modal->objectName(), QStringLiteral("frmChooseDistributor"));
        auto* dealers = modal->findChild<QComboBox*>(QStringLiteral("cboDealer"));
        dealers->setCurrentIndex(dealers->findText(QStringLiteral("Trivandrum Systems")));
        modal->findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
    });
    company.click("cmdChangeDistributor");
    QVERIFY(seen);
    QCOMPARE(company.state.currentDealerId, 102);
    // Taking a dealer also takes the dealer's role, as in the login.
    QCOMPARE(company.state.currentRole, QStringLiteral("DEALER"));
    QCOMPARE(company.grid().textMatrix(1, 1), QStringLiteral("K101-001")); // until the next refresh
}

// Unlike the password label, this one remains disabled after its click. The null override cursor
// shows that no wait cursor is left behind.
void TestMainWindow::cdKeyAllocationGreysItself()
{
    MainFixture dealer;
    dealer.click("CmdCdKeyAllocation");
    QVERIFY(dealer.label("CmdCdKeyAllocation")->isEnabled()); // a dealer's click does nothing

    MainFixture distributor(100, QStringLiteral("DISTRIBUTOR"));
    distributor.click("CmdCdKeyAllocation");
    QVERIFY(!distributor.label("CmdCdKeyAllocation")->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(distributor.messages.shown.isEmpty());
}

void TestMainWindow::reconnect()
{
    MainFixture f;
    f.click("cmdREconnect");
    QCOMPARE(f.messages.texts(), QStringList{"Connected"});
    QCOMPARE(f.messages.shown.first().icon, MessageIcon::Information);
    QVERIFY(f.t.db().isOpen());
#ifdef Q_OS_WIN
    QSKIP("Windows does not remove a database file that is open, which is how this test breaks the connection");
#endif

    // Elsewhere a file can be removed while it is open, so the old connection does not prevent
    // this. A directory then takes its path, and opening it as a database fails.
    QFile::remove(f.t.path());
    QDir().mkpath(f.t.path()); // the file can no longer be opened
    f.click("cmdREconnect");
    QCOMPARE(f.messages.texts().last(), QStringLiteral("failed"));
    QCOMPARE(f.messages.shown.last().icon, MessageIcon::Critical);
    // The old connection is given up before the new one is tried, so after a failure none is open.
    QVERIFY(!f.t.db().isOpen());
}

void TestMainWindow::closeAndExit()
{
    MainFixture f;
    QSignalSpy ended(&f.window, &FrmMain::programEndRequested);
    f.click("lblPlus");
    // No answer is scripted, and the default is not Yes: the window stays and the program goes on.
    QCOMPARE(f.messages.texts(), QStringList{"do you want to close"});
    QCOMPARE(f.messages.shown.first().buttons, MessageButtons::YesNo);
    QCOMPARE(ended.count(), 0);
    QVERIFY(f.window.isVisible());

    f.messages.answerNext(MessageAnswer::Yes);
    f.click("lblPlus");
    QCOMPARE(ended.count(), 1);
    QVERIFY(!f.window.isVisible());

    // cmdExit ends the program at once, without the question that lblPlus asks.
    MainFixture other;
    QSignalSpy exited(&other.window, &FrmMain::programEndRequested);
    other.click("cmdExit");
    QCOMPARE(exited.count(), 1);
    QVERIFY(other.messages.shown.isEmpty());
}

void TestMainWindow::filterTheServerCannotStoreIsNotSent_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    const QString refusal = QStringLiteral("The Recent CD keys search cannot be sent to the database server: its "
                                           "character \"%1\" is not in the server's code page (Windows-1252). "
                                           "Please remove or replace it.");
    QTest::newRow("Malayalam") << QString::fromUtf8("കൊച്ചി") << refusal.arg(QString::fromUtf8("ക"));
    QTest::newRow("emoji") << QString::fromUtf8("K-😀") << refusal.arg(QString::fromUtf8("😀"));
    // These characters fit the code page, so the query is tried and fails on the closed database.
    // That other message proves that the check let the filter pass.
    QTest::newRow("Windows-1252 is sent") << QString::fromUtf8("é€") << closed;
}

void TestMainWindow::filterTheServerCannotStoreIsNotSent()
{
    QFETCH(QString, filter);
    QFETCH(QString, message);
    Database db(TestDatabase::unreachableServer()); // never opened
    LoginState state;
    state.currentDealerId = 101;
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    // load() is left out because there is no open database, so the first message comes from the
    // search.
    FrmMain window(session);
    window.show();
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("TXTSEARCH"));

    box->setText(filter);
    QTest::keyClick(box, Qt::Key_Return);

    QVERIFY(!messages.shown.isEmpty());
    const QString shown = messages.shown.first().text;
    if (message == closed) // the server's address comes first
        QVERIFY2(shown.endsWith(closed), qPrintable(shown));
    else
        QCOMPARE(shown, message);
    QCOMPARE(messages.shown.first().parent, &window);
    // The filter stays in the box, so the user can correct it.
    QCOMPARE(box->text(), filter);
    QVERIFY(window.isVisible() && window.isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
